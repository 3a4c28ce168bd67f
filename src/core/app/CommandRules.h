#pragma once
// When the commands of the main window may run: the enabling rules checked at every refresh of
// menus, toolbar and status bar, the toolbar and accelerator ids that stand for another command,
// and the menu keys whose hiding by the current user profile refuses a command wherever it
// comes from.

#include <cstdint>
#include <string_view>
#include <vector>

namespace calvora {

class CLegacyUserProfile;

enum class MappingRunState { None, Running, Paused };

// What the PC logger tells the enabling of its commands.
struct PcLoggingState {
    bool sessionExists = false;
    bool modeNoLogging = true;
    bool logging = false;
    bool suspended = false;
    bool suspendedByUser = false;
    std::uint64_t logSize = 0;
};

// The state the rules read. A feature that is not running (or not built) leaves its part at the
// defaults: no mapping run, no pages, nothing open.
struct CommandState {
    MappingRunState mapping = MappingRunState::None;
    bool knobLiveMapActive = false;
    int pageCount = 0;
    bool hasCurrentPage = false;
    bool currentPageHasSelectedPanel = false;
    int chipfilesOpen = 0;
    int dataWindowsOpen = 0;
    bool ecuDevice = false;     // a current ECU device exists
    bool ecuConnected = false;  // ... and it is connected
    PcLoggingState pcLogging;
};

enum class RuleResult { NoRule, Enabled, Disabled };

// The rule of one command number; NoRule when none names it (its handler decides alone).
RuleResult CommandRuleEnabled(int command, const CommandState& state);

// The command a toolbar button or accelerator id runs (32884 runs 32863 ...); any other number
// runs itself.
int CommandTarget(int command);

// The menu keys that hide a command: its own menu item's key and, for a toolbar button, the key
// the button checks. Empty for commands no key hides.
std::vector<std::string_view> CommandMenuKeys(int command);

// Whether the current profile hides a command (no profile hides nothing).
bool CommandHiddenByProfile(int command, const CLegacyUserProfile* profile);

// The buttons of the main toolbar, in order. group 0: always added, no key checked.
struct ToolbarButton {
    int group;
    std::string_view key;  // the menu key checked against the profile
    int image;
    int command;  // the toolbar id
};
const std::vector<ToolbarButton>& ToolbarButtons();

}  // namespace calvora
