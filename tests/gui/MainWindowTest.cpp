// The main window under the offscreen platform: session start with the demo configuration, the
// menu bar from the language table and the profile, and the window title.

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/FirstRun.h"
#include "settings/Settings.h"
#include "app/Simulator.h"
#include "settings/StringTable.h"
#include "devices/VirtualECU.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/Toolbar.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "profiles/LegacyUserProfile.h"

using namespace calvora;

namespace {

// Only the actions that carry a menu, so the titles keep their '&' mnemonics.
QStringList MenuTitles(const QMenuBar& bar) {
    QStringList titles;
    for (QAction* a : bar.actions())
        if (a->menu()) titles << a->menu()->title();
    return titles;
}

// The first menu with exactly this title, null when there is none.
QMenu* MenuTitled(const QMenuBar& bar, const QString& title) {
    for (QAction* a : bar.actions())
        if (a->menu() && a->menu()->title() == title) return a->menu();
    return nullptr;
}

// Searches every command action of the bar, the submenus' too, by the command each carries; null
// when none carries it.
QAction* ActionFor(const QMenuBar& bar, CommandRef command) {
    for (QAction* a : CommandActions(bar))
        if (CommandOf(a) == command) return a;
    return nullptr;
}

// A fixed command id converts to a CommandRef for the search.
QAction* Fixed(const QMenuBar& bar, CommandId command) {
    return ActionFor(bar, command);
}

// A separator in a toolbar layout.
constexpr CommandId kGap{};

// The toolbar ids of the buttons, kGap for a separator.
std::vector<CommandId> ToolbarLayout(const QToolBar& bar) {
    std::vector<CommandId> layout;
    // A separator becomes kGap, the value-initialised id, so layouts compare as plain vectors.
    for (QAction* a : bar.actions()) layout.push_back(a->isSeparator() ? kGap : CommandOf(a).Id());
    return layout;
}

QAction* ButtonFor(const QToolBar& bar, CommandId command) {
    for (QAction* a : bar.actions())
        if (!a->isSeparator() && CommandOf(a) == CommandRef(command)) return a;
    return nullptr;
}

using guitest::RecordingPrompts;

// Receives file URLs in place of the desktop's viewer.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // The URLs in the order they were asked to open.
    QList<QUrl> opened;
  public slots:
    // A slot, because QDesktopServices calls the handler by the method name given to
    // setUrlHandler.
    void open(const QUrl& url) { opened << url; }
};

// No two separators in a row, none first or last.
bool SeparatorsBetweenGroups(const QMenu& menu) {
    const QList<QAction*> actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (!actions[i]->isSeparator()) continue;
        // A separator fails when it is first, last or right after another separator, each of which
        // would show as an empty group.
        if (i == 0 || i == actions.size() - 1 || actions[i - 1]->isSeparator()) return false;
    }
    return true;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void sessionWithDemoConfiguration();
    void menuBarFollowsLanguage();
    void profileHidesLockedItems();
    void configurationItemsCarryTheirPosition();
    void windowTitle_data();
    void windowTitle();
    void demoSessionWithSimulatedEcu();
    void toolbarFollowsProfile();
    void lockedOrDisabledCommandsAreRefusedFromKeysAndButtons();
    void acceleratorsRunTheirCommands();
    void viewToolbarAndStatusBarToggle();
    void helpContentsOpensTheManual();
    void profilePaneClickSelectsProfile();
    void windowMenuListsTenDataWindows();
    void cancelledClosePagesKeepsTheSession();
    void reconfigureClosesPagesAndFallsBack();

  private:
    // The window is returned even when the start fails; result carries the session result for the
    // test to compare.
    std::unique_ptr<CORVFrameWindow> StartDemoWindow(int& result);
    // Saves a profile locking the menu keys in the working directory and makes it current.
    void UseProfileLocking(std::initializer_list<const char*> keys);
    // Read from the stored settings, where the first run put it.
    std::string WorkingDirectory();

    // Made anew for each test function by init and released by cleanup, the store before the
    // folder it lives in.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    // Shared by every window the tests open; cleanup clears its messages so counts start at zero
    // in each test.
    RecordingPrompts m_prompts;
};

