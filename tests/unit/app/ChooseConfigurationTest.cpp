/*
 * Tests how a configuration file is chosen for an ECU: parsing its identifier, ranking candidate
 * file names against it, the automatic, manual and forced flows of ChooseConfiguration, and the
 * choice of a family folder. The flow tests write copies of the demo configuration into a
 * temporary working directory and script the message and file dialogs through ScriptedPrompts,
 * then check the recorded settings and the messages shown.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ChooseConfiguration.h"
#include "settings/Settings.h"
#include "devices/VirtualECU.h"
#include "platform/AtomicFile.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

// One ranking case: a label for the trace, the identifier, the prioritiseEC2 switch, the candidate
// names in order and the expected first result.
struct RankCase {
    const char* what;
    const char* identifier;
    bool prioritiseEC2;
    std::vector<std::string> names;
    const char* winner;  // "" when no name is a candidate
};

TEST(ChooseConfigurationTest, RankingPicksTheBestCandidate) {
    // Together the cases fix the order of the keys: the extension preferred by prioritiseEC2
    // first, then a matching variant, then the issue. An equal issue beats the nearest one below,
    // which beats the nearest one above, and among equal issues the highest revision letter wins.
    // A full tie keeps list order. An eleven-character name, another family, or an extension other
    // than .ec2 or .ecf is never a candidate.
    const std::vector<RankCase> cases = {
        {"equal issue, highest revision",
         "#123ab05x",
         true,
         {"123ab04c.ec2", "123ab05a.ec2", "123ab05b.ec2", "123ab07a.ec2"},
         "123ab05b.ec2"},
        {"below beats above", "#123ab05x", true, {"123ab07a.ec2", "123ab04c.ec2"}, "123ab04c.ec2"},
        {"of two below the higher",
         "#123ab05x",
         true,
         {"123ab02z.ec2", "123ab04a.ec2"},
         "123ab04a.ec2"},
        {"of two above the lower",
         "#123ab05x",
         true,
         {"123ab09a.ec2", "123ab06a.ec2"},
         "123ab06a.ec2"},
        {"ec2 first with PrioritiseEC2",
         "#123ab05x",
         true,
         {"123ab05b.ecf", "123ab01a.ec2"},
         "123ab01a.ec2"},
        {"ecf first without it",
         "#123ab05x",
         false,
         {"123ab01a.ec2", "123ab05b.ecf"},
         "123ab05b.ecf"},
        {"extension before variant",
         "#123ab05x",
         false,
         {"123ab05a.ec2", "123zz01a.ecf"},
         "123zz01a.ecf"},
        {"variant before issue",
         "#123ab05x",
         true,
         {"123zz05a.ec2", "123ab09a.ec2"},
         "123ab09a.ec2"},
        {"equal tie keeps the earlier",
         "#123ab05x",
         true,
         {"123ab05a_1.ec2", "123ab05a_2.ec2"},
         "123ab05a_1.ec2"},
        {"eleven characters never",
         "#123ab05x",
         true,
         {"123ab05.ec2", "123ab01a.ec2"},
         "123ab01a.ec2"},
        {"other family never", "#123ab05x", true, {"124ab05a.ec2", "readme.txt.ec2x"}, ""},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.what);
        EcuIdentity id = ParseEcuIdentity(c.identifier);
        ASSERT_TRUE(id.valid);
        // Each path is the folder joined to the name with a slash.
        auto ranked = RankCandidates(c.names, "/w", id, c.prioritiseEC2);
        // An empty winner means no name should survive ranking.
        if (std::string(c.winner).empty()) {
            EXPECT_TRUE(ranked.empty());
            continue;
        }
        ASSERT_FALSE(ranked.empty());
        EXPECT_EQ(ranked.front().name, c.winner);
        EXPECT_EQ(ranked.front().path, std::string("/w/") + c.winner);
    }
}

TEST(ChooseConfigurationTest, IdentityNeedsNineCharacters) {
    // Eight characters are too few; nine give the family, the two-letter variant and a numeric
    // issue.
    EXPECT_FALSE(ParseEcuIdentity("#510dm01").valid);
    EcuIdentity id = ParseEcuIdentity("#510dm01a");
    EXPECT_EQ(id.family, "510");
    EXPECT_EQ(id.variant, "dm");
    EXPECT_EQ(id.issue, 1);
}

class ChooseFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The demo configuration from the source tree is the content of every file these tests
        // write.
        ASSERT_TRUE(ReadWholeFile(CALVORA_SOURCE_DIR "/resources/demo/510dm01a.ec2", demo));
        // The temporary folder serves as the working directory, where the automatic choice looks.
        settings.workingDirectory = dir.path();
        settings.language = "English";
    }
    ConfigurationChoice Choice(const std::string& identifier) {
        ConfigurationChoice c;
        c.settings = &settings;
        c.ecu = &ecu;
        c.prompts = &prompts;
        c.identifier = identifier;
        return c;
    }
    test::TempDir dir;
    std::string demo;
    Settings settings;
    test::ScriptedPrompts prompts;
    // Declared after prompts, which it receives by pointer, so prompts is built first.
    CORVVirtualECU ecu{&prompts};
};

TEST_F(ChooseFixture, AutomaticChoiceLoadsTheHeadFromTheWorkingDirectory) {
    // Of the two candidates, 510dm01a matches the identifier's issue exactly, so it wins over
    // 510dm00a.
    dir.write("510dm01a.ec2", demo);
    dir.write("510dm00a.ec2", demo);
    settings.autoConfigure = true;
    settings.prioritiseEC2 = true;
    ConfigurationChoice c = Choice("#510dm01a");
    // Without force, the automatic choice loads the best candidate without showing any message.
    ASSERT_TRUE(ChooseConfiguration(c, false));
    EXPECT_EQ(settings.currentEC2, dir.file("510dm01a.ec2"));
    EXPECT_TRUE(c.isEC2);
    EXPECT_EQ(c.configurationDirectory, dir.path());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ChooseFixture, CurrentEc2IsNotTriedWithoutPrioritiseEc2) {
    settings.currentEC2 = dir.write("510dm01a.ec2", demo);
    prompts.answers = {MessageAnswer::Cancel};  // "E&xit Program"
    ConfigurationChoice c = Choice("");
    // With prioritiseEC2 off, the stored currentEC2 is skipped, the No Configuration message
    // comes, and Cancel ends the choice with false.
    EXPECT_FALSE(ChooseConfiguration(c, false));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kNoConfigurationText);
    EXPECT_EQ(prompts.messages[0].caption, kNoConfigurationCaption);
}

TEST_F(ChooseFixture, ManualChoiceAsksAboutAMismatchAndRecordsTheFile) {
    const std::string good = dir.write("510dm01a.ec2", demo);
    const std::string other = dir.write("999zz01a.ec2", demo);
    // No Configuration → Select; the mismatching file → Reselect; the matching one loads.
    prompts.answers = {MessageAnswer::Ok, MessageAnswer::Yes};
    prompts.files = {other, good};
    ConfigurationChoice c = Choice("#510dm01a");
    ASSERT_TRUE(ChooseConfiguration(c, false));
    ASSERT_EQ(prompts.messages.size(), 3u);
    EXPECT_EQ(prompts.messages[1].caption, kDeviceMismatchCaption);
    EXPECT_NE(prompts.messages[1].text.find("510dm01a"), std::string::npos);
    EXPECT_NE(prompts.messages[1].text.find("999zz01a"), std::string::npos);
    EXPECT_EQ(settings.currentEC2, good);
    EXPECT_EQ(settings.lastManualDirectory, dir.path());
    ASSERT_FALSE(prompts.fileChoices.empty());
    // The dialog offers .ecf files as its first filter.
    EXPECT_EQ(prompts.fileChoices[0].filters.front(), "Configuration(4) Files (*.ecf)");
}

TEST_F(ChooseFixture, ForcedChoiceCancelledFails) {
    // Even with prioritiseEC2 set and a valid currentEC2, force goes straight to the file dialog.
    settings.prioritiseEC2 = true;
    settings.currentEC2 = dir.write("510dm01a.ec2", demo);
    ConfigurationChoice c = Choice("");
    EXPECT_FALSE(ChooseConfiguration(c, true));  // the file dialog is cancelled
    EXPECT_TRUE(prompts.messages.empty());       // no "No Configuration" with force
    EXPECT_EQ(prompts.fileChoices.size(), 1u);
}

TEST_F(ChooseFixture, FamilyDirectoryFromIdentifierOrConfigurationName) {
    // A 510 folder inside the working directory is the only family folder present.
    ASSERT_EQ(::mkdir(dir.file("510").c_str(), 0700), 0);
    // The current directory is saved here and restored at the end, so later tests start where they
    // did.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(SelectFamilyDirectory(settings, "#510dm01a"), dir.file("510"));
    settings.currentEC2 = "/elsewhere/510dm01a.ec2";
    EXPECT_EQ(SelectFamilyDirectory(settings, ""), dir.file("510"));
    // abc has no folder, so the family taken from currentEC2 gives 510 instead.
    EXPECT_EQ(SelectFamilyDirectory(settings, "#abcdm01a"), dir.file("510"));
    settings.currentEC2 = "/elsewhere/x10dm01a.ec2";
    // An unknown family with no identifier gives an empty string.
    EXPECT_EQ(SelectFamilyDirectory(settings, ""), "");
    ASSERT_EQ(::chdir(cwd), 0);
}

}  // namespace
}  // namespace calvora
