// The RS232 ECU system's operations end to end against the simulated ECU: every exchange goes
// over a pseudo-terminal to calvora-ecusim, and memory is checked through its control channel.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "SerialEcuFixture.h"

namespace calvora::e2e {
namespace {

using namespace std::chrono_literals;

class SerialOperations : public SerialEcuTest {};

// Keeps the stages it was told of and the last progress of the transfer stage.
class ProgressRecorder : public CIOTransactionWatcher {
  public:
    void OnStage(std::uint8_t stage) override {
        std::lock_guard lock(m_mutex);
        stages.push_back(stage);
    }
    void OnProgress(std::uint8_t stage, float total, float done) override {
        std::lock_guard lock(m_mutex);
        if (stage != ProgressStage::Transfer) return;
        if (done < lastDone) backwards = true;
        lastTotal = total;
        lastDone = done;
    }
    std::vector<std::uint8_t> stages;
    float lastTotal = -1, lastDone = -1;
    bool backwards = false;

  private:
    std::mutex m_mutex;
};

TEST_F(SerialOperations, IdentifierSerialNumberAndBootBlock) {
    struct Case {
        std::vector<std::string> options;
        std::string identifier, serial, bootBlock;
    };
    const std::vector<Case> cases = {
        {{}, "#510dm01a", "00012345", "BB510A01"},
        // Eight ASCII digits come as they are; other bytes are a little-endian number.
        {{"--id", "#612ab03c", "--serial", "00777001", "--boot-block-id", "BBX9Q001"},
         "#612ab03c",
         "00777001",
         "BBX9Q001"},
        {{"--serial-raw", "4E61BC00FFFFFFFF"}, "#510dm01a", "12345678", "BB510A01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier + " " + c.serial);
        system.ResetSystem();
        ASSERT_TRUE(Start(c.options));
        std::string text;
        EXPECT_EQ(system.ReadIdentifier(text), 0u);
        EXPECT_EQ(text, c.identifier);
        EXPECT_EQ(system.GetDeviceIdentifier(), c.identifier);
        EXPECT_EQ(system.ReadSerialNumber(text), 0u);
        EXPECT_EQ(text, c.serial);
        EXPECT_EQ(device.GetSerialNumber(), c.serial);
        EXPECT_EQ(system.ReadBootBlockIdentifier(text), 0u);
        EXPECT_EQ(text, c.bootBlock);
        EXPECT_EQ(device.GetBootBlockIdentifier(), c.bootBlock);
    }
}

TEST_F(SerialOperations, LoadsAtEverySpeedTheEcuOffers) {
    // The simulator garbles every byte while the two ends disagree on the speed, so a load that
    // comes back intact proves that both switched.
    const std::vector<std::uint8_t> image = Pattern(kChipLength, 1);
    ASSERT_TRUE(Start({}, image));
    const std::vector<Span> spans = {{1, 0x0200, 0x02FF}};
    for (std::uint32_t baud : {9600u, 19200u, 38400u, 57600u, 128000u}) {
        SCOPED_TRACE(baud);
        ASSERT_TRUE(system.SetLoadSendSpeeds(baud, baud));
        ASSERT_EQ(Load(spans), 0u);
        EXPECT_EQ(Loaded(spans),
                  std::vector<std::uint8_t>(image.begin() + 0x200, image.begin() + 0x300));
        EXPECT_EQ(ecu->CountInTranscript("baud " + std::to_string(baud)), 1u);
    }
    // A rate without a speed code is refused before anything is sent.
    ASSERT_TRUE(system.SetLoadSendSpeeds(115200, 115200));
    EXPECT_EQ(Load(spans), SystemResult::InvalidParameters);
    EXPECT_TRUE(LogHas("Baud rate increase failed with result: PARAMETERSINVALID"));
    // Loads at the base rate negotiate nothing.
    ASSERT_TRUE(system.SetLoadSendSpeeds(4800, 4800));
    ASSERT_EQ(ecu->Control("transcript clear"), "OK");
    EXPECT_EQ(Load(spans), 0u);
    EXPECT_EQ(ecu->CountInTranscript("baud "), 0u);
}

TEST_F(SerialOperations, UploadInTheLongAddressFormMatchesTheImage) {
    const std::vector<std::uint8_t> image = Pattern(kChipLength, 2);
    ASSERT_TRUE(Start({}, image));
    // Two calibration ranges (segment 1) and a RAM range (segment 0) in one load: the first two
    // go with eight-digit addresses, the RAM one with five.
    const std::vector<Span> spans = {{1, 0x0000, 0x0400}, {1, 0x7F31, 0x7FFF}, {0, 0x0048, 0x004B}};
    ProgressRecorder progress;
    ASSERT_TRUE(system.AddTransactionWatcher(&progress));
    ASSERT_EQ(Load(spans), 0u);
    EXPECT_EQ(progress.stages,
              (std::vector<std::uint8_t>{ProgressStage::Entry, ProgressStage::BaudIncrease}));
    EXPECT_EQ(progress.lastTotal, 1236.0f);
    EXPECT_EQ(progress.lastDone, 1236.0f);
    EXPECT_FALSE(progress.backwards);
    std::vector<std::uint8_t> expected = Dump(0x10000, 0x401);
    const std::vector<std::uint8_t> tail = Dump(0x17F31, 0xCF);
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected.insert(expected.end(), {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(Loaded(spans), expected);
    EXPECT_EQ(std::vector<std::uint8_t>(expected.begin(), expected.begin() + 0x401),
              std::vector<std::uint8_t>(image.begin(), image.begin() + 0x401));
    EXPECT_EQ(ecu->CountInTranscript("upload32 00010000-00010400"), 1u);
    EXPECT_EQ(ecu->CountInTranscript("upload32 00017F31-00017FFF"), 1u);
    EXPECT_EQ(ecu->CountInTranscript("upload16 00048-0004B"), 1u);
    EXPECT_TRUE(
        LogHas("Total number of bytes to load: 1236 in 3 maps at requested speed of 19200"));
}

TEST_F(SerialOperations, UploadInTheShortAddressFormMatchesTheImage) {
    // A calibration image inside segment 0 is read with five-digit addresses.
    const std::vector<std::uint8_t> image = Pattern(0x8000, 3);
    ASSERT_TRUE(Start({"--chip-start", "8000", "--chip-length", "8000"}, image));
    const std::vector<Span> spans = {{0, 0x8000, 0x80FF}, {0, 0xFFF0, 0xFFFF}};
    ASSERT_EQ(Load(spans), 0u);
    std::vector<std::uint8_t> expected = Dump(0x8000, 0x100);
    const std::vector<std::uint8_t> tail = Dump(0xFFF0, 0x10);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Loaded(spans), expected);
    EXPECT_EQ(expected.front(), image.front());
    EXPECT_EQ(expected.back(), image.back());
    EXPECT_EQ(ecu->CountInTranscript("upload16 08000-080FF"), 1u);
    EXPECT_EQ(ecu->CountInTranscript("upload16 0FFF0-0FFFF"), 1u);
    EXPECT_EQ(ecu->CountInTranscript("upload32"), 0u);
}

TEST_F(SerialOperations, DownloadInOneOrSeveralSessions) {
    // Lines carry 16-bit addresses: the first two ranges land in the calibration image
    // (segment 1), the third in RAM, which the image does not cover.
    const std::vector<Span> spans = {{0, 0x0100, 0x013F}, {0, 0x0200, 0x0254}, {0, 0x9000, 0x9020}};
    const std::size_t total = 0x40 + 0x55 + 0x21;
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "one session" : "a session per range");
        system.ResetSystem();
        ASSERT_TRUE(Start());
        system.SetSingleDownloadSession(single);
        const std::vector<std::uint8_t> data = Pattern(total, single ? 4 : 5);
        ASSERT_EQ(Send(spans, data), 0u);
        EXPECT_EQ(Dump(0x10100, 0x40),
                  std::vector<std::uint8_t>(data.begin(), data.begin() + 0x40));
        EXPECT_EQ(Dump(0x10200, 0x55),
                  std::vector<std::uint8_t>(data.begin() + 0x40, data.begin() + 0x95));
        EXPECT_EQ(Dump(0x9000, 0x21), std::vector<std::uint8_t>(data.begin() + 0x95, data.end()));
        // Nothing next to the ranges was touched.
        EXPECT_EQ(Dump(0x100FF, 1), std::vector<std::uint8_t>{0xFF});
        EXPECT_EQ(Dump(0x10140, 1), std::vector<std::uint8_t>{0xFF});
        EXPECT_EQ(Dump(0x10255, 1), std::vector<std::uint8_t>{0xFF});
        EXPECT_EQ(Dump(0x9021, 1), std::vector<std::uint8_t>{0x00});
        const std::size_t sessions = single ? 1 : 3;
        EXPECT_EQ(ecu->CountInTranscript("download request"), sessions);
        EXPECT_EQ(ecu->CountInTranscript("-> 'E'"), sessions);
        EXPECT_EQ(LogCount("Download confirmed."), sessions);
        // 32 bytes a line: 2 + 3 + 2 lines.
        EXPECT_EQ(ecu->CountInTranscript("download line "), 7u);
    }
}

TEST_F(SerialOperations, SendThenLoadRoundTripsAtTheFastestRate) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(system.SetLoadSendSpeeds(57600, 57600));
    const std::vector<Span> spans = {{0, 0x1000, 0x17FF}};
    const std::vector<std::uint8_t> data = Pattern(0x800, 6);
    ASSERT_EQ(Send(spans, data), 0u);
    const std::vector<Span> back = {{1, 0x1000, 0x17FF}};
    ASSERT_EQ(Load(back), 0u);
    EXPECT_EQ(Loaded(back), data);
}

// The confirmation window after the end record opens only once every line has left on the line:
// a send needing more than its 1.5 s of line time (here 4 KB at 19200 baud, about 5 s) must not
// give up while the ECU is still receiving. The simulator paces its input at the line rate.
TEST_F(SerialOperations, SendLongerThanTheConfirmationWindowOnAPacedLine) {
    ASSERT_TRUE(Start({"--pace"}));
    const std::vector<std::uint8_t> data = Pattern(0x1000, 13);
    EXPECT_EQ(Send({{0, 0x0000, 0x0FFF}}, data), 0u);
    EXPECT_EQ(Dump(0x10000, 0x1000), data);
}

TEST_F(SerialOperations, MemoryStatusIsCheckedBeforeAndAfterTransfers) {
    ASSERT_TRUE(Start({"--busy-after-write-ms", "300"}));
    ASSERT_TRUE(system.SetMemoryCheck(true, 0, 0));
    ASSERT_TRUE(system.SetTimings(0, 400, 3000));
    const std::vector<Span> spans = {{0, 0x0400, 0x041F}};
    // The ECU reports busy for a while after the download; the check waits it out.
    ASSERT_EQ(Send(spans, Pattern(0x20, 7)), 0u);
    EXPECT_EQ(LogCount("Memory check OK."), 2u);
    EXPECT_EQ(Dump(0x10400, 0x20), Pattern(0x20, 7));

    struct Case {
        std::uint8_t status;
        IOSystemResult result;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {0x04, SystemResult::DefaultedData,
         "Device is running out of read-only configuration area."},
        {0x10, SystemResult::MemoryAccessFail, "Timed out waiting for memory to be free."},
        {0x20, SystemResult::MemoryAccessFail, "Timed out waiting for memory to be free."},
        {0x00, SystemResult::Success, "Memory check OK."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.status});
        ASSERT_TRUE(ecu->Set(0x0000, {c.status}));
        log.Reset();
        log.Start(LogStep);
        std::chrono::milliseconds elapsed{};
        EXPECT_EQ(Timed([&] { return Load({{1, 0, 0x1F}}); }, elapsed), c.result);
        EXPECT_TRUE(LogHas(c.logLine));
        EXPECT_LT(elapsed, 10s);
    }

