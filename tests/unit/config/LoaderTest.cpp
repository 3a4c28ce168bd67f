/*
 * Tests how configuration text is loaded into a virtual ECU: property parsing, section tag rules,
 * the order sections are read in, definition keys, and how errors are reported. Most tests go
 * through LoadText, which writes the text to a temporary file and loads it with scripted prompts.
 * It then joins every report's details into one string, so expectations can compare the exact
 * error text. The ECU gets the address of prompts inside the same heap-allocated Loaded, so that
 * address stays fixed when the result is returned.
 */
#include <gtest/gtest.h>

#include "devices/VirtualECU.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

using namespace calvora;

namespace {

// Members are destroyed in reverse order, so ecu is destroyed before the prompts whose address it
// was given.
struct Loaded {
    test::ScriptedPrompts prompts;
    std::unique_ptr<CORVVirtualECU> ecu;
    bool ok = false;
    std::string errors;  // what the report showed
};

std::unique_ptr<Loaded> LoadText(const std::string& text, const std::string& language = "English") {
    test::TempDir dir;
    auto l = std::make_unique<Loaded>();
    l->ecu = std::make_unique<CORVVirtualECU>(&l->prompts);
    l->ok = l->ecu->LoadConfiguration(dir.write("c.ec2", text), language);
    // Details of all reports are joined in the order they were shown, so errors stays empty when
    // nothing was reported.
    for (const auto& r : l->prompts.reports) l->errors += r.details;
    return l;
}

}  // namespace

TEST(Loader, FileWithoutTokensFails) {
    // A file with only a comment and blank lines counts as a failure, just as a missing path does;
    // the second ECU is built without prompts.
    EXPECT_FALSE(LoadText("# only a comment\r\n\r\n")->ok);
    CORVVirtualECU ecu;
    EXPECT_FALSE(ecu.LoadConfiguration("/nonexistent/file.ec2", "English"));
}

// Numbers are read as hex without a prefix: 08000 gives 0x8000, which the second Chip Start of
// 10000 replaces with 0x10000. Log Start Page 16 becomes 0x16, while Log Memory Size keeps 16. The
// format list "date; mod" comes back upper-cased in reverse order, and 1FF keeps only 0xFF.
TEST(Loader, Properties) {
    auto l = LoadText(
        "[PROPERTIES]\n"
        "Chip Start = 08000\nChip Length = 8000\nLog Memory Size = 16\nLog Start Page = 16\n"
        "ECU Logging = true\nEnable Production Chip = TRUE\n"
        "Chip Reserved Field Format = date; mod\n"
        "Chip ID Length = 9\nKey Page = 1\nProduction Key Value = 1FF\n"
        "Chip Start = 10000\n"
        "[end PROPERTIES]\n");
    ASSERT_TRUE(l->ok);
    const ConfigProperties& p = l->ecu->properties;
    EXPECT_EQ(p.chipStart, 0x10000u);  // a key met twice takes its last value
    EXPECT_EQ(p.chipLength, 0x8000u);
    EXPECT_EQ(p.logMemorySize, 16);
    EXPECT_EQ(p.logStartPage, 0x16);
    EXPECT_FALSE(p.ecuLogging);
    EXPECT_TRUE(p.enableProductionChip);
    EXPECT_EQ(p.reservedFieldFormat, (std::vector<std::string>{"MOD", "DATE"}));
    EXPECT_TRUE(p.reservedFieldGiven);
    EXPECT_EQ(p.chipIdLength, 9);
    EXPECT_TRUE(p.pinLocationGiven);
    EXPECT_FALSE(p.accessFieldGiven);
    EXPECT_EQ(p.productionKeyValue, 0xFF);
    EXPECT_TRUE(p.productionKeyGiven);
    // A 0x prefix is not accepted, so Chip Start is left at 0.
    EXPECT_EQ(LoadText("[PROPERTIES]\nChip Start = 0x8000\n[end PROPERTIES]\n")
                  ->ecu->properties.chipStart,
              0u);
}

