/*
 * Tests how the profile for a session is chosen at startup, how switching between profiles asks
 * for passwords and warnings, what a profile change records in Settings, and which unlock code a
 * session uses. ChooseSessionProfile loads the working folder into the list, builds the master
 * from the settings and picks the remembered profile or the master. It can also report that the
 * session must end. SwitchToProfile asks for the target's password before any warning about
 * leaving a password-controlled profile. ApplyProfileChange saves the profiles, stores the master
 * state and current file name in Settings, and reports which data to clear.
 */
#include <gtest/gtest.h>

#include "ProfileTestSupport.h"
#include "settings/Settings.h"
#include "platform/Clock.h"
#include "profiles/ProfileFile.h"
#include "profiles/ProfileSession.h"
#include "profiles/UserProfiles.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

using namespace calvora;
using namespace calvora::test;

TEST(SessionProfile, ChoiceAtSessionStart) {
    TempDir dir;
    CLegacyUserProfile good = SampleNegative();
    ASSERT_TRUE(good.Save(dir.file("dealer.key")));
    // A profile file whose mode record is damaged: refused, so it counts as missing.
    dir.write("damaged.key", std::string(1, char(ScrambleProfileByte(200))) + "\x41");

    struct Case {
        const char* remembered;
        bool masterControlled;
        SessionProfileOutcome outcome;
        bool currentIsMaster;
        bool messageShown;
    };
    // The remembered file is matched without regard to case. A missing or refused file falls back
    // to the master and clears the setting when the master has no password control. When it has
    // password control, the outcome is to terminate with a message and the setting is kept.
    const Case cases[] = {
        {"", false, SessionProfileOutcome::MasterCurrent, true, false},
        {"", true, SessionProfileOutcome::MasterCurrent, true, false},
        {"dealer.key", true, SessionProfileOutcome::RememberedCurrent, false, false},
        {"DEALER.KEY", false, SessionProfileOutcome::RememberedCurrent, false, false},
        {"gone.key", false, SessionProfileOutcome::RememberedMissing, true, false},
        {"gone.key", true, SessionProfileOutcome::Terminate, false, true},
        {"damaged.key", true, SessionProfileOutcome::Terminate, false, true},
        {"damaged.key", false, SessionProfileOutcome::RememberedMissing, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remembered) + (c.masterControlled ? " controlled" : ""));
        Settings s;
        s.workingDirectory = dir.path();
        s.currentProfile = c.remembered;
        s.masterPasswordControlled = c.masterControlled;
        // A master password is present only when control is on, so both fields agree.
        s.masterPassword = c.masterControlled ? SecretHash() : "";
        UserProfiles list;
        ScriptedPrompts prompts;
        SessionProfileChoice choice = ChooseSessionProfile(list, s, &prompts);
        EXPECT_EQ(choice.outcome, c.outcome);
        ASSERT_NE(choice.master, nullptr);
        EXPECT_EQ(choice.master->Title(), "Master");
        EXPECT_EQ(choice.master->Description(), "Top level access. All data enabled.");
        EXPECT_EQ(choice.master->IsPasswordControlled(), c.masterControlled);
        // Two entries in every case: the master and dealer; the damaged file is never listed.
        EXPECT_EQ(list.Count(), 2u);  // master and the one valid file
        if (c.outcome == SessionProfileOutcome::Terminate) {
            EXPECT_EQ(choice.current, nullptr);
        } else {
            EXPECT_EQ(choice.current == choice.master, c.currentIsMaster);
        }
        if (c.outcome == SessionProfileOutcome::RememberedMissing) {
            EXPECT_TRUE(s.currentProfile.empty());
        }
        ASSERT_EQ(prompts.messages.size(), c.messageShown ? 1u : 0u);
        if (c.messageShown) {
            EXPECT_EQ(prompts.messages[0].text,
                      "User profile information missing. For security reasons, this application "
                      "will now terminate.\nContact your software distributor for assistance.");
            EXPECT_EQ(s.currentProfile, c.remembered);
        }
    }
}

// Three profiles to switch between: the master, an open one without a password, and a locked one
// with a stored hash.
class SwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master = list.CreateMasterProfile("Master", "Top", false, "");
        open = list.NewProfile(dir.path(), false);
        open->SetTitle("Open");
        locked = list.NewProfile(dir.path(), true);
        locked->SetTitle("Locked");
        locked->SetStoredPassword(SecretHash());
    }
    TempDir dir;
    UserProfiles list;
    CLegacyUserProfile* master = nullptr;
    CLegacyUserProfile* open = nullptr;
    CLegacyUserProfile* locked = nullptr;
    ScriptedPrompts prompts;
    ManualClock clock;
};

TEST_F(SwitchTest, SameProfileChangesNothing) {
    CLegacyUserProfile* current = open;
    // Switching to the current profile returns AlreadyCurrent. The message appears only when the
    // last argument is true.
    EXPECT_EQ(SwitchToProfile(current, open, &prompts, clock), SwitchOutcome::AlreadyCurrent);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(SwitchToProfile(current, open, &prompts, clock, true), SwitchOutcome::AlreadyCurrent);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "This is already the current user profile.");
    EXPECT_EQ(current, open);
}