void MainWindowTest::init() {
    // A fresh home per test, without the demo's page, so no page streams values while the test
    // runs.
    QVERIFY(guitest::MakeTestHome(m_home, m_store));
}

void MainWindowTest::cleanup() {
    m_store.reset();
    m_home.reset();
    m_prompts.messages.clear();
}

std::string MainWindowTest::WorkingDirectory() {
    Settings settings;
    LoadSettings(*m_store, settings);
    return settings.workingDirectory;
}

void MainWindowTest::UseProfileLocking(std::initializer_list<const char*> keys) {
    Settings settings;
    QVERIFY(LoadSettings(*m_store, settings));
    // A negative profile hides the keys it locks and allows everything else.
    CLegacyUserProfile profile(kProfileNegative);
    profile.SetTitle("Workshop");
    for (const char* key : keys) profile.Lock(kItemMenu, key);
    // Saved in the working directory and named in the settings only by file name, so it must be
    // written before a window starts to take effect.
    QVERIFY(profile.Save(settings.workingDirectory + "/workshop.key"));
    settings.currentProfile = "workshop.key";
    QVERIFY(SaveSettings(*m_store, settings));
}

std::unique_ptr<CORVFrameWindow> MainWindowTest::StartDemoWindow(int& result) {
    // No run port is set, so the session starts on the demo configuration with no device.
    auto window = std::make_unique<CORVFrameWindow>(*m_store, &m_prompts);
    result = window->StartSession(false);
    return window;
}

void MainWindowTest::sessionWithDemoConfiguration() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    QVERIFY(window->Document().Configured());
    // No page is open: the title is the application name.
    QCOMPARE(window->windowTitle(), QString("Calvora 5.5"));
    QCOMPARE(window->ConfigurationField(), QString("510dm01a.ec2"));
    QCOMPARE(window->DeviceStatusField(), QString("No Device"));
    QVERIFY(window->DialogBarFieldShown(0) && window->DialogBarFieldShown(1));
    // The sixth pane names the current profile; the first run leaves Master.
    QCOMPARE(window->StatusPaneText(5), QString("Profile:  Master"));
    QVERIFY(window->IdleTimerActive());

    // Only what is built is offered; the rest is disabled, not pretended.
    const QMenuBar& bar = *window->menuBar();
    QVERIFY(Fixed(bar, CommandId::Exit)->isEnabled());
    QVERIFY(Fixed(bar, CommandId::LoadConfiguration)->isEnabled());
    QVERIFY(Fixed(bar, CommandId::Language)->isEnabled());
    QVERIFY(!Fixed(bar, CommandId::GetSerialNumber)->isEnabled());  // no ECU
    QVERIFY(!Fixed(bar, CommandId::PageClose)->isEnabled());        // page close: no pages
    QVERIFY(Fixed(bar, CommandId::GetData)->isEnabled());  // data windows: a chipfile will do

    // Closing ends the session: the document loses its configuration and the idle timer stops.
    window->close();
    QVERIFY(!window->Document().Configured());
    QVERIFY(!window->IdleTimerActive());
}

