#pragma once
// The main menu bar, built at run time from the language table and filtered by the current user
// profile, and the window title.

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandIds.h"

class QAction;
class QMenuBar;

namespace calvora {

class CLegacyUserProfile;
class CORVStringTable;
class CORVVirtualECU;

// What a menu item runs. Fixed commands carry their command number; the item lists that come
// from the configuration carry their position, so a long list can never reach into another
// range.
enum class CommandKind : int {
    Fixed = 0,
    SettingGroup = 1,     // a setting group window
    SpecialFunction = 2,  // a special function of the configuration
    MapFunction = 3,      // a map processing function of the configuration
    DataWindow = 4,       // an open data window
};

struct CommandRef {
    CommandKind kind = CommandKind::Fixed;
    int index = 0;

    constexpr CommandRef() = default;
    constexpr CommandRef(CommandKind k, int i) : kind(k), index(i) {}
    // A fixed command converts implicitly: RunCommand(CommandId::Exit).
    constexpr CommandRef(CommandId fixed) : index(ToInt(fixed)) {}
    // The fixed command (meaningful for CommandKind::Fixed only).
    constexpr CommandId Id() const { return static_cast<CommandId>(index); }
    bool operator==(const CommandRef&) const = default;
};

// The command an action carries; a Fixed 0 for actions the builder did not make.
CommandRef CommandOf(const QAction* action);

struct MenuContext {
    const CORVStringTable* strings = nullptr;
    const CLegacyUserProfile* profile = nullptr;  // nullptr: no current profile
    const CORVVirtualECU* ecu = nullptr;          // the session's configuration, if any
    std::string language = "English";             // of the special functions shown
    std::vector<std::string> dataWindowTitles;    // open data windows, in list order
};

// A language table text as a menu shows it: "%c" becomes the tab before the shortcut text
// ("%%" a single '%'; nothing else in the text is read as a format).
QString MenuItemText(std::string_view text);
// A configuration text as a menu shows it: '&' is no mnemonic.
QString PlainMenuText(std::string_view text);

// Replaces the menus of bar with the menus of the current language and profile.
void BuildMenuBar(QMenuBar& bar, const MenuContext& context);

// Every action of the bar and its submenus that carries a command.
std::vector<QAction*> CommandActions(const QMenuBar& bar);

inline constexpr const char* kApplicationName = "Calvora 5.5";
inline constexpr const char* kBuildLabel = "R33";

// The window title: the application name alone without a current page.
struct TitlePage {
    std::string title;     // the page's title
    std::string fileName;  // its file name
    int position = 1;      // 1-based position in the page list
    int count = 1;         // pages open
    bool modified = false;
};
QString WindowTitle(const TitlePage* page);

}  // namespace calvora
