// The reboot tool: boot file choice, the boot loader's bytes, and whole runs against the
// simulated ECU started in its processor's bootstrap mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "support/ScriptedPrompts.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"
#include "tools/Reboot.h"

namespace calvora {
namespace {

using test::ScriptedPrompts;
using test::TempDir;

// Real time, but the long pauses between the steps are cut short.
class QuickClock : public Clock {
  public:
    // Real ticks, so timeouts measured by the code under test still see elapsed time.
    std::uint32_t tickMs() override { return SystemClock::instance().tickMs(); }
    // Sleeps are capped at 20 ms, e.g. a 500 ms pause lasts 20 ms, which shortens runs while
    // keeping their order.
    void sleepMs(std::uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms, 20)));
    }
    std::tm localTime() override { return SystemClock::instance().localTime(); }
};

// Keeps every log line in order. Count matches whole lines exactly, so a wording change fails the
// tests.
class RecordedStatus : public RebootStatus {
  public:
    void Log(const std::string& line) override { lines.push_back(line); }
    void SetProgressRange(std::uint32_t total) override { range = total; }
    void SetProgress(std::uint32_t position) override { progress = position; }
    std::size_t Count(const std::string& line) const {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::vector<std::string> lines;
    std::uint32_t range = 0, progress = 0;
};

// Records of count bytes (value seed + i) at address in 16-byte data records, with an end record.
std::string HexFile(std::uint16_t address, std::size_t count, std::uint8_t seed) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Splits the data into Intel HEX data records of up to 16 bytes, e.g. 40 bytes gives records
    // of 16, 16 and 8 bytes.
    for (std::size_t offset = 0; offset < count; offset += 16) {
        const std::size_t n = std::min<std::size_t>(16, count - offset);
        // The cast wraps the address at 16 bits, as a record address field holds only two bytes.
        const auto at = static_cast<std::uint16_t>(address + offset);
        std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(n),
                                           static_cast<std::uint8_t>(at >> 8),
                                           static_cast<std::uint8_t>(at), 0};
        for (std::size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(seed + offset + i));
        std::uint8_t sum = 0;
        for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
        // Two's complement of the byte sum, so the whole record sums to 0 mod 256. For the end
        // record, 0x00+0x00+0x00+0x01 = 1 and 0x100 - 1 = 0xFF.
        bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
        text += ':';
        for (std::uint8_t b : bytes) {
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
        }
        text += "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Uppercase hex of seed, seed+1, and so on, in the form the simulator's flash query is expected to
// return after "OK ".
std::string Hex(std::size_t count, std::uint8_t seed) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto b = static_cast<std::uint8_t>(seed + i);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Returns -1 for an unknown code, which StartReboot refuses.
int OptionIndex(const char* code) {
    for (std::size_t i = 0; i < kBootOptionCount; ++i)
        if (std::string(kBootOptions[i].code) == code) return static_cast<int>(i);
    return -1;
}

TEST(RebootFiles, OptionsAndFileChoice) {
    // Exactly one option is the XC kind, and no code starts with '7', which BootLoaderPattern uses
    // for loader names ("B1M01" gives "71M01").
    EXPECT_EQ(std::count_if(std::begin(kBootOptions), std::end(kBootOptions),
                            [](const BootOption& o) { return o.xc; }),
              1);
    for (const BootOption& o : kBootOptions) {
        EXPECT_EQ(std::string(o.code).size(), 5u);
        EXPECT_NE(o.code[0], '7');
    }
    EXPECT_EQ(BootOptionText(kBootOptions[0]), std::string(kBootOptions[0].code) + "    " +
                                                   kBootOptions[0].description);
    EXPECT_EQ(BootLoaderPattern("B1M01"), "71M01");

    TempDir dir;
    // Only names made of the pattern, three digits and ".h86" count: 104 beats 012, while the
    // nine-digit name, the .txt file and the 71M02 file are ignored.
    for (const char* name : {"71M01012.h86", "71M01104.h86", "71M011040.h86", "71M01999.txt",
                             "71M02500.h86", "B1M01003.H86", "B1M01003.h86"})
        dir.write(name, HexFile(0, 4, 0));
    // The folder would win on version (900), so choosing 104 shows that directories are skipped.
    std::filesystem::create_directory(dir.file("71M01900.h86"));  // a folder is no file
    EXPECT_EQ(FindBootFile(dir.path(), "71M01"), dir.file("71M01104.h86"));
    // Equal versions: the later name in byte order.
    EXPECT_EQ(FindBootFile(dir.path(), "B1M01"), dir.file("B1M01003.h86"));
    EXPECT_EQ(FindBootFile(dir.path(), "B2M01"), "");

    // The text must hold exactly one ';' between code and application. The application may be
    // empty.
    EXPECT_EQ(ParseRebootOptions("B1M01;/x/app.h86")->code, "B1M01");
    EXPECT_EQ(ParseRebootOptions("B1M01;")->application, "");
    EXPECT_FALSE(ParseRebootOptions("B1M01"));
    EXPECT_FALSE(ParseRebootOptions("a;b;c"));
    EXPECT_EQ(FormatRebootOptions({"BXM01", "/a.h86"}), "BXM01;/a.h86");
}

TEST(RebootFiles, BootLoaderRecordsAreCheckedWhole) {
    TempDir dir;
    // 40 bytes at 0xF600 give three records, the last of 8 bytes. The first data byte is the seed,
    // 1.
    const auto loader = ReadBootLoader(dir.write("ok.h86", HexFile(0xF600, 40, 1)));
    ASSERT_TRUE(loader);
    ASSERT_EQ(loader->size(), 3u);
    EXPECT_EQ((*loader)[2].size(), 8u);
    EXPECT_EQ((*loader)[0][0], 1);
    std::string bad = HexFile(0, 40, 1);
    // Index 12 is in the second data byte, since digits 9 to 10 hold the first.
    bad[12] = bad[12] == 'A' ? 'B' : 'A';  // a data digit: the checksum no longer fits
    // Refused: an end record alone (no data), a checksum mismatch, a record cut short, a line
    // without ':', and a missing file.
    for (const std::string& text : {std::string(":00000001FF\r\n"), bad,
                                    std::string(":10000000\r\n"), std::string("garbage\r\n")})
        EXPECT_FALSE(ReadBootLoader(dir.write("bad.h86", text))) << text;
    EXPECT_FALSE(ReadBootLoader(dir.file("missing.h86")));
}

class RebootSimTest : public testing::Test {
  protected:
    // Each option gets a loader of 40 (0x28) bytes at 0xF600 and a 48-byte boot block at 0. The
    // application is 64 bytes at 0x4000, with distinct seeds so the flash contents can be told
    // apart.
    void SetUp() override {
        if (!test::SimulatorBuilt()) GTEST_SKIP() << "simulator not built";
        folder = dir.file("Reboot Files");
        std::filesystem::create_directory(folder);
        for (const char* code : {"B1M01", "BXM01"}) {
            const std::string loader = BootLoaderPattern(code) + "003.h86";
            dir.write("Reboot Files/" + loader, HexFile(0xF600, 40, 1));
            dir.write(std::string("Reboot Files/") + code + "002.h86", HexFile(0x0000, 48, 0x20));
        }
        app = dir.write("app.h86", HexFile(0x4000, 64, 0x80));
    }

