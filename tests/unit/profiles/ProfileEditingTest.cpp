/*
 * Tests the profile editing helpers: importing, copying, exporting, adding and removing profiles,
 * asking for a password before acting on another profile, and checking and applying the General
 * page. Each test starts from a fixture with a master profile and a "Dealer" profile in a
 * temporary folder. The helpers are driven through ScriptedPrompts. Queued files, answers and
 * texts are used up in order, and every message, file choice and text prompt shown is recorded for
 * the assertions. A ManualClock is handed to the password checks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ProfileTestSupport.h"
#include "platform/Clock.h"
#include "profiles/ProfileEditing.h"
#include "profiles/ProfileFile.h"
#include "profiles/UserProfiles.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

using namespace calvora;
using namespace calvora::test;

// Fixture shared by the editing tests: one master and one ordinary profile in a fresh folder, plus
// prompts and a clock.
class EditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master =
            list.CreateMasterProfile("Master", "Top level access. All data enabled.", false, "");
        // The profile is created in the temporary folder, so saving it writes there and rereading
        // that folder finds it.
        dealer = list.NewProfile(dir.path(), false);
        dealer->SetTitle("Dealer");
        dealer->SetDescription("Dealer network");
        // One locked menu item makes Items() non-empty, so the copy and export comparisons compare
        // real content.
        dealer->Lock(kItemMenu, "MENU_PAGE_NEW");
    }
    // Declared first so it is destroyed last, after the list and the profiles that refer to it.
    TempDir dir;
    UserProfiles list;
    // Both pointers refer to profiles held by list; RemoveRules checks membership through them.
    CLegacyUserProfile* master = nullptr;
    CLegacyUserProfile* dealer = nullptr;
    ScriptedPrompts prompts;
    ManualClock clock;
};

TEST_F(EditingTest, SelectLine) {
    // The line is the title, two spaces, and the description in parentheses.
    EXPECT_EQ(SelectProfileLine(*dealer), "Dealer  (Dealer network)");
}

TEST_F(EditingTest, ImportAddsStarToADuplicateTitleAndRefusesBadFiles) {
    CLegacyUserProfile other = SampleNegative();  // titled "Dealer" as well
    std::string path = dir.file("elsewhere.key");
    ASSERT_TRUE(other.Save(path));

    prompts.files.push_back(dir.file("elsewhere"));  // ".key" is appended
    CLegacyUserProfile* imported = ImportProfile(list, &prompts);
    ASSERT_NE(imported, nullptr);
    // The imported title clashes with the fixture's "Dealer", so one star is put in front.
    EXPECT_EQ(imported->Title(), "*Dealer");
    EXPECT_EQ(imported->FilePath(), path);
    EXPECT_TRUE(imported->IsLocked(kItemParameter, "fuel map"));
    // The file dialog offers the key filter first.
    EXPECT_EQ(prompts.fileChoices.at(0).filters.at(0), "Key Files (*.key)");
    // A successful import shows no message at all.
    EXPECT_TRUE(prompts.messages.empty());

    struct Case {
        std::string path;
        const char* message;
    };
    // The first case fails on opening. The other three open but do not parse, and all three share
    // one message.
    const Case cases[] = {
        {dir.file("missing.key"), "Specified file could not be opened."},
        {dir.write("text.key", "plain text"),
         "This file does not contain a valid security profile."},
        {dir.write("empty.key", ""), "This file does not contain a valid security profile."},
        // Starts with a marker but holds no mode.
        {dir.write("part.key", ScrambleProfileBytes(std::string(1, char(200)) + "T")),
         "This file does not contain a valid security profile."},
    };
    // Messages are cleared for each case so that exactly one message per refusal can be asserted,
    // and the count check shows a refused file adds nothing to the list.
    for (const Case& c : cases) {
        prompts.messages.clear();
        std::size_t before = list.Count();
        // Calls the path-taking variant directly, so no file dialog is involved.
        EXPECT_EQ(ImportProfileFile(list, c.path, &prompts), nullptr) << c.path;
        ASSERT_EQ(prompts.messages.size(), 1u) << c.path;
        EXPECT_EQ(prompts.messages[0].text, c.message);
        EXPECT_EQ(list.Count(), before);
    }
}

TEST_F(EditingTest, KeyExtension) {
    // The extension test ignores case and looks only at the last path component: ".txt" gets
    // ".key" appended rather than replaced, and a ".key" folder name does not count.
    EXPECT_EQ(WithKeyExtension("/a/b"), "/a/b.key");
    EXPECT_EQ(WithKeyExtension("/a/b.KEY"), "/a/b.KEY");
    EXPECT_EQ(WithKeyExtension("/a/b.txt"), "/a/b.txt.key");
    EXPECT_EQ(WithKeyExtension("/a.key/b"), "/a.key/b.key");
}

TEST_F(EditingTest, CopyGetsItsOwnFileAndAStarredTitle) {
    // Saved first so the source has bytes on disk; the check below shows copying does not rewrite
    // them.
    ASSERT_TRUE(dealer->Save(dealer->FilePath()));
    std::string sourceBytes = dealer->FileBytes();
    CLegacyUserProfile* copy = CopyProfile(list, *dealer, dir.path());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Title(), "*Dealer");
    EXPECT_NE(copy->FilePath(), dealer->FilePath());
    EXPECT_EQ(copy->Items(), dealer->Items());
    EXPECT_EQ(dealer->FileBytes(), sourceBytes);
    UserProfiles reread;
    // Two files means the copy was written to a file of its own next to the source; the master is
    // not among the files.
    EXPECT_EQ(reread.LoadProfiles(dir.path()), 2u);
    EXPECT_EQ(reread.CountTitle("Dealer"), 1u);
    EXPECT_EQ(reread.CountTitle("*Dealer"), 1u);
}

TEST_F(EditingTest, ExportWritesACopyAndKeepsTheProfilesFile) {
    std::string own = dealer->FilePath();
    // As in WithKeyExtension, "out.txt" becomes "out.txt.key", which is the path loaded below.
    prompts.files.push_back(dir.file("out.txt"));
    ASSERT_TRUE(ExportProfile(*dealer, &prompts));
    // Exporting writes elsewhere but does not move the profile to the exported path.
    EXPECT_EQ(dealer->FilePath(), own);
    CLegacyUserProfile back;
    ASSERT_TRUE(back.Load(dir.file("out.txt.key")));
    EXPECT_EQ(back.Items(), dealer->Items());
    // No file is left queued, so the save dialog yields nothing.
    EXPECT_FALSE(ExportProfile(*dealer, &prompts));  // cancelled
}

TEST_F(EditingTest, AddAsksAboutFolderExtensionAndKind) {
    // In the working folder with the right extension: only the kind is asked.
    prompts.files.push_back(dir.file("new.key"));
    // This answers the "Create Positive Profile" question, so No selects a negative profile.
    prompts.answers.push_back(MessageAnswer::No);  // negative
    CLegacyUserProfile* p = AddNewProfile(list, dir.path(), &prompts);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Mode(), kProfileNegative);
    EXPECT_EQ(p->FilePath(), dir.file("new.key"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].buttons, MessageButtons::YesNoCancel);
    // rfind with start 0 returning 0 is a prefix check; the help text after the prefix is not
    // pinned.
    EXPECT_EQ(
        prompts.messages[0].text.rfind("Create Positive Profile (recommended)?\n\nHelp:\n", 0), 0u);
    EXPECT_TRUE(prompts.fileChoices[0].save);
    EXPECT_EQ(prompts.fileChoices[0].folder, dir.path());
    EXPECT_EQ(prompts.fileChoices[0].filters.at(0), "User Profiles (*.key)");

    // Elsewhere and with another extension: both questions; No to the first abandons.
    prompts.messages.clear();
    // This path is outside the working folder and has the wrong extension. The folder question
    // comes first, and No ends the call before the extension is asked about.
    prompts.files.push_back("/tmp/x.txt");
    prompts.answers.push_back(MessageAnswer::No);
    EXPECT_EQ(AddNewProfile(list, dir.path(), &prompts), nullptr);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "The new profile would need to be saved in the base software folder for it to "
              "appear as a selectable profile.\nContinue anyway?");

    prompts.messages.clear();
    prompts.files.push_back(dir.file("x.txt"));
    // Inside the folder, so the two answers go to the extension question and then the kind
    // question. Yes to the kind question gives a positive profile.
    prompts.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
    p = AddNewProfile(list, dir.path(), &prompts);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Mode(), kProfilePositive);
    EXPECT_EQ(prompts.messages[0].text,
              "The new profile needs a '.KEY' extension for it to appear as a selectable "
              "profile.\nContinue anyway?");

    // A name without an extension gets ".key" without a question.
    prompts.messages.clear();
    prompts.files.push_back(dir.file("plain"));
    prompts.answers = {MessageAnswer::Yes};
    p = AddNewProfile(list, dir.path(), &prompts);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->FilePath(), dir.file("plain.key"));
    ASSERT_EQ(prompts.messages.size(), 1u);  // only the kind

    // Cancel on the kind question abandons the call, and the unchanged count shows nothing was
    // added.
    std::size_t count = list.Count();
    prompts.files.push_back(dir.file("y.key"));
    prompts.answers.push_back(MessageAnswer::Cancel);
    EXPECT_EQ(AddNewProfile(list, dir.path(), &prompts), nullptr);
    EXPECT_EQ(list.Count(), count);
}

TEST_F(EditingTest, RemoveRules) {
    // The third argument is the current profile. Removing it is refused with a message and no
    // question.
    EXPECT_FALSE(RemoveProfileAsked(list, dealer, dealer, &prompts));
    EXPECT_EQ(prompts.messages.at(0).text, "You cannot remove the current operating user profile.");
    // No to the confirmation keeps the profile; Yes below removes it from the list.
    prompts.answers.push_back(MessageAnswer::No);
    EXPECT_FALSE(RemoveProfileAsked(list, dealer, master, &prompts));
    EXPECT_EQ(prompts.messages.at(1).text,
              "Are you sure that you want to remove this user profile?");
    EXPECT_TRUE(list.Contains(dealer));
    prompts.answers.push_back(MessageAnswer::Yes);
    EXPECT_TRUE(RemoveProfileAsked(list, dealer, master, &prompts));
    EXPECT_FALSE(list.Contains(dealer));
}

TEST_F(EditingTest, PasswordBeforeActingOnAnotherProfile) {
    dealer->SetStoredPassword(SecretHash());
    // Acting on the current profile or on one without a password asks nothing, as the empty
    // textPrompts confirms.
    EXPECT_TRUE(ConfirmProfileAccess(*dealer, dealer, &prompts, clock));  // the current one
    EXPECT_TRUE(ConfirmProfileAccess(*master, dealer, &prompts, clock));  // no password
    EXPECT_TRUE(prompts.textPrompts.empty());
    // The three texts are used one per call: wrong, cancelled, right. Only the wrong one adds a
    // message, so the total stays one.
    prompts.texts = {std::string("bad"), std::nullopt, std::string("Secret")};
    EXPECT_FALSE(ConfirmProfileAccess(*dealer, master, &prompts, clock));
    EXPECT_EQ(prompts.messages.at(0).text, "The password you have entered is incorrect.");
    EXPECT_FALSE(ConfirmProfileAccess(*dealer, master, &prompts, clock));
    EXPECT_TRUE(ConfirmProfileAccess(*dealer, master, &prompts, clock));
    EXPECT_EQ(prompts.messages.size(), 1u);
}

// The checks run in order: title, duplicate title, description, then the password boxes. The first
// case has an empty title and mismatched passwords, and it reports only the title. An empty
// message means the input is valid.
TEST_F(EditingTest, GeneralPageChecksInOrder) {
    // A second titled profile gives the duplicate-title case. Keeping "Dealer" while editing
    // Dealer is not a duplicate.
    CLegacyUserProfile* other = list.NewProfile(dir.path(), false);
    other->SetTitle("Other");
    const std::string kPw =
        "To set a password you must enter a word into the password box and confirm it by "
        "entering the same word into the retype password box.";
    struct Case {
        GeneralPageInput input;
        bool editedHasPassword;
        std::string message;
    };
    const Case cases[] = {
        {{"", "", true, "a", "b", ""}, false, "You must enter a title in the General section."},
        {{"Other", "", false, "", "", ""},
         false,
         "There is already a user profile with the title you have entered.\nPlease enter a "
         "different title."},
        {{"Dealer", "", false, "", "", ""},
         false,
         "You must enter a description in the General section."},
        {{"Dealer", "d", true, "a", "b", ""}, true, kPw},
        {{"Dealer", "d", true, "a", "", ""}, true, kPw},
        {{"Dealer", "d", true, "", "a", ""}, true, kPw},
        {{"Dealer", "d", true, "", "", ""}, true, ""},    // keeps the password
        {{"Dealer", "d", true, "", "", ""}, false, kPw},  // nothing to keep
        {{"Dealer", "d", true, "a", "a", ""}, false, ""},
        {{"New name", "d", false, "x", "y", ""}, true, ""},  // unchecked: boxes ignored
    };
    for (const Case& c : cases) {
        CLegacyUserProfile edited;
        dealer->CopyTo(edited);
        // Whether the edited profile already holds a password decides whether two empty boxes may
        // keep it.
        edited.SetStoredPassword(c.editedHasPassword ? "$argon2id$kept" : "");
        EXPECT_EQ(ValidateGeneralPage(c.input, edited, list), c.message)
            << c.input.title << "/" << c.input.password << "/" << c.input.retypedPassword;
    }
}

TEST_F(EditingTest, GeneralPageApply) {
    CLegacyUserProfile copy;
    dealer->CopyTo(copy);
    // The fields are title, description, password control, password, retyped password and access
    // code. The typed password is stored as a hash, not as text.
    ASSERT_TRUE(ApplyGeneralPage({"New", "Desc", true, "pw", "pw", "1234"}, copy));
    EXPECT_EQ(copy.Title(), "New");
    EXPECT_EQ(copy.AccessCodeOverride(), "1234");
    EXPECT_TRUE(IsPasswordHash(copy.StoredPassword()));
    std::string stored = copy.StoredPassword();
    // Empty boxes with control still on keep the stored hash unchanged.
    ASSERT_TRUE(ApplyGeneralPage({"New", "Desc", true, "", "", ""}, copy));
    EXPECT_EQ(copy.StoredPassword(), stored);
    // Unchecking control turns it off even though the boxes are empty.
    ASSERT_TRUE(ApplyGeneralPage({"New", "Desc", false, "", "", ""}, copy));
    EXPECT_FALSE(copy.IsPasswordControlled());

    // The master keeps its title and description.
    CLegacyUserProfile top;
    master->CopyTo(top);
    // Applying still succeeds for the master, but its title does not change.
    ASSERT_TRUE(ApplyGeneralPage({"Renamed", "Other", false, "", "", ""}, top));
    EXPECT_EQ(top.Title(), "Master");
}