void MainWindowTest::menuBarFollowsLanguage() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    const QMenuBar& bar = *window->menuBar();
    // English titles with their '&' mnemonics, in the order the menu bar shows them.
    QCOMPARE(MenuTitles(bar),
             QStringList({"&File", "&ChipFile", "&Page", "P&anel", "&Data", "&Mapping", "&Logging",
                          "&Tools", "&Options", "&Window", "&Help"}));
    // "%c" is the tab before the shortcut text.
    QCOMPARE(Fixed(bar, CommandId::PagePrevious)->text(), QString("&Previous\tShift+Tab"));
    QCOMPARE(Fixed(bar, CommandId::GetData)->text(), QString("&Get Data...\tCtrl+U"));
    // Each top-level action of this bar has a menu; its name is printed when its separators are
    // wrong.
    for (QAction* a : bar.actions())
        QVERIFY2(SeparatorsBetweenGroups(*a->menu()), qPrintable(a->menu()->title()));

    // A name that is not accepted returns false and leaves the menus as they were.
    QVERIFY(!window->ApplyLanguage("english"));
    QCOMPARE(MenuTitles(bar).first(), QString("&File"));

    // An accepted language rebuilds every menu and stores the choice in the document's settings.
    QVERIFY(window->ApplyLanguage("Deutsch"));
    QCOMPARE(MenuTitles(bar).first(), QString("&Datei"));
    QCOMPARE(Fixed(bar, CommandId::PagePrevious)->text(), QString("&Zuruck\tShift+Tab"));
    QCOMPARE(QString::fromStdString(window->Document().settings().language), QString("Deutsch"));
    // The rebuilt items are refreshed like the first ones.
    QVERIFY(Fixed(bar, CommandId::Exit)->isEnabled());
    QVERIFY(!Fixed(bar, CommandId::PageClose)->isEnabled());
}

void MainWindowTest::profileHidesLockedItems() {
    // A bar built by hand from the English strings, so the profile alone decides what is shown.
    CORVStringTable english;
    FillEnglishStrings(english);
    QMenuBar bar;
    MenuContext context;
    context.strings = &english;

    CLegacyUserProfile profile(kProfileNegative);
    profile.SetTitle("Workshop");
    for (const char* key : {"MENU_PAGE_PREVIOUS", "MENU_PANEL_ADD", "MENU_PANEL_REMOVE",
                            "MENU_PANEL_TOGGLEANCHOR", "MENU_FILE_GETSERIALNUMBER"})
        profile.Lock(kItemMenu, key);
    context.profile = &profile;
    BuildMenuBar(bar, context);
    QVERIFY(!Fixed(bar, CommandId::PagePrevious));
    QVERIFY(Fixed(bar, CommandId::PageNext));
    QVERIFY(!Fixed(bar, CommandId::GetSerialNumber));
    // All three Panel items are locked, so the menu itself is left out rather than shown empty.
    QVERIFY(!MenuTitled(bar, "P&anel"));  // no item left: no menu
    // Locking an item in the middle of File must not leave two separators together.
    QVERIFY(SeparatorsBetweenGroups(*MenuTitled(bar, "&File")));
    QVERIFY(
        !Fixed(bar, CommandId::EditUserProfiles));  // editing profiles: master or no profile only

    // A positive profile with no items allows nothing but the items that are never hidden.
    CLegacyUserProfile locked(kProfilePositive);
    context.profile = &locked;
    BuildMenuBar(bar, context);
    QCOMPARE(MenuTitles(bar), QStringList({"&File", "&Options", "&Help"}));
    std::vector<CommandId> commands;
    for (QAction* a : CommandActions(bar)) commands.push_back(CommandOf(a).Id());
    // Sorted so the comparison does not depend on menu order; the expected list is written in
    // CommandId order for the same reason.
    std::sort(commands.begin(), commands.end());
    QCOMPARE(commands,
             (std::vector<CommandId>{CommandId::HelpContents, CommandId::SelectUserProfile,
                                     CommandId::About, CommandId::Exit}));

    // Without a profile the profile editor is offered.
    context.profile = nullptr;
    // The same bar rebuilt with no profile; the earlier items are replaced.
    BuildMenuBar(bar, context);
    QVERIFY(Fixed(bar, CommandId::EditUserProfiles));
}

