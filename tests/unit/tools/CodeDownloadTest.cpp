// The code download command's own rules: file checks, the production code file, the message
// tables, incremental defaults and the order of requests on a scripted ECU device.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "config/Sections.h"
#include "devices/VirtualECU.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "tools/CodeDownload.h"
#include "tools/CodeDownloadMessages.h"
#include "tools/CodeFile.h"
#include "unit/tools/FakeEcuDevice.h"

namespace calvora {
namespace {

using test::ScriptedPrompts;
using test::TempDir;

// Intel HEX text with one record of two data bytes followed by the end-of-file record, each line
// ending in CR LF; several tests reuse it as a valid code file.
constexpr const char* kTwoBytes = ":021000001234A8\r\n:00000001FF\r\n";

TEST(CodeFileCheck, EveryLineIsCheckedBeforeUse) {
    // Each case pairs a code text with the CodeFileResult that CheckCodeText must return for it.
    struct Case {
        const char* name;
        std::string text;
        int result;
    };
    // A single bad line anywhere makes the whole text Invalid, and a blank line counts as bad. A
    // text with no data record, even one with a correct end record, gives NoRecords. An FFFE
    // record of two bytes ends exactly at FFFF and passes, while the same two bytes at FFFF would
    // run past the 16-bit space and fail.
    const Case cases[] = {
        {"good", kTwoBytes, CodeFileResult::Valid},
        {"LF only", ":021000001234A8\n", CodeFileResult::Valid},
        {"ends at FFFF", ":02FFFE00AABB9C\n", CodeFileResult::Valid},
        {"empty", "", CodeFileResult::NoRecords},
        {"end record only", ":00000001FF\r\n", CodeFileResult::NoRecords},
        {"checksum", ":021000001234A9\r\n:00000001FF\r\n", CodeFileResult::Invalid},
        {"text", "hello\r\n", CodeFileResult::Invalid},
        {"bad line after good ones", std::string(kTwoBytes) + "x\r\n", CodeFileResult::Invalid},
        {"blank line", ":021000001234A8\r\n\r\n:00000001FF\r\n", CodeFileResult::Invalid},
        {"wraps past FFFF", ":02FFFF00AABB9B\n", CodeFileResult::Invalid},
        {"segment record of one byte", ":0100000210ED\n", CodeFileResult::Invalid},
        {"ends before its checksum", ":021000001234\n", CodeFileResult::Invalid},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's name, so a loop of cases still shows which one broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckCodeText(c.text), c.result);
    }
    TempDir dir;
    // A path that was never written gives CannotOpen rather than a parse result, so the file check
    // reports opening separately from the text check.
    EXPECT_EQ(CheckCodeFile(dir.file("missing.h86")), CodeFileResult::CannotOpen);
    EXPECT_EQ(CheckCodeFile(dir.write("ok.h86", kTwoBytes)), CodeFileResult::Valid);
}

// Properties shared by the production tests: 18 bytes of chip data placed at 2000h, with a key
// byte at offset 17.
ConfigProperties ProductionProperties() {
    ConfigProperties p;
    p.enableProductionChip = true;
    p.productionChipSegment = 0x1A;  // one digit is written: segment 10
    p.productionChipAddress = 0x2000;
    // The chipfile must hold at least this many bytes; a 17-byte chipfile is refused below.
    p.chipLength = 18;
    p.productionKeyGiven = true;
    p.productionKeyOffset = 17;
    p.productionKeyValue = 0xAB;
    return p;
}

// Bytes 0, 1, 2 and so on; the cast wraps them past 255, though the tests here stay below 0x100 or
// only compare whole images.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(ProductionCodeFile, GoldenBytes) {
    // Traced from the placement: the original record stays first, a segment record follows, then
    // chip bytes 00 to 0F at 2000h. The last record at 2010h holds byte 10h and then ABh, because
    // the key value replaces chip byte 17 (11h). The output ends with the end record, using LF
    // line ends.
    const std::string expected =
        ":021000001234A8\n"
        ":02000002A0005C\n"
        ":10200000000102030405060708090A0B0C0D0E0F58\n"
        ":0220100010AB13\n"
        ":00000001FF\n";
    std::string out;
    // On success the text is written into out and true is returned.
    ASSERT_TRUE(ProductionCodeText(kTwoBytes, Counting(18),
                                   ProductionPlacementOf(ProductionProperties()), out));
    EXPECT_EQ(out, expected);