    // Busy for longer than the check after a download waits.
    system.ResetSystem();
    ASSERT_TRUE(Start({"--busy-after-write-ms", "5000"}));
    ASSERT_TRUE(system.SetMemoryCheck(true, 0, 0));
    ASSERT_TRUE(system.SetTimings(0, 400, 500));
    EXPECT_EQ(Send(spans, Pattern(0x20, 8)), SystemResult::MemoryAccessFail);
}

TEST_F(SerialOperations, SecurityLockUnlockAndKeyedTransfers) {
    ASSERT_TRUE(Start({"--locked", "--key", "K7x"}));
    EXPECT_NE(ecu->Status().find("locked=yes"), std::string::npos);
    const std::vector<Span> spans = {{1, 0x0000, 0x000F}};
    EXPECT_EQ(Load(spans), SystemResult::SecurityLocked);
    EXPECT_EQ(Send({{0, 0, 0xF}}, Pattern(16, 9)), SystemResult::SecurityLocked);

    // A wrong key is answered 'N' and changes nothing.
    EXPECT_EQ(system.Unlock("abc"), SystemResult::BadResponse);
    EXPECT_NE(ecu->Status().find("locked=yes"), std::string::npos);
    // The operations unlock with the key themselves; a wrong key is taken as an ECU without
    // security, and the transfer then meets the lock.
    ASSERT_TRUE(system.SetSecurityKey(true, "abc"));
    EXPECT_EQ(Load(spans), SystemResult::SecurityLocked);
    EXPECT_TRUE(LogHas("Didn't appear to support security system?"));
    ASSERT_TRUE(system.SetSecurityKey(true, "K7x"));
    EXPECT_EQ(Load(spans), 0u);
    EXPECT_TRUE(LogHas("Unlocked OK."));
    EXPECT_NE(ecu->Status().find("locked=no"), std::string::npos);

    EXPECT_EQ(system.LockDown("K7x"), 0u);
    EXPECT_NE(ecu->Status().find("locked=yes"), std::string::npos);
    EXPECT_EQ(system.Unlock("K7x"), 0u);
    EXPECT_NE(ecu->Status().find("locked=no"), std::string::npos);
    // Keys must be three characters; nothing is sent otherwise.
    EXPECT_EQ(system.Unlock("K7"), SystemResult::InvalidParameters);
    // The key never reaches the log or the simulator's transcript.
    for (const auto& e : log.Events()) EXPECT_EQ(e.text.find("K7x"), std::string::npos) << e.text;
    EXPECT_EQ(ecu->CountInTranscript("K7x"), 0u);
}