// Over-cap lengths are reported but do not fail the load. Each offending key gets its own line, in
// file order, even a 64-bit all-F value. A length exactly at the cap passes silently.
TEST(Loader, LengthsBeyondTheImageCapAreReported) {
    struct Case {
        const char* lengths;
        const char* errors;
    };
    const Case cases[] = {
        {"Chip Length = 1000000\nChip Comment Length = 1000000\n", ""},
        {"Chip Length = FFFFFFFF\n",
         "ERROR: Chip Length FFFFFFFF is larger than the largest image (1000000 bytes); nothing of "
         "that size is read or written.\n"},
        {"Chip Length = 1000001\nChip Comment Length = FFFFFFFFFFFFFFFF\n",
         "ERROR: Chip Length 1000001 is larger than the largest image (1000000 bytes); nothing of "
         "that size is read or written.\n"
         "ERROR: Chip Comment Length FFFFFFFFFFFFFFFF is larger than the largest image (1000000 "
         "bytes); nothing of that size is read or written.\n"},
    };
    for (const Case& c : cases) {
        auto l = LoadText(std::string("[PROPERTIES]\n") + c.lengths + "[end PROPERTIES]\n");
        ASSERT_TRUE(l->ok);
        EXPECT_EQ(l->errors, c.errors) << c.lengths;
    }
    // The value stays as written; what sizes an image checks it against the same cap.
    EXPECT_EQ(LoadText("[PROPERTIES]\nChip Length = FFFFFFFF\n[end PROPERTIES]\n")
                  ->ecu->properties.chipLength,
              0xFFFFFFFFu);
}

TEST(Loader, SectionsAreFoundOnlyWithBothTags) {
    // Without a closing tag the section is not read. A closing tag before the only opening tag
    // does not count either.
    EXPECT_EQ(LoadText("[PROPERTIES]\nChip Length = 10\n")->ecu->properties.chipLength, 0u);
    EXPECT_EQ(LoadText("[end PROPERTIES]\n[PROPERTIES]\nChip Length = 10\n[end PROPERTIES]\n")
                  ->ecu->properties.chipLength,
              0u);
    // Several opening tags: the last one counts.
    EXPECT_EQ(LoadText("[PROPERTIES]\nChip Length = 10\n[PROPERTIES]\nChip Start = 5\n"
                       "[end PROPERTIES]\n")
                  ->ecu->properties.chipLength,
              0u);
}

TEST(Loader, SectionBoundariesFollowTheTagLines) {
    struct Case {
        const char* text;
        std::uint64_t chipLength;
    };
    const Case cases[] = {
        // Indented tags, CRLF, comments and blank lines, a closing tag without a line end.
        {"  [PROPERTIES]\r\n# note\r\n\r\n\tChip Length = 10\r\n [end PROPERTIES]", 0x10},
        // Text after the ']' and a tag without one.
        {"[PROPERTIES] old\nChip Length = 20\n[end PROPERTIES\n", 0x20},
        // A closing tag that is not the first thing on its line is no tag.
        {"[PROPERTIES]\nChip Length = 30\nx [end PROPERTIES]\n[end PROPERTIES]\n", 0x30},
        // An opening tag on the last line opens nothing that closes.
        {"[end PROPERTIES]\nChip Length = 40\n[PROPERTIES]", 0},
    };
    for (const Case& c : cases) {
        auto l = LoadText(c.text);
        ASSERT_TRUE(l->ok) << c.text;
        EXPECT_EQ(l->ecu->properties.chipLength, c.chipLength) << c.text;
    }

    // Sections may overlap; each is read from its own tags, and the bytes given in memory load
    // as the file does.
    const std::string text =
        "[NUMERIC SCALES]\n[RPM]\nScale Maximum = 16000\n[PROPERTIES]\nChip Length = 8\n"
        "[end NUMERIC SCALES]\nChip Start = 4\n[end PROPERTIES]\n";
    // The same checks run on a file load and on a load from memory. ecu points at the base type so
    // both paths share one set of expectations.
    for (bool fromMemory : {false, true}) {
        CORVVirtualECU memory;
        std::unique_ptr<Loaded> file;
        // memory and file outlive the branch, so ecu stays valid through the checks below.
        CORVConfiguration* ecu = &memory;
        if (fromMemory) {
            ASSERT_TRUE(memory.LoadConfigurationText(text, "c.ec2", "English"));
        } else {
            file = LoadText(text);
            ecu = file->ecu.get();
        }
        ASSERT_NE(ecu->FindNumericScale("RPM"), nullptr);
        EXPECT_EQ(ecu->FindNumericScale("RPM")->scaleMaximum, 16000.0f);
        EXPECT_EQ(ecu->properties.chipLength, 8u);
        EXPECT_EQ(ecu->properties.chipStart, 4u);
    }
}