void MainWindowTest::configurationItemsCarryTheirPosition() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    const CORVVirtualECU& ecu = *window->Document().ecu();
    const QMenuBar& bar = *window->menuBar();
    QVERIFY(!ecu.specialFunctions.empty() && !ecu.specialInterfaces.empty());
    // The special functions of the chosen language only (English here), never two languages.
    const std::vector<std::size_t> shown = ecu.SpecialFunctionsIn("English");
    QVERIFY(!shown.empty() && shown.size() < ecu.specialFunctions.size());
    for (std::size_t n = 0; n < ecu.specialFunctions.size(); ++n) {
        const bool wanted = std::find(shown.begin(), shown.end(), n) != shown.end();
        // A special function has an item exactly when its index is in the shown list.
        QCOMPARE(ActionFor(bar, {CommandKind::SpecialFunction, static_cast<int>(n)}) != nullptr,
                 wanted);
    }
    for (std::size_t n = 0; n < ecu.mapPrograms.size(); ++n) {
        QAction* a = ActionFor(bar, {CommandKind::MapFunction, static_cast<int>(n)});
        QVERIFY(a);
        QVERIFY(a->isEnabled());  // map programs run on a device chosen when they start
    }
    // A setting group sits in the submenu named by its group, '&' shown as it stands.
    QAction* group = ActionFor(bar, {CommandKind::SettingGroup, 0});
    QVERIFY(group);
    QCOMPARE(group->text(), QString::fromStdString(ecu.specialInterfaces[0]->title));
    QMenu* data = MenuTitled(bar, "&Data");
    QVERIFY(data);
    QMenu* sub = nullptr;
    // The submenu of Data that holds the group's action.
    for (QAction* a : data->actions())
        if (a->menu() && a->menu()->actions().contains(group)) sub = a->menu();
    QVERIFY(sub);
    QCOMPARE(sub->title(), QString::fromStdString(ecu.specialInterfaces[0]->group));

    // A fixed command never shares a value with the lists of the configuration.
    QVERIFY(!ActionFor(bar, {CommandKind::Fixed, 10000}));
    // Doubling '&' makes it display as a character instead of a mnemonic; '|' is kept as it
    // stands.
    QCOMPARE(PlainMenuText("Fuel & Air|Trim"), QString("Fuel && Air|Trim"));
}

void MainWindowTest::windowTitle_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("expected");
    // Each row is the page's position, the page count, whether it is modified, and the title
    // expected.
    QTest::newRow("first") << 1 << 1 << false << "Calvora 5.5.R33 - Idle [idle.pge] - Page 1 / 1";
    QTest::newRow("modified") << 2 << 3 << true
                              << "Calvora 5.5.R33 - Idle [idle.pge] - Page 2 / 3 *";
}

void MainWindowTest::windowTitle() {
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(bool, modified);
    QFETCH(QString, expected);
    // Name, file, position, count and modified; a modified page adds " *" after the page count.
    TitlePage page{"Idle", "idle.pge", position, count, modified};
    QCOMPARE(WindowTitle(&page), expected);
    // With no page the title drops the release and page parts.
    QCOMPARE(WindowTitle(nullptr), QString("Calvora 5.5"));
    // "%%" becomes "%" and "%c" a tab; "%s" is left as it stands.
    QCOMPARE(MenuItemText("100%% &Rich%cCtrl+R %s"), QString("100% &Rich\tCtrl+R %s"));
}

void MainWindowTest::demoSessionWithSimulatedEcu() {
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    EcuSimulator simulator;
    // The simulator's link in the test home; SetRunPort gives it to this run only.
    const std::string link = m_home->path().toStdString() + "/ecu";
    QVERIFY(simulator.Start(program, link));
    {
        CORVFrameWindow window(*m_store, &m_prompts);
        window.Document().SetRunPort(0, link);
        QCOMPARE(window.StartSession(false), SessionResult::Started);
        // With the simulator answering, the status names an ECU instead of "No Device".
        QVERIFY(window.DeviceStatusField().startsWith("ECU "));
        QVERIFY(Fixed(*window.menuBar(), CommandId::GetSerialNumber)->isEnabled());
        window.close();
    }
    // The port of this run never reaches the stored settings.
    SettingsStore reread;
    Settings stored;
    LoadSettings(reread, stored);
    // Port 0 stays off in the stored bits and keeps the default path: the run port was never
    // saved.
    QCOMPARE(stored.commPorts & 1u, 0u);
    QCOMPARE(QString::fromStdString(stored.comPortPaths[0]), QString("/dev/ttyS0"));
}

