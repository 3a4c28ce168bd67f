#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/CommandRules.h"
#include "settings/StringTable.h"
#include "profiles/LegacyUserProfile.h"

using namespace calvora;

namespace {

using Change = std::function<void(CommandState&)>;

struct RuleCase {
    const char* name;
    int command;
    Change change;
    RuleResult expected;
};

void Nothing(CommandState&) {}
void Running(CommandState& s) {
    s.mapping = MappingRunState::Running;
}
void Paused(CommandState& s) {
    s.mapping = MappingRunState::Paused;
}
void Pages(CommandState& s, int n) {
    s.pageCount = n;
}

constexpr RuleResult On = RuleResult::Enabled;
constexpr RuleResult Off = RuleResult::Disabled;

}  // namespace

TEST(CommandRules, EachRuleReadsItsOwnPartOfTheState) {
    const RuleCase cases[] = {
        // Always disabled, whatever the state.
        {"panel move", 32791, Nothing, Off},
        {"pause mapping", 32820, Running, Off},
        // Mapping run.
        {"strategy, no run", 32817, Nothing, On},
        {"strategy while paused", 32817, Paused, Off},
        {"extra parameters need an ECU", 32844, Nothing, Off},
        {"extra parameters with ECU", 32844, [](CommandState& s) { s.ecuDevice = true; }, On},
        {"extra parameters with ECU while running", 32844,
         [](CommandState& s) {
             s.ecuDevice = true;
             Running(s);
         },
         Off},
        {"stop, no run", 32819, Nothing, Off},
        {"stop while paused", 32819, Paused, On},
        {"stop button while running", 32824, Running, On},
        {"hit while paused", 32853, Paused, Off},
        {"hit key while running", 32843, Running, On},
        {"start while running", 32818, Running, Off},
        {"start while paused", 32818, Paused, On},
        {"reconfigure, no run", 32774, Nothing, On},
        {"reconfigure while running", 32774, Running, Off},
        {"new page button while running", 32878, Running, On},
        {"new page item while running", 32778, Running, Off},
        // Chipfiles and pages.
        {"chipfile close, none open", 32829, Nothing, Off},
        {"chipfile close, one open", 32829, [](CommandState& s) { s.chipfilesOpen = 1; }, On},
        {"page close, no page", 32780, Nothing, Off},
        {"page close, a page", 32780, [](CommandState& s) { Pages(s, 1); }, On},
        {"page close while paused", 32780,
         [](CommandState& s) {
             Pages(s, 1);
             Paused(s);
         },
         Off},
        {"next page, one page", 32773, [](CommandState& s) { Pages(s, 1); }, Off},
        {"previous button, two pages", 32803, [](CommandState& s) { Pages(s, 2); }, On},
        {"add panel, no page", 32784, Nothing, Off},
        {"save as, a page", 32926, [](CommandState& s) { Pages(s, 1); }, On},
        // Panel removal: without a current page any page will do; with one it needs a selection.
        {"remove panel, pages, no current", 32785, [](CommandState& s) { Pages(s, 1); }, On},
        {"remove panel, current page, nothing selected", 32785,
         [](CommandState& s) {
             Pages(s, 1);
             s.hasCurrentPage = true;
         },
         Off},
        {"anchor, current page with selection", 32786,
         [](CommandState& s) {
             Pages(s, 1);
             s.hasCurrentPage = true;
             s.currentPageHasSelectedPanel = true;
         },
         On},
        {"remove panel, no page", 32785, Nothing, Off},
        // Profiles and data windows.
        {"select profile", 32925, Nothing, On},
        {"edit profiles with knob LiveMap", 32852,
         [](CommandState& s) { s.knobLiveMapActive = true; }, Off},
        {"next window, none open", 32906, Nothing, Off},
        {"cascade, one open", 57650, [](CommandState& s) { s.dataWindowsOpen = 1; }, On},
        // ECU device.
        {"code download, no ECU", 32859, Nothing, Off},
        {"code download, ECU not connected", 32859, [](CommandState& s) { s.ecuDevice = true; },
         On},
        {"serial number, ECU not connected", 33041, [](CommandState& s) { s.ecuDevice = true; },
         Off},
        {"send tune file, ECU connected", 33038,
         [](CommandState& s) { s.ecuDevice = s.ecuConnected = true; }, On},
        {"always: background", 32845, Running, On},
        {"always: copy tune file", 33040, Nothing, On},
        // PC logging.
        {"graph, no session", 32910, Nothing, Off},
        {"graph, session", 32910, [](CommandState& s) { s.pcLogging.sessionExists = true; }, On},
        {"save, empty log", 32911, [](CommandState& s) { s.pcLogging.sessionExists = true; }, Off},
        {"reset, log with data", 32914,
         [](CommandState& s) {
             s.pcLogging.sessionExists = true;
             s.pcLogging.logSize = 1;
         },
         On},
        // No rule: the handler alone decides.
        {"help contents", 32771, Nothing, RuleResult::NoRule},
        {"exit", 57665, Running, RuleResult::NoRule},
        {"a special function number", 10000, Nothing, RuleResult::NoRule},
    };
    for (const RuleCase& c : cases) {
        CommandState state;
        c.change(state);
        EXPECT_EQ(CommandRuleEnabled(c.command, state), c.expected) << c.name;
    }
}

