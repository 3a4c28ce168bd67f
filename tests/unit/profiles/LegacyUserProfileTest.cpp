/*
 * Tests CLegacyUserProfile's lock model and the FeatureSets helpers built on it. In negative mode
 * an item means locked, and in positive mode an item means unlocked. Top-level mode never locks
 * and keeps no items. Keys are stored upper-cased, compared without regard to case and kept apart
 * by item kind. The FeatureSets tests cover the 22-entry table, the menu and parameter rules, the
 * round trip between check-box states and items, and the Feature Disabled message.
 */
#include <gtest/gtest.h>

#include "ProfileTestSupport.h"
#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"
#include "support/ScriptedPrompts.h"

using namespace calvora;
using namespace calvora::test;

TEST(LegacyUserProfile, LockStateByMode) {
    struct Case {
        std::uint8_t mode;
        bool lockedWithoutItem;
        bool lockedWithItem;
    };
    // Each case gives a mode, whether a key is locked with no item for it, and whether it is
    // locked once an item exists.
    for (Case c : {Case{kProfileNegative, false, true}, Case{kProfilePositive, true, false},
                   Case{kProfileTopLevel, false, false}}) {
        SCOPED_TRACE(int(c.mode));
        for (std::uint8_t kind : {kItemParameter, kItemMenu, kItemFeatureSet}) {
            CLegacyUserProfile p(c.mode);
            EXPECT_EQ(p.IsLocked(kind, "KEY"), c.lockedWithoutItem);
            // Lock and Unlock reach the wanted state whatever the mode (top level stays open).
            p.Lock(kind, "key");
            EXPECT_EQ(p.IsLocked(kind, "KEY"), c.mode != kProfileTopLevel);
            p.Unlock(kind, "Key");
            EXPECT_FALSE(p.IsLocked(kind, "kEy"));
            p.Unlock(kind, "KEY");
            // In positive mode Lock has nothing to remove. Unlock "Key" adds KEY, and Unlock "KEY"
            // finds it already there, so one item remains.
            if (c.mode == kProfilePositive) {
                EXPECT_EQ(p.Items().size(), 1u);  // no duplicates
            }
            if (c.mode == kProfileTopLevel) {
                EXPECT_TRUE(p.Items().empty());
            }
        }
    }
}

TEST(LegacyUserProfile, ItemsAreUpperCaseAndKindsAreSeparate) {
    CLegacyUserProfile p(kProfileNegative);
    p.Lock(kItemFeatureSet, "set_mapping");
    ASSERT_EQ(p.Items().size(), 1u);
    EXPECT_EQ(p.Items()[0].key, "SET_MAPPING");
    EXPECT_TRUE(p.IsLocked(kItemFeatureSet, "Set_Mapping"));
    EXPECT_FALSE(p.IsLocked(kItemMenu, "SET_MAPPING"));
    p.Lock(kItemFeatureSet, "SET_MAPPING");
    EXPECT_EQ(p.Items().size(), 1u);
}

TEST(LegacyUserProfile, EmptyKeysAndOtherKindsAreIgnored) {
    CLegacyUserProfile p(kProfileNegative);
    p.Lock(kItemMenu, "");
    // Kinds that are record markers of the file (title, password ...) never become items, or a
    // save would turn them into those records.
    for (int kind : {0, 199, 200, 201, 202, 203, 207, 208, 255})
        p.Lock(static_cast<std::uint8_t>(kind), "X");
    EXPECT_TRUE(p.Items().empty());
    CLegacyUserProfile q(kProfilePositive);
    // In positive mode Unlock would add an item, but marker kinds are refused there too.
    q.Unlock(203, "X");
    EXPECT_TRUE(q.Items().empty());
}