void MainWindowTest::toolbarFollowsProfile() {
    // The master profile hides nothing: every button, a separator after each group.
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    const QToolBar& toolbar = *window->MainToolbar();
    QCOMPARE(ToolbarLayout(toolbar), (std::vector<CommandId>{CommandId::ChipfileCopyToButton,
                                                             kGap,
                                                             CommandId::PageNewButton,
                                                             CommandId::PagePreviousButton,
                                                             CommandId::PageNextButton,
                                                             CommandId::PanelAddButton,
                                                             kGap,
                                                             CommandId::GetDataButton,
                                                             CommandId::DeviceInfoButton,
                                                             kGap,
                                                             CommandId::SetupMappingBoxButton,
                                                             CommandId::StartMappingButton,
                                                             CommandId::StopMappingButton,
                                                             CommandId::RecordMappingHitKey,
                                                             kGap,
                                                             CommandId::StartPcLoggingButton,
                                                             CommandId::StopPcLoggingButton,
                                                             kGap,
                                                             CommandId::HelpContents,
                                                             CommandId::About}));
    // Every button and its icon share one size, and no button is left without an icon.
    QCOMPARE(toolbar.iconSize(), QSize(kToolbarImageSize, kToolbarImageSize));
    for (QAction* a : toolbar.actions())
        if (!a->isSeparator()) QVERIFY(!a->icon().isNull());
    // Enabled only where a handler exists and the rules allow it: no page for the page buttons.
    QVERIFY(ButtonFor(toolbar, CommandId::HelpContents)->isEnabled());
    QVERIFY(ButtonFor(toolbar, CommandId::About)->isEnabled());
    QVERIFY(ButtonFor(toolbar, CommandId::GetDataButton)->isEnabled());
    QVERIFY(!ButtonFor(toolbar, CommandId::PagePreviousButton)->isEnabled());

    // A profile that hides a whole group leaves no empty group behind; the PC logger buttons
    // follow their own profile keys.
    QToolBar bar;
    CLegacyUserProfile profile(kProfileNegative);
    // The four page-group keys empty that group, which is dropped together with its separator;
    // locking the mapping menu's PC logger key removes the Stop PC Logger button, while locking
    // the logging menu's start key still leaves the Start PC Logger button.
    for (const char* key :
         {"MENU_PAGE_NEW", "MENU_PAGE_PREVIOUS", "MENU_PAGE_NEXT", "MENU_PANEL_ADD",
          "MENU_MAPPING_STOPPCLOGGER", "MENU_LOGGING_STARTPCLOGGER"})
        profile.Lock(kItemMenu, key);
    BuildToolbar(bar, &profile);
    QCOMPARE(ToolbarLayout(bar),
             (std::vector<CommandId>{
                 CommandId::ChipfileCopyToButton, kGap, CommandId::GetDataButton,
                 CommandId::DeviceInfoButton, kGap, CommandId::SetupMappingBoxButton,
                 CommandId::StartMappingButton, CommandId::StopMappingButton,
                 CommandId::RecordMappingHitKey, kGap, CommandId::StartPcLoggingButton, kGap,
                 CommandId::HelpContents, CommandId::About}));
    // A positive profile without items: help and about only.
    CLegacyUserProfile positive(kProfilePositive);
    // Rebuilding replaces the earlier buttons.
    BuildToolbar(bar, &positive);
    QCOMPARE(ToolbarLayout(bar),
             (std::vector<CommandId>{CommandId::HelpContents, CommandId::About}));
    // Without a profile the toolbar is empty.
    BuildToolbar(bar, nullptr);
    // Without a profile the toolbar has no buttons, unlike the menu bar, which then offers the
    // profile editor.
    QVERIFY(bar.actions().isEmpty());
}

