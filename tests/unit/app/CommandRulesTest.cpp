/*
 * Checks the command-enable rules. Each case builds a default CommandState, applies one change
 * through Edit<T>() to the pieces a rule reads, and compares CommandRuleEnabled with Enabled,
 * Disabled or NoRule. Further tests check four things: the per-feature rule tables name each
 * command once and apply only when passed in; PC logger start and stop follow the logger flags;
 * toolbar and accelerator ids resolve through CommandTarget; and the toolbar button table has the
 * expected layout and keys. The last test checks that a user profile hides a command by any of its
 * keys. A piece that no change touched reads as its default, so each case sets only what it needs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/CommandRules.h"
#include "settings/StringTable.h"
#include "profiles/LegacyUserProfile.h"

using namespace calvora;
using enum CommandId;

namespace {

using Change = std::function<void(CommandState&)>;

// One table row. The name is streamed into the failure message, and change runs on a fresh state
// before the rule is asked.
struct RuleCase {
    const char* name;
    CommandId command;
    Change change;
    RuleResult expected;
};

// Leaves every piece at its default, so the rule is tested against an untouched state.
void Nothing(CommandState&) {}
// Running and Paused set only the mapping run state, so ECU, page and logging pieces stay at their
// defaults in those rows.
void Running(CommandState& s) {
    s.Edit<MappingState>().run = MappingRunState::Running;
}
void Paused(CommandState& s) {
    s.Edit<MappingState>().run = MappingRunState::Paused;
}
// Sets the page count only; hasCurrent and currentHasSelectedPanel stay false, which the panel
// removal rows depend on.
void Pages(CommandState& s, int n) {
    s.Edit<PageState>().count = n;
}

// Short aliases keep each row on one line; NoRule is spelled out where it is expected.
constexpr RuleResult On = RuleResult::Enabled;
constexpr RuleResult Off = RuleResult::Disabled;

}  // namespace

TEST(CommandRules, EachRuleReadsItsOwnPartOfTheState) {
    const RuleCase cases[] = {
        // Always disabled, whatever the state.
        {"panel move", PanelMove, Nothing, Off},
        {"pause mapping", PauseMapping, Running, Off},
        // Mapping run.
        {"strategy, no run", ChooseStrategy, Nothing, On},
        {"strategy while paused", ChooseStrategy, Paused, Off},
        {"extra parameters need an ECU", ChooseExtraParameters, Nothing, Off},
        {"extra parameters with ECU", ChooseExtraParameters,
         [](CommandState& s) { s.Edit<EcuState>().device = true; }, On},
        {"extra parameters with ECU while running", ChooseExtraParameters,
         [](CommandState& s) {
             // With an ECU device alone this command is enabled (previous row); adding a running
             // mapping disables it, so the run check wins over the device check.
             s.Edit<EcuState>().device = true;
             Running(s);
         },
         Off},
        {"stop, no run", StopMapping, Nothing, Off},
        {"stop while paused", StopMapping, Paused, On},
        {"stop button while running", StopMappingButton, Running, On},
        {"hit while paused", RecordMappingHit, Paused, Off},
        {"hit key while running", RecordMappingHitKey, Running, On},
        {"start while running", StartMapping, Running, Off},
        {"start while paused", StartMapping, Paused, On},
        {"reconfigure, no run", LoadConfiguration, Nothing, On},
        {"reconfigure while running", LoadConfiguration, Running, Off},
        {"new page button while running", PageNewButton, Running, On},
        {"new page item while running", PageNew, Running, Off},
        // Chipfiles and pages.
        {"chipfile close, none open", ChipfileClose, Nothing, Off},
        {"chipfile close, one open", ChipfileClose,
         [](CommandState& s) { s.Edit<ChipfileState>().open = 1; }, On},
        {"page close, no page", PageClose, Nothing, Off},
        {"page close, a page", PageClose, [](CommandState& s) { Pages(s, 1); }, On},
        {"page close while paused", PageClose,
         [](CommandState& s) {
             // A page exists, so the paused run is the only thing that can disable page close
             // here; compare with the "page close, a page" row.
             Pages(s, 1);
             Paused(s);
         },
         Off},
        {"next page, one page", PageNext, [](CommandState& s) { Pages(s, 1); }, Off},
        {"previous button, two pages", PagePreviousButton, [](CommandState& s) { Pages(s, 2); },
         On},
        {"add panel, no page", PanelAdd, Nothing, Off},
        {"save as, a page", PageSaveAs, [](CommandState& s) { Pages(s, 1); }, On},
        // Panel removal: without a current page any page will do; with one it needs a selection.
        {"remove panel, pages, no current", PanelRemove, [](CommandState& s) { Pages(s, 1); }, On},
        {"remove panel, current page, nothing selected", PanelRemove,
         [](CommandState& s) {
             // Pages exist but the current page has no selected panel, so removal is refused; the
             // row above, with no current page, allows it.
             Pages(s, 1);
             s.Edit<PageState>().hasCurrent = true;
         },
         Off},
        {"anchor, current page with selection", PanelToggleAnchor,
         [](CommandState& s) {
             Pages(s, 1);
             s.Edit<PageState>().hasCurrent = true;
             // The anchor toggle is enabled with all three page fields set: a page, a current page
             // and a selected panel in it.
             s.Edit<PageState>().currentHasSelectedPanel = true;
         },
         On},
        {"remove panel, no page", PanelRemove, Nothing, Off},
        // Profiles and data windows.
        {"select profile", SelectUserProfile, Nothing, On},
        {"edit profiles with knob LiveMap", EditUserProfiles,
         [](CommandState& s) { s.Edit<MappingState>().knobLiveMapActive = true; }, Off},
        {"next window, none open", WindowNext, Nothing, Off},
        {"cascade, one open", WindowCascade,
         [](CommandState& s) { s.Edit<DataWindowState>().open = 1; }, On},
        // ECU device.
        {"code download, no ECU", DownloadEcuCode, Nothing, Off},
        {"code download, ECU not connected", DownloadEcuCode,
         [](CommandState& s) { s.Edit<EcuState>().device = true; }, On},
        {"serial number, ECU not connected", GetSerialNumber,
         [](CommandState& s) { s.Edit<EcuState>().device = true; }, Off},
        {"send tune file, ECU connected", SendChipfile,
         [](CommandState& s) { s.Edit<EcuState>().device = s.Edit<EcuState>().connected = true; },
         On},
        {"always: background", Background, Running, On},
        {"always: copy tune file", CopyChipfile, Nothing, On},
        // PC logging.
        {"graph, no session", GraphLoggedData, Nothing, Off},
        {"graph, session", GraphLoggedData,
         [](CommandState& s) { s.Edit<PcLoggingState>().sessionExists = true; }, On},
        {"save, empty log", SavePcLog,
         [](CommandState& s) { s.Edit<PcLoggingState>().sessionExists = true; }, Off},
        {"reset, log with data", ClearPcLog,
         [](CommandState& s) {
             s.Edit<PcLoggingState>().sessionExists = true;
             s.Edit<PcLoggingState>().logSize = 1;
         },
         On},
        // No rule: the handler alone decides.
        {"help contents", HelpContents, Nothing, RuleResult::NoRule},
        {"exit", Exit, Running, RuleResult::NoRule},
        {"a special function number", static_cast<CommandId>(10000), Nothing, RuleResult::NoRule},
    };
    // A new state per case, so a change made for one row never leaks into the next.
    for (const RuleCase& c : cases) {
        CommandState state;
        c.change(state);
        EXPECT_EQ(CommandRuleEnabled(c.command, state), c.expected) << c.name;
    }
}

TEST(CommandRules, FeatureTablesNameEachCommandOnceAndApplyOnlyWhereRegistered) {
    // Split by feature, the tables still give every command a single rule.
    std::set<CommandId> named;
    // insert().second is false when the id was already named, so a command listed twice, in one
    // table or across two, fails with its integer value.
    for (const CommandRule& rule : ProductCommandRules())
        for (CommandId id : rule.commands) EXPECT_TRUE(named.insert(id).second) << ToInt(id);

    // Load Configuration waits for a mapping run only where the mapping rules are registered.
    CommandState running;
    running.Edit<MappingState>().run = MappingRunState::Running;
    // Only MappingRules carries the running-mapping check for Load Configuration. With PageRules
    // alone, or no tables at all, nothing names the command, so the answer is NoRule rather than
    // Enabled.
    EXPECT_EQ(CommandRuleEnabled(LoadConfiguration, running, MappingRules()), Off);
    EXPECT_EQ(CommandRuleEnabled(LoadConfiguration, running, PageRules()), RuleResult::NoRule);
    EXPECT_EQ(CommandRuleEnabled(LoadConfiguration, running, {}), RuleResult::NoRule);
    // A piece nobody filled in reads as its default: no pages.
    EXPECT_EQ(CommandRuleEnabled(PageClose, running, PageRules()), Off);
}

TEST(CommandRules, PcLoggerStartAndStopFollowTheLoggerState) {
    struct Case {
        const char* name;
        bool connected, session, noLogging, logging, suspended, byUser;
        bool start, stop;
    };
    // The two suspended rows differ only in suspendedByUser. When the user suspended logging,
    // start is offered and stop is not; when a realtime stop suspended it, the reverse holds.
    const Case cases[] = {
        {"idle, ready", true, true, false, false, false, false, true, false},
        {"no ECU", false, true, false, false, false, false, false, false},
        {"no session", true, false, false, false, false, false, false, false},
        {"mode no logging", true, true, true, false, false, false, false, false},
        {"logging", true, true, false, true, false, false, false, true},
        {"suspended by realtime stop", true, true, false, true, true, false, false, true},
        {"suspended by user", true, true, false, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        CommandState s;
        // device and connected come from one flag, so the "no ECU" row has neither a device nor a
        // connection.
        s.Edit<EcuState>().device = s.Edit<EcuState>().connected = c.connected;
        s.Edit<PcLoggingState>().sessionExists = c.session;
        s.Edit<PcLoggingState>().modeNoLogging = c.noLogging;
        s.Edit<PcLoggingState>().logging = c.logging;
        s.Edit<PcLoggingState>().suspended = c.suspended;
        s.Edit<PcLoggingState>().suspendedByUser = c.byUser;
        const RuleResult start = c.start ? On : Off;
        const RuleResult stop = c.stop ? On : Off;
        EXPECT_EQ(CommandRuleEnabled(StartPcLogging, s), start) << c.name;
        // Each button id must give the same answer as its menu id, for both start and stop.
        EXPECT_EQ(CommandRuleEnabled(StartPcLoggingButton, s), start) << c.name << " (button)";
        EXPECT_EQ(CommandRuleEnabled(StopPcLogging, s), stop) << c.name;
        EXPECT_EQ(CommandRuleEnabled(StopPcLoggingButton, s), stop) << c.name << " (button)";
    }
}

TEST(CommandRules, ToolbarAndAcceleratorIdsRunTheirMenuCommand) {
    // Pairs of id and expected target. The last three already are menu commands and must resolve
    // to themselves.
    const std::pair<CommandId, CommandId> cases[] = {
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
        {WindowPreviousKey, WindowPrevious},
        {WindowNextKey, WindowNext},
        {HelpContents, HelpContents},
        {About, About},
        {GetData, GetData},
    };
    for (const auto& [id, target] : cases) EXPECT_EQ(CommandTarget(id), target) << ToInt(id);
}

TEST(CommandRules, ToolbarButtonsAreTheFifteenOfTheTableWithTextForEveryMenuKey) {
    const auto& buttons = ToolbarButtons();
    // ASSERT ends the test on a wrong count, since the checks after the loop index buttons[13] and
    // buttons[14] directly.
    ASSERT_EQ(buttons.size(), 15u);
    CORVStringTable english;
    // The English table is filled so each button key can be looked up below.
    FillEnglishStrings(english);
    // Starting at 1 makes the non-zero groups non-decreasing from group 1. A group 0 button leaves
    // lastGroup unchanged, so it does not break the ordering check.
    int lastGroup = 1;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const ToolbarButton& b = buttons[i];
        // A button's image index equals its position in the table.
        EXPECT_EQ(b.image, static_cast<int>(i));
        // Groups 1-5 in order, then the two buttons that are always there.
        if (b.group != 0) {
            EXPECT_GE(b.group, lastGroup);
            lastGroup = b.group;
        } else {
            // A group 0 button carries no key; this is how the table marks the two buttons that
            // are always there.
            EXPECT_TRUE(b.key.empty());
        }
        // Every key but the two PC logger profile keys is a language table key.
        std::string text;
        // Group 0 is skipped because it has no key, and group 5 because its keys are PC logger
        // profile keys, not language table keys.
        if (b.group != 0 && b.group != 5) {
            EXPECT_TRUE(english.Lookup(b.key, text)) << b.key;
        }
    }
    EXPECT_EQ(buttons[13].command, HelpContents);
    EXPECT_EQ(buttons[14].command, About);
}

TEST(CommandRules, AProfileHidesACommandByAnyOfItsKeys) {
    // In this negative profile each locked item is hidden, and everything not locked stays shown,
    // as the StopMapping and WindowNextKey checks show.
    CLegacyUserProfile profile(kProfileNegative);
    profile.Lock(kItemMenu, "MENU_MAPPING_STARTMAPPING");
    profile.Lock(kItemMenu, "MENU_MAPPING_STOPPCLOGGER");
    profile.Lock(kItemMenu, "MENU_HELP_CONTENTS");
    profile.Lock(kItemMenu, "MENU_WINDOW_PREVIOUS");

    EXPECT_TRUE(CommandHiddenByProfile(StartMapping, &profile));        // the menu item (Ctrl+S)
    EXPECT_TRUE(CommandHiddenByProfile(StartMappingButton, &profile));  // its toolbar button
    EXPECT_FALSE(CommandHiddenByProfile(StopMapping, &profile));        // stop mapping stays
    // The PC logger button checks its own profile key; the menu item does not.
    EXPECT_TRUE(CommandHiddenByProfile(StopPcLoggingButton, &profile));
    EXPECT_FALSE(CommandHiddenByProfile(StopPcLogging, &profile));
    EXPECT_TRUE(CommandHiddenByProfile(WindowPreviousKey, &profile));  // Ctrl+Left: previous window
    EXPECT_FALSE(CommandHiddenByProfile(WindowNextKey, &profile));
    // Help contents, profile selection, exit and about are never hidden.
    EXPECT_FALSE(CommandHiddenByProfile(HelpContents, &profile));
    // A null profile hides nothing, even for a command that the profile above hides.
    EXPECT_FALSE(CommandHiddenByProfile(StartMapping, nullptr));

    // A positive profile with no items allows only the items that are never hidden.
    CLegacyUserProfile positive(kProfilePositive);
    // Collects the commands this empty positive profile leaves visible. StartMapping,
    // ChipfileCopyToButton and ViewToolbar have keys that are not listed, so they must drop out.
    std::set<CommandId> shown;
    for (CommandId command : {HelpContents, About, Exit, SelectUserProfile, StartMapping,
                              ChipfileCopyToButton, ViewToolbar, ServiceMenu})
        if (!CommandHiddenByProfile(command, &positive)) shown.insert(command);
    // The hidden service menu has no key: nothing hides it.
    EXPECT_EQ(shown,
              (std::set<CommandId>{HelpContents, About, Exit, SelectUserProfile, ServiceMenu}));
}
