#pragma once
// When the commands of the main window may run: the enabling rules checked at every refresh of
// menus, toolbar and status bar, the toolbar and accelerator ids that stand for another command,
// and the menu keys whose hiding by the current user profile refuses a command wherever it
// comes from.
//
// The rules come in tables, one per feature, each reading the state pieces (CommandState) it
// needs. A feature registers its table and the sources of its pieces together with its command
// handlers; a feature that is not running (or not built) registers nothing, and its commands
// have no rule.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "app/CommandIds.h"
#include "app/CommandState.h"

namespace calvora {

class CLegacyUserProfile;

// One rule: the commands it names and when they are enabled.
struct CommandRule {
    std::vector<CommandId> commands;
    std::function<bool(const CommandState&)> enabled;
};
using CommandRuleList = std::vector<CommandRule>;

// The state pieces of the product's rules; each is filled in by the feature that owns it.
enum class MappingRunState { None, Running, Paused };
struct MappingState {
    MappingRunState run = MappingRunState::None;
    bool knobLiveMapActive = false;
};
struct PageState {
    int count = 0;
    bool hasCurrent = false;
    bool currentHasSelectedPanel = false;
};
struct ChipfileState {
    int open = 0;
};
struct DataWindowState {
    int open = 0;
};
struct EcuState {
    bool device = false;     // a current ECU device exists
    bool connected = false;  // ... and it is connected
};
// What the PC logger tells the enabling of its commands.
struct PcLoggingState {
    bool sessionExists = false;
    bool modeNoLogging = true;
    bool logging = false;
    bool suspended = false;
    bool suspendedByUser = false;
    std::uint64_t logSize = 0;
};

// The product's rule tables, by the feature that registers them.
const CommandRuleList& MappingRules();     // the mapping run (also Load Configuration, New Page)
const CommandRuleList& PageRules();        // pages and panels
const CommandRuleList& ChipfileRules();    // the open chipfile list
const CommandRuleList& EcuRules();         // the current ECU device
const CommandRuleList& ProfileRules();     // profile selection and editing
const CommandRuleList& DataWindowRules();  // the data window list
const CommandRuleList& PcLoggingRules();   // the PC logger
const CommandRuleList& WindowRules();      // fixed always-on and always-off ids
// All of them.
const CommandRuleList& ProductCommandRules();

enum class RuleResult { NoRule, Enabled, Disabled };

// The rule of one command in rules; NoRule when none names it (its handler decides alone).
RuleResult CommandRuleEnabled(CommandId command, const CommandState& state,
                              const CommandRuleList& rules);
// The same over all the product's rules.
RuleResult CommandRuleEnabled(CommandId command, const CommandState& state);

// The command a toolbar button or accelerator id runs (the Copy To button runs Copy To ...); any
// other id runs itself.
CommandId CommandTarget(CommandId command);

// The menu keys that hide a command: its own menu item's key and, for a toolbar button, the key
// the button checks. Empty for commands no key hides.
std::vector<std::string_view> CommandMenuKeys(CommandId command);

// Whether the current profile hides a command (no profile hides nothing).
bool CommandHiddenByProfile(CommandId command, const CLegacyUserProfile* profile);

// The buttons of the main toolbar, in order. group 0: always added, no key checked.
struct ToolbarButton {
    int group;
    std::string_view key;  // the menu key checked against the profile
    int image;
    CommandId command;  // the toolbar id
};
const std::vector<ToolbarButton>& ToolbarButtons();

}  // namespace calvora