    void Start(std::vector<std::string> faults) {
        link = dir.file("ecu");
        control = dir.file("ecu.ctl");
        std::vector<std::string> args = {"serial", "--link", link, "--control", control,
                                         "--quiet", "--bootstrap"};
        // Each fault string becomes its own --fault argument.
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        sim = std::make_unique<test::SimProcess>(test::SimulatorProgram(), args,
                                                 std::vector<std::string>{link, control},
                                                 control);
        ASSERT_TRUE(sim->started());
    }

    RebootOutcome Run(const char* code, const std::string& application, bool debug = false) {
        RebootInput input;
        input.optionIndex = OptionIndex(code);
        input.application = application;
        input.baud = 57600;
        input.debugStep = debug;
        input.port = link;
        // kept receives the options of the run, which the success test checks.
        return StartReboot(input, {folder, {}}, &prompts, status, clock, &kept);
    }

    TempDir dir;
    std::string folder, app, link, control;
    std::unique_ptr<test::SimProcess> sim;
    ScriptedPrompts prompts;
    RecordedStatus status;
    QuickClock clock;
    RebootOptions kept;
};

TEST_F(RebootSimTest, BootBlockAndApplication) {
    Start({});
    EXPECT_EQ(Run("B1M01", app), RebootOutcome::Completed);
    // The log names the highest-versioned loader and boot-block files.
    EXPECT_EQ(status.lines.front(),
              "Starting reboot using bootloader file '71M01003.h86' and bootblock file "
              "'B1M01002.h86'");
    EXPECT_EQ(status.lines[1], "Opening " + link + " at 57600 baud...");
    EXPECT_EQ(status.Count("Valid response recieved from ECU (C5h)."), 1u);
    EXPECT_EQ(status.Count("Sending CS-type boot-strap (32 bytes). Base address F600h. Boot "
                           "loader length 0028h..."),
              1u);
    // The run must log three erased blocks and one completed erase.
    EXPECT_EQ(status.Count("Block erased."), 3u);
    EXPECT_EQ(status.Count("Erase completed."), 1u);
    EXPECT_EQ(status.Count("Boot-block software downloaded."), 1u);
    EXPECT_EQ(status.Count("Application software downloaded."), 1u);
    EXPECT_EQ(status.lines.back(), "Port closed.");
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].text, kRebootReadyText);
    EXPECT_EQ(prompts.messages[1].text, kRebootCompleteText);
    EXPECT_EQ(kept.code, "B1M01");
    EXPECT_EQ(kept.application, app);
    // The flash queries read the simulator's memory directly, so the boot block and application
    // bytes are checked at their own addresses.
    EXPECT_EQ(sim->control("flash 0 48"), "OK " + Hex(48, 0x20));
    EXPECT_EQ(sim->control("flash 4000 64"), "OK " + Hex(64, 0x80));
    EXPECT_NE(sim->control("status").find("mode=normal"), std::string::npos);
}