TEST_F(SerialOperations, SecurityCodeSetAndRead) {
    ASSERT_TRUE(Start());
    std::string code;
    EXPECT_EQ(system.ReadSecurityCode(code), 0u);
    EXPECT_EQ(code, "510");  // the identifier's characters 2-4
    EXPECT_EQ(system.SetSecurityCode("Q9z"), 0u);
    EXPECT_EQ(system.ReadSecurityCode(code), 0u);
    EXPECT_EQ(code, "Q9z");
    // The new code locks and unlocks; while locked it cannot be changed.
    EXPECT_EQ(system.LockDown("510"), SystemResult::BadResponse);
    EXPECT_EQ(system.LockDown("Q9z"), 0u);
    EXPECT_EQ(system.SetSecurityCode("AAA"), SystemResult::BadResponse);
    EXPECT_EQ(system.ReadSecurityCode(code), 0u);
    EXPECT_EQ(code, "Q9z");
    EXPECT_EQ(system.Unlock("Q9z"), 0u);
    EXPECT_EQ(system.SetSecurityCode("Q9"), SystemResult::InvalidParameters);
}

TEST_F(SerialOperations, PinSetReadAndPinCodedTransfers) {
    ASSERT_TRUE(Start());
    std::uint16_t pin = 0;
    EXPECT_EQ(system.ReadPinCode(pin), 0u);
    EXPECT_EQ(pin, 0xFFFF);
    EXPECT_EQ(system.SendPinCode(0x1234), 0u);
    EXPECT_EQ(system.ReadPinCode(pin), 0u);
    EXPECT_EQ(pin, 0x1234);
    EXPECT_NE(ecu->Status().find("pin=set"), std::string::npos);

    const std::vector<Span> spans = {{1, 0x0010, 0x002F}};
    EXPECT_EQ(Load(spans), SystemResult::PinCoded);
    EXPECT_TRUE(LogHas("PIN coded."));
    EXPECT_EQ(Send({{0, 0x10, 0x2F}}, Pattern(0x20, 10)), SystemResult::PinCoded);
    ASSERT_TRUE(system.SetPinCode(true, 0x1235));
    EXPECT_EQ(Load(spans), SystemResult::PinCoded);
    ASSERT_TRUE(system.SetPinCode(true, 0x1234));
    EXPECT_EQ(Load(spans), 0u);
    EXPECT_EQ(Send({{0, 0x10, 0x2F}}, Pattern(0x20, 10)), 0u);
    EXPECT_EQ(Dump(0x10010, 0x20), Pattern(0x20, 10));

    // 0xFFFF takes the PIN away.
    EXPECT_EQ(system.SendPinCode(0xFFFF), 0u);
    EXPECT_NE(ecu->Status().find("pin=none"), std::string::npos);
    ASSERT_TRUE(system.SetPinCode(false, 0));
    EXPECT_EQ(Load(spans), 0u);
}