    // Written exclusively into a private folder that goes with the folder object.
    TempDir dir;
    std::string path, folderPath;
    {
        // The folder and everything written in it exist only while this object lives; the checks
        // after the block depend on that.
        PrivateTempFolder folder;
        const std::vector<std::uint8_t> chip = Counting(18);
        path = BuildProductionCodeFile(dir.write("910dm01a.h86", kTwoBytes),
                                       dir.write("chip.ecc", std::string(chip.begin(), chip.end())),
                                       ProductionPlacementOf(ProductionProperties()), folder);
        ASSERT_FALSE(path.empty());
        folderPath = folder.Path();
        // Permission bits are masked to 0777 so that only the owner read, write and search bits
        // are compared: 0700 for the folder and 0600 for the file.
        struct stat st {};
        ASSERT_EQ(::stat(folderPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(std::filesystem::path(path).filename(), "production.h86");
        std::string text;
        ASSERT_TRUE(ReadWholeFile(path, text));
        EXPECT_EQ(text, expected);
        // A second file of the same name is never written over.
        EXPECT_EQ(folder.WriteNewFile("production.h86", "x"), "");
    }
    // Both the production file and its folder have been removed by the folder object's destructor
    // at the end of the block.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folderPath));
}

TEST(ProductionCodeFile, RefusesShortChipfilesAndWrappingAddresses) {
    std::string out = "untouched";
    ProductionPlacement placement = ProductionPlacementOf(ProductionProperties());
    // A chipfile one byte shorter than chipLength is refused.
    EXPECT_FALSE(ProductionCodeText(kTwoBytes, Counting(17), placement, out));
    // 0xFFF0 + 18 = 0x10002, two bytes past the 16-bit address space.
    placement.start = 0xFFF0;  // 18 bytes from FFF0 would run past FFFF
    EXPECT_FALSE(ProductionCodeText(kTwoBytes, Counting(18), placement, out));
    // 0xFFEE + 18 = 0x10000, so the last byte lands on FFFF and is still accepted; the output must
    // then pass CheckCodeText.
    placement.start = 0xFFEE;  // ends exactly at FFFF
    EXPECT_TRUE(ProductionCodeText(kTwoBytes, Counting(18), placement, out));
    EXPECT_EQ(CheckCodeText(out), CodeFileResult::Valid);
    // A zero-length placement is refused even though the chipfile has enough bytes.
    placement.length = 0;
    EXPECT_FALSE(ProductionCodeText(kTwoBytes, Counting(18), placement, out));
}

TEST(CodeDownloadMessages, Tables) {
    struct Case {
        int result;
        bool bootLoader;
        const char* text;
    };
    // Results given as characters are ECU answers: a digit is printed as itself ('1' gives
    // Error(1)), while anything else is printed in hex (0xFF gives FFh, 'C' gives 43h). Without
    // the boot loader only "Returned code" is shown, and result 0 gives the server text whatever
    // the flag.
    const Case cases[] = {
        {5, true, "Error(5): Code file invalid. The ECU has not been affected."},
        {17, true, "Error(17): There was a checksum failure during data download. You may have "
                   "to retry the download."},
        {'1', true, "ECU Error(1): Flash write protected."},
        {'9', true, "ECU Error(9): Bad source address."},
        {0xFF, true, "ECU Error(FFh): Bad command."},
        {'C', true, "ECU Error(43h): Unknown error."},
        {20, true, "Error(20): Unrecognised error code"},
        {9, false, "Returned code 9"},
        {0, false, "DATA SERVER DOESN'T SUPPORT CODE DOWNLOADS\n\nThis may be caused by corrupted "
                   "or incorrectly installed files. You may need to reinstall this software."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(CodeDownloadMessage(c.result, c.bootLoader), c.text);
    }
    // Data results 14 and 16 share one message.
    EXPECT_EQ(DataDownloadMessage(16), DataDownloadMessage(14));
    EXPECT_EQ(DataDownloadMessage(-2), "Error(-2): Unrecognised error code");
    EXPECT_EQ(DataDownloadMessage('2'), "ECU Error(2): Programming voltage not present.");
}

TEST(CodeTransferDialog, ProceedChecks) {
    struct Case {
        CodeTransferChoice choice;
        std::string ecu;
        MessageAnswer answer;
        bool accepted;
        std::string shown;
    };
    const std::string mismatch =
        "The file you have selected is for a 920 ECU and the connected ECU is a 910.\n"
        "Continue anyway?";
    // A #510 identifier accepts a 910 file and is named 910 in the mismatch question, where No
    // refuses and Yes proceeds. An empty code file or a missing production file is refused with a
    // message, and with no ECU identifier known nothing is asked.
    const Case cases[] = {
        {{"", 57600, false, ""}, "#510dm01a", MessageAnswer::Ok, false, kNoCodeFileText},
        {{"/c/910dm01a.h86", 57600, true, ""}, "#510dm01a", MessageAnswer::Ok, false,
         kNoProductionFileText},
        {{"/c/910dm01a.h86", 57600, false, ""}, "#510dm01a", MessageAnswer::Ok, true, ""},
        {{"/c/920dm01a.h86", 57600, false, ""}, "#510dm01a", MessageAnswer::No, false, mismatch},
        {{"/c/920dm01a.h86", 57600, false, ""}, "#510dm01a", MessageAnswer::Yes, true, mismatch},
        {{"/c/920dm01a.h86", 57600, false, ""}, "", MessageAnswer::Ok, true, ""},  // no ECU known
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.codeFile + " " + c.ecu);
        ScriptedPrompts prompts;
        // One scripted answer per case; a case that shows no message leaves it unused.
        prompts.answers.push_back(c.answer);
        EXPECT_EQ(AcceptCodeTransfer(c.choice, c.ecu, &prompts), c.accepted);
        if (c.shown.empty()) {
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text, c.shown);
        }
    }
}

TEST(IncrementalDefaults, VersionsAndPlan) {
    int current = 0, next = 0;
    // Versions come from the last three characters before the extension and the identifier's tail,
    // regardless of letter case. Both parts must be all digits: 10a and 01a make the call fail.
    EXPECT_TRUE(CodeVersions("/c/910DM107.H86", "#510dm105", current, next));
    EXPECT_EQ(current, 105);
    EXPECT_EQ(next, 107);
    EXPECT_FALSE(CodeVersions("/c/910dm10a.h86", "#510dm105", current, next));
    EXPECT_FALSE(CodeVersions("/c/910dm107.h86", "#510dm01a", current, next));
    // The .s86 extension is dropped and the name is lowercased with # in front. Other extensions
    // such as .bin stay in the name.
    EXPECT_EQ(CodeNameOf("/c/910DM107.s86"), "#910dm107");
    EXPECT_EQ(CodeNameOf("/c/910dm107.bin"), "#910dm107.bin");

    TempDir dir;
    dir.write("d106.ecc", "x");
    dir.write("d108.ecc", "x");
    CORVVirtualECU config;
    // Each parameter is owned by config; the raw pointer returned stays valid while config lives.
    auto parameter = [&](const char* name) {
        config.parameters.push_back(std::make_unique<CORVData_Parameter>(&config));
        config.parameters.back()->name = name;
        return config.parameters.back().get();
    };
    auto setup = [&](const char* name, const char* source,
                     std::vector<CORVData_Parameter*> parameters) {
        auto s = std::make_unique<CORVData_Setup>();
        s->name = name;
        s->source = source;
        for (CORVData_Parameter* p : parameters) {
            CORVData_SetupEntry e;
            e.parameter = p;
            s->entries.push_back(e);
        }
        config.setups.push_back(std::move(s));
    };
    auto entry = [&](bool upgrade, int version, std::vector<std::string> names) {
        auto e = std::make_unique<CORVData_IncrementalDefault>();
        e->upgrade = upgrade;
        e->version = version;
        e->setupNames = std::move(names);
        config.incrementalDefaults.push_back(std::move(e));
    };
    setup("S106", "d106.ecc", {parameter("FUEL"), parameter("SPARK")});
    setup("S108", "d108.ecc", {parameter("BOOST")});
    setup("Absent", "none.ecc", {parameter("IDLE")});
    // From current 105 to next 107, only upgrade entries above 105 and up to 107 count. Within
    // them only setups whose chipfile exists in dir contribute, so the 106 entry alone survives,
    // listing FUEL then SPARK.
    entry(true, 105, {"S106"});             // the current version: already there
    entry(true, 106, {"Absent", "S106"});   // only the setup whose chipfile exists
    entry(false, 107, {"S108"});            // "-" entries are not upgrades
    entry(true, 107, {"Absent"});           // nothing to copy: left out
    entry(true, 108, {"S108"});             // beyond the new version

    const std::vector<DefaultUpgrade> plan = PlanIncrementalDefaults(config, 105, 107, dir.path());
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].version, 106);
    EXPECT_EQ(DefaultUpgradeList(plan),
              "To upgrade to version 106:\n+ Copy FUEL from d106.ecc\n+ Copy SPARK from d106.ecc\n");
    // Equal versions give an empty plan.
    EXPECT_TRUE(PlanIncrementalDefaults(config, 107, 107, dir.path()).empty());
}

