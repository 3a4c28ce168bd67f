/*
 * Exercises the lock trees used when editing profiles: folder and item nodes whose shown state is
 * derived from the items below them, the copying of locks between a tree and a profile, and the
 * building of the menu and parameter trees. Item and Folder build nodes by hand, and FindKey walks
 * a tree depth first to reach an item by its key. The tests cover toggling, round trips through
 * negative, positive and top-level profiles, menu texts taken from the string table, and parameter
 * groups split on '|' into nested folders.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "settings/StringTable.h"
#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "profiles/LegacyUserProfile.h"
#include "profiles/ProfileTrees.h"

namespace calvora {
namespace {

// A leaf whose display text is its own key; locked sets its starting state.
LockTreeNode Item(const char* key, bool locked = false) {
    LockTreeNode n;
    n.key = key;
    n.text = key;
    n.locked = locked;
    return n;
}

// A folder has no key, so FindKey never matches it.
LockTreeNode Folder(const char* text, std::vector<LockTreeNode> children) {
    LockTreeNode n;
    n.text = text;
    n.folder = true;
    n.children = std::move(children);
    return n;
}

// Depth first in child order, returning the first item whose key matches, or null when none does.
const LockTreeNode* FindKey(const LockTreeNode& node, std::string_view key) {
    if (!node.folder) return node.key == key ? &node : nullptr;
    for (const LockTreeNode& child : node.children)
        if (const LockTreeNode* found = FindKey(child, key)) return found;
    return nullptr;
}

TEST(ProfileTrees, FolderToggleLocksAllOrUnlocksAll) {
    LockTreeNode root = Folder("Main Window", {Folder("File", {Item("A"), Item("B")}),
                                               Folder("Page", {Item("C"), Item("D")})});
    // This reference stays valid because root's child vector is never resized in this test.
    LockTreeNode& file = root.children[0];
    EXPECT_EQ(StateOf(root), LockNodeState::FolderClear);

    ToggleLock(file.children[0]);  // one item locked: its folder and the root show it
    EXPECT_EQ(StateOf(file.children[0]), LockNodeState::ItemLocked);
    // One locked item out of two is enough for the folder to show as locked, and this carries up
    // through the nested folder to the root.
    EXPECT_EQ(StateOf(file), LockNodeState::FolderLocked);
    EXPECT_EQ(StateOf(root), LockNodeState::FolderLocked);
    EXPECT_EQ(StateOf(root.children[1]), LockNodeState::FolderClear);

    ToggleLock(file);  // a folder with a locked item unlocks everything below
    // The check runs over the whole tree, so it also confirms that the Page folder was left clear.
    EXPECT_FALSE(AnyLockedBelow(root));

    ToggleLock(root);  // a clear folder locks everything below, nested folders included
    // All four keys exist in the tree built above, so FindKey cannot return null here.
    for (const char* key : {"A", "B", "C", "D"}) EXPECT_TRUE(FindKey(root, key)->locked) << key;
}

TEST(ProfileTrees, LocksRoundTripThroughPositiveAndNegativeProfiles) {
    // Both modes go through the same steps and expect the same results, because Lock, Unlock and
    // IsLocked hide whether a profile records locks or unlocks.
    for (std::uint8_t mode : {kProfileNegative, kProfilePositive}) {
        SCOPED_TRACE(int(mode));
        CLegacyUserProfile profile(mode);
        profile.Lock(kItemMenu, "menu_page_new");  // keys compare in upper case
        profile.Unlock(kItemMenu, "MENU_PAGE_OPEN");
        profile.Lock(kItemParameter, "MENU_PAGE_OPEN");  // another kind is not read

        LockTreeNode root = Folder(
            "Main Window", {Folder("Page", {Item("MENU_PAGE_NEW"), Item("MENU_PAGE_OPEN")})});
        // ReadLocks sets each item's locked flag from the profile, reading only the given kind.
        ReadLocks(root, profile, kItemMenu);
        EXPECT_TRUE(FindKey(root, "MENU_PAGE_NEW")->locked);
        // This key is locked only as a parameter, so it reads as clear in the menu tree.
        EXPECT_FALSE(FindKey(root, "MENU_PAGE_OPEN")->locked);

        ToggleLock(root.children[0]);  // folder with a locked item: unlock both
        // Only menu locks are written back, so the parameter lock of the same key survives.
        WriteLocks(root, profile, kItemMenu);
        EXPECT_FALSE(profile.IsLocked(kItemMenu, "MENU_PAGE_NEW"));
        EXPECT_FALSE(profile.IsLocked(kItemMenu, "MENU_PAGE_OPEN"));
        EXPECT_TRUE(profile.IsLocked(kItemParameter, "MENU_PAGE_OPEN"));
    }
    // The master profile locks nothing, whatever the tree says.
    CLegacyUserProfile master(kProfileTopLevel);
    LockTreeNode root = Folder("Main Window", {Item("MENU_PAGE_NEW", true)});
    WriteLocks(root, master, kItemMenu);
    EXPECT_FALSE(master.IsLocked(kItemMenu, "MENU_PAGE_NEW"));
}

TEST(ProfileTrees, MenuTreeHasEveryMenuWithTableTexts) {
    CORVStringTable english;
    FillEnglishStrings(english);
    const LockTreeNode root = MenuLockTree(english);
    EXPECT_EQ(root.text, "Main Window");
    // There are eleven top-level menus; this count has to follow the menu table.
    ASSERT_EQ(root.children.size(), 11u);
    EXPECT_EQ(root.children[0].text, "File");
    EXPECT_EQ(root.children[3].text, "Panel");
    // Every item has a text of its own in the table (a misspelt key would show the key).
    std::function<void(const LockTreeNode&)> check = [&](const LockTreeNode& n) {
        for (const LockTreeNode& c : n.children) {
            EXPECT_FALSE(c.text.empty());
            // A key missing from the table would leave the text equal to the key.
            EXPECT_NE(c.text, c.key) << c.key;
            check(c);
        }
    };
    check(root);
    const LockTreeNode* previous = FindKey(root, "MENU_PAGE_PREVIOUS");
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->text, "Previous");
}

TEST(ProfileTrees, MenuTreeText) {
    // The '&' marker is dropped, along with everything from "%c" onwards (the tab and the
    // shortcut).
    EXPECT_EQ(MenuTreeText("&Previous%cShift+Tab"), "Previous");
    // A doubled "&&" or "%%" collapses to a single character.
    EXPECT_EQ(MenuTreeText("Fuel && Air 100%%"), "Fuel & Air 100%");
    EXPECT_EQ(MenuTreeText(""), "");
}

TEST(ProfileTrees, ParameterTreeFollowsGroupPaths) {
    CORVVirtualECU ecu;
    auto add = [&](const char* group, const char* title, const char* name) {
        auto p = std::make_unique<CORVData_Parameter>(&ecu);
        p->group = group;
        p->title = title;
        p->name = name;
        ecu.AppendParameter(std::move(p));
    };
    add("Fuel|Maps", "Main Fuel", "FUEL_MAIN");
    add("Fuel", "Fuel Trim", "FUEL_TRIM");
    add("Fuel|Maps", "Cold Fuel", "FUEL_COLD");
    add("", "Loose", "LOOSE");
    // With its only parameter skipped, Ignition gets no folder, which leaves the root with two
    // children.
    add("Ignition", "Unnamed", "");  // no tag: nothing to lock

    const LockTreeNode root = ParameterLockTree(ecu);
    // A parameter with an empty group sits directly under the root, after the Fuel folder.
    ASSERT_EQ(root.children.size(), 2u);
    const LockTreeNode& fuel = root.children[0];
    EXPECT_TRUE(fuel.folder);
    EXPECT_EQ(fuel.text, "Fuel");
    ASSERT_EQ(fuel.children.size(), 2u);
    // Children keep the order in which they first appear: Maps, created by FUEL_MAIN, comes before
    // FUEL_TRIM, and FUEL_COLD is second in Maps even though its title sorts first.
    EXPECT_EQ(fuel.children[0].text, "Maps");
    ASSERT_EQ(fuel.children[0].children.size(), 2u);
    EXPECT_EQ(fuel.children[0].children[1].key, "FUEL_COLD");
    EXPECT_EQ(fuel.children[1].key, "FUEL_TRIM");
    // An item shows the parameter's title and is keyed by its name.
    EXPECT_EQ(fuel.children[1].text, "Fuel Trim");
    EXPECT_EQ(root.children[1].key, "LOOSE");
}

}  // namespace
}  // namespace calvora