TEST_F(SerialOperations, ReadWordSelectsThePage) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(ecu->Set(0x3160, {0xBE, 0xEF}));
    std::uint16_t word = 0;
    EXPECT_EQ(system.ReadWord(0x3160, word), 0u);
    EXPECT_EQ(word, 0xEFBE);
    EXPECT_NE(ecu->Status().find("page=31"), std::string::npos);
    EXPECT_EQ(system.ReadWord(0x0048, word), 0u);
    EXPECT_EQ(word, 0x3412);
    EXPECT_NE(ecu->Status().find("page=00"), std::string::npos);
}

TEST_F(SerialOperations, MappingKnobFramesReachTheEcu) {
    ASSERT_TRUE(Start());
    struct Case {
        float percent;
        std::uint8_t low, high;
    };
    const std::vector<Case> cases = {
        {100.0f, 0xC0, 0xFF}, {-100.0f, 0x40, 0x00}, {0.0f, 0x00, 0x80}, {250.0f, 0xC0, 0xFF}};
    std::uint8_t frames = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(system.SendMappingKnob(c.percent), 0u);
        ++frames;
        // The frame has no answer: wait until the ECU has counted it.
        std::vector<std::uint8_t> ram;
        for (int i = 0; i < 100; ++i) {
            ram = Dump(0x50, 4);
            if (ram.size() == 4 && ram[2] == frames) break;
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(ram, (std::vector<std::uint8_t>{c.low, c.high, frames, 0}));
    }
}