// An ECU whose boot id and identifier answers are set by the test.
class CodeServices : public test::FakeEcuServices {
  public:
    // Each query is recorded under the name "?". Only "boot id?" with bootIdResult 1 replaces the
    // text with the boot id; any other query returns bootIdResult and leaves the text alone.
    int DoQuery(std::string& text) override {
        requests.emplace_back("?", text);
        if (text != "boot id?" || bootIdResult != 1) return bootIdResult;
        text = bootId;
        return 1;
    }
    // Read after the transfer to check the outcome; a boot-mode identifier here makes the run
    // unverified.
    int GetEcuIdentifier(std::string& out) override {
        out = identifier;
        return 0;
    }
    int DoRequest(const std::string& name, const std::string& value) override {
        // The block is copied when the start request arrives, because the command unregisters its
        // records afterwards and the data would no longer be reachable.
        if (name == "data download start") {
            for (const auto& r : Records())
                if (r->InUse()) block = *r->binding.data;
        }
        return FakeEcuServices::DoRequest(name, value);
    }
    int bootIdResult = 1;
    std::string bootId = "BB510A01";
    std::string identifier = "#510dm01a";
    std::vector<std::uint8_t> block;
};

class CodeEcu : public CServicesDevice {
  public:
    // Starts connected, as an ECU with a normal-mode identifier, so the command goes straight to
    // the boot block steps.
    CodeEcu() {
        auto services = std::make_unique<CodeServices>();
        fake = services.get();
        SetServices(std::move(services));
        displayName = "ECU Device [COM1]";
        identifier = "#510dm01a";
        isEcu = true;
        connected = true;
    }
    CodeServices* fake = nullptr;
};

