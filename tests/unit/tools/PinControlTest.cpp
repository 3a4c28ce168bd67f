/*
 * Checks the PIN dialog's validation against a table of typed texts, then runs the PIN command
 * against a virtual ECU that holds either a fake ECU device or a chipfile device. The fake
 * services record every named request, so the tests assert which of "fetch pin code", "send pin
 * code", "set pin code" and "set unlock" were sent and with what value. The scripted prompts
 * record every message shown. Tests that use the key-address PIN record call UsePinRecord before
 * adding their device.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/VirtualECU.h"
#include "devices/ChipfileDevice.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "tools/PinControl.h"
#include "unit/tools/FakeEcuDevice.h"

namespace calvora {
namespace {

using test::FakeEcuDevice;
using test::ScriptedPrompts;
using test::TempDir;

// ---- the PIN dialog ----

struct DialogCase {
    const char* oldPin;
    const char* newPin;
    const char* confirm;
    // An empty view means the dialog must accept. The three wanted fields are checked only for
    // accepted rows.
    std::string_view complaint;  // empty: accepted
    std::uint16_t wantOld = 0;
    bool wantSet = false;
    // Rows with a blank new PIN leave this at kRemovePin, so an accepted removal must report that
    // value as both new and confirmed PIN.
    std::uint16_t wantNew = kRemovePin;
};

// The rows show the order of checks: old PIN length (4 or 5 digits), then its value as a 16-bit
// number ("54321" passes, "99999" fails). Then the new PIN, then the confirmation's own length and
// digits, and only then whether it matches.
TEST(PinControlDialogTest, OkFollowsTheBoxRules) {
    const DialogCase cases[] = {
        {"0000", "", "", {}, 0, false},  // four zero digits are the number 0
        {"12a4", "1234", "1234", kOldPinNumberText},
        {"abcd", "1234", "1234", kOldPinNumberText},
        {"54321", "", "", {}, 54321, false},  // five digits
        {"123", "1234", "1234", kOldPinLengthText},
        {"123456", "1234", "1234", kOldPinLengthText},
        {"99999", "", "", kOldPinNumberText},  // beyond 16 bits
        {"", "", "zz", {}, 0, false},          // blank new PIN: confirmation not looked at
        {"1234", "", "9", {}, 1234, false},
        {"", "123", "123", kNewPinLengthText},
        {"", "12b4", "12b4", kNewPinNumberText},
        {"", "1234", "123", kConfirmPinLengthText},
        {"", "1234", "", kConfirmPinLengthText},
        {"", "1234", "12x4", kConfirmPinNumberText},
        {"", "1234", "4321", kConfirmPinMismatchText},
        {"", "0000", "0000", {}, 0, true, 0},
        {"4321", "9876", "9876", {}, 4321, true, 9876},
    };
    for (const DialogCase& c : cases) {
        // Failures are labelled with the three inputs, e.g. "12a4/1234/1234".
        SCOPED_TRACE(std::string(c.oldPin) + "/" + c.newPin + "/" + c.confirm);
        const PinDialogResult r = ValidatePinDialog({c.oldPin, c.newPin, c.confirm});
        EXPECT_EQ(std::string(c.complaint), r.complaint);
        EXPECT_EQ(c.complaint.empty(), r.accepted);
        // A rejected result's PIN fields are not specified, so they are not compared.
        if (!r.accepted) continue;
        EXPECT_EQ(c.wantOld, r.oldPin);
        EXPECT_EQ(c.wantSet, r.setNewPin);
        EXPECT_EQ(c.wantNew, r.newPin);
        EXPECT_EQ(c.wantNew, r.confirmedPin);
    }
}

// ---- the command on ECUs and chipfiles ----

class PinControlTest : public ::testing::Test {
  protected:
    // Chip space is 0x8000..0xFFFF with a 0x100-byte comment at 0xFC00. The chipfile tests derive
    // their file offsets from these values.
    PinControlTest() : ecu(&prompts) {
        ecu.properties.chipStart = 0x8000;
        ecu.properties.chipLength = 0x8000;
        ecu.properties.chipCommentStart = 0xFC00;
        ecu.properties.chipCommentLength = 0x100;
    }

    // The raw pointer is taken before ownership moves into the virtual ECU, so the returned
    // reference stays valid for as long as the ECU keeps the device.
    FakeEcuDevice& AddEcu(std::string id = "#510dm01a") {
        auto d = std::make_unique<FakeEcuDevice>("ECU", std::move(id));
        FakeEcuDevice* raw = d.get();
        ecu.AddDevice(std::move(d));
        return *raw;
    }
    // With page 0 and address 0xFFF0, the fake transfer stores the record at memory keys
    // 0xFFF0..0xFFF3.
    void UsePinRecord() {
        ecu.properties.keyPage = 0;
        ecu.properties.keyAddress = 0xFFF0;
        ecu.properties.pinLocationGiven = true;
    }
    // The image is chipLength bytes of 0xFF, so every file offset maps to chipStart plus that
    // offset.
    CORVData_Device& AddChipfile() {
        chipPath = dir.write("tune.ecc", std::string(0x8000, '\xFF'));
        EXPECT_EQ(0, ecu.OpenChipfileDevice("Chip", chipPath));
        CORVData_Device* d = ecu.FindDevice("Chip");
        EXPECT_TRUE(GiveChipfilePinOffset(ecu, *d));
        return *d;
    }
    std::string ChipBytes(std::size_t offset) const {
        // The file is reread on each call so the bytes the device has written to disk are seen. A
        // short file yields an empty string, which fails the comparison instead of reading past
        // the end.
        const std::string all = dir.read("tune.ecc");
        return offset + 4 <= all.size() ? all.substr(offset, 4) : std::string();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : prompts.messages) t.push_back(m.text);
        return t;
    }
    // Builds raw bytes for comparison with file contents or fake memory, e.g. {0x34, 0x12} gives
    // "\x34\x12".
    static std::string Bytes(std::initializer_list<unsigned> b) {
        std::string s;
        for (unsigned v : b) s.push_back(static_cast<char>(v));
        return s;
    }

    ScriptedPrompts prompts;
    CORVVirtualECU ecu;
    TempDir dir;
    std::string chipPath;
};

// The confirmation repeats the new PIN, so only old- or new-PIN rules can reject, and the EXPECT
// reports that.
PinDialogResult Dialog(const char* oldPin, const char* newPin) {
    PinDialogResult r = ValidatePinDialog({oldPin, newPin, newPin});
    EXPECT_TRUE(r.accepted);
    return r;
}

// An answer of -1 to the fetch is taken as "no PIN set", so the old "1111" is never compared and
// no "set pin code" is sent. The stop callback returns true after counting, and each callback must
// run exactly once.
TEST_F(PinControlTest, EcuWithoutPinIsGivenTheNewPinWithoutComparison) {
    FakeEcuDevice& d = AddEcu();
    d.fake->answers = {{"fetch pin code", -1}, {"send pin code", 0}};
    int stops = 0, restarts = 0;
    RealtimePause pause{[&] { return ++stops > 0; }, [&] { ++restarts; }};
    EXPECT_EQ(PinControlOutcome::Changed,
              RunPinControl(ecu, "ECU", Dialog("1111", "4321"), &prompts, pause));
    EXPECT_EQ(std::vector<std::string>{"4321"}, d.fake->valuesOf("send pin code"));
    EXPECT_TRUE(d.fake->valuesOf("set pin code").empty());
    EXPECT_EQ(std::vector<std::string>{std::string(kPinChangedText)}, Texts());
    EXPECT_EQ(MessageIcon::Information, prompts.messages.back().icon);
    EXPECT_EQ(1, stops);
    EXPECT_EQ(1, restarts);
}

// With 1234 stored, a wrong old PIN stops before any send. The matching removal first sends "set
// pin code" with the old PIN, then sends "65535" as the new one.
TEST_F(PinControlTest, EcuPinIsComparedThenUsedForTheChange) {
    FakeEcuDevice& d = AddEcu();
    d.fake->answers = {{"fetch pin code", 1234}, {"send pin code", 0}};

    EXPECT_EQ(PinControlOutcome::OldPinMismatch,
              RunPinControl(ecu, "ECU", Dialog("1111", "4321"), &prompts));
    EXPECT_TRUE(d.fake->valuesOf("send pin code").empty());
    EXPECT_EQ(std::string(kOldPinMismatchText), Texts().back());

    EXPECT_EQ(PinControlOutcome::Removed, RunPinControl(ecu, "ECU", Dialog("1234", ""), &prompts));
    EXPECT_EQ(std::vector<std::string>{"1234"}, d.fake->valuesOf("set pin code"));
    EXPECT_EQ(std::vector<std::string>{"65535"}, d.fake->valuesOf("send pin code"));
    EXPECT_EQ(std::string(kPinRemovedText), Texts().back());
}

TEST_F(PinControlTest, EcuAnswersOtherThanZeroAreFailures) {
    FakeEcuDevice& d = AddEcu();
    // 1 is a chipfile's success, not an ECU's.
    for (int answer : {1, -1}) {
        d.fake->answers = {{"fetch pin code", -1}, {"send pin code", answer}};
        EXPECT_EQ(PinControlOutcome::ChangeFailed,
                  RunPinControl(ecu, "ECU", Dialog("", "4321"), &prompts));
        EXPECT_EQ(std::string(kPinChangeFailedText), Texts().back());
        EXPECT_EQ(PinControlOutcome::RemoveFailed,
                  RunPinControl(ecu, "ECU", Dialog("", ""), &prompts));
        EXPECT_EQ(std::string(kPinRemoveFailedText), Texts().back());
    }
    // A device name the virtual ECU does not hold gives NoDevice.
    EXPECT_EQ(PinControlOutcome::NoDevice, RunPinControl(ecu, "None", Dialog("", ""), &prompts));
}

TEST_F(PinControlTest, PinRecordOnAnEcuHoldsLowHighAndComplements) {
    UsePinRecord();
    FakeEcuDevice& d = AddEcu();
    d.fake->answers = {{"fetch pin code", -1}};
    // Reads the four record bytes from fake memory, with '?' for any address never written.
    auto record = [&] {
        std::string s;
        for (std::uint64_t a = 0xFFF0; a < 0xFFF4; ++a)
            s.push_back(d.fake->memory.count(a) ? static_cast<char>(d.fake->memory[a]) : '?');
        return s;
    };
    EXPECT_EQ(PinControlOutcome::Changed, RunPinControl(ecu, "ECU", Dialog("", "4660"), &prompts));
    // Low byte, high byte, then their complements: ~0x34 = 0xCB and ~0x12 = 0xED.
    EXPECT_EQ(Bytes({0x34, 0x12, 0xCB, 0xED}), record());  // 4660 = 0x1234
    EXPECT_TRUE(d.fake->valuesOf("send pin code").empty());
    // The unlock value is characters two to four of the default identifier "#510dm01a".
    EXPECT_EQ(std::vector<std::string>{"510"}, d.fake->valuesOf("set unlock"));
    // The record lives only for the write.
    EXPECT_EQ(nullptr, d.fake->FindRecord(kPinRecordKey));

    d.fake->answers = {{"fetch pin code", 4660}};
    EXPECT_EQ(PinControlOutcome::Removed, RunPinControl(ecu, "ECU", Dialog("4660", ""), &prompts));
    EXPECT_EQ(Bytes({0, 0, 0, 0}), record());
    EXPECT_EQ(std::vector<std::string>{"4660"}, d.fake->valuesOf("set pin code"));

    // A non-zero transfer result makes the fake return before writing, so memory keeps the zeros.
    // The record must still be gone afterwards.
    d.fake->transferResult = 2;
    d.fake->answers = {{"fetch pin code", -1}};
    EXPECT_EQ(PinControlOutcome::ChangeFailed,
              RunPinControl(ecu, "ECU", Dialog("", "1111"), &prompts));
    EXPECT_EQ(Bytes({0, 0, 0, 0}), record());
    EXPECT_EQ(nullptr, d.fake->FindRecord(kPinRecordKey));
}

TEST_F(PinControlTest, ChipfileWithPinRecord) {
    UsePinRecord();
    CORVData_Device& chip = AddChipfile();
    // 0xFFF0 - 0x8000 = 0x7FF0.
    constexpr std::size_t kOffset = 0x7FF0;  // Key Address less Chip Start
    EXPECT_EQ(PinControlOutcome::Changed, RunPinControl(ecu, "Chip", Dialog("", "4321"), &prompts));
    // 4321 = 0x10E1: bytes E1 10, then complements 1E EF.
    EXPECT_EQ(Bytes({0xE1, 0x10, 0x1E, 0xEF}), ChipBytes(kOffset));  // 4321 = 0x10E1
    EXPECT_EQ(std::optional<std::uint16_t>(4321), FetchPin(chip));

    // The chip now holds 4321, so a blank old PIN is a mismatch and the bytes stay as they were.
    EXPECT_EQ(PinControlOutcome::OldPinMismatch,
              RunPinControl(ecu, "Chip", Dialog("", "1111"), &prompts));
    EXPECT_EQ(Bytes({0xE1, 0x10, 0x1E, 0xEF}), ChipBytes(kOffset));

    EXPECT_EQ(PinControlOutcome::Removed, RunPinControl(ecu, "Chip", Dialog("4321", ""), &prompts));
    EXPECT_EQ(Bytes({0, 0, 0, 0}), ChipBytes(kOffset));
    // After the record is zeroed, FetchPin reports no PIN.
    EXPECT_EQ(std::nullopt, FetchPin(chip));
}

TEST_F(PinControlTest, ChipfileWithoutPinRecordTakesTheSendRequest) {
    CORVData_Device& chip = AddChipfile();
    // 11 bytes after the chip comment (0xFC00 + 0x100 less Chip Start).
    constexpr std::size_t kOffset = 0x7D00 + 11;
    EXPECT_EQ(PinResult::Done, SendPin(chip, 4321));
    EXPECT_EQ(Bytes({0xE1, 0x10, 0x1E, 0xEF}), ChipBytes(kOffset));
    // The removal succeeds with old PIN 4321, so the PIN command read back what SendPin stored.
    EXPECT_EQ(PinControlOutcome::Removed, RunPinControl(ecu, "Chip", Dialog("4321", ""), &prompts));
    EXPECT_EQ(std::nullopt, FetchPin(chip));
    EXPECT_EQ(std::string(kPinRemovedText), Texts().back());
}

TEST_F(PinControlTest, EnterPinCodeSendsOnlyAPin) {
    FakeEcuDevice& d = AddEcu();
    // Three scripted answers: a valid PIN, one with a letter, and a cancelled prompt (nullopt).
    // Only the first may reach the device.
    prompts.texts = {std::string("4321"), std::string("12a4"), std::nullopt};
    EXPECT_EQ(std::optional<std::uint16_t>(4321), EnterPINCode(d, &prompts));
    EXPECT_EQ(std::nullopt, EnterPINCode(d, &prompts));
    EXPECT_EQ(std::nullopt, EnterPINCode(d, &prompts));
    EXPECT_EQ(std::vector<std::string>{"4321"}, d.fake->valuesOf("set pin code"));
    ASSERT_FALSE(prompts.textPrompts.empty());
    EXPECT_EQ(std::string(kEnterPinText), prompts.textPrompts.front());
}

// "#9X7abcdef" gives "9X7". RunEcuSecurity returns the service's answer as it is, and the texts
// show how each run's message depends on that answer. Only the two runs given a pause restart, so
// restarts ends at 2.
TEST_F(PinControlTest, UnlockAndLockSendCharactersTwoToFour) {
    FakeEcuDevice& d = AddEcu("#9X7abcdef");
    d.fake->answers = {{"ecu unlock", 1}, {"ecu lock", 2}};
    int restarts = 0;
    RealtimePause pause{[] { return true; }, [&] { ++restarts; }};
    EXPECT_EQ(1, RunEcuSecurity(&d, true, &prompts, pause));
    EXPECT_EQ(2, RunEcuSecurity(&d, false, &prompts, pause));
    d.fake->answers["ecu unlock"] = 2;
    EXPECT_EQ(2, RunEcuSecurity(&d, true, &prompts));
    EXPECT_EQ((std::vector<std::string>{"9X7", "9X7"}), d.fake->valuesOf("ecu unlock"));
    EXPECT_EQ(std::vector<std::string>{"9X7"}, d.fake->valuesOf("ecu lock"));
    EXPECT_EQ((std::vector<std::string>{"Operation successful.", "Failed: 2", "failed 2"}),
              Texts());
    EXPECT_EQ(2, restarts);
    // A null device returns -1 without showing a message, so the count stays at 3.
    EXPECT_EQ(-1, RunEcuSecurity(nullptr, true, &prompts));
    EXPECT_EQ(3u, prompts.messages.size());
}

}  // namespace
}  // namespace calvora