TEST_F(SerialOperations, SpecialFunctionsAsThreadAndImmediateCommand) {
    ASSERT_TRUE(Start({"--special", "31:4B:XY:5A"}));
    // Reset All Faults clears the fault table the ECU starts with.
    EXPECT_NE(Dump(0x4018, 1), std::vector<std::uint8_t>{0});
    EXPECT_EQ(system.RunSendCommand(), SystemResult::InvalidParameters);
    EXPECT_TRUE(LogHas("<-Command sequence not setup?"));
    ASSERT_TRUE(system.SetCommand(0x15, 'T', "RF", 'W', 2000));
    EXPECT_EQ(system.RunSendCommand(), 0u);
    EXPECT_EQ(Dump(0x4000, 408), std::vector<std::uint8_t>(408, 0));
    EXPECT_EQ(Dump(0x54, 1), std::vector<std::uint8_t>{1});

    EXPECT_EQ(system.SendImmediateCommand(0x31, 'K', "XY", 'Z', 1000), 0u);
    EXPECT_EQ(Dump(0x54, 1), std::vector<std::uint8_t>{2});
    // A text the ECU does not know is answered 'N'.
    ASSERT_TRUE(system.SetCommand(0x31, 'K', "XZ", 'Z', 1000));
    EXPECT_EQ(system.RunSendCommand(), SystemResult::BadResponse);
    EXPECT_TRUE(LogHas("Recieved illegal character as command confirm: 4Eh 'N'"));
    EXPECT_EQ(system.SendImmediateCommand(0x31, 'K', "XZ", 'Z', 1000), SystemResult::BadResponse);
    EXPECT_EQ(Dump(0x54, 1), std::vector<std::uint8_t>{2});
}