TEST(LegacyUserProfile, CopyToAndReset) {
    CLegacyUserProfile src = SamplePositive();
    src.SetFilePath("/w/workshop.key");
    CLegacyUserProfile dst(kProfileNegative);
    dst.Lock(kItemMenu, "OLD");
    // CopyTo replaces everything in dst, so its OLD item is gone and its items equal src's.
    src.CopyTo(dst);
    EXPECT_EQ(dst.Mode(), kProfilePositive);
    EXPECT_EQ(dst.Title(), src.Title());
    EXPECT_EQ(dst.Description(), src.Description());
    EXPECT_EQ(dst.StoredPassword(), src.StoredPassword());
    EXPECT_EQ(dst.FilePath(), "/w/workshop.key");
    EXPECT_EQ(dst.AccessCodeOverride(), "A1B");
    EXPECT_EQ(dst.Items(), src.Items());
    dst.Unlock(kItemMenu, "NEW");
    EXPECT_NE(dst.Items().size(), src.Items().size());  // a copy, not shared

    // Reset also clears the password, so the profile is no longer password controlled.
    dst.Reset(kProfileNegative);
    EXPECT_EQ(dst.Mode(), kProfileNegative);
    EXPECT_TRUE(dst.Title().empty() && dst.Description().empty() && dst.FilePath().empty() &&
                dst.AccessCodeOverride().empty() && dst.Items().empty() &&
                !dst.IsPasswordControlled());
}

TEST(FeatureSets, TableAndRules) {
    EXPECT_EQ(kFeatureSets.size(), 22u);
    EXPECT_EQ(kFeatureSets.front().name, "SET_DATATRANSFERFROMECU");
    // Index 16 in the table is the profile-import set.
    EXPECT_EQ(kFeatureSets[16].checkBox, "Disallow importing of new profiles");
    EXPECT_EQ(kFeatureSets.back().checkBox, "Hide special interface Data menu items");

    CLegacyUserProfile positive(kProfilePositive);
    // The menu rule keeps exit, profile selection, help contents and about.
    EXPECT_TRUE(MenuKeyLocked(&positive, "MENU_PAGE_NEW"));
    for (const char* key : {"MENU_FILE_EXITCALVORA", "MENU_OPTIONS_SELECTUSERPROFILE",
                            "MENU_HELP_CONTENTS", "MENU_HELP_ABOUTCALVORA"})
        EXPECT_FALSE(MenuKeyLocked(&positive, key)) << key;
    // Any parameter is locked in a positive profile that has no items.
    EXPECT_TRUE(ParameterLocked(&positive, "Engine Speed"));
    // Without a current profile nothing is locked.
    EXPECT_FALSE(MenuKeyLocked(nullptr, "MENU_PAGE_NEW"));
    EXPECT_FALSE(ParameterLocked(nullptr, "Engine Speed"));

    std::array<bool, kFeatureSets.size()> boxes{};
    boxes[7] = true;  // SET_MAPPING
    CLegacyUserProfile negative(kProfileNegative);
    // In negative mode the set's own item is added, so SET_MAPPING is locked.
    ApplyFeatureSets(negative, boxes);
    EXPECT_EQ(LockedFeatureSets(negative), boxes);
    // In positive mode the other sets are stored as unlocked items, yet LockedFeatureSets reads
    // back the same boxes, with SET_LOGGING open and SET_MAPPING locked.
    ApplyFeatureSets(positive, boxes);
    EXPECT_EQ(LockedFeatureSets(positive), boxes);
    EXPECT_FALSE(positive.IsLocked(kItemFeatureSet, "SET_LOGGING"));
}

TEST(FeatureSets, RefusalShowsFeatureDisabled) {
    CLegacyUserProfile p(kProfileNegative);
    p.Lock(kItemFeatureSet, "SET_MAPPING");
    ScriptedPrompts prompts;
    EXPECT_TRUE(FeatureAllowed(&p, "SET_LOGGING", &prompts));
    EXPECT_TRUE(FeatureAllowed(nullptr, "SET_MAPPING", &prompts));
    // An allowed feature, or no profile at all, shows no message.
    EXPECT_TRUE(prompts.messages.empty());
    // The key is compared without regard to case, so this is refused and shows one message.
    EXPECT_FALSE(FeatureAllowed(&p, "set_mapping", &prompts));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, "Feature Disabled");
    EXPECT_EQ(prompts.messages[0].text,
              "The function you are attempting to perform is disabled in the current operating "
              "user profile. Goto the 'User Profiles' menu item in the 'Options' menu to change "
              "the user profile.");
    EXPECT_EQ(prompts.messages[0].buttons, MessageButtons::Ok);
    // With no prompts object the call still refuses, but shows nothing.
    EXPECT_FALSE(FeatureAllowed(&p, "SET_MAPPING", nullptr));
}
