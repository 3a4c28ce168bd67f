/*
 * Decides whether main-window commands are enabled, which toolbar or accelerator id runs which
 * command, and which menu keys a user profile can lock. Each rule table pairs groups of commands
 * with one predicate over CommandState. ProductCommandRules joins the tables once, and
 * CommandRuleEnabled answers with the first rule naming the command, or NoRule. CommandTarget maps
 * button and key ids to their menu command through kTargets. CommandMenuKeys gathers a command's
 * keys from the toolbar list and kMenuKeys so that CommandHiddenByProfile can ask MenuKeyLocked
 * about each one.
 */
#include "app/CommandRules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "profiles/FeatureSets.h"

namespace calvora {

using enum CommandId;

namespace {

RuleResult From(bool enabled) {
    return enabled ? RuleResult::Enabled : RuleResult::Disabled;
}

bool Never(const CommandState&) {
    return false;
}
bool Always(const CommandState&) {
    return true;
}

MappingRunState Run(const CommandState& s) {
    return s.Get<MappingState>().run;
}
// False for every run state other than None.
bool NoRun(const CommandState& s) {
    return Run(s) == MappingRunState::None;
}
const PageState& Pages(const CommandState& s) {
    return s.Get<PageState>();
}

// Start needs a connected ECU, a logging session and a mode that logs. While logging is under way,
// Start is offered again only if the user suspended it.
bool PcLoggerMayStart(const CommandState& s) {
    const PcLoggingState& l = s.Get<PcLoggingState>();
    return s.Get<EcuState>().connected && l.sessionExists && !l.modeNoLogging &&
           (!l.logging || l.suspendedByUser);
}

// Stop needs active logging in a logging mode. It is withheld when the logger is both suspended
// and suspended by the user.
bool PcLoggerMayStop(const PcLoggingState& l) {
    return l.logging && !l.modeNoLogging && !(l.suspended && l.suspendedByUser);
}

// The key of each menu item, by its command.
constexpr std::array<std::pair<CommandId, std::string_view>, 67> kMenuKeys = {{
    {LoadChipfile, "MENU_FILE_LOADCHIPFILE"},
    {SendChipfile, "MENU_FILE_SENDCHIPFILE"},
    {CopyChipfile, "MENU_FILE_COPYCHIPFILE"},
    {GetSerialNumber, "MENU_FILE_GETSERIALNUMBER"},
    {LoadConfiguration, "MENU_FILE_LOADCONFIGURATION"},
    {SearchForDevices, "MENU_FILE_SEARCHFORDEVICES"},
    {Exit, "MENU_FILE_EXITCALVORA"},
    {ChipfileCopyTo, "MENU_CHIPFILE_COPYTO"},
    {ChipfileOpen, "MENU_CHIPFILE_OPEN"},
    {ChipfileClose, "MENU_CHIPFILE_CLOSE"},
    {ChipfileDelete, "MENU_CHIPFILE_DELETE"},
    {ChipfileBackup, "MENU_CHIPFILE_BACKUP"},
    {ChipfileRestore, "MENU_CHIPFILE_RESTORE"},
    {PageNew, "MENU_PAGE_NEW"},
    {PageOpen, "MENU_PAGE_OPEN"},
    {PageClose, "MENU_PAGE_CLOSE"},
    {PageSave, "MENU_PAGE_SAVE"},
    {PageSaveAs, "MENU_PAGE_SAVEAS"},
    {PageDelete, "MENU_PAGE_DELETE"},
    {PagePrevious, "MENU_PAGE_PREVIOUS"},
    {PageNext, "MENU_PAGE_NEXT"},
    {PageProperties, "MENU_PAGE_PROPERTIES"},
    {PageNewShortcut, "MENU_PAGE_NEWSHORTCUT"},
    {ViewToolbar, "MENU_PAGE_VIEWTOOLBAR"},
    {ViewStatusBar, "MENU_PAGE_VIEWSTATUSBAR"},
    {PanelAdd, "MENU_PANEL_ADD"},
    {PanelRemove, "MENU_PANEL_REMOVE"},
    {PanelToggleAnchor, "MENU_PANEL_TOGGLEANCHOR"},
    {GetData, "MENU_DATA_FETCHDATA"},
    {DeviceInfo, "MENU_DATA_DEVICEINFO"},
    {SetDefaultData, "MENU_DATA_SETDEFAULTDATA"},
    {ChooseStrategy, "MENU_MAPPING_CHOOSESTRATEGY"},
    {ChooseExtraParameters, "MENU_MAPPING_CHOOSEEXTRAPARAMETERS"},
    {SetupMappingBox, "MENU_MAPPING_SETUPMAPPINGBOX"},
    {StartMapping, "MENU_MAPPING_STARTMAPPING"},
    {StopMapping, "MENU_MAPPING_STOPMAPPING"},
    {RecordMappingHit, "MENU_MAPPING_RECORDMAPHIT"},
    {ManageMappingSessions, "MENU_MAPPING_MANAGESESSIONS"},
    {PcLoggingSetup, "MENU_LOGGING_SETUPPCLOGGINGSYSTEM"},
    {StartPcLogging, "MENU_LOGGING_STARTPCLOGGER"},
    {ClearPcLog, "MENU_LOGGING_RESETLOGGING"},
    {StopPcLogging, "MENU_LOGGING_STOPPCLOGGER"},
    {SavePcLog, "MENU_LOGGING_SAVELOGGINGDATA"},
    {GraphLoggedData, "MENU_LOGGING_GRAPHLOGGEDDATA"},
    {EcuLoggingSetup, "MENU_LOGGING_SETUPECULOGGINGSYSTEM"},
    {DeviceHexDump, "MENU_TOOLS_DEVICEHEXDUMP"},
    {CompareDevices, "MENU_TOOLS_COMPAREDEVICES"},
    {AdvancedCompare, "MENU_TOOLS_ADVANCEDCOMPARE"},
    {PinControl, "MENU_TOOLS_ECUPINCONTROL"},
    {EraseDevice, "MENU_TOOLS_ERASEDEVICE"},
    {DownloadEcuCode, "MENU_TOOLS_DOWNLOADECUCODE"},
    {RebootEcu, "MENU_TOOLS_REBOOTECU"},
    {CommPortTest, "MENU_TOOLS_COMMPORTTEST"},
    {SystemResources, "MENU_TOOLS_SYSTEMRESOURCES"},
    {Preferences, "MENU_OPTIONS_PREFERENCES"},
    {HotKeys, "MENU_OPTIONS_HOTKEYS"},
    {Language, "MENU_OPTIONS_LANGUAGE"},
    {Background, "MENU_OPTIONS_BACKGROUND"},
    {SelectUserProfile, "MENU_OPTIONS_SELECTUSERPROFILE"},
    {EditUserProfiles, "MENU_OPTIONS_SECURITY"},
    {WindowShowAll, "MENU_WINDOW_SHOWALL"},
    {WindowHideAll, "MENU_WINDOW_HIDEALL"},
    {WindowCloseAll, "MENU_WINDOW_CLOSEALL"},
    {WindowNext, "MENU_WINDOW_NEXT"},
    {WindowPrevious, "MENU_WINDOW_PREVIOUS"},
    {HelpContents, "MENU_HELP_CONTENTS"},
    {About, "MENU_HELP_ABOUTCALVORA"},
}};

// Toolbar and accelerator ids and the command each runs.
constexpr std::array<std::pair<CommandId, CommandId>, 15> kTargets = {{
    {ChipfileCopyToButton, ChipfileCopyTo},
    {PageNewButton, PageNew},
    {PagePreviousButton, PagePrevious},
    {PageNextButton, PageNext},
    {PanelAddButton, PanelAdd},
    {GetDataButton, GetData},
    {DeviceInfoButton, DeviceInfo},
    {SetupMappingBoxButton, SetupMappingBox},
    {StartMappingButton, StartMapping},
    {StopMappingButton, StopMapping},
    {RecordMappingHitKey, RecordMappingHit},
    {StartPcLoggingButton, StartPcLogging},
    {StopPcLoggingButton, StopPcLogging},
    // Ctrl+Left and Ctrl+Right: the previous and next data window.
    {WindowPreviousKey, WindowPrevious},
    {WindowNextKey, WindowNext},
}};

// A linear search of kMenuKeys. Commands without a menu item of their own, such as the button and
// key ids, give an empty key.
std::string_view OwnMenuKey(CommandId command) {
    for (const auto& [c, key] : kMenuKeys)
        if (c == command) return key;
    return {};
}

}  // namespace

// The tables hold the product's rules as they were one list; no command is named twice.

const CommandRuleList& MappingRules() {
    // Pause is always disabled. The last rule also covers LoadConfiguration and PageNew, so they
    // are disabled only while a run is in the Running state.
    static const CommandRuleList rules = {
        {{PauseMapping, PauseMappingAlt}, Never},
        {{ChooseStrategy, ChooseStrategyAlt2, ChooseStrategyAlt3, ChooseStrategyAlt1},
         [](const CommandState& s) { return NoRun(s); }},
        {{ChooseExtraParameters},
         [](const CommandState& s) { return NoRun(s) && s.Get<EcuState>().device; }},
        {{StopMapping, StopMappingButton},
         [](const CommandState& s) { return Run(s) != MappingRunState::None; }},
        {{RecordMappingHitKey, RecordMappingHit},
         [](const CommandState& s) { return Run(s) == MappingRunState::Running; }},
        {{StartMapping, StartMappingButton, LoadConfiguration, PageNew, RuleOnlyNoRunOrPaused,
          SetupMappingBoxButton},
         [](const CommandState& s) { return Run(s) != MappingRunState::Running; }},
    };
    return rules;
}

const CommandRuleList& PageRules() {
    // Panel moving, resizing, properties and selection are always disabled. The other page
    // commands depend on the page count, and Next and Previous need at least two pages.
    static const CommandRuleList rules = {
        {{PanelMove, PanelResize, PanelProperties, PanelSelectUp, PanelSelectDown, PanelSelectLeft,
          PanelSelectRight},
         Never},
        {{PageClose}, [](const CommandState& s) { return Pages(s).count > 0 && NoRun(s); }},
        {{PageNextButton, PagePreviousButton, PageNext, PagePrevious},
         [](const CommandState& s) { return Pages(s).count > 1; }},
        {{PageDelete, PageSave, PanelAdd, PanelAddButton, PageProperties, PageNewShortcut,
          PageSaveAs},
         [](const CommandState& s) { return Pages(s).count > 0; }},
        // Without a current page any page will do; with one it needs a selected panel.
        {{PanelRemove, PanelToggleAnchor},
         [](const CommandState& s) {
             const PageState& p = Pages(s);
             return p.count > 0 && (!p.hasCurrent || p.currentHasSelectedPanel);
         }},
    };
    return rules;
}

const CommandRuleList& ChipfileRules() {
    // Close needs at least one open chipfile.
    static const CommandRuleList rules = {
        {{ChipfileClose}, [](const CommandState& s) { return s.Get<ChipfileState>().open > 0; }},
    };
    return rules;
}

const CommandRuleList& EcuRules() {
    // The first group needs an ECU device, and the transfer and serial-number group also needs it
    // connected.
    static const CommandRuleList rules = {
        {{DownloadEcuCode, SpecialFunctions, DownloadEcuData, UnlockEcu, LockEcu, RelayBoardControl,
          MergeFuelCylinderTrims},
         [](const CommandState& s) { return s.Get<EcuState>().device; }},
        {{SendChipfile, LoadChipfile, GetSerialNumber, DiagnosticFaultCodes},
         [](const CommandState& s) {
             const EcuState& e = s.Get<EcuState>();
             return e.device && e.connected;
         }},
    };
    return rules;
}

const CommandRuleList& ProfileRules() {
    // Profile selection and editing are disabled while a knob live map is active.
    static const CommandRuleList rules = {
        {{EditUserProfiles, SelectUserProfile},
         [](const CommandState& s) { return !s.Get<MappingState>().knobLiveMapActive; }},
    };
    return rules;
}

const CommandRuleList& DataWindowRules() {
    // Data-window commands need at least one open data window.
    static const CommandRuleList rules = {
        {{WindowNext, WindowPrevious, WindowCascade, WindowCloseAll, WindowHideAll, WindowShowAll,
          WindowTile},
         [](const CommandState& s) { return s.Get<DataWindowState>().open > 0; }},
    };
    return rules;
}

const CommandRuleList& PcLoggingRules() {
    // Clearing and saving need a session with a non-empty log, while graphing needs only the
    // session.
    static const CommandRuleList rules = {
        {{ClearPcLog, SavePcLog},
         [](const CommandState& s) {
             const PcLoggingState& l = s.Get<PcLoggingState>();
             return l.sessionExists && l.logSize != 0;
         }},
        {{GraphLoggedData},
         [](const CommandState& s) { return s.Get<PcLoggingState>().sessionExists; }},
        {{StartPcLogging, StartPcLoggingButton}, PcLoggerMayStart},
        {{StopPcLogging, StopPcLoggingButton},
         [](const CommandState& s) { return PcLoggerMayStop(s.Get<PcLoggingState>()); }},
    };
    return rules;
}

const CommandRuleList& WindowRules() {
    // These results never depend on state: one id is always disabled and the rest are always
    // enabled.
    static const CommandRuleList rules = {
        {{RuleOnlyAlwaysDisabled}, Never},
        {{Background, PinControl, ChipfileCopyToButton, RuleOnlyAlwaysEnabledA,
          RuleOnlyAlwaysEnabledB, PageNewButton, Preferences, AdvancedCompare, CopyChipfile,
          EcuAndConfigurationProperties},
         Always},
    };
    return rules;
}

const CommandRuleList& ProductCommandRules() {
    // Copies each table into one list on its first use, in the listed order. Each table is itself
    // built on its own first call.
    static const CommandRuleList rules = [] {
        CommandRuleList all;
        for (const CommandRuleList* table :
             {&MappingRules(), &PageRules(), &ChipfileRules(), &EcuRules(), &ProfileRules(),
              &DataWindowRules(), &PcLoggingRules(), &WindowRules()})
            all.insert(all.end(), table->begin(), table->end());
        return all;
    }();
    return rules;
}

RuleResult CommandRuleEnabled(CommandId command, const CommandState& state,
                              const CommandRuleList& rules) {
    for (const CommandRule& rule : rules) {
        // The first rule naming the command decides, and a rule without a predicate counts as
        // enabled. Example: PageNext with one page finds the page rule, whose count > 1 test
        // fails, so the result is Disabled.
        if (std::find(rule.commands.begin(), rule.commands.end(), command) != rule.commands.end())
            return From(!rule.enabled || rule.enabled(state));
    }
    // Commands named by no rule, such as Exit, give NoRule, and the decision is left to the
    // caller.
    return RuleResult::NoRule;
}

RuleResult CommandRuleEnabled(CommandId command, const CommandState& state) {
    return CommandRuleEnabled(command, state, ProductCommandRules());
}

// Ids not in kTargets, which includes every menu command, return themselves.
CommandId CommandTarget(CommandId command) {
    for (const auto& [id, target] : kTargets)
        if (id == command) return target;
    return command;
}

// Toolbar keys come first, then the command's own key, then its target's key, and empty or
// repeated keys are skipped. Example: StartPcLoggingButton gives "MENU_MAPPING_STARTPCLOGGER" from
// the toolbar list and "MENU_LOGGING_STARTPCLOGGER" through its target. PageNextButton gives only
// "MENU_PAGE_NEXT", because the key reached through PageNext is a repeat.
std::vector<std::string_view> CommandMenuKeys(CommandId command) {
    std::vector<std::string_view> keys;
    const auto add = [&keys](std::string_view key) {
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    };
    for (const ToolbarButton& b : ToolbarButtons())
        if (b.command == command) add(b.key);
    add(OwnMenuKey(command));
    add(OwnMenuKey(CommandTarget(command)));
    return keys;
}

// Without a profile nothing is hidden. With one, a single locked key among the command's keys
// hides the command.
bool CommandHiddenByProfile(CommandId command, const CLegacyUserProfile* profile) {
    if (!profile) return false;
    for (std::string_view key : CommandMenuKeys(command))
        if (MenuKeyLocked(profile, key)) return true;
    return false;
}

// Built once on first use. The HelpContents and About entries have empty keys, so their keys come
// only from kMenuKeys.
const std::vector<ToolbarButton>& ToolbarButtons() {
    // The two PC logger keys are profile keys only: the language table has no text for them.
    static const std::vector<ToolbarButton> buttons = {
        {1, "MENU_CHIPFILE_COPYTO", 0, ChipfileCopyToButton},
        {2, "MENU_PAGE_NEW", 1, PageNewButton},
        {2, "MENU_PAGE_PREVIOUS", 2, PagePreviousButton},
        {2, "MENU_PAGE_NEXT", 3, PageNextButton},
        {2, "MENU_PANEL_ADD", 4, PanelAddButton},
        {3, "MENU_DATA_FETCHDATA", 5, GetDataButton},
        {3, "MENU_DATA_DEVICEINFO", 6, DeviceInfoButton},
        {4, "MENU_MAPPING_SETUPMAPPINGBOX", 7, SetupMappingBoxButton},
        {4, "MENU_MAPPING_STARTMAPPING", 8, StartMappingButton},
        {4, "MENU_MAPPING_STOPMAPPING", 9, StopMappingButton},
        {4, "MENU_MAPPING_RECORDMAPHIT", 10, RecordMappingHitKey},
        {5, "MENU_MAPPING_STARTPCLOGGER", 11, StartPcLoggingButton},
        {5, "MENU_MAPPING_STOPPCLOGGER", 12, StopPcLoggingButton},
        {0, "", 13, HelpContents},
        {0, "", 14, About},
    };
    return buttons;
}

}  // namespace calvora