TEST_F(SerialOperations, DataErase) {
    ASSERT_TRUE(Start({"--data-erase-ms", "100"}, Pattern(kChipLength, 11)));
    EXPECT_EQ(system.RunEraseData(), 0u);
    EXPECT_TRUE(LogHas("Data erased."));
    EXPECT_EQ(Dump(kChipStart, kChipLength), std::vector<std::uint8_t>(kChipLength, 0xFF));

    // A locked ECU refuses; the operation unlocks first when it has the key.
    system.ResetSystem();
    ASSERT_TRUE(Start({"--data-erase-ms", "100", "--locked"}, Pattern(kChipLength, 12)));
    EXPECT_EQ(system.RunEraseData(), SystemResult::SecurityLocked);
    EXPECT_EQ(Dump(kChipStart, 16), Pattern(16, 12));
    ASSERT_TRUE(system.SetSecurityKey(true, "510"));
    EXPECT_EQ(system.RunEraseData(), 0u);
    EXPECT_EQ(Dump(kChipStart, 16), std::vector<std::uint8_t>(16, 0xFF));
}

class CodeDownload : public SerialEcuTest {
  protected:
    // A code file of lines data records of 16 bytes and the end record.
    std::string WriteCodeFile(int lines) {
        const std::string path = ecu->Folder() + "/code.h86";
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < lines; ++i) {
            out << HexRecordText(static_cast<std::uint16_t>(0x4000 + 16 * i), 0,
                                 Pattern(16, 20 + i))
                << "\r\n";
        }
        out << HexRecordText(0, 1, {}) << "\r\n";
        return path;
    }
};

TEST_F(CodeDownload, EraseAndDownloadWithEitherHandshake) {
    struct Case {
        const char* name;
        bool newStyle;
        bool extended;
    };
    for (const Case& c : {Case{"line handshakes", false, false}, Case{"no handshakes", true, false},
                          Case{"no handshakes, extended request", true, true}}) {
        SCOPED_TRACE(c.name);
        system.ResetSystem();
        std::vector<std::string> options = {"--code-erase-ms", "100"};
        if (c.newStyle) options.push_back("--new-flash");
        ASSERT_TRUE(Start(options));
        system.SetFlashProtocol(c.newStyle, c.extended);
        ASSERT_TRUE(system.LoadCodeFile(WriteCodeFile(6), true));
        ASSERT_EQ(system.CodeLines().size(), 6u);

        EXPECT_EQ(system.RunEraseCode(), 0u);
        EXPECT_TRUE(LogHas("Code erased."));
        EXPECT_NE(ecu->Status().find("mode=boot"), std::string::npos);
        std::string id;
        EXPECT_EQ(system.ReadIdentifier(id), 0u);
        EXPECT_EQ(id, "#810dm01a");

        EXPECT_EQ(system.RunSendCode(), 0u);
        EXPECT_EQ(ecu->CountInTranscript("code end after 6 lines, 96 bytes"), 1u);
        EXPECT_EQ(ecu->CountInTranscript("baud 57600"), 1u);
        EXPECT_NE(ecu->Status().find("mode=normal"), std::string::npos);
        ASSERT_TRUE(WaitForBaseSpeed());
        EXPECT_EQ(system.ReadIdentifier(id), 0u);
        EXPECT_EQ(id, "#510dm01a");
    }
}

