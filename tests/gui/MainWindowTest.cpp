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
#include <cstdlib>
#include <memory>

#include "CORVFrameWindow.h"
#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "MainMenus.h"
#include "Toolbar.h"
#include "app/FirstRun.h"
#include "settings/Settings.h"
#include "app/Simulator.h"
#include "settings/StringTable.h"
#include "devices/VirtualECU.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "profiles/LegacyUserProfile.h"

using namespace calvora;

namespace {

QStringList MenuTitles(const QMenuBar& bar) {
    QStringList titles;
    for (QAction* a : bar.actions())
        if (a->menu()) titles << a->menu()->title();
    return titles;
}

QMenu* MenuTitled(const QMenuBar& bar, const QString& title) {
    for (QAction* a : bar.actions())
        if (a->menu() && a->menu()->title() == title) return a->menu();
    return nullptr;
}

QAction* ActionFor(const QMenuBar& bar, CommandRef command) {
    for (QAction* a : CommandActions(bar))
        if (CommandOf(a) == command) return a;
    return nullptr;
}

QAction* Fixed(const QMenuBar& bar, int command) {
    return ActionFor(bar, {CommandKind::Fixed, command});
}

// The toolbar ids of the buttons, 0 for a separator.
std::vector<int> ToolbarLayout(const QToolBar& bar) {
    std::vector<int> layout;
    for (QAction* a : bar.actions()) layout.push_back(a->isSeparator() ? 0 : CommandOf(a).index);
    return layout;
}

QAction* ButtonFor(const QToolBar& bar, int command) {
    for (QAction* a : bar.actions())
        if (!a->isSeparator() && CommandOf(a).index == command) return a;
    return nullptr;
}

using guitest::RecordingPrompts;

// Receives file URLs in place of the desktop's viewer.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

// No two separators in a row, none first or last.
bool SeparatorsBetweenGroups(const QMenu& menu) {
    const QList<QAction*> actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (!actions[i]->isSeparator()) continue;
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
    std::unique_ptr<CORVFrameWindow> StartDemoWindow(int& result);
    // Saves a profile locking the menu keys in the working directory and makes it current.
    void UseProfileLocking(std::initializer_list<const char*> keys);
    std::string WorkingDirectory();

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    RecordingPrompts m_prompts;
};

void MainWindowTest::init() {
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
    CLegacyUserProfile profile(kProfileNegative);
    profile.SetTitle("Workshop");
    for (const char* key : keys) profile.Lock(kItemMenu, key);
    QVERIFY(profile.Save(settings.workingDirectory + "/workshop.key"));
    settings.currentProfile = "workshop.key";
    QVERIFY(SaveSettings(*m_store, settings));
}

std::unique_ptr<CORVFrameWindow> MainWindowTest::StartDemoWindow(int& result) {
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
    QCOMPARE(window->StatusPaneText(5), QString("Profile:  Master"));
    QVERIFY(window->IdleTimerActive());

    // Only what is built is offered; the rest is disabled, not pretended.
    const QMenuBar& bar = *window->menuBar();
    QVERIFY(Fixed(bar, 57665)->isEnabled());
    QVERIFY(Fixed(bar, 32774)->isEnabled());
    QVERIFY(Fixed(bar, 32796)->isEnabled());
    QVERIFY(!Fixed(bar, 33041)->isEnabled());  // no ECU
    QVERIFY(!Fixed(bar, 32780)->isEnabled());  // page close: no pages
    QVERIFY(!Fixed(bar, 32807)->isEnabled());

    window->close();
    QVERIFY(!window->Document().Configured());
    QVERIFY(!window->IdleTimerActive());
}

void MainWindowTest::menuBarFollowsLanguage() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    const QMenuBar& bar = *window->menuBar();
    QCOMPARE(MenuTitles(bar),
             QStringList({"&File", "&ChipFile", "&Page", "P&anel", "&Data", "&Mapping", "&Logging",
                          "&Tools", "&Options", "&Window", "&Help"}));
    // "%c" is the tab before the shortcut text.
    QCOMPARE(Fixed(bar, 32772)->text(), QString("&Previous\tShift+Tab"));
    QCOMPARE(Fixed(bar, 32807)->text(), QString("&Get Data...\tCtrl+U"));
    for (QAction* a : bar.actions())
        QVERIFY2(SeparatorsBetweenGroups(*a->menu()), qPrintable(a->menu()->title()));