void MainWindowTest::lockedOrDisabledCommandsAreRefusedFromKeysAndButtons() {
    // The profile is saved before the window starts, so the session reads it; the status pane
    // shows its title.
    UseProfileLocking({"MENU_MAPPING_STARTMAPPING", "MENU_DATA_FETCHDATA"});
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    QCOMPARE(window->StatusPaneText(5), QString("Profile:  Workshop"));

    // Stand-ins for the mapping and data window features, counting what reaches them.
    std::map<CommandId, int> runs;
    for (CommandId command : {CommandId::StartMapping, CommandId::StopMapping, CommandId::GetData,
                              CommandId::RecordMappingHit})
        window->Commands().Add(command, {{}, [&runs, command] { ++runs[command]; }});
    // The mapping feature's rules and run state come with it.
    MappingRunState mapping = MappingRunState::None;
    window->Commands().AddRules(MappingRules());
    // The state is read from the local variable, so the test can change the run state and refresh.
    window->Commands().AddState<MappingState>([&mapping] { return MappingState{mapping}; });

    window->show();
    window->activateWindow();
    // Key clicks reach the shortcuts only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // Ctrl+S (start mapping) and Ctrl+U (get data): their menu keys are hidden.
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(runs[CommandId::StartMapping], 0);
    QCOMPARE(runs[CommandId::GetData], 0);
    // Nor through their toolbar ids, which the toolbar no longer offers.
    QVERIFY(!window->RunCommand(CommandId::StartMappingButton));
    QVERIFY(!window->RunCommand(CommandId::GetDataButton));
    QVERIFY(!ButtonFor(*window->MainToolbar(), CommandId::StartMappingButton));
    QVERIFY(!Fixed(*window->menuBar(), CommandId::StartMapping));

    // Ctrl+T (stop mapping) is not hidden but needs a mapping run.
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(runs[CommandId::StopMapping], 0);
    mapping = MappingRunState::Running;
    // The enabled state is taken only at a refresh, so the change of run state needs this call.
    window->UpdateCommandStates();
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(runs[CommandId::StopMapping], 1);
    // Space and the Record Hit button both run the hit command while running.
    QTest::keyClick(window.get(), Qt::Key_Space);
    QVERIFY(ButtonFor(*window->MainToolbar(), CommandId::RecordMappingHitKey)->isEnabled());
    ButtonFor(*window->MainToolbar(), CommandId::RecordMappingHitKey)->trigger();
    // One run from Space and one from the button.
    QCOMPARE(runs[CommandId::RecordMappingHit], 2);
    // A paused run disables the hit command for both the button and Space.
    mapping = MappingRunState::Paused;
    window->UpdateCommandStates();
    QVERIFY(!ButtonFor(*window->MainToolbar(), CommandId::RecordMappingHitKey)->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_Space);
    QCOMPARE(runs[CommandId::RecordMappingHit], 2);
    window->close();
}

void MainWindowTest::acceleratorsRunTheirCommands() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    std::map<CommandId, int> runs;
    for (CommandId command :
         {CommandId::StartMapping, CommandId::StopMapping, CommandId::GetData,
          CommandId::RecordMappingHit, CommandId::PageNext, CommandId::PagePrevious,
          CommandId::WindowPrevious, CommandId::WindowNext, CommandId::HelpContents,
          CommandId::ServiceMenu})
        window->Commands().Add(command, {{}, [&runs, command] { ++runs[command]; }});
    // The mapping, page and data window features' rules and state come with them.
    MappingRunState mapping = MappingRunState::None;
    CommandTable& commands = window->Commands();
    // Every rule list the cases need, with fixed page and data window states that hold for the
    // whole test.
    for (const CommandRuleList* rules : {&MappingRules(), &PageRules(), &DataWindowRules()})
        commands.AddRules(*rules);
    commands.AddState<MappingState>([&mapping] { return MappingState{mapping}; });
    commands.AddState<PageState>([] { return PageState{2}; });
    commands.AddState<DataWindowState>([] { return DataWindowState{1}; });
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        MappingRunState mapping;
        CommandId command;
    };
    // Each case is the key, its modifiers, the mapping state it needs and the one command it must
    // run.
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, MappingRunState::None, CommandId::StartMapping},
        {Qt::Key_T, Qt::ControlModifier, MappingRunState::Running, CommandId::StopMapping},
        {Qt::Key_U, Qt::ControlModifier, MappingRunState::None, CommandId::GetData},
        {Qt::Key_Space, Qt::NoModifier, MappingRunState::Running, CommandId::RecordMappingHit},
        {Qt::Key_Tab, Qt::NoModifier, MappingRunState::None, CommandId::PageNext},
        {Qt::Key_Backtab, Qt::ShiftModifier, MappingRunState::None, CommandId::PagePrevious},
        {Qt::Key_Left, Qt::ControlModifier, MappingRunState::None, CommandId::WindowPrevious},
        {Qt::Key_Right, Qt::ControlModifier, MappingRunState::None, CommandId::WindowNext},
        {Qt::Key_F1, Qt::NoModifier, MappingRunState::None, CommandId::HelpContents},
        {Qt::Key_F12, Qt::AltModifier | Qt::ShiftModifier, MappingRunState::None,
         CommandId::ServiceMenu},
    };
    for (const Case& c : cases) {
        mapping = c.mapping;
        // The accelerators follow their commands' enabled state at the idle refresh.
        window->UpdateCommandStates();
        // Cleared for each case, so the comparison checks that exactly one command ran once.
        runs.clear();
        QTest::keyClick(window.get(), c.key, c.modifiers);
        QCOMPARE(runs, (std::map<CommandId, int>{{c.command, 1}}));
    }
    // Ctrl+Up and Ctrl+Down have no action.
    runs.clear();
    // Neither key has an action, so no counter may move.
    QTest::keyClick(window.get(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Down, Qt::ControlModifier);
    QVERIFY(runs.empty());
    window->close();
}