class CodeDownloadCommandTest : public testing::Test {
  protected:
    CodeDownloadCommandTest() {
        // The cast relies on AddDevice returning the device just added.
        device = static_cast<CodeEcu*>(ecu.AddDevice(std::make_unique<CodeEcu>()));
        fake = device->fake;
        // These three requests answer 1 (success). The tests change or erase entries to produce
        // failures.
        fake->answers = {{"code download source file", 1}, {"code download transfer speed", 1},
                         {"code download start", 1}};
        // Records what the command offered and returns the test's choice; an empty choice aborts
        // the run.
        hooks.chooseTransfer = [this](const CodeTransferSetup& setup) {
            seen = setup;
            return choice;
        };
        // Counts device searches, which the command performs after a transfer attempt but not on
        // abort or without an ECU.
        hooks.searchDevices = [this] { ++searches; };
    }

    CodeDownloadRun Run(const std::string& bootId = "") {
        return DownloadCode(ecu, device, bootId, true, &prompts, hooks, settings);
    }
    std::vector<std::string> RequestNames() const {
        std::vector<std::string> names;
        for (const auto& [n, v] : fake->requests) names.push_back(n);
        return names;
    }

    TempDir dir;
    CORVVirtualECU ecu;
    CodeEcu* device = nullptr;
    CodeServices* fake = nullptr;
    ScriptedPrompts prompts;
    CodeDownloadHooks hooks;
    CodeDownloadSettings settings;
    std::optional<CodeTransferChoice> choice;
    CodeTransferSetup seen;
    int searches = 0;
};