    QVERIFY(!window->ApplyLanguage("english"));
    QCOMPARE(MenuTitles(bar).first(), QString("&File"));

    QVERIFY(window->ApplyLanguage("Deutsch"));
    QCOMPARE(MenuTitles(bar).first(), QString("&Datei"));
    QCOMPARE(Fixed(bar, 32772)->text(), QString("&Zuruck\tShift+Tab"));
    QCOMPARE(QString::fromStdString(window->Document().settings().language), QString("Deutsch"));
    // The rebuilt items are refreshed like the first ones.
    QVERIFY(Fixed(bar, 57665)->isEnabled());
    QVERIFY(!Fixed(bar, 32780)->isEnabled());
}

void MainWindowTest::profileHidesLockedItems() {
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
    QVERIFY(!Fixed(bar, 32772));
    QVERIFY(Fixed(bar, 32773));
    QVERIFY(!Fixed(bar, 33041));
    QVERIFY(!MenuTitled(bar, "P&anel"));  // no item left: no menu
    QVERIFY(SeparatorsBetweenGroups(*MenuTitled(bar, "&File")));
    QVERIFY(!Fixed(bar, 32852));  // editing profiles: master or no profile only

    // A positive profile with no items allows nothing but the items that are never hidden.
    CLegacyUserProfile locked(kProfilePositive);
    context.profile = &locked;
    BuildMenuBar(bar, context);
    QCOMPARE(MenuTitles(bar), QStringList({"&File", "&Options", "&Help"}));
    std::vector<int> commands;
    for (QAction* a : CommandActions(bar)) commands.push_back(CommandOf(a).index);
    std::sort(commands.begin(), commands.end());
    QCOMPARE(commands, (std::vector<int>{32771, 32925, 57664, 57665}));

    // Without a profile the profile editor is offered.
    context.profile = nullptr;
    BuildMenuBar(bar, context);
    QVERIFY(Fixed(bar, 32852));
}

void MainWindowTest::configurationItemsCarryTheirPosition() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    const CORVVirtualECU& ecu = *window->Document().ecu();
    const QMenuBar& bar = *window->menuBar();
    QVERIFY(!ecu.specialFunctions.empty() && !ecu.specialInterfaces.empty());
    for (std::size_t n = 0; n < ecu.specialFunctions.size(); ++n)
        QVERIFY(ActionFor(bar, {CommandKind::SpecialFunction, static_cast<int>(n)}));
    for (std::size_t n = 0; n < ecu.mapPrograms.size(); ++n) {
        QAction* a = ActionFor(bar, {CommandKind::MapFunction, static_cast<int>(n)});
        QVERIFY(a);
        QVERIFY(!a->isEnabled());
    }
    // A setting group sits in the submenu named by its group, '&' shown as it stands.
    QAction* group = ActionFor(bar, {CommandKind::SettingGroup, 0});
    QVERIFY(group);
    QCOMPARE(group->text(), QString::fromStdString(ecu.specialInterfaces[0]->title));
    QMenu* data = MenuTitled(bar, "&Data");
    QVERIFY(data);
    QMenu* sub = nullptr;
    for (QAction* a : data->actions())
        if (a->menu() && a->menu()->actions().contains(group)) sub = a->menu();
    QVERIFY(sub);
    QCOMPARE(sub->title(), QString::fromStdString(ecu.specialInterfaces[0]->group));

    // A fixed command never shares a value with the lists of the configuration.
    QVERIFY(!ActionFor(bar, {CommandKind::Fixed, 10000}));
    QCOMPARE(PlainMenuText("Fuel & Air|Trim"), QString("Fuel && Air|Trim"));
}

