// The main window under the offscreen platform: session start with the demo configuration, the
// menu bar from the language table and the profile, and the window title.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "CORVFrameWindow.h"
#include "GuiTestMain.h"
#include "MainMenus.h"
#include "app/FirstRun.h"
#include "app/Settings.h"
#include "app/Simulator.h"
#include "app/StringTable.h"
#include "config/VirtualECU.h"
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

  private:
    std::unique_ptr<CORVFrameWindow> StartDemoWindow(int& result);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    SilentPrompts m_prompts;
};

void MainWindowTest::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    const QByteArray home = m_home->path().toUtf8();
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    ::setenv("CALVORA_RESOURCES", CALVORA_SOURCE_DIR "/resources", 1);
    ::unsetenv("CALVORA_SETTINGS");
    m_store = std::make_unique<SettingsStore>();
    const FirstRunResult first =
        RunFirstRun(*m_store, FindResourcesDirectory(), DefaultWorkingDirectory());
    QVERIFY(first.ran && first.ok);
}

void MainWindowTest::cleanup() {
    m_store.reset();
    m_home.reset();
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

CALVORA_GUI_TEST(MainWindowTest)
#include "MainWindowTest.moc"