TEST_F(SwitchTest, PasswordControlledTarget) {
    CLegacyUserProfile* current = open;
    // Cancel abandons.
    prompts.texts.push_back(std::nullopt);
    EXPECT_EQ(SwitchToProfile(current, locked, &prompts, clock), SwitchOutcome::Cancelled);
    EXPECT_EQ(current, open);
    ASSERT_EQ(prompts.textPrompts.size(), 1u);
    EXPECT_EQ(prompts.textPrompts[0],
              "A password is required to access this user profile. Please enter it below:");
    // Wrong: the message, a delay, and no switch.
    prompts.texts.push_back("secret");
    EXPECT_EQ(SwitchToProfile(current, locked, &prompts, clock), SwitchOutcome::WrongPassword);
    EXPECT_EQ(current, open);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "The password you have entered is incorrect.");
    // The clock advances by exactly the wrong-password delay.
    EXPECT_EQ(clock.tickMs(), kWrongPasswordDelayMs);
    // Right.
    prompts.texts.push_back("Secret");
    EXPECT_EQ(SwitchToProfile(current, locked, &prompts, clock), SwitchOutcome::Switched);
    EXPECT_EQ(current, locked);
    EXPECT_EQ(prompts.messages.size(), 1u);  // no warning: the profile left had no password
}

TEST_F(SwitchTest, LeavingPasswordControlledProfileNeedsProceed) {
    CLegacyUserProfile* current = locked;
    // The warning has OK and Cancel buttons; Cancel aborts and leaves current unchanged.
    prompts.answers.push_back(MessageAnswer::Cancel);  // Abort
    EXPECT_EQ(SwitchToProfile(current, open, &prompts, clock), SwitchOutcome::Aborted);
    EXPECT_EQ(current, locked);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, "Password Warning");
    EXPECT_EQ(prompts.messages[0].text,
              "THE USER PROFILE YOU ARE LEAVING IS PASSWORD CONTROLLED\n\nIf you switch to a new "
              "profile you will not be able to return to the current profile without the correct "
              "password. Do you want to proceed?");
    EXPECT_EQ(prompts.messages[0].buttons, MessageButtons::OkCancel);

    // Nobody to answer: the switch is abandoned.
    SilentPrompts silent;
    EXPECT_EQ(SwitchToProfile(current, open, &silent, clock), SwitchOutcome::Aborted);
    EXPECT_EQ(SwitchToProfile(current, open, nullptr, clock), SwitchOutcome::Aborted);

    prompts.answers.push_back(MessageAnswer::Ok);  // Proceed
    // The master has no password, so only the warning needs an answer.
    EXPECT_EQ(SwitchToProfile(current, master, &prompts, clock), SwitchOutcome::Switched);
    EXPECT_EQ(current, master);
}

TEST_F(SwitchTest, PasswordComesBeforeTheWarning) {
    CLegacyUserProfile* other = list.NewProfile(dir.path(), false);
    other->SetStoredPassword(SecretHash());
    CLegacyUserProfile* current = locked;
    // A wrong password ends the call before the leaving warning is shown.
    prompts.texts.push_back("wrong");
    EXPECT_EQ(SwitchToProfile(current, other, &prompts, clock), SwitchOutcome::WrongPassword);
    ASSERT_EQ(prompts.messages.size(), 1u);  // only the wrong-password message
    prompts.texts.push_back("Secret");
    prompts.answers.push_back(MessageAnswer::Ok);
    EXPECT_EQ(SwitchToProfile(current, other, &prompts, clock), SwitchOutcome::Switched);
    // The warning is the last message, so it came after the password had been accepted.
    EXPECT_EQ(prompts.messages.back().caption, "Password Warning");
}

TEST_F(SwitchTest, ChangeRecordsMasterStateAndCurrentFile) {
    Settings s;
    // After the change the clear-text master password is stored in the settings as a hash.
    master->SetStoredPassword("OldMaster");  // an older clear-text master password
    open->Lock(kItemFeatureSet, "SET_LOGGING");
    // The profile switched to locks logging and the set named in the fourth argument, so both
    // clears are reported.
    open->Lock(kItemFeatureSet, "SET_ZARIRU");

    ProfileChangeEffects e = ApplyProfileChange(list, open, false, "SET_ZARIRU", s);
    EXPECT_TRUE(e.profilesSaved);
    EXPECT_TRUE(e.clearLoggedData);
    EXPECT_TRUE(e.clearMappingStrategy);
    EXPECT_TRUE(s.masterPasswordControlled);
    EXPECT_TRUE(IsPasswordHash(s.masterPassword));
    // Only the file name of the new current profile is recorded, not its full path.
    EXPECT_EQ(s.currentProfile, ProfileFileName(open->FilePath()));
    UserProfiles reread;
    // Rereading the folder finds the two saved ordinary profiles; the master is not among the
    // files.
    EXPECT_EQ(reread.LoadProfiles(dir.path()), 2u);

    // Switching to the master reports no clears and empties the remembered profile.
    e = ApplyProfileChange(list, master, false, "SET_ZAZUZOZOZ", s);
    EXPECT_FALSE(e.clearLoggedData);
    EXPECT_FALSE(e.clearMappingStrategy);
    EXPECT_TRUE(s.currentProfile.empty());
    e = ApplyProfileChange(list, locked, true, "", s);  // positive: logging locked as before
    EXPECT_FALSE(e.clearLoggedData);
    EXPECT_FALSE(e.clearMappingStrategy);
}

// The first entry of the list is used unless it is empty or the list is empty, and then the
// session's own code is used. A profile's access code override takes precedence over both.
TEST(SessionProfile, UnlockCode) {
    CLegacyUserProfile p(kProfileNegative);
    EXPECT_EQ(SessionUnlockCode({}, nullptr, "own"), "own");
    EXPECT_EQ(SessionUnlockCode({"", "b"}, &p, "own"), "own");
    EXPECT_EQ(SessionUnlockCode({"a", "b"}, &p, "own"), "a");
    p.SetAccessCodeOverride("zz");
    EXPECT_EQ(SessionUnlockCode({"a"}, &p, "own"), "zz");
}