void MainWindowTest::windowTitle_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << 1 << 1 << false << "Calvora 5.5.R33 - Idle [idle.pge] - Page 1 / 1";
    QTest::newRow("modified") << 2 << 3 << true
                              << "Calvora 5.5.R33 - Idle [idle.pge] - Page 2 / 3 *";
}

void MainWindowTest::windowTitle() {
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(bool, modified);
    QFETCH(QString, expected);
    TitlePage page{"Idle", "idle.pge", position, count, modified};
    QCOMPARE(WindowTitle(&page), expected);
    QCOMPARE(WindowTitle(nullptr), QString("Calvora 5.5"));
    QCOMPARE(MenuItemText("100%% &Rich%cCtrl+R %s"), QString("100% &Rich\tCtrl+R %s"));
}

void MainWindowTest::demoSessionWithSimulatedEcu() {
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    EcuSimulator simulator;
    const std::string link = m_home->path().toStdString() + "/ecu";
    QVERIFY(simulator.Start(program, link));
    {
        CORVFrameWindow window(*m_store, &m_prompts);
        window.Document().SetRunPort(0, link);
        QCOMPARE(window.StartSession(false), SessionResult::Started);
        QVERIFY(window.DeviceStatusField().startsWith("ECU "));
        QVERIFY(Fixed(*window.menuBar(), 33041)->isEnabled());
        window.close();
    }
    // The port of this run never reaches the stored settings.
    SettingsStore reread;
    Settings stored;
    LoadSettings(reread, stored);
    QCOMPARE(stored.commPorts & 1u, 0u);
    QCOMPARE(QString::fromStdString(stored.comPortPaths[0]), QString("/dev/ttyS0"));
}

void MainWindowTest::toolbarFollowsProfile() {
    // The master profile hides nothing: every button, a separator after each group.
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    const QToolBar& toolbar = *window->MainToolbar();
    QCOMPARE(ToolbarLayout(toolbar),
             (std::vector<int>{32884, 0,     32878, 32803, 32804, 32806, 0, 32809, 32848, 0, 32861,
                               32822, 32824, 32843, 0,     33045, 33046, 0, 32771, 57664}));
    QCOMPARE(toolbar.iconSize(), QSize(kToolbarImageSize, kToolbarImageSize));
    for (QAction* a : toolbar.actions())
        if (!a->isSeparator()) QVERIFY(!a->icon().isNull());
    // Enabled only where a handler exists and the rules allow it: no feature behind Get Data or
    // the page buttons yet.
    QVERIFY(ButtonFor(toolbar, 32771)->isEnabled());
    QVERIFY(ButtonFor(toolbar, 57664)->isEnabled());
    QVERIFY(!ButtonFor(toolbar, 32809)->isEnabled());
    QVERIFY(!ButtonFor(toolbar, 32803)->isEnabled());

    // A profile that hides a whole group leaves no empty group behind; the PC logger buttons
    // follow their own profile keys.
    QToolBar bar;
    CLegacyUserProfile profile(kProfileNegative);
    for (const char* key :
         {"MENU_PAGE_NEW", "MENU_PAGE_PREVIOUS", "MENU_PAGE_NEXT", "MENU_PANEL_ADD",
          "MENU_MAPPING_STOPPCLOGGER", "MENU_LOGGING_STARTPCLOGGER"})
        profile.Lock(kItemMenu, key);
    BuildToolbar(bar, &profile);
    QCOMPARE(ToolbarLayout(bar), (std::vector<int>{32884, 0, 32809, 32848, 0, 32861, 32822, 32824,
                                                   32843, 0, 33045, 0, 32771, 57664}));
    // A positive profile without items: help and about only.
    CLegacyUserProfile positive(kProfilePositive);
    BuildToolbar(bar, &positive);
    QCOMPARE(ToolbarLayout(bar), (std::vector<int>{32771, 57664}));
    // Without a profile the toolbar is empty.
    BuildToolbar(bar, nullptr);
    QVERIFY(bar.actions().isEmpty());
}

