#pragma once
// The trees of the profile editor's "Menus" and "Parameters" pages: folders (menus, parameter
// groups) holding items (menu keys, parameter tags) that are locked or not. Toggling a folder
// locks everything below it, or unlocks everything when something below is locked already.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class CLegacyUserProfile;
class CORVStringTable;
class CORVVirtualECU;

struct LockTreeNode {
    std::string text;  // what the tree shows
    std::string key;   // item key; empty for folders
    bool folder = false;
    bool locked = false;  // items only
    std::vector<LockTreeNode> children;
};

enum class LockNodeState { FolderClear, FolderLocked, ItemUnlocked, ItemLocked };

// The state of a node: a folder is "locked" while any item below it is.
LockNodeState StateOf(const LockTreeNode& node);
bool AnyLockedBelow(const LockTreeNode& node);

// The lock button, the space bar and a double-click: an item flips; a folder without locked
// items locks every item below, a folder with locked items unlocks them all.
void ToggleLock(LockTreeNode& node);

// Takes the items' states from the profile, and gives them back: locked items are locked for
// the profile, the others unlocked (both of this item kind).
void ReadLocks(LockTreeNode& root, const CLegacyUserProfile& profile, std::uint8_t kind);
void WriteLocks(const LockTreeNode& root, CLegacyUserProfile& profile, std::uint8_t kind);

// "Main Window" with the menus of the menu bar as folders and their language-table items as
// leaves, shown with the texts of the table (mnemonics and shortcut text left out).
LockTreeNode MenuLockTree(const CORVStringTable& strings);
// The configuration's parameter groups as folders ('|' nesting levels) and its parameters as
// items keyed by tag, in configuration order.
LockTreeNode ParameterLockTree(const CORVVirtualECU& ecu);

// A menu text of the language table as a tree shows it: up to the "%c" before the shortcut,
// single '&' removed, "&&" and "%%" as one character.
std::string MenuTreeText(std::string_view text);

}  // namespace calvora