TEST_F(CodeDownload, EraseConfirmationMustMatchTheProtocol) {
    for (bool ecuNewStyle : {false, true}) {
        SCOPED_TRACE(ecuNewStyle ? "ECU confirms 'E'" : "ECU confirms '0'");
        system.ResetSystem();
        std::vector<std::string> options = {"--code-erase-ms", "100"};
        if (ecuNewStyle) options.push_back("--new-flash");
        ASSERT_TRUE(Start(options));
        system.SetFlashProtocol(!ecuNewStyle, false);
        EXPECT_EQ(system.RunEraseCode(), SystemResult::BadResponse);
        EXPECT_TRUE(LogHas("<-Recieved illegal character as erase confirm"));
    }
}

TEST_F(CodeDownload, LockedEcuRefusesTheEraseUnlessUnlocked) {
    ASSERT_TRUE(Start({"--code-erase-ms", "100", "--locked"}));
    EXPECT_EQ(system.RunEraseCode(), SystemResult::SecurityLocked);
    EXPECT_NE(ecu->Status().find("mode=normal"), std::string::npos);
    ASSERT_TRUE(system.SetSecurityKey(true, "510"));
    EXPECT_EQ(system.RunEraseCode(), 0u);
    EXPECT_NE(ecu->Status().find("mode=boot"), std::string::npos);
}

TEST(SerialBootstrap, LoaderProgramsOfBothVariants) {
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        SimulatedEcu ecu(CALVORA_ECUSIM, {"--strict-baud", "--bootstrap"});
        ASSERT_TRUE(ecu.Started());
        CIOSerialECUDevice device;
        ASSERT_TRUE(device.SetPortName(ecu.Port()));
        ASSERT_TRUE(device.OpenAtBaud(4800));
        ASSERT_TRUE(device.WriteByte(0x00));
        std::uint8_t ident = 0;
        ASSERT_TRUE(device.ReadOne(ident, 500));
        EXPECT_EQ(ident, 0xC5);
        constexpr std::uint16_t kLength = 0x40;
        EXPECT_EQ(device.SendBootstrapLoader(variant, kLength), PortResult::Success);
        EXPECT_EQ(ecu.CountInTranscript("bootstrap, loader length 0040"), 1u);
        // The loader itself, then the boot loader's erase report.
        const std::vector<std::uint8_t> loader = Pattern(kLength, 30);
        std::uint32_t written = 0;
        ASSERT_TRUE(device.WriteBlock(loader, written));
        std::uint8_t report[4] = {};
        std::uint32_t got = 0;
        EXPECT_TRUE(device.ReadBytes(report, got, 1500, 1000));
        EXPECT_EQ(std::string(report, report + got), "000e");
        EXPECT_NE(ecu.Status().find("mode=boot"), std::string::npos);
        // Refused without sending anything.
        EXPECT_EQ(device.SendBootstrapLoader(2, kLength), PortResult::NoSupport);
        EXPECT_EQ(device.SendBootstrapLoader(variant, 0), PortResult::ParametersInvalid);
        device.Close();
    }
}

}  // namespace
}  // namespace calvora::e2e