TEST_F(CodeDownloadCommandTest, DownloadsAndConfirms) {
    choice = CodeTransferChoice{dir.write("910dm01a.h86", kTwoBytes), 19200, false, ""};
    settings.lastCodeDirectory = "/old";
    // Trace: the boot id query answers BB510A01, which is sent as the boot block id. Then the
    // file, the speed as decimal text, and the start follow, in that order. The directory offered
    // was /old, and it is replaced by the chosen file's folder.
    const CodeDownloadRun run = Run();
    EXPECT_EQ(run.stage, CodeDownloadStage::Transferred);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.bootLoader);
    EXPECT_TRUE(run.verified);
    EXPECT_EQ(seen.folder, "/old");
    EXPECT_EQ(seen.ecuIdentifier, "#510dm01a");
    EXPECT_EQ(settings.lastCodeDirectory, dir.path());
    EXPECT_EQ(RequestNames(),
              (std::vector<std::string>{"?", "boot block id", "boot block result",
                                        "code download source file",
                                        "code download transfer speed", "code download start"}));
    EXPECT_EQ(fake->valuesOf("boot block id"), std::vector<std::string>{"BB510A01"});
    EXPECT_EQ(fake->valuesOf("code download transfer speed"), std::vector<std::string>{"19200"});
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, kCodeTransferCompleteCaption);
    EXPECT_EQ(prompts.messages[0].text, kCodeTransferCompleteText);
    EXPECT_EQ(searches, 1);
}

TEST_F(CodeDownloadCommandTest, BadFileSendsNothing) {
    struct Case {
        std::string path;
        int result;
    };
    // Checksum error, end record only, and a missing file give results 5, 4 and 3 in turn. In each
    // case the command stops after the boot block steps and sends no code download request.
    const Case cases[] = {{dir.write("910dm01a.h86", ":021000001234A9\r\n"), 5},
                          {dir.write("910dm01b.h86", ":00000001FF\r\n"), 4},
                          {dir.file("910dm01c.h86"), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fake->requests.clear();
        prompts.messages.clear();
        choice = CodeTransferChoice{c.path, 57600, false, ""};
        const CodeDownloadRun run = Run();
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(RequestNames(),
                  (std::vector<std::string>{"?", "boot block id", "boot block result"}));
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].caption, kCodeTransferErrorCaption);
        // The error text is the lead, a blank line, and the boot-loader table entry for the
        // result.
        EXPECT_EQ(prompts.messages[0].text, std::string(kCodeTransferErrorLead) + "\n\n" +
                                                CodeDownloadMessage(c.result, true));
    }
}

TEST_F(CodeDownloadCommandTest, BootIdsAndTables) {
    choice = CodeTransferChoice{dir.write("910dm01a.h86", kTwoBytes), 57600, false, ""};
    // From a boot-mode identifier: no question, the rest of it is the boot id.
    fake->answers["code download start"] = '2';
    // With a boot-mode identifier the query is skipped and the identifier without its # becomes
    // the boot block id.
    CodeDownloadRun run = Run("#810dm01a");
    EXPECT_TRUE(run.bootLoader);
    EXPECT_TRUE(fake->valuesOf("?").empty());
    EXPECT_EQ(fake->valuesOf("boot block id"), std::vector<std::string>{"810dm01a"});
    EXPECT_EQ(fake->valuesOf("boot block result"), std::vector<std::string>{"1"});
    EXPECT_EQ(run.message, "ECU Error(2): Programming voltage not present.");
    EXPECT_EQ(searches, 1);  // searched again whatever the result

    // An ECU without the boot block question: the legacy table.
    fake->requests.clear();
    // A failed boot id query leaves the boot block id empty, reports its result 5, and switches
    // messages to the legacy table.
    fake->bootIdResult = 5;
    fake->answers["code download start"] = 9;
    run = Run();
    EXPECT_FALSE(run.bootLoader);
    EXPECT_EQ(fake->valuesOf("boot block id"), std::vector<std::string>{""});
    EXPECT_EQ(fake->valuesOf("boot block result"), std::vector<std::string>{"5"});
    EXPECT_EQ(run.message, "Returned code 9");

    // A speed the services did not take.
    fake->answers["code download transfer speed"] = -1;
    EXPECT_EQ(Run().result, 2);
}

