/*
 * Tests opening a file as a chipfile device of the virtual ECU. The fixture writes a 0x100-byte
 * file whose first byte is 'A' and last is 'Z', with Chip Start 0x18000, so the image is segment
 * 1, addresses 0x8000 to 0x80FF. One test loads both ends through records and finds that one byte
 * further is out of range. The other checks the refusals: a taken name returns 1, a missing file
 * returns 2, and the same file reached through a link, "." or ".." returns 1, each leaving the
 * first device as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "devices/ChipfileDevice.h"
#include "devices/RecordBinding.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using test::TempDir;

// A configuration whose calibration image is 0x100 bytes at Chip Start 0x18000 (segment 1,
// address 0x8000).
class ChipfileDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ecu.properties.chipStart = 0x18000;
        ecu.properties.chipLength = 0x100;
        std::string content(0x100, '\xFF');
        content[0] = 'A';
        content[0xFF] = 'Z';
        path = dir.write("tune.ecc", content);
    }

    TempDir dir;
    std::string path;
    CORVVirtualECU ecu;
};

TEST_F(ChipfileDeviceTest, OpensAFileAsADeviceOverTheCalibrationImage) {
    ASSERT_EQ(ecu.OpenChipfileDevice("ChipFile Device [tune]", path), 0);
    ASSERT_EQ(ecu.devices.size(), 1u);
    auto* device = dynamic_cast<CChipfileDevice*>(ecu.FindDevice("ChipFile Device [tune]"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->path, path);
    EXPECT_EQ(device->owner, &ecu);
    EXPECT_FALSE(device->isEcu);
    // A new chipfile device is neither an ECU nor connected, and uses no modem, CAN or USB link;
    // its identifier is its path.
    EXPECT_FALSE(device->connected);
    EXPECT_FALSE(device->modem || device->can || device->usb);
    EXPECT_EQ(device->Chipfile().GetPath(), path);
    std::string id;
    EXPECT_EQ(device->GetEcuIdentifier(id), 0);
    EXPECT_EQ(id, path);

    // The image runs from the first to the last byte of the file: both ends load through the
    // device at their device addresses.
    CORVData_RawBlob first, last;
    first.data.assign(1, 0);
    first.address = 0x8000;
    // Location 0x0101 carries segment 1, matching Chip Start 0x18000 split into segment 1 and
    // address 0x8000.
    first.location = 0x0101;
    last.data.assign(1, 0);
    last.address = 0x80FF;
    last.location = 0x0101;
    ASSERT_EQ(device->CreateRecord(1, BindRecord(first)), RecordResult::Done);
    ASSERT_EQ(device->CreateRecord(2, BindRecord(last)), RecordResult::Done);
    const int load = static_cast<int>(RecordDirection::Load);
    ASSERT_EQ(device->ActivateRecord(1, 0, 0, load, 1, RecordMode::Transfer), RecordResult::Done);
    ASSERT_EQ(device->ActivateRecord(2, 0, 0, load, 1, RecordMode::Transfer), RecordResult::Done);
    // One transfer call serves both active records.
    EXPECT_EQ(device->TransferData(50, 4096), ChipfileTransfer::Done);
    EXPECT_EQ(first.data[0], 'A');
    EXPECT_EQ(last.data[0], 'Z');

    // One byte further is outside the image.
    last.address = 0x8100;
    // The binding points at the blob's own address field, so changing it after binding moves the
    // record to 0x8100, one past the image end, and the transfer fails.
    EXPECT_EQ(device->TransferData(50, 4096), ChipfileTransfer::Failed);
    device->ReleaseRecord(1, 1);
    device->ReleaseRecord(2, 1);
    device->DeleteRecord(1);
    device->DeleteRecord(2);
}

TEST_F(ChipfileDeviceTest, RefusesTakenNamesMissingFilesAndFilesOpenAlready) {
    ASSERT_EQ(ecu.OpenChipfileDevice("tune", path), 0);

    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink(path, dir.file("link.ecc"));
    const std::string other = dir.write("other.ecc", std::string(0x100, '\0'));
    struct Case {
        const char* what;
        std::string name, path;
        int answer;
    };
    const Case cases[] = {
        {"same name, other file", "tune", other, 1},
        {"same name, same path", "tune", path, 1},
        {"missing file", "missing", dir.file("missing.ecc"), 2},
        {"missing folder", "missing", dir.file("nowhere/missing.ecc"), 2},
        {"same file through a link", "link", dir.file("link.ecc"), 1},
        {"same file through ..", "dots", dir.file("sub/../tune.ecc"), 1},
        {"same file through .", "dot", dir.path() + "/./tune.ecc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every refusal keeps the device list at one entry, still on the original path.
        EXPECT_EQ(ecu.OpenChipfileDevice(c.name, c.path), c.answer);
        ASSERT_EQ(ecu.devices.size(), 1u);
        EXPECT_EQ(ecu.devices[0]->path, path);
    }
    EXPECT_EQ(ecu.FindDevice("missing"), nullptr);

    // Another file opens beside it; a link opened first makes the real path the second opening.
    EXPECT_EQ(ecu.OpenChipfileDevice("other", other), 0);
    EXPECT_EQ(ecu.devices.size(), 2u);
    CORVVirtualECU second;
    ASSERT_EQ(second.OpenChipfileDevice("link", dir.file("link.ecc")), 0);
    EXPECT_EQ(second.OpenChipfileDevice("tune", path), 1);
    EXPECT_EQ(second.devices.size(), 1u);
}

}  // namespace
}  // namespace calvora