void MainWindowTest::viewToolbarAndStatusBarToggle() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    window->show();
    QAction* viewToolbar = Fixed(*window->menuBar(), CommandId::ViewToolbar);
    QAction* viewStatus = Fixed(*window->menuBar(), CommandId::ViewStatusBar);
    // Both bars start shown, with their items checked.
    QVERIFY(viewToolbar && viewToolbar->isChecked() && viewStatus->isChecked());

    // Each toggle flips only its own bar and keeps the item's check mark in step with it.
    QVERIFY(window->RunCommand(CommandId::ViewToolbar));
    QVERIFY(window->MainToolbar()->isHidden());
    QVERIFY(!viewToolbar->isChecked());
    QVERIFY(!window->statusBar()->isHidden());
    QVERIFY(window->RunCommand(CommandId::ViewStatusBar));
    QVERIFY(window->statusBar()->isHidden());
    QVERIFY(!viewStatus->isChecked());

    QVERIFY(window->RunCommand(CommandId::ViewToolbar));
    QVERIFY(!window->MainToolbar()->isHidden());
    QVERIFY(viewToolbar->isChecked());
    window->close();
}

void MainWindowTest::helpContentsOpensTheManual() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    UrlCatcher catcher;
    // File URLs go to the catcher instead of the desktop's viewer.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const QString folder = QString::fromStdString(WorkingDirectory());

    // No manual: a message naming the working directory, nothing opened.
    QVERIFY(window->RunCommand(CommandId::HelpContents));
    QCOMPARE(m_prompts.messages.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(m_prompts.messages[0]).contains("manual.chm"));
    QVERIFY(QString::fromStdString(m_prompts.messages[0]).contains(folder));
    QVERIFY(catcher.opened.isEmpty());

    // The help file first, else the HTML or PDF manual.
    for (const char* name : {"manual.pdf", "manual.chm"}) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // With both present the help file is opened; once it is removed, the PDF.
    QVERIFY(window->RunCommand(CommandId::HelpContents));
    QVERIFY(QFile::remove(folder + "/manual.chm"));
    QVERIFY(window->RunCommand(CommandId::HelpContents));
    // Removed before the comparisons, so a failing check that leaves the test early does not keep
    // the catcher, about to be destroyed, as the handler.
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened[0].toLocalFile(), folder + "/manual.chm");
    QCOMPARE(catcher.opened[1].toLocalFile(), folder + "/manual.pdf");
    // Found manuals open without any further message.
    QCOMPARE(m_prompts.messages.size(), std::size_t{1});
    window->close();
}