TEST(CommandRules, PcLoggerStartAndStopFollowTheLoggerState) {
    struct Case {
        const char* name;
        bool connected, session, noLogging, logging, suspended, byUser;
        bool start, stop;
    };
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
        s.ecuDevice = s.ecuConnected = c.connected;
        s.pcLogging.sessionExists = c.session;
        s.pcLogging.modeNoLogging = c.noLogging;
        s.pcLogging.logging = c.logging;
        s.pcLogging.suspended = c.suspended;
        s.pcLogging.suspendedByUser = c.byUser;
        const RuleResult start = c.start ? On : Off;
        const RuleResult stop = c.stop ? On : Off;
        EXPECT_EQ(CommandRuleEnabled(33042, s), start) << c.name;
        EXPECT_EQ(CommandRuleEnabled(33045, s), start) << c.name << " (button)";
        EXPECT_EQ(CommandRuleEnabled(33043, s), stop) << c.name;
        EXPECT_EQ(CommandRuleEnabled(33046, s), stop) << c.name << " (button)";
    }
}

TEST(CommandRules, ToolbarAndAcceleratorIdsRunTheirMenuCommand) {
    const std::pair<int, int> cases[] = {
        {32884, 32863}, {32878, 32778}, {32803, 32772}, {32804, 32773}, {32806, 32784},
        {32809, 32807}, {32848, 32839}, {32861, 32855}, {32822, 32818}, {32824, 32819},
        {32843, 32853}, {33045, 33042}, {33046, 33043}, {32875, 32907}, {32876, 32906},
        {32771, 32771}, {57664, 57664}, {32807, 32807},
    };
    for (const auto& [id, target] : cases) EXPECT_EQ(CommandTarget(id), target) << id;
}

TEST(CommandRules, ToolbarButtonsAreTheFifteenOfTheTableWithTextForEveryMenuKey) {
    const auto& buttons = ToolbarButtons();
    ASSERT_EQ(buttons.size(), 15u);
    CORVStringTable english;
    FillEnglishStrings(english);
    int lastGroup = 1;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const ToolbarButton& b = buttons[i];
        EXPECT_EQ(b.image, static_cast<int>(i));
        // Groups 1-5 in order, then the two buttons that are always there.
        if (b.group != 0) {
            EXPECT_GE(b.group, lastGroup);
            lastGroup = b.group;
        } else {
            EXPECT_TRUE(b.key.empty());
        }
        // Every key but the two PC logger profile keys is a language table key.
        std::string text;
        if (b.group != 0 && b.group != 5) {
            EXPECT_TRUE(english.Lookup(b.key, text)) << b.key;
        }
    }
    EXPECT_EQ(buttons[13].command, 32771);
    EXPECT_EQ(buttons[14].command, 57664);
}

TEST(CommandRules, AProfileHidesACommandByAnyOfItsKeys) {
    CLegacyUserProfile profile(kProfileNegative);
    profile.Lock(kItemMenu, "MENU_MAPPING_STARTMAPPING");
    profile.Lock(kItemMenu, "MENU_MAPPING_STOPPCLOGGER");
    profile.Lock(kItemMenu, "MENU_HELP_CONTENTS");
    profile.Lock(kItemMenu, "MENU_WINDOW_PREVIOUS");

    EXPECT_TRUE(CommandHiddenByProfile(32818, &profile));   // the menu item (Ctrl+S)
    EXPECT_TRUE(CommandHiddenByProfile(32822, &profile));   // its toolbar button
    EXPECT_FALSE(CommandHiddenByProfile(32819, &profile));  // stop mapping stays
    // The PC logger button checks its own profile key; the menu item does not.
    EXPECT_TRUE(CommandHiddenByProfile(33046, &profile));
    EXPECT_FALSE(CommandHiddenByProfile(33043, &profile));
    EXPECT_TRUE(CommandHiddenByProfile(32875, &profile));  // Ctrl+Left: previous window
    EXPECT_FALSE(CommandHiddenByProfile(32876, &profile));
    // Help contents, profile selection, exit and about are never hidden.
    EXPECT_FALSE(CommandHiddenByProfile(32771, &profile));
    EXPECT_FALSE(CommandHiddenByProfile(32818, nullptr));

    // A positive profile with no items allows only the items that are never hidden.
    CLegacyUserProfile positive(kProfilePositive);
    std::set<int> shown;
    for (int command : {32771, 57664, 57665, 32925, 32818, 32884, 59392, 32866})
        if (!CommandHiddenByProfile(command, &positive)) shown.insert(command);
    // 32866 is keyless (the hidden service menu): no key hides it.
    EXPECT_EQ(shown, (std::set<int>{32771, 57664, 57665, 32925, 32866}));
}