TEST_F(RebootSimTest, XcOptionStartsSlowWithoutApplication) {
    Start({});
    // The one Yes agrees to reboot with no application file.
    prompts.answers = {MessageAnswer::Yes};  // reboot without application code
    EXPECT_EQ(Run("BXM01", ""), RebootOutcome::Completed);
    EXPECT_EQ(prompts.messages[0].text, kRebootNoAppText);
    EXPECT_EQ(status.lines[1],
              "Opening " + link + " at initial 4800 baud (slow-initial boot required)...");
    EXPECT_EQ(status.Count("Sending XC-type boot-strap (32 bytes). Base address 0100h. Boot "
                           "loader length 0028h..."),
              1u);
    EXPECT_EQ(status.Count("Sending application software..."), 0u);
    EXPECT_EQ(sim->control("flash 0 48"), "OK " + Hex(48, 0x20));
    // The boot block waits for its application.
    EXPECT_NE(sim->control("status").find("mode=boot"), std::string::npos);
}

TEST_F(RebootSimTest, StrayBytesBeforeTheAnswer) {
    // Each fault adds one stray byte before the answer, as the discard count shows. Four are
    // tolerated, but a fifth makes the run give up and offer a retry.
    for (int strays : {4, 5}) {
        SCOPED_TRACE(strays);
        std::vector<std::string> faults;
        for (int i = 0; i < strays; ++i) faults.push_back("insert=1:" + std::to_string(11 + i));
        Start(faults);
        status.lines.clear();
        prompts.messages.clear();
        // Yes continues without an application, Ok acknowledges, and No declines the retry in the
        // five-stray run.
        prompts.answers = {MessageAnswer::Yes, MessageAnswer::Ok, MessageAnswer::No};
        const RebootOutcome outcome = Run("B1M01", "");
        EXPECT_EQ(status.Count("Discarding character in buffer (11h)."), 1u);
        std::size_t discarded = 0;
        for (const std::string& line : status.lines)
            if (line.starts_with("Discarding character in buffer")) ++discarded;
        EXPECT_EQ(discarded, static_cast<std::size_t>(strays));
        if (strays == 4) {
            EXPECT_EQ(outcome, RebootOutcome::Completed);
        } else {
            EXPECT_EQ(outcome, RebootOutcome::GaveUp);
            EXPECT_EQ(status.Count("Too many invalid characters recieved, aborting process."), 1u);
            EXPECT_EQ(prompts.messages.back().text, kRebootRetryText);
        }
        // Stops this simulator before the next loop pass starts a new one on the same link.
        sim.reset();
    }
}

TEST_F(RebootSimTest, RefusalsAndCancelledSteps) {
    Start({});
    // Debug Step Mode, No at the first question: the run fails and the retry is declined.
    prompts.answers = {MessageAnswer::Ok, MessageAnswer::No, MessageAnswer::No};
    EXPECT_EQ(Run("B1M01", app, true), RebootOutcome::GaveUp);
    EXPECT_EQ(prompts.messages[1].text,
              "Done: Found boot-strapable CPU.\n\nNext Step: Send boot-strap.\n\nContinue?");
    EXPECT_EQ(status.lines.back(), "User cancelled process.");

    // A boot loader of no data is refused before the port is opened.
    status.lines.clear();
    prompts.messages.clear();
    // This loader's version 004 outranks 003, so it is chosen and then refused because it holds no
    // data.
    dir.write("Reboot Files/71M01004.h86", ":00000001FF\r\n");
    EXPECT_EQ(Run("B1M01", app), RebootOutcome::Refused);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "Boot-loader file '" + folder +
                  "/71M01004.h86' is either not a valid intel hex file or contains no data.");
    // No log lines means the refusal came before the port was opened.
    EXPECT_TRUE(status.lines.empty());

    prompts.messages.clear();
    // The option has no installed files, so the run is refused with the install message.
    EXPECT_EQ(Run("B2M01", app), RebootOutcome::Refused);
    EXPECT_EQ(prompts.messages[0].text,
              "Failed to find valid bootloader and/or bootblock files for boot option "
              "'B2M01'.\nPlease install these files and retry.");
    prompts.messages.clear();
    // A fresh input with comText "0" and no port fails the port check. The next call, with index
    // -1, fails the option check.
    RebootInput input;
    input.application = app;
    input.comText = "0";
    input.optionIndex = 0;
    EXPECT_EQ(StartReboot(input, {folder, {}}, &prompts, status, clock), RebootOutcome::Refused);
    EXPECT_EQ(prompts.messages[0].text, kRebootBadPortText);
    input.optionIndex = -1;
    EXPECT_EQ(StartReboot(input, {folder, {}}, &prompts, status, clock), RebootOutcome::Refused);
    EXPECT_EQ(prompts.messages[1].text, kRebootNoOptionText);
}

}  // namespace
}  // namespace calvora