void MainWindowTest::profilePaneClickSelectsProfile() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    int selections = 0;
    window->Commands().Add(CommandId::SelectUserProfile, {{}, [&selections] { ++selections; }});
    QLabel* pane = nullptr;
    // The pane is found by its text; the last label starting "Profile:" is taken.
    for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
        if (label->text().startsWith("Profile:")) pane = label;
    QVERIFY(pane);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Clicking the pane runs the same command as the menu item.
    QTest::mouseClick(pane, Qt::LeftButton);
    QCOMPARE(selections, 1);
    // Refused while a knob-driven LiveMap run is active.
    window->Commands().AddState<MappingState>([] {
        return MappingState{MappingRunState::None, true};
    });
    QTest::mouseClick(pane, Qt::LeftButton);
    QCOMPARE(selections, 1);
    window->close();
}

void MainWindowTest::windowMenuListsTenDataWindows() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    std::vector<std::string> titles;
    // Eleven titles, one more than the menu lists; the first holds an '&'.
    for (int i = 1; i <= 11; ++i) titles.push_back("Map " + std::to_string(i));
    titles[0] = "Fuel & Spark";
    // The source is read when menus are built, so BuildMenus is run again to pick it up.
    window->SetDataWindowTitleSource([&titles] { return titles; });
    window->BuildMenus();
    const QMenuBar& bar = *window->menuBar();
    // '&' is doubled to show as itself; windows 1 to 9 get their digit as mnemonic, the tenth
    // "1&0", and the eleventh is not listed.
    QCOMPARE(ActionFor(bar, {CommandKind::DataWindow, 0})->text(), QString("&1 - Fuel && Spark"));
    QCOMPARE(ActionFor(bar, {CommandKind::DataWindow, 8})->text(), QString("&9 - Map 9"));
    QCOMPARE(ActionFor(bar, {CommandKind::DataWindow, 9})->text(), QString("1&0 - Map 10"));
    QVERIFY(!ActionFor(bar, {CommandKind::DataWindow, 10}));
    QVERIFY(SeparatorsBetweenGroups(*MenuTitled(bar, "&Window")));
    window->close();
}

void MainWindowTest::cancelledClosePagesKeepsTheSession() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    bool allow = false;
    std::vector<std::string> order;
    // Close steps run in the order added; a step returning false stops the close.
    window->AddClosePagesStep([&order] {
        order.push_back("data windows");
        return true;
    });
    window->AddClosePagesStep([&] {
        order.push_back("pages");
        return allow;
    });
    // The refused close keeps the session: still configured, idle timer running.
    QVERIFY(!window->close());
    QCOMPARE(order, (std::vector<std::string>{"data windows", "pages"}));
    QVERIFY(window->Document().Configured());
    QVERIFY(window->IdleTimerActive());

    allow = true;
    // Once every step allows it the close succeeds and the session ends.
    QVERIFY(window->close());
    QVERIFY(!window->Document().Configured());
    QVERIFY(!window->IdleTimerActive());
}

void MainWindowTest::reconfigureClosesPagesAndFallsBack() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    int closes = 0;
    window->AddClosePagesStep([&closes] {
        ++closes;
        return true;
    });
    // No file is chosen by hand: the pages are closed before each new start, and the automatic
    // choice brings the last configuration back.
    QVERIFY(window->RunCommand(CommandId::LoadConfiguration));
    QCOMPARE(closes, 2);
    QVERIFY(window->Document().Configured());
    QCOMPARE(window->ConfigurationField(), QString("510dm01a.ec2"));
    QVERIFY(window->IdleTimerActive());
    // The toolbar is built again after the new start.
    QVERIFY(ButtonFor(*window->MainToolbar(), CommandId::HelpContents));

    // Refused during a mapping run.
    window->Commands().AddRules(MappingRules());
    window->Commands().AddState<MappingState>(
        [] { return MappingState{MappingRunState::Running}; });
    QVERIFY(!window->RunCommand(CommandId::LoadConfiguration));
    QCOMPARE(closes, 2);
    window->close();
}

// Registers the class with the shared main, which can run it alone by this name.
CALVORA_GUI_TEST(MainWindowTest)
#include "MainWindowTest.moc"
