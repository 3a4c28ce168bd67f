/*
 * Builds and edits the lock trees of the profile editor and moves their states to and from a
 * profile. MenuLockTree and ParameterLockTree build folders holding keyed items. ReadLocks fills
 * the items' flags from the profile for one kind, ToggleLock and StateOf serve the editing, and
 * WriteLocks copies every item's flag back. Folders carry no lock of their own: their state is
 * derived from the items below, so only leaves are read, set or written.
 */
#include "profiles/ProfileTrees.h"

#include <initializer_list>

#include "settings/StringTable.h"
#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "profiles/LegacyUserProfile.h"

namespace calvora {

namespace {

// One menu of the menu bar: its language-table key and the keys of its items, in menu order.
struct MenuKeys {
    const char* menu;
    std::initializer_list<const char*> items;
};

// The language-table items of the menu bar, menu by menu. Items the configuration adds (setting
// groups, special functions and interfaces, data windows) have no key and cannot be locked.
const MenuKeys kMenuKeys[] = {
    {"MENU_FILE",
     {"MENU_FILE_LOADCHIPFILE", "MENU_FILE_SENDCHIPFILE", "MENU_FILE_COPYCHIPFILE",
      "MENU_FILE_GETSERIALNUMBER", "MENU_FILE_LOADCONFIGURATION", "MENU_FILE_SEARCHFORDEVICES",
      "MENU_FILE_EXITCALVORA"}},
    {"MENU_CHIPFILE",
     {"MENU_CHIPFILE_COPYTO", "MENU_CHIPFILE_OPEN", "MENU_CHIPFILE_CLOSE", "MENU_CHIPFILE_DELETE",
      "MENU_CHIPFILE_BACKUP", "MENU_CHIPFILE_RESTORE"}},
    {"MENU_PAGE",
     {"MENU_PAGE_NEW", "MENU_PAGE_OPEN", "MENU_PAGE_CLOSE", "MENU_PAGE_SAVE", "MENU_PAGE_SAVEAS",
      "MENU_PAGE_DELETE", "MENU_PAGE_PREVIOUS", "MENU_PAGE_NEXT", "MENU_PAGE_PROPERTIES",
      "MENU_PAGE_NEWSHORTCUT", "MENU_PAGE_VIEWTOOLBAR", "MENU_PAGE_VIEWSTATUSBAR"}},
    {"MENU_PANEL", {"MENU_PANEL_ADD", "MENU_PANEL_REMOVE", "MENU_PANEL_TOGGLEANCHOR"}},
    {"MENU_DATA", {"MENU_DATA_FETCHDATA", "MENU_DATA_DEVICEINFO", "MENU_DATA_SETDEFAULTDATA"}},
    {"MENU_MAPPING",
     {"MENU_MAPPING_CHOOSESTRATEGY", "MENU_MAPPING_CHOOSEEXTRAPARAMETERS",
      "MENU_MAPPING_SETUPMAPPINGBOX", "MENU_MAPPING_STARTMAPPING", "MENU_MAPPING_STOPMAPPING",
      "MENU_MAPPING_RECORDMAPHIT", "MENU_MAPPING_MANAGESESSIONS"}},
    {"MENU_LOGGING",
     {"MENU_LOGGING_SETUPPCLOGGINGSYSTEM", "MENU_LOGGING_STARTPCLOGGER",
      "MENU_LOGGING_RESETLOGGING", "MENU_LOGGING_STOPPCLOGGER", "MENU_LOGGING_SAVELOGGINGDATA",
      "MENU_LOGGING_GRAPHLOGGEDDATA", "MENU_LOGGING_SETUPECULOGGINGSYSTEM"}},
    {"MENU_TOOLS",
     {"MENU_TOOLS_DEVICEHEXDUMP", "MENU_TOOLS_COMPAREDEVICES", "MENU_TOOLS_ADVANCEDCOMPARE",
      "MENU_TOOLS_ECUPINCONTROL", "MENU_TOOLS_ERASEDEVICE", "MENU_TOOLS_DOWNLOADECUCODE",
      "MENU_TOOLS_REBOOTECU", "MENU_TOOLS_COMMPORTTEST", "MENU_TOOLS_SYSTEMRESOURCES"}},
    {"MENU_OPTIONS",
     {"MENU_OPTIONS_PREFERENCES", "MENU_OPTIONS_LANGUAGE", "MENU_OPTIONS_BACKGROUND",
      "MENU_OPTIONS_SELECTUSERPROFILE", "MENU_OPTIONS_SECURITY"}},
    {"MENU_WINDOW",
     {"MENU_WINDOW_SHOWALL", "MENU_WINDOW_HIDEALL", "MENU_WINDOW_CLOSEALL", "MENU_WINDOW_NEXT",
      "MENU_WINDOW_PREVIOUS"}},
    {"MENU_HELP", {"MENU_HELP_CONTENTS", "MENU_HELP_ABOUTCALVORA"}},
};

// Fixed texts of the two root folders; they are used as they are and not looked up in the language
// table.
constexpr const char* kMenuRootText = "Main Window";
constexpr const char* kParameterRootText = "Parameters";

// Sets every item below a folder. Folders themselves keep locked false, since StateOf derives
// their state from the items.
void SetAll(LockTreeNode& node, bool locked) {
    if (!node.folder) {
        node.locked = locked;
        return;
    }
    for (LockTreeNode& child : node.children) SetAll(child, locked);
}

// Reuses an existing child folder with that text, so parameters of the same group share one
// folder; otherwise it appends a new one.
LockTreeNode& FolderIn(LockTreeNode& parent, const std::string& text) {
    for (LockTreeNode& child : parent.children)
        if (child.folder && child.text == text) return child;
    LockTreeNode folder;
    folder.text = text;
    folder.folder = true;
    parent.children.push_back(std::move(folder));
    return parent.children.back();
}

}  // namespace

// Searches depth-first and stops at the first locked item; an empty folder counts as clear.
bool AnyLockedBelow(const LockTreeNode& node) {
    if (!node.folder) return node.locked;
    for (const LockTreeNode& child : node.children)
        if (AnyLockedBelow(child)) return true;
    return false;
}

LockNodeState StateOf(const LockTreeNode& node) {
    if (node.folder)
        return AnyLockedBelow(node) ? LockNodeState::FolderLocked : LockNodeState::FolderClear;
    return node.locked ? LockNodeState::ItemLocked : LockNodeState::ItemUnlocked;
}

// For a folder the toggle is all-or-nothing. With one locked item among ten, it unlocks all ten;
// with none locked, it locks all ten. A folder with no items stays as it is.
void ToggleLock(LockTreeNode& node) {
    if (!node.folder) {
        node.locked = !node.locked;
        return;
    }
    SetAll(node, !AnyLockedBelow(node));
}

// Recurses down to the items and asks the profile about each key of the given kind. Folder nodes
// are not touched, so a freshly built tree needs this call before it shows the profile's state.
void ReadLocks(LockTreeNode& root, const CLegacyUserProfile& profile, std::uint8_t kind) {
    if (!root.folder) {
        root.locked = profile.IsLocked(kind, root.key);
        return;
    }
    for (LockTreeNode& child : root.children) ReadLocks(child, profile, kind);
}

// Every item writes its state, so an unlocked item also removes any lock the profile had for that
// key and kind.
void WriteLocks(const LockTreeNode& root, CLegacyUserProfile& profile, std::uint8_t kind) {
    if (!root.folder) {
        if (root.locked)
            profile.Lock(kind, root.key);
        else
            profile.Unlock(kind, root.key);
        return;
    }
    for (const LockTreeNode& child : root.children) WriteLocks(child, profile, kind);
}

// Walks the text once. "&Open File%cCtrl+O" gives "Open File", "Save && Exit" gives "Save & Exit",
// and "100%%" gives "100%". A '%' followed by any other character is kept. Trailing spaces, such
// as those before the "%c", are dropped.
std::string MenuTreeText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // next is '\0' at the last character, so a final '&' is dropped and a final '%' is kept.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '%' && next == 'c') break;  // the shortcut text follows
        if ((c == '%' && next == '%') || (c == '&' && next == '&')) {
            out += c;
            ++i;
            continue;
        }
        if (c == '&') continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Folders and items follow the order of kMenuKeys.
LockTreeNode MenuLockTree(const CORVStringTable& strings) {
    LockTreeNode root;
    root.text = kMenuRootText;
    root.folder = true;
    for (const MenuKeys& menu : kMenuKeys) {
        LockTreeNode folder;
        folder.folder = true;
        std::string text;
        // When Lookup finds no text, the key itself is shown in its place.
        folder.text = strings.Lookup(menu.menu, text) ? MenuTreeText(text) : menu.menu;
        for (const char* key : menu.items) {
            LockTreeNode item;
            item.key = key;
            item.text = strings.Lookup(key, text) ? MenuTreeText(text) : key;
            folder.children.push_back(std::move(item));
        }
        root.children.push_back(std::move(folder));
    }
    return root;
}

// Each named parameter becomes one item. Its group path is walked from the root, and folders are
// created on the way.
LockTreeNode ParameterLockTree(const CORVVirtualECU& ecu) {
    LockTreeNode root;
    root.text = kParameterRootText;
    root.folder = true;
    for (const auto& parameter : ecu.parameters) {
        // Null entries and parameters without a name are skipped, since the name is the item's
        // key.
        if (!parameter || parameter->name.empty()) continue;
        LockTreeNode* folder = &root;
        const std::string& group = parameter->group;
        std::size_t start = 0;
        // Splits the group on '|': "Fuel|Idle" puts the item under root/Fuel/Idle. Empty pieces,
        // as in "Fuel||Idle" or a leading '|', add no level. An empty group leaves the item
        // directly under the root. After the last piece, start becomes size+1 and the loop ends.
        while (start <= group.size() && !group.empty()) {
            std::size_t bar = group.find('|', start);
            if (bar == std::string::npos) bar = group.size();
            if (bar > start) folder = &FolderIn(*folder, group.substr(start, bar - start));
            start = bar + 1;
        }
        LockTreeNode item;
        item.key = parameter->name;
        // The title is shown when it is set; otherwise the tag is shown.
        item.text = parameter->title.empty() ? parameter->name : parameter->title;
        folder->children.push_back(std::move(item));
    }
    return root;
}

}  // namespace calvora
