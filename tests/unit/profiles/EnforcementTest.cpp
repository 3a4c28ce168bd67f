/*
 * Checks that ProfileEnforcement, once installed on a CORVVirtualECU, makes transfers, PIN sends
 * and erases ask the current legacy user profile before acting. The fixture builds an ECU with a
 * FakeEcuDevice and a 0x8000-byte chipfile filled with 0x11. It also binds a two-byte record to
 * its own fields. Transfer runs one transfer and returns 4 when it is refused, and Refusals counts
 * the Feature Disabled messages. Each of four feature sets guards one direction (to or from) on
 * one kind of device (ECU or chipfile).
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/VirtualECU.h"
#include "profiles/Enforcement.h"
#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "tools/PinControl.h"
#include "unit/tools/FakeEcuDevice.h"

namespace calvora {
namespace {

using test::FakeEcuDevice;
using test::ScriptedPrompts;
using test::TempDir;

// Transfer reads only the high byte: 0x02 selects direction 1, the send, and anything else, such
// as 0x04, selects direction 0.
constexpr std::uint16_t kSend = 0x0204;
constexpr std::uint16_t kLoad = 0x0404;
constexpr std::uint32_t kKey = 77;

// A configuration with one fake ECU and one chipfile, a 2-byte transfer record on each, and the
// profile holder installed.
class EnforcementTest : public ::testing::Test {
  protected:
    EnforcementTest() : ecu(&prompts), holder(&prompts) {
        ecu.properties.chipStart = 0x8000;
        ecu.properties.chipLength = 0x8000;
        auto d = std::make_unique<FakeEcuDevice>("ECU");
        fake = d->fake;
        ecu.AddDevice(std::move(d));
        // The chipfile's size equals chipLength, so it covers the whole chip range from 0x8000.
        chipPath = dir.write("tune.ecc", std::string(0x8000, '\x11'));
        EXPECT_EQ(0, ecu.OpenChipfileDevice("Chip", chipPath));
        holder.Install(ecu);
        // The binding points at fixture members, so they must outlive every record created from
        // it; Transfer deletes its record before returning.
        binding.data = &data;
        binding.page = &page;
        binding.location = &location;
        binding.address = &address;
        binding.elementSize = &elementSize;
    }

    // One transfer of the record in the given direction; RunDeviceTransfer's code.
    int Transfer(const char* device, std::uint16_t flags) {
        CORVData_Device* d = ecu.FindDevice(device);
        EXPECT_EQ(0, d->CreateRecord(kKey, binding));
        // For example, 0x0204 >> 8 is 2, giving 1, and 0x0404 >> 8 is 4, giving 0.
        const int direction = (flags >> 8) == 2 ? 1 : 0;
        EXPECT_EQ(0, d->ActivateRecord(kKey, 0, 1, direction, 1, RecordMode::Transfer));
        const int r = static_cast<int>(ecu.RunDeviceTransfer(device, flags));
        d->ReleaseRecord(kKey, 1);
        d->DeleteRecord(kKey);
        return r;
    }
    std::size_t Refusals() const {
        std::size_t n = 0;
        for (const auto& m : prompts.messages)
            if (m.caption == kFeatureDisabledCaption && m.text == kFeatureDisabledText) ++n;
        return n;
    }

    ScriptedPrompts prompts;
    CORVVirtualECU ecu;
    ProfileEnforcement holder;
    test::FakeEcuServices* fake = nullptr;
    TempDir dir;
    std::string chipPath;
    std::vector<std::uint8_t> data{0xAB, 0xCD};
    std::uint16_t page = 0, location = 0x0100, elementSize = 1;
    std::uint64_t address = 0x8100;
    CommsRecordBinding binding;
};

TEST_F(EnforcementTest, EachLockedSetRefusesOnlyItsDirectionAndKind) {
    struct Case {
        const char* device;
        std::uint16_t flags;
        const char* guard;
    };
    const Case cases[] = {
        {"ECU", kSend, "SET_DATATRANSFERTOECU"},
        {"ECU", kLoad, "SET_DATATRANSFERFROMECU"},
        {"Chip", kSend, "SET_DATATRANSFERTOCHIPFILES"},
        {"Chip", kLoad, "SET_DATATRANSFERFROMCHIPFILES"},
    };
    for (const Case& locked : cases) {
        CLegacyUserProfile profile(kProfileNegative);
        profile.Lock(kItemFeatureSet, locked.guard);
        holder.SetCurrent(&profile);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locked.guard) + " locked, transfer guarded by " + c.guard);
            prompts.messages.clear();
            fake->memory.clear();
            const std::string fileBefore = dir.read("tune.ecc");
            // This compares pointers, which works only because both strings come from the same
            // cases array.
            const bool refused = c.guard == locked.guard;
            EXPECT_EQ(refused ? 4 : 0, Transfer(c.device, c.flags));
            EXPECT_EQ(refused ? 1u : 0u, Refusals());
            // A refused send must leave both targets untouched: nothing in the fake ECU's memory
            // and the chipfile unchanged.
            if (refused && c.flags == kSend) {
                EXPECT_TRUE(fake->memory.empty());
                EXPECT_EQ(fileBefore, dir.read("tune.ecc"));
            }
        }
    }
    // A positive profile that allows nothing refuses all four; the master none.
    CLegacyUserProfile positive(kProfilePositive), master(kProfileTopLevel);
    holder.SetCurrent(&positive);
    for (const Case& c : cases) EXPECT_EQ(4, Transfer(c.device, c.flags));
    holder.SetCurrent(&master);
    for (const Case& c : cases) EXPECT_EQ(0, Transfer(c.device, c.flags));
    // With no current profile there is nothing to check, so no transfer is refused.
    holder.SetCurrent(nullptr);
    for (const Case& c : cases) EXPECT_EQ(0, Transfer(c.device, c.flags));
}

TEST_F(EnforcementTest, PinAndEraseRequestsObeyTheWritingSets) {
    fake->answers = {{"send pin code", 0}, {"erase start", 1}, {"fetch pin code", -1}};
    CORVData_Device& chip = *ecu.FindDevice("Chip");
    // The request must succeed before the writes below are meaningful; it returns 1.
    ASSERT_TRUE(chip.DoRequest("pin code offset", "16") == 1);
    const std::string fileBefore = dir.read("tune.ecc");

    CLegacyUserProfile profile(kProfileNegative);
    profile.Lock(kItemFeatureSet, "SET_DATATRANSFERTOECU");
    profile.Lock(kItemFeatureSet, "SET_DATATRANSFERTOCHIPFILES");
    holder.SetCurrent(&profile);
    EXPECT_EQ(PinResult::FeatureDisabled, SendPin(*ecu.FindDevice("ECU"), 1234));
    EXPECT_EQ(PinResult::FeatureDisabled, EraseDeviceData(*ecu.FindDevice("ECU")));
    EXPECT_EQ(PinResult::FeatureDisabled, SendPin(chip, 1234));
    EXPECT_EQ(PinResult::FeatureDisabled, EraseDeviceData(chip));
    // The command stops at the refusal with no second message.
    PinDialogResult dialog = ValidatePinDialog({"", "4321", "4321"});
    EXPECT_EQ(PinControlOutcome::FeatureDisabled, RunPinControl(ecu, "ECU", dialog, &prompts));
    // There are four direct refusals plus one from RunPinControl. The total of five messages shows
    // the command adds none of its own after the refusal.
    EXPECT_EQ(5u, Refusals());
    EXPECT_EQ(5u, prompts.messages.size());
    EXPECT_TRUE(fake->valuesOf("send pin code").empty());
    EXPECT_TRUE(fake->valuesOf("erase start").empty());
    EXPECT_EQ(fileBefore, dir.read("tune.ecc"));

    // Reading sets do not guard writes.
    CLegacyUserProfile readers(kProfileNegative);
    readers.Lock(kItemFeatureSet, "SET_DATATRANSFERFROMECU");
    readers.Lock(kItemFeatureSet, "SET_DATATRANSFERFROMCHIPFILES");
    holder.SetCurrent(&readers);
    EXPECT_EQ(PinResult::Done, SendPin(*ecu.FindDevice("ECU"), 1234));
    EXPECT_EQ(PinResult::Done, EraseDeviceData(*ecu.FindDevice("ECU")));
    EXPECT_EQ(PinResult::Done, SendPin(chip, 1234));
    // Only the reading sets are locked, so the chip PIN send goes through and changes the
    // chipfile.
    EXPECT_NE(fileBefore, dir.read("tune.ecc"));
}

TEST_F(EnforcementTest, ChecksOutlivingTheHolderRefuse) {
    CORVVirtualECU other(&prompts);
    {
        ProfileEnforcement shortLived(&prompts);
        shortLived.Install(other);
        EXPECT_TRUE(other.FeatureAllowed("SET_DATATRANSFERTOECU"));
    }
    // Once the holder is destroyed, the ECU's check refuses instead of allowing.
    EXPECT_FALSE(other.FeatureAllowed("SET_DATATRANSFERTOECU"));
}

}  // namespace
}  // namespace calvora
