#include "app/CommandRules.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "profiles/FeatureSets.h"

namespace calvora {

namespace {

bool In(int command, std::initializer_list<int> list) {
    return std::find(list.begin(), list.end(), command) != list.end();
}

RuleResult From(bool enabled) {
    return enabled ? RuleResult::Enabled : RuleResult::Disabled;
}

bool PcLoggerMayStart(const CommandState& s) {
    const PcLoggingState& l = s.pcLogging;
    return s.ecuConnected && l.sessionExists && !l.modeNoLogging &&
           (!l.logging || l.suspendedByUser);
}

bool PcLoggerMayStop(const PcLoggingState& l) {
    return l.logging && !l.modeNoLogging && !(l.suspended && l.suspendedByUser);
}

// The key of each menu item, by its command.
constexpr std::array<std::pair<int, std::string_view>, 66> kMenuKeys = {{
    {33039, "MENU_FILE_LOADCHIPFILE"},
    {33038, "MENU_FILE_SENDCHIPFILE"},
    {33040, "MENU_FILE_COPYCHIPFILE"},
    {33041, "MENU_FILE_GETSERIALNUMBER"},
    {32774, "MENU_FILE_LOADCONFIGURATION"},
    {32846, "MENU_FILE_SEARCHFORDEVICES"},
    {57665, "MENU_FILE_EXITCALVORA"},
    {32863, "MENU_CHIPFILE_COPYTO"},
    {32828, "MENU_CHIPFILE_OPEN"},
    {32829, "MENU_CHIPFILE_CLOSE"},
    {32832, "MENU_CHIPFILE_DELETE"},
    {33007, "MENU_CHIPFILE_BACKUP"},
    {33008, "MENU_CHIPFILE_RESTORE"},
    {32778, "MENU_PAGE_NEW"},
    {32779, "MENU_PAGE_OPEN"},
    {32780, "MENU_PAGE_CLOSE"},
    {32805, "MENU_PAGE_SAVE"},
    {32926, "MENU_PAGE_SAVEAS"},
    {32781, "MENU_PAGE_DELETE"},
    {32772, "MENU_PAGE_PREVIOUS"},
    {32773, "MENU_PAGE_NEXT"},
    {32801, "MENU_PAGE_PROPERTIES"},
    {32924, "MENU_PAGE_NEWSHORTCUT"},
    {59392, "MENU_PAGE_VIEWTOOLBAR"},
    {59393, "MENU_PAGE_VIEWSTATUSBAR"},
    {32784, "MENU_PANEL_ADD"},
    {32785, "MENU_PANEL_REMOVE"},
    {32786, "MENU_PANEL_TOGGLEANCHOR"},
    {32807, "MENU_DATA_FETCHDATA"},
    {32839, "MENU_DATA_DEVICEINFO"},
    {32873, "MENU_DATA_SETDEFAULTDATA"},
    {32817, "MENU_MAPPING_CHOOSESTRATEGY"},
    {32844, "MENU_MAPPING_CHOOSEEXTRAPARAMETERS"},
    {32855, "MENU_MAPPING_SETUPMAPPINGBOX"},
    {32818, "MENU_MAPPING_STARTMAPPING"},
    {32819, "MENU_MAPPING_STOPMAPPING"},
    {32853, "MENU_MAPPING_RECORDMAPHIT"},
    {32854, "MENU_MAPPING_MANAGESESSIONS"},
    {33037, "MENU_LOGGING_SETUPPCLOGGINGSYSTEM"},
    {33042, "MENU_LOGGING_STARTPCLOGGER"},
    {32914, "MENU_LOGGING_RESETLOGGING"},
    {33043, "MENU_LOGGING_STOPPCLOGGER"},
    {32911, "MENU_LOGGING_SAVELOGGINGDATA"},
    {32910, "MENU_LOGGING_GRAPHLOGGEDDATA"},
    {33031, "MENU_LOGGING_SETUPECULOGGINGSYSTEM"},
    {32847, "MENU_TOOLS_DEVICEHEXDUMP"},
    {32814, "MENU_TOOLS_COMPAREDEVICES"},
    {33009, "MENU_TOOLS_ADVANCEDCOMPARE"},
    {32815, "MENU_TOOLS_ECUPINCONTROL"},
    {32862, "MENU_TOOLS_ERASEDEVICE"},
    {32859, "MENU_TOOLS_DOWNLOADECUCODE"},
    {33006, "MENU_TOOLS_REBOOTECU"},
    {32850, "MENU_TOOLS_COMMPORTTEST"},
    {32871, "MENU_TOOLS_SYSTEMRESOURCES"},
    {32795, "MENU_OPTIONS_PREFERENCES"},
    {32796, "MENU_OPTIONS_LANGUAGE"},
    {32845, "MENU_OPTIONS_BACKGROUND"},
    {32925, "MENU_OPTIONS_SELECTUSERPROFILE"},
    {32852, "MENU_OPTIONS_SECURITY"},
    {32887, "MENU_WINDOW_SHOWALL"},
    {32893, "MENU_WINDOW_HIDEALL"},
    {32888, "MENU_WINDOW_CLOSEALL"},
    {32906, "MENU_WINDOW_NEXT"},
    {32907, "MENU_WINDOW_PREVIOUS"},
    {32771, "MENU_HELP_CONTENTS"},
    {57664, "MENU_HELP_ABOUTCALVORA"},
}};

// Toolbar and accelerator ids and the command each runs.
constexpr std::array<std::pair<int, int>, 15> kTargets = {{
    {32884, 32863},
    {32878, 32778},
    {32803, 32772},
    {32804, 32773},
    {32806, 32784},
    {32809, 32807},
    {32848, 32839},
    {32861, 32855},
    {32822, 32818},
    {32824, 32819},
    {32843, 32853},
    {33045, 33042},
    {33046, 33043},
    // Ctrl+Left and Ctrl+Right: the previous and next data window.
    {32875, 32907},
    {32876, 32906},
}};

std::string_view OwnMenuKey(int command) {
    for (const auto& [c, key] : kMenuKeys)
        if (c == command) return key;
    return {};
}

}  // namespace

RuleResult CommandRuleEnabled(int command, const CommandState& s) {
    const bool noRun = s.mapping == MappingRunState::None;
    const bool running = s.mapping == MappingRunState::Running;
    const bool paused = s.mapping == MappingRunState::Paused;

    if (In(command, {32791, 32792, 32793, 32787, 32788, 32789, 32790, 32812, 32820}))
        return RuleResult::Disabled;
    if (In(command, {32817, 32825, 32841, 32821})) return From(noRun);
    if (command == 32844) return From(noRun && s.ecuDevice);
    if (In(command, {32819, 32824})) return From(running || paused);
    if (In(command, {32843, 32853})) return From(running);
    if (In(command, {32818, 32822, 32774, 32778, 32800, 32861})) return From(noRun || paused);
    if (command == 32829) return From(s.chipfilesOpen > 0);
    if (command == 32780) return From(s.pageCount > 0 && noRun);
    if (In(command, {32804, 32803, 32773, 32772})) return From(s.pageCount > 1);
    if (In(command, {32781, 32805, 32784, 32806, 32801, 32924, 32926}))
        return From(s.pageCount > 0);
    if (In(command, {32785, 32786}))
        return From(s.pageCount > 0 && (!s.hasCurrentPage || s.currentPageHasSelectedPanel));
    if (In(command, {32852, 32925})) return From(!s.knobLiveMapActive);
    if (In(command, {32906, 32907, 57650, 32888, 32893, 32887, 32889}))
        return From(s.dataWindowsOpen > 0);
    if (In(command, {32859, 32872, 33005, 33032, 33033, 33034, 33051})) return From(s.ecuDevice);
    if (In(command, {33038, 33039, 33041, 33052})) return From(s.ecuDevice && s.ecuConnected);
    if (In(command, {32845, 32815, 32884, 32879, 32880, 32878, 32795, 33009, 33040, 33049}))
        return RuleResult::Enabled;
    if (In(command, {32914, 32911}))
        return From(s.pcLogging.sessionExists && s.pcLogging.logSize != 0);
    if (command == 32910) return From(s.pcLogging.sessionExists);
    if (In(command, {33042, 33045})) return From(PcLoggerMayStart(s));
    if (In(command, {33043, 33046})) return From(PcLoggerMayStop(s.pcLogging));
    return RuleResult::NoRule;
}

int CommandTarget(int command) {
    for (const auto& [id, target] : kTargets)
        if (id == command) return target;
    return command;
}

std::vector<std::string_view> CommandMenuKeys(int command) {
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

bool CommandHiddenByProfile(int command, const CLegacyUserProfile* profile) {
    if (!profile) return false;
    for (std::string_view key : CommandMenuKeys(command))
        if (MenuKeyLocked(profile, key)) return true;
    return false;
}

const std::vector<ToolbarButton>& ToolbarButtons() {
    // The two PC logger keys are profile keys only: the language table has no text for them.
    static const std::vector<ToolbarButton> buttons = {
        {1, "MENU_CHIPFILE_COPYTO", 0, 32884},
        {2, "MENU_PAGE_NEW", 1, 32878},
        {2, "MENU_PAGE_PREVIOUS", 2, 32803},
        {2, "MENU_PAGE_NEXT", 3, 32804},
        {2, "MENU_PANEL_ADD", 4, 32806},
        {3, "MENU_DATA_FETCHDATA", 5, 32809},
        {3, "MENU_DATA_DEVICEINFO", 6, 32848},
        {4, "MENU_MAPPING_SETUPMAPPINGBOX", 7, 32861},
        {4, "MENU_MAPPING_STARTMAPPING", 8, 32822},
        {4, "MENU_MAPPING_STOPMAPPING", 9, 32824},
        {4, "MENU_MAPPING_RECORDMAPHIT", 10, 32843},
        {5, "MENU_MAPPING_STARTPCLOGGER", 11, 33045},
        {5, "MENU_MAPPING_STOPPCLOGGER", 12, 33046},
        {0, "", 13, 32771},
        {0, "", 14, 57664},
    };
    return buttons;
}

}  // namespace calvora