void MainWindowTest::lockedOrDisabledCommandsAreRefusedFromKeysAndButtons() {
    UseProfileLocking({"MENU_MAPPING_STARTMAPPING", "MENU_DATA_FETCHDATA"});
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    QCOMPARE(window->StatusPaneText(5), QString("Profile:  Workshop"));

    // Stand-ins for the mapping and data window features, counting what reaches them.
    std::map<int, int> runs;
    for (int command : {32818, 32819, 32807, 32853})
        window->Commands().Add(command, {{}, [&runs, command] { ++runs[command]; }});
    MappingRunState mapping = MappingRunState::None;
    window->AddCommandStateSource([&mapping](CommandState& s) { s.mapping = mapping; });

    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // Ctrl+S (start mapping) and Ctrl+U (get data): their menu keys are hidden.
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(runs[32818], 0);
    QCOMPARE(runs[32807], 0);
    // Nor through their toolbar ids, which the toolbar no longer offers.
    QVERIFY(!window->RunCommand({CommandKind::Fixed, 32822}));
    QVERIFY(!window->RunCommand({CommandKind::Fixed, 32809}));
    QVERIFY(!ButtonFor(*window->MainToolbar(), 32822));
    QVERIFY(!Fixed(*window->menuBar(), 32818));

    // Ctrl+T (stop mapping) is not hidden but needs a mapping run.
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(runs[32819], 0);
    mapping = MappingRunState::Running;
    window->UpdateCommandStates();
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(runs[32819], 1);
    // Space and the Record Hit button both run the hit command while running.
    QTest::keyClick(window.get(), Qt::Key_Space);
    QVERIFY(ButtonFor(*window->MainToolbar(), 32843)->isEnabled());
    ButtonFor(*window->MainToolbar(), 32843)->trigger();
    QCOMPARE(runs[32853], 2);
    mapping = MappingRunState::Paused;
    window->UpdateCommandStates();
    QVERIFY(!ButtonFor(*window->MainToolbar(), 32843)->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_Space);
    QCOMPARE(runs[32853], 2);
    window->close();
}

void MainWindowTest::acceleratorsRunTheirCommands() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    std::map<int, int> runs;
    for (int command : {32818, 32819, 32807, 32853, 32773, 32772, 32907, 32906, 32771, 32866})
        window->Commands().Add(command, {{}, [&runs, command] { ++runs[command]; }});
    MappingRunState mapping = MappingRunState::None;
    window->AddCommandStateSource([&mapping](CommandState& s) {
        s.mapping = mapping;
        s.pageCount = 2;
        s.dataWindowsOpen = 1;
    });
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        MappingRunState mapping;
        int command;
    };
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, MappingRunState::None, 32818},
        {Qt::Key_T, Qt::ControlModifier, MappingRunState::Running, 32819},
        {Qt::Key_U, Qt::ControlModifier, MappingRunState::None, 32807},
        {Qt::Key_Space, Qt::NoModifier, MappingRunState::Running, 32853},
        {Qt::Key_Tab, Qt::NoModifier, MappingRunState::None, 32773},
        {Qt::Key_Backtab, Qt::ShiftModifier, MappingRunState::None, 32772},
        {Qt::Key_Left, Qt::ControlModifier, MappingRunState::None, 32907},
        {Qt::Key_Right, Qt::ControlModifier, MappingRunState::None, 32906},
        {Qt::Key_F1, Qt::NoModifier, MappingRunState::None, 32771},
        {Qt::Key_F12, Qt::AltModifier | Qt::ShiftModifier, MappingRunState::None, 32866},
    };
    for (const Case& c : cases) {
        mapping = c.mapping;
        runs.clear();
        QTest::keyClick(window.get(), c.key, c.modifiers);
        QCOMPARE(runs, (std::map<int, int>{{c.command, 1}}));
    }
    // Ctrl+Up and Ctrl+Down have no action.
    runs.clear();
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
    QAction* viewToolbar = Fixed(*window->menuBar(), Command::ViewToolbar);
    QAction* viewStatus = Fixed(*window->menuBar(), Command::ViewStatusBar);
    QVERIFY(viewToolbar && viewToolbar->isChecked() && viewStatus->isChecked());

    QVERIFY(window->RunCommand({CommandKind::Fixed, Command::ViewToolbar}));
    QVERIFY(window->MainToolbar()->isHidden());
    QVERIFY(!viewToolbar->isChecked());
    QVERIFY(!window->statusBar()->isHidden());
    QVERIFY(window->RunCommand({CommandKind::Fixed, Command::ViewStatusBar}));
    QVERIFY(window->statusBar()->isHidden());
    QVERIFY(!viewStatus->isChecked());

    QVERIFY(window->RunCommand({CommandKind::Fixed, Command::ViewToolbar}));
    QVERIFY(!window->MainToolbar()->isHidden());
    QVERIFY(viewToolbar->isChecked());
    window->close();
}

