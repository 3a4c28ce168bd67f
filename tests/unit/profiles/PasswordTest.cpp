/*
 * Tests password handling. HashPassword makes a salted Argon2id string with libsodium, and
 * VerifyPassword matches exactly. CheckPassword advances the clock by kWrongPasswordDelayMs after
 * each failure. Profiles and Settings accept old clear-text values and replace them with hashes
 * when saved or upgraded. SecretHash and the scramble helpers come from ProfileTestSupport.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "ProfileTestSupport.h"
#include "settings/Settings.h"
#include "platform/Clock.h"
#include "profiles/PasswordHash.h"
#include "profiles/ProfileFile.h"
#include "support/TempDir.h"

using namespace calvora;
using namespace calvora::test;

TEST(PasswordHash, Argon2idAtLeastInteractiveSaltedAndExact) {
    const std::string& h = SecretHash();
    ASSERT_TRUE(IsPasswordHash(h));
    EXPECT_EQ(h.rfind("$argon2id$", 0), 0u);
    // A result of 0 means libsodium sees no need to rehash this string at the interactive limits.
    EXPECT_EQ(crypto_pwhash_str_needs_rehash(h.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                             crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    EXPECT_EQ(h.find("Secret"), std::string::npos);
    EXPECT_NE(HashPassword("Secret"), h);  // a fresh salt each time

    EXPECT_TRUE(VerifyPassword(h, "Secret"));
    EXPECT_FALSE(VerifyPassword(h, "secret"));  // case-sensitive
    EXPECT_FALSE(VerifyPassword(h, "Secret "));
    // An empty stored value never matches, not even an empty password.
    EXPECT_FALSE(VerifyPassword("", ""));
}

TEST(PasswordHash, WrongPasswordWaitsOnTheClock) {
    ManualClock clock;
    EXPECT_TRUE(CheckPassword(SecretHash(), "Secret", clock));
    EXPECT_EQ(clock.tickMs(), 0u);
    EXPECT_FALSE(CheckPassword(SecretHash(), "nope", clock));
    EXPECT_EQ(clock.tickMs(), kWrongPasswordDelayMs);
    // A stored value that is not a hash is compared as clear text, with case counted. Its failure
    // waits the same delay, so two failures advance the clock by 2 * kWrongPasswordDelayMs.
    EXPECT_FALSE(CheckPassword("legacy", "Legacy", clock));
    EXPECT_EQ(clock.tickMs(), 2 * kWrongPasswordDelayMs);
}

TEST(PasswordHash, DamagedOrCostlyHashesNeverMatch) {
    // Costs a hand-edited record could ask for that would stall the program are not computed.
    EXPECT_FALSE(
        VerifyPassword("$argon2id$v=19$m=4194304,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$"
                       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                       "Secret"));
    EXPECT_FALSE(
        VerifyPassword("$argon2id$v=19$m=65536,t=4000000,p=1$c29tZXNhbHRzb21lc2FsdA$"
                       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                       "Secret"));
    // Dropping the last five characters leaves a hash that cannot be parsed.
    std::string cut = SecretHash().substr(0, SecretHash().size() - 5);
    EXPECT_FALSE(VerifyPassword(cut, "Secret"));
    EXPECT_FALSE(VerifyPassword("$argon2id$garbage", "Secret"));
}

TEST(PasswordHash, ClearTextRecordAcceptedOnceThenRehashedOnSave) {
    TempDir dir;
    // Byte 203 comes before the clear-text password, as the CheckPassword calls below show. The
    // bytes are scrambled the way a stored file is.
    std::string plain = std::string(1, char(203)) + "OldPass" + std::string(1, char(200)) +
                        "Legacy" + std::string(1, char(202)) + "1";
    std::string path = dir.write("legacy.key", ScrambleProfileBytes(plain));

    CLegacyUserProfile p;
    ASSERT_TRUE(p.Load(path));
    EXPECT_TRUE(p.IsPasswordControlled());
    ManualClock clock;
    EXPECT_FALSE(p.CheckPassword("oldpass", clock));
    EXPECT_TRUE(p.CheckPassword("OldPass", clock));

    // Saving replaces the clear text with a hash, and the restored file bytes no longer contain
    // it.
    ASSERT_TRUE(p.Save(path));
    EXPECT_TRUE(IsPasswordHash(p.StoredPassword()));
    std::string raw = dir.read("legacy.key");
    EXPECT_EQ(RestoreProfileBytes(raw).find("OldPass"), std::string::npos);

    CLegacyUserProfile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_TRUE(IsPasswordHash(again.StoredPassword()));
    EXPECT_TRUE(again.CheckPassword("OldPass", clock));
}

TEST(PasswordHash, ProfilePasswordSetAndRemoved) {
    CLegacyUserProfile p(kProfileNegative);
    ManualClock clock;
    // A profile without a password accepts any input.
    EXPECT_TRUE(p.CheckPassword("anything", clock));  // not password controlled
    ASSERT_TRUE(p.SetPassword("Pa55"));
    EXPECT_TRUE(IsPasswordHash(p.StoredPassword()));
    EXPECT_TRUE(p.CheckPassword("Pa55", clock));
    EXPECT_FALSE(p.CheckPassword("", clock));
    // Setting an empty password removes password control.
    ASSERT_TRUE(p.SetPassword(""));
    EXPECT_FALSE(p.IsPasswordControlled());
}

TEST(PasswordHash, MasterAndServicePasswordsInSettings) {
    Settings s;
    ManualClock clock;
    EXPECT_TRUE(VerifyMasterPassword(s, "x", clock));   // not controlled
    // When not controlled, the master check accepts anything, but a service password that was
    // never set matches nothing.
    EXPECT_FALSE(VerifyServicePassword(s, "", clock));  // none set: never matches

    ASSERT_TRUE(SetMasterPassword(s, "Boss"));
    EXPECT_TRUE(s.masterPasswordControlled);
    EXPECT_TRUE(IsPasswordHash(s.masterPassword));
    EXPECT_TRUE(VerifyMasterPassword(s, "Boss", clock));
    EXPECT_FALSE(VerifyMasterPassword(s, "boss", clock));
    ASSERT_TRUE(SetMasterPassword(s, ""));
    EXPECT_FALSE(s.masterPasswordControlled);
    EXPECT_TRUE(s.masterPassword.empty());

    // Controlled with nothing stored: nothing matches.
    s.masterPasswordControlled = true;
    EXPECT_FALSE(VerifyMasterPassword(s, "", clock));

    // Older clear-text values are accepted and replaced before the settings are written.
    s.masterPassword = "Boss";
    s.servicePassword = "Svc";
    // Clear-text values match, with case counted, until UpgradeSettingsPasswords replaces them
    // with hashes.
    EXPECT_TRUE(VerifyMasterPassword(s, "Boss", clock));
    EXPECT_TRUE(VerifyServicePassword(s, "Svc", clock));
    ASSERT_TRUE(UpgradeSettingsPasswords(s));
    EXPECT_TRUE(IsPasswordHash(s.masterPassword));
    EXPECT_TRUE(IsPasswordHash(s.servicePassword));
    EXPECT_TRUE(VerifyServicePassword(s, "Svc", clock));
    EXPECT_FALSE(VerifyServicePassword(s, "svc", clock));
}
