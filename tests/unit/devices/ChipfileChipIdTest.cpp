/*
 * Tests WriteChipId and ReadChipId against a chipfile device over a 0x40-byte file of 0xFF bytes
 * whose image spans 0x8000 to 0x803F, so the chip ID area at 0x8010 is file offset 0x10. A
 * successful write sends a 12-byte zero-padded identifier through a temporary record and leaves no
 * record open. Refusals (no target, no area, a disabled feature) and failed transfers must leave
 * the file untouched. RefusingDevice stands in for a device, to check the order of record calls
 * and the record's shape when creation or activation is refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/VirtualECU.h"
#include "devices/ChipfileAreas.h"
#include "devices/ChipfileChipId.h"
#include "devices/ChipfileDevice.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using test::TempDir;

// Chip Start 0x8000, 0x40 bytes; the chip ID area is 12 bytes at 0x8010.
ConfigProperties chipProperties() {
    ConfigProperties p;
    p.chipStart = 0x8000;
    p.chipLength = 0x40;
    p.chipIdPage = 0;
    p.chipIdAddress = 0x8010;
    p.chipIdLength = 12;
    return p;
}

class ChipIdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = dir.write("tune.ecc", std::string(0x40, '\xFF'));
        ASSERT_EQ(device.Connect(path, 0), 0);
        // The image bounds map address 0x8000 to the file's first byte and 0x803F to its last.
        device.SetImageStart(0, 0x8000);
        device.SetImageEnd(0, 0x803F);
    }

    // Each write deletes its temporary record, so an empty list shows that nothing was left open.
    bool noRecords() const { return device.Services()->Records().empty(); }

    TempDir dir;
    std::string path;
    CChipfileDevice device;
    ConfigProperties properties = chipProperties();
};

TEST_F(ChipIdTest, WritesTheIdentifierIntoTheArea) {
    EXPECT_EQ(WriteChipId(&device, properties, "#9ABC123"), ChipIdResult::Written);
    const std::string bytes = dir.read("tune.ecc");
    // "#9ABC123" is 8 characters, padded with four zero bytes to the 12-byte area; the bytes
    // before 0x10 and from 0x1C on stay 0xFF.
    EXPECT_EQ(bytes.substr(0x10, 12), std::string("#9ABC123\0\0\0\0", 12));
    EXPECT_EQ(bytes.substr(0, 0x10), std::string(0x10, '\xFF'));
    EXPECT_EQ(bytes.substr(0x1C), std::string(0x40 - 0x1C, '\xFF'));
    EXPECT_EQ(ReadChipId(path, properties), "#9ABC123");
    EXPECT_TRUE(noRecords());

    // A longer text is cut to the area.
    EXPECT_EQ(WriteChipId(&device, properties, "#0123456789ABCDEF"), ChipIdResult::Written);
    // The 17 characters are cut to the first 12, and the byte after the area, at 0x1C, is still
    // 0xFF.
    EXPECT_EQ(dir.read("tune.ecc").substr(0x10, 13), "#0123456789A\xFF");
}

TEST_F(ChipIdTest, RefusalsWriteNothing) {
    EXPECT_EQ(WriteChipId(nullptr, properties, "#1"), ChipIdResult::NoTarget);
    ConfigProperties noArea = properties;
    noArea.chipIdLength = 0;
    // A zero-length area counts as no target, like a null device.
    EXPECT_EQ(WriteChipId(&device, noArea, "#1"), ChipIdResult::NoTarget);

    std::vector<std::string> asked;
    const FeatureCheck locked = [&](std::string_view set) {
        asked.emplace_back(set);
        return false;
    };
    // The check is asked for the chipfile transfer set, and once isEcu is set, for the ECU set; a
    // false answer stops the write before any record is made.
    EXPECT_EQ(WriteChipId(&device, properties, "#1", locked), ChipIdResult::FeatureDisabled);
    device.isEcu = true;  // an ECU is guarded by its own feature set
    EXPECT_EQ(WriteChipId(&device, properties, "#1", locked), ChipIdResult::FeatureDisabled);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"SET_DATATRANSFERTOCHIPFILES", "SET_DATATRANSFERTOECU"}));
    EXPECT_EQ(dir.read("tune.ecc"), std::string(0x40, '\xFF'));
    EXPECT_TRUE(noRecords());
}

TEST_F(ChipIdTest, AFailedTransferIsReported) {
    // An area outside the image, and a chipfile that has gone away.
    ConfigProperties outside = properties;
    outside.chipIdAddress = 0x8038;
    // 0x8038 + 12 runs to 0x8043, past the image end 0x803F, so the transfer fails and nothing is
    // written.
    EXPECT_EQ(WriteChipId(&device, outside, "#9ABC123"), ChipIdResult::TransferFailed);
    EXPECT_EQ(dir.read("tune.ecc"), std::string(0x40, '\xFF'));

    std::filesystem::remove(path);
    // A removed file gives TransferFailed and is not created again.
    EXPECT_EQ(WriteChipId(&device, properties, "#9ABC123"), ChipIdResult::TransferFailed);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(noRecords());
}

// A device that refuses records as told and logs its calls.
struct RefusingDevice : CORVData_Device {
    int createAnswer = 0;
    int activateAnswer = 0;
    std::vector<std::string> calls;
    // What the record was bound to, copied while the bindings are alive.
    std::vector<std::uint8_t> data;
    std::uint16_t page = 0, location = 0, elementSize = 0;
    std::uint64_t address = 0;
    std::uint32_t first = 0, last = 0;
    int direction = -1;
    std::uint8_t priority = 0, mode = 0;

    int CreateRecord(std::uint32_t, const CommsRecordBinding& b) override {
        calls.push_back("create");
        data = *b.data;
        page = *b.page;
        location = *b.location;
        elementSize = *b.elementSize;
        address = *b.address;
        return createAnswer;
    }
    int ActivateRecord(std::uint32_t, std::uint32_t f, std::uint32_t l, int d, std::uint8_t p,
                       std::uint8_t m) override {
        calls.push_back("activate");
        first = f;
        last = l;
        direction = d;
        priority = p;
        mode = m;
        return activateAnswer;
    }
    int TransferData(std::uint16_t, std::uint16_t) override {
        calls.push_back("transfer");
        return 0;
    }
    int ReleaseRecord(std::uint32_t, std::uint8_t) override {
        calls.push_back("release");
        return 0;
    }
    int DeleteRecord(std::uint32_t) override {
        calls.push_back("delete");
        return 0;
    }
};

TEST(ChipIdRecordTest, RecordShapeAndRefusedRecords) {
    ConfigProperties properties = chipProperties();
    properties.chipIdPage = 3;
    RefusingDevice device;
    device.createAnswer = 1;
    // When creation is refused nothing follows, not even a delete.
    EXPECT_EQ(WriteChipId(&device, properties, "#1"), ChipIdResult::RecordRefused);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"create"}));

    RefusingDevice inactive;
    inactive.activateAnswer = 1;
    // A refused activation still deletes the record that was created.
    EXPECT_EQ(WriteChipId(&inactive, properties, "#1"), ChipIdResult::ActivationRefused);
    EXPECT_EQ(inactive.calls, (std::vector<std::string>{"create", "activate", "delete"}));

    // The record: 12 single-byte elements, sent as a transfer with priority 1, in data class 1
    // at the chip ID page and address.
    RefusingDevice good;
    EXPECT_EQ(WriteChipId(&good, properties, "#1"), ChipIdResult::Written);
    EXPECT_EQ(good.calls,
              (std::vector<std::string>{"create", "activate", "transfer", "release", "delete"}));
    // Cells 0 to 11 cover the 12 single-byte elements of the area.
    EXPECT_EQ(good.first, 0u);
    EXPECT_EQ(good.last, 11u);
    EXPECT_EQ(good.direction, static_cast<int>(RecordDirection::Send));
    EXPECT_EQ(good.mode, RecordMode::Transfer);
    EXPECT_EQ(good.priority, 1);
    // "#1" is padded with ten zero bytes to fill the area.
    EXPECT_EQ(good.data, std::vector<std::uint8_t>({'#', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(good.page, 3);
    EXPECT_EQ(good.location, 0x0100);
    EXPECT_EQ(good.address, 0x8010u);
    EXPECT_EQ(good.elementSize, 1);
}

}  // namespace
}  // namespace calvora