void MainWindowTest::helpContentsOpensTheManual() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const QString folder = QString::fromStdString(WorkingDirectory());

    // No manual: a message naming the working directory, nothing opened.
    QVERIFY(window->RunCommand({CommandKind::Fixed, 32771}));
    QCOMPARE(m_prompts.messages.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(m_prompts.messages[0]).contains("manual.chm"));
    QVERIFY(QString::fromStdString(m_prompts.messages[0]).contains(folder));
    QVERIFY(catcher.opened.isEmpty());

    // The help file first, else the HTML or PDF manual.
    for (const char* name : {"manual.pdf", "manual.chm"}) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(window->RunCommand({CommandKind::Fixed, 32771}));
    QVERIFY(QFile::remove(folder + "/manual.chm"));
    QVERIFY(window->RunCommand({CommandKind::Fixed, 32771}));
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened[0].toLocalFile(), folder + "/manual.chm");
    QCOMPARE(catcher.opened[1].toLocalFile(), folder + "/manual.pdf");
    QCOMPARE(m_prompts.messages.size(), std::size_t{1});
    window->close();
}

void MainWindowTest::profilePaneClickSelectsProfile() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    int selections = 0;
    window->Commands().Add(Command::SelectUserProfile, {{}, [&selections] { ++selections; }});
    QLabel* pane = nullptr;
    for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
        if (label->text().startsWith("Profile:")) pane = label;
    QVERIFY(pane);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(pane, Qt::LeftButton);
    QCOMPARE(selections, 1);
    // Refused while a knob-driven LiveMap run is active.
    window->AddCommandStateSource([](CommandState& s) { s.knobLiveMapActive = true; });
    QTest::mouseClick(pane, Qt::LeftButton);
    QCOMPARE(selections, 1);
    window->close();
}

void MainWindowTest::windowMenuListsTenDataWindows() {
    int result = -1;
    auto window = StartDemoWindow(result);
    QCOMPARE(result, SessionResult::Started);
    std::vector<std::string> titles;
    for (int i = 1; i <= 11; ++i) titles.push_back("Map " + std::to_string(i));
    titles[0] = "Fuel & Spark";
    window->SetDataWindowTitleSource([&titles] { return titles; });
    window->BuildMenus();
    const QMenuBar& bar = *window->menuBar();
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
    window->AddClosePagesStep([&order] {
        order.push_back("data windows");
        return true;
    });
    window->AddClosePagesStep([&] {
        order.push_back("pages");
        return allow;
    });
    QVERIFY(!window->close());
    QCOMPARE(order, (std::vector<std::string>{"data windows", "pages"}));
    QVERIFY(window->Document().Configured());
    QVERIFY(window->IdleTimerActive());

    allow = true;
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
    QVERIFY(window->RunCommand({CommandKind::Fixed, Command::LoadConfiguration}));
    QCOMPARE(closes, 2);
    QVERIFY(window->Document().Configured());
    QCOMPARE(window->ConfigurationField(), QString("510dm01a.ec2"));
    QVERIFY(window->IdleTimerActive());
    QVERIFY(ButtonFor(*window->MainToolbar(), 32771));

    // Refused during a mapping run.
    window->AddCommandStateSource([](CommandState& s) { s.mapping = MappingRunState::Running; });
    QVERIFY(!window->RunCommand({CommandKind::Fixed, Command::LoadConfiguration}));
    QCOMPARE(closes, 2);
    window->close();
}

CALVORA_GUI_TEST(MainWindowTest)
#include "MainWindowTest.moc"