TEST_F(CodeDownloadCommandTest, SuccessIsCheckedAgainstTheEcu) {
    choice = CodeTransferChoice{dir.write("910dm01a.h86", kTwoBytes), 57600, false, ""};
    // The transfer itself reports success, but the ECU still answers with a boot-mode identifier
    // afterwards, so the run is unverified and shown as an error.
    fake->identifier = "#810dm01a";  // still in its boot loader
    const CodeDownloadRun run = Run();
    EXPECT_EQ(run.result, 1);
    EXPECT_FALSE(run.verified);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, kCodeTransferErrorCaption);
    EXPECT_NE(prompts.messages[0].text.find(kNotVerifiedText), std::string::npos);
}

TEST_F(CodeDownloadCommandTest, ProductionChipfile) {
    ecu.properties = ProductionProperties();
    const std::vector<std::uint8_t> chip = Counting(18);
    const std::string code = dir.write("910dm01a.h86", kTwoBytes);
    choice = CodeTransferChoice{code, 57600, true,
                                dir.write("chip.ecc", std::string(chip.begin(), chip.end()))};
    std::string sent;
    // With its answer erased, the start request falls back to the fake's default reply.
    fake->answers.erase("code download start");
    // The search hook runs while the command is still alive, so the production file it sent can be
    // captured before it is removed.
    hooks.searchDevices = [&] {
        const std::vector<std::string> files = fake->valuesOf("code download source file");
        ASSERT_EQ(files.size(), 1u);
        sent = files[0];
    };
    Run();
    EXPECT_NE(sent, code);
    EXPECT_EQ(std::filesystem::path(sent).filename(), "production.h86");
    EXPECT_FALSE(std::filesystem::exists(sent));  // gone with the command

    // A chipfile shorter than the production data.
    fake->requests.clear();
    prompts.messages.clear();
    // Three bytes cannot supply the 18 production bytes, so the run stops before any source file
    // is sent.
    choice->chipfile = dir.write("short.ecc", "abc");
    const CodeDownloadRun run = Run();
    EXPECT_EQ(run.stage, CodeDownloadStage::ProductionFailed);
    EXPECT_TRUE(fake->valuesOf("code download source file").empty());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kProductionFailedText);
}

TEST_F(CodeDownloadCommandTest, AbortAndNoEcu) {
    choice.reset();
    EXPECT_EQ(Run().stage, CodeDownloadStage::Aborted);
    EXPECT_TRUE(fake->valuesOf("code download start").empty());
    // A null device ends with NoEcu before any hook runs, so the search count stays 0.
    EXPECT_EQ(DownloadCode(ecu, nullptr, "", true, &prompts, hooks, settings).stage,
              CodeDownloadStage::NoEcu);
    EXPECT_EQ(searches, 0);
}

TEST_F(CodeDownloadCommandTest, DataDownloadPadsAShortImage) {
    ecu.properties.chipStart = 0x10000;
    ecu.properties.chipLength = 0x100;
    // The image covers only 0x100 bytes of the 0x4000-byte block.
    const std::vector<std::uint8_t> image = Counting(0x100);
    ASSERT_EQ(ecu.OpenChipfileDevice("chip", dir.write("c.ecc", std::string(image.begin(),
                                                                              image.end()))),
              0);
    hooks.chooseSourceDevice = [] { return std::optional<std::string>("chip"); };
    fake->answers["data download start"] = 1;
    EXPECT_EQ(DownloadData(ecu, device, &prompts, hooks), 1);
    // The block sent is a full 0x4000 bytes: the image first and 0xFF filling the rest.
    ASSERT_EQ(fake->block.size(), 0x4000u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), fake->block.begin()));
    EXPECT_TRUE(std::all_of(fake->block.begin() + 0x100, fake->block.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(fake->Records().empty());  // the block is unregistered again

    // A failing start result is returned as is and shown with its data download message.
    fake->answers["data download start"] = 12;
    EXPECT_EQ(DownloadData(ecu, device, &prompts, hooks), 12);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, DataDownloadMessage(12));

    // A source device that does not exist returns 0 and shows the "!dev" message.
    hooks.chooseSourceDevice = [] { return std::optional<std::string>("gone"); };
    prompts.messages.clear();
    EXPECT_EQ(DownloadData(ecu, device, &prompts, hooks), 0);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "!dev");
}

}  // namespace
}  // namespace calvora