TEST(Loader, DefinitionKeysIgnoreCaseAndTheLastOfAKeyWins) {
    // The group tag carries English, matching LoadText's default language. PAGE matches page
    // despite its case, and the second bytes per cell line wins with 2.
    auto l = LoadText(
        "[PARAMETER PROTOTYPES]\n[English|G]\nP1, Title, T, Info\n[end PARAMETER PROTOTYPES]\n"
        "[PARAMETER DEFINITIONS]\n[P1]\nPAGE = 3\nAddress = 0010\nBytes Per Cell = 4\n"
        "bytes per cell = 2\nSigned = TRUE\n[end PARAMETER DEFINITIONS]\n");
    ASSERT_TRUE(l->ok);
    const CORVData_Parameter* p = l->ecu->FindParameter("P1");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->page, 3);
    EXPECT_EQ(p->address, 0x10u);
    EXPECT_EQ(p->addressWidth, 2);
    EXPECT_EQ(p->bytesPerCell, 2);
    EXPECT_TRUE(p->isSigned);
}

TEST(Loader, SectionsAreReadInTheFixedOrder) {
    // Definitions come first in the file but are read after prototypes and scales.
    auto l = LoadText(
        "[PARAMETER DEFINITIONS]\n[RT_ENGINESPEED]\npage = 2\naddress = 0134\n"
        "bytes per cell = 2\n0 = RPM\n[end PARAMETER DEFINITIONS]\n"
        "[NUMERIC SCALES]\n[RPM]\nScale Minimum = 0\nScale Maximum = 16000\n"
        "[end NUMERIC SCALES]\n"
        "[PARAMETER PROTOTYPES]\n[English|Live]\nRT_ENGINESPEED, Engine Speed, , Speed\n"
        "[end PARAMETER PROTOTYPES]\n");
    ASSERT_TRUE(l->ok);
    EXPECT_EQ(l->errors, "");
    const CORVData_Parameter* p = l->ecu->FindParameter("RT_ENGINESPEED");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->numericScale, nullptr);
    EXPECT_EQ(p->numericScale->name, "RPM");
    EXPECT_EQ(p->title, "Engine Speed");
    // The location is page 2 times 256 plus 0x34, which is 0x234. Without an RT_ENGINESPEED
    // definition, bytes stays 0.
    EXPECT_EQ(l->ecu->engineSpeed.location, 2 * 256 + 0x34);
    EXPECT_EQ(l->ecu->engineSpeed.bytes, 2);
    EXPECT_EQ(LoadText("[PROPERTIES]\nChip Start = 1\n[end PROPERTIES]\n")->ecu->engineSpeed.bytes,
              0);
}

TEST(Loader, ErrorsAreShownOnceInTheReport) {
    // [A] gets two errors, its missing prototype and then its missing scale, and [B] gets one.
    auto l = LoadText("[PARAMETER DEFINITIONS]\n[A]\n0 = NOPE\n[B]\n[end PARAMETER DEFINITIONS]\n");
    ASSERT_TRUE(l->ok);
    ASSERT_EQ(l->prompts.reports.size(), 1u);
    EXPECT_EQ(l->prompts.reports[0].caption, "Configuration Errors");
    EXPECT_EQ(l->prompts.reports[0].lead, kConfigErrorsLead);
    EXPECT_EQ(l->errors,
              "ERROR: Parameter [A] has definition but no prototype.\n"
              "ERROR: Parameter [A] references main scale [NOPE] which cannot be found.\n"
              "ERROR: Parameter [B] has definition but no prototype.\n");
    // After the report is shown, no error text is left on the ECU itself.
    EXPECT_EQ(l->ecu->errors, "");
}
