// Pages of live panels on the demo session: the seeded page opens with its panels bound to the
// simulated ECU, their buffers fill with live values, a drag moves a panel by whole grid cells,
// and the page survives a save and a new session.

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/Simulator.h"
#include "devices/ParameterGroup.h"
#include "config/Parameter.h"
#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/MapProgram.h"
#include "devices/WritePath.h"
#include "gui/datawindows/DataWindowsFeature.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "gui/pages/PageOverlay.h"
#include "gui/pages/PagesFeature.h"
#include "gui/pages/ShortcutDialogs.h"
#include "pages/ConnectorGeometry.h"
#include "pages/PageRecords.h"
#include "pages/PanelInformation.h"
#include "pages/UseTargets.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/PageView.h"
#include "pages/PageSet.h"
#include "platform/SettingsStore.h"

using namespace calvora;

// Each slot gets a fresh fixture: init builds a temporary home, a settings store and a simulator
// on a link inside that home, and cleanup tears them down. The one PagesTest object outlives every
// slot, so m_prompts is the only member carried over between tests, which is why cleanup empties
// it.
class PagesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void demoPageShowsLiveValues();
    void dragMovesAPanelByWholeCells();
    void addedPanelIsSavedAndReopened();
    void shortcutsAndHotKeysOpenDataWindows();
    void shortcutAndHotKeyDialogs();
    void shortcutAndMapProgramOpenDataWindows();

  private:
    // A window on the demo session with the simulated ECU on a pseudo-terminal.
    std::unique_ptr<CORVFrameWindow> StartWindow();
    PagesFeature* Pages(CORVFrameWindow& window) {
        return window.findChild<PagesFeature*>("pagesFeature");
    }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<EcuSimulator> m_simulator;
    std::string m_link;
    guitest::RecordingPrompts m_prompts;
};

// The true argument to MakeTestHome is passed as it stands. A missing simulator program skips the
// current test rather than failing it, so every slot depends on calvora-ecusim being built.
void PagesTest::init() {
    QVERIFY(guitest::MakeTestHome(m_home, m_store, true));
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    m_simulator = std::make_unique<EcuSimulator>();
    // The link is placed inside the temporary home, so it disappears along with the home
    // directory.
    m_link = m_home->path().toStdString() + "/ecu";
    QVERIFY(m_simulator->Start(program, m_link));
}

// The simulator is stopped before the store and the home are released, since its link lives in
// that home. The recorded messages are cleared so a later test's check on messages.back() cannot
// see this test's prompts.
void PagesTest::cleanup() {
    m_simulator.reset();
    m_store.reset();
    m_home.reset();
    m_prompts.messages.clear();
}

// Returns nullptr when the session does not start, and each caller checks the result with QVERIFY.
// The window gets the store and the recording prompts, so its messages land in m_prompts.
std::unique_ptr<CORVFrameWindow> PagesTest::StartWindow() {
    auto window = std::make_unique<CORVFrameWindow>(*m_store, &m_prompts);
    // Port 0 must name the simulator's link before StartSession, or the session would start
    // without the simulated ECU.
    window->Document().SetRunPort(0, m_link);
    window->resize(1000, 700);
    // The window is shown before the session starts so its page view gets a real size, which later
    // pixel-to-grid arithmetic needs.
    window->show();
    if (window->StartSession(false) != SessionResult::Started) return nullptr;
    return window;
}

void PagesTest::demoPageShowsLiveValues() {
    auto window = StartWindow();
    QVERIFY(window);
    PagesFeature* pages = Pages(*window);
    QVERIFY(pages);
    QVERIFY(pages->Pages().Current());
    QCOMPARE(QString::fromStdString(pages->Pages().Current()->title), QString("Engine"));
    QVERIFY(window->windowTitle().contains("Engine [engine.pge] - Page 1 / 1"));
    // The demo page carries seven panels; addedPanelIsSavedAndReopened relies on this number when
    // it expects eight.
    QCOMPARE(pages->Hosts().size(), std::size_t{7});
    QVERIFY(pages->RealtimeRunning());
    // Every panel is bound and its buffer gets live values.
    for (const auto& host : pages->Hosts()) {
        QVERIFY(host->Group());
        QVERIFY(host->DisplayWidget()->isVisible());
        // Only the first record's main buffer of each panel is watched; its tick stays 0 until a
        // live value has arrived.
        const auto* buffer = host->Group()->Records().front()->mainBuffer;
        QVERIFY(buffer);
        // The wait polls the event loop for up to 5 seconds, and the panel's tag becomes the
        // failure text so a stalled panel can be named.
        QTRY_VERIFY2_WITH_TIMEOUT(buffer->blob->tick.load() != 0, host->Panel().tag.c_str(),
                                  5000);
    }
    window->close();
}

void PagesTest::dragMovesAPanelByWholeCells() {
    auto window = StartWindow();
    QVERIFY(window);
    PagesFeature* pages = Pages(*window);
    QVERIFY(pages && !pages->Hosts().empty());
    PanelHost& host = *pages->Hosts().front();
    const GridRect before = host.Panel().rect;
    QWidget* view = window->PageView();
    // Waits until layout has given the page view a width; otherwise cellX would come out as 0.
    QTRY_VERIFY(view->width() > 0);
    // The view is 100 cells wide: 3 cells and 2 cells of pixels.
    const double cellX = view->width() / 100.0, cellY = view->height() / 100.0;
    QWidget* frame = host.FrameWidget();
    QVERIFY(frame);
    // The press lands horizontally centred and 4 pixels below the frame's top edge.
    const QPoint start(frame->width() / 2, 4);
    // Moving by half cells keeps the test independent of rounding. With a 1000×700 view the move
    // is (35, 18) pixels, and the expected shift comes from ClientToGrid of the actual press and
    // release points rather than from 3 and 2.
    const QPoint by(qRound(3.5 * cellX), qRound(2.5 * cellY));
    // The cells under the press and the release, in the view: the panel moves by their distance.
    const QPoint pressed = frame->mapTo(view, start);
    const CORVPageManager& page = *pages->Pages().Current();
    // The client rectangle's right and bottom edges are inclusive, hence width-1 and height-1.
    const PixelRect client{0, 0, view->width() - 1, view->height() - 1};
    const auto from = page.ClientToGrid(pressed.x(), pressed.y(), client);
    const auto to = page.ClientToGrid(pressed.x() + by.x(), pressed.y() + by.y(), client);
    QVERIFY(from && to);
    QTest::mousePress(frame, Qt::LeftButton, {}, start);
    // Pressing the mouse alone is enough to select the panel.
    QVERIFY(pages->Selected() == &host.Panel());
    QTest::mouseMove(frame, start + by);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, start + by);
    const GridRect after = host.Panel().rect;
    // A 3.5-cell move must cross at least three cell boundaries, so a smaller grid distance would
    // mean the drag was lost.
    QVERIFY(to->x - from->x >= 3);
    QCOMPARE(after.x1 - before.x1, to->x - from->x);
    QCOMPARE(after.y1 - before.y1, to->y - from->y);
    // An unchanged width shows the drag moved the panel rather than resizing it.
    QCOMPARE(after.x2 - after.x1, before.x2 - before.x1);
    QVERIFY(pages->Pages().Current()->modified);
    // The trailing " *" in the title marks the page as unsaved after the move.
    QVERIFY(window->windowTitle().endsWith(" *"));
    window->close();
}

// The first block saves and closes its window; the second StartWindow opens a new session on the
// same store and home, so it can only see the panel if the save reached disk.
void PagesTest::addedPanelIsSavedAndReopened() {
    {
        auto window = StartWindow();
        QVERIFY(window);
        PagesFeature* pages = Pages(*window);
        QVERIFY(pages);
        // AddPanel takes the group, the parameter title and the display name; 8 panels means the
        // demo's 7 plus this one.
        QVERIFY(pages->AddPanel("Live Data", "Loop Counter", "Alphanumeric Display"));
        QCOMPARE(pages->Hosts().size(), std::size_t{8});
        // Saving through the command clears the page's modified flag.
        QVERIFY(window->RunCommand(CommandRef(CommandId::PageSave)));
        QVERIFY(!pages->Pages().Current()->modified);
        window->close();
    }
    auto window = StartWindow();
    QVERIFY(window);
    PagesFeature* pages = Pages(*window);
    QCOMPARE(pages->Hosts().size(), std::size_t{8});
    // The reopened panel appears last, with "Loop Counter" stored as its tag RT_COUNTER and
    // "Alphanumeric Display" stored as the class ORVAXBasicDisplay.
    QCOMPARE(QString::fromStdString(pages->Hosts().back()->Panel().tag), QString("RT_COUNTER"));
    QCOMPARE(QString::fromStdString(pages->Hosts().back()->Panel().display),
             QString("ORVAXBasicDisplay"));

    // Two pictures of the demo page with live values, a moment apart, for people to look at.
    QTest::qWait(800);
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(window->grab().save(folder + "/demo-page.png", "PNG"));
    QTest::qWait(700);
    QVERIFY(window->grab().save(folder + "/demo-page-later.png", "PNG"));
    window->close();
}

// The middle of a shortcut's picture on the view.
static QPoint PictureCentre(const CORVPageManager& page, const CORVData_ShortCut& shortcut,
                            QWidget* view) {
    // The view's font and inclusive client rectangle are measured the way the page view would
    // place the shortcut. An empty QPoint comes back when PlaceShortcut finds no place, and the
    // caller checks for that with isNull.
    const QFontMetrics metrics(PageFont(view->font()));
    const PixelRect client{0, 0, view->width() - 1, view->height() - 1};
    const auto place = PlaceShortcut(page, shortcut, client, PageTextMeasure(metrics)(shortcut.legend));
    if (!place) return {};
    return QPoint((place->picture.left + place->picture.right) / 2,
                  (place->picture.top + place->picture.bottom) / 2);
}

void PagesTest::shortcutsAndHotKeysOpenDataWindows() {
    auto window = StartWindow();
    QVERIFY(window);
    PagesFeature* pages = Pages(*window);
    QVERIFY(pages);
    std::vector<std::string> opened;
    bool liveDuringOpen = false;
    // The real data-window opening is swapped for a recorder that stores one
    // "group|title|device|view" line per open and notes whether realtime was still running during
    // any open.
    pages->SetDataWindowOpen([&](const std::string& group, const std::string& title,
                                 const std::string& device, const std::string& viewType, bool) {
        liveDuringOpen = liveDuringOpen || pages->RealtimeRunning();
        opened.push_back(group + "|" + title + "|" + device + "|" + viewType);
        return true;
    });
    const std::string ecu = window->Document().CurrentDevice()->displayName;
    int asked = 0;
    // The device question always answers with the current ECU and counts how often it was asked,
    // so each shortcut or hot-key use can be shown to ask again.
    window->SetDeviceDialogs({[&](const std::string&) {
                                  ++asked;
                                  return DeviceAnswer{DeviceAnswer::Device, ecu};
                              },
                              [] { return std::optional<std::string>(); }});
    const CORVData_Prototype* fuel = window->Document().ecu()->FindPrototype("MAP_FUEL");
    QVERIFY(fuel);
    const std::string expected =
        fuel->group + "|" + fuel->title + "|" + ecu + "|Spreadsheet and Graph Interface";

    // The demo's shortcut asks for its device; a double-click uses it.
    CORVPageManager& page = *pages->Pages().Current();
    // The demo page holds exactly one shortcut, and it targets MAP_FUEL.
    QCOMPARE(page.shortcuts.size(), std::size_t{1});
    CORVData_ShortCut& shortcut = *page.shortcuts.front();
    QWidget* view = window->PageView();
    const QPoint centre = PictureCentre(page, shortcut, view);
    QVERIFY(!centre.isNull());
    QTest::mouseDClick(view, Qt::LeftButton, {}, centre);
    QCOMPARE(opened, std::vector<std::string>{expected});
    QCOMPARE(asked, 1);
    // Realtime is stopped while the window opens and running again afterwards.
    QVERIFY(!liveDuringOpen);
    QVERIFY(pages->RealtimeRunning());

    // Dragging moves it by whole cells and marks the page.
    const int gridX = shortcut.gridX;
    // Integer division can round down, so adding 1 makes cellX at least one real cell wide. For a
    // 1000-pixel view cellX is 11, and the 44-pixel drag spans at least four cells.
    const int cellX = view->width() / 100 + 1;
    QTest::mousePress(view, Qt::LeftButton, {}, centre);
    QTest::mouseMove(view, centre - QPoint(4 * cellX, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, centre - QPoint(4 * cellX, 0));
    // Dragging left must lower gridX.
    QVERIFY(shortcut.gridX < gridX);
    QVERIFY(page.modified);

    // The demo binds Ctrl+1; Ctrl+1 then 2 is "12", which nothing binds.
    QCOMPARE(pages->HotKeys().size(), std::size_t{1});
    view->setFocus();
    // Control is held for the whole sequence and each digit is pressed with the modifier;
    // releasing Control ends the number.
    auto typeNumber = [view](const QString& digits) {
        QTest::keyPress(view, Qt::Key_Control);
        for (QChar d : digits)
            QTest::keyPress(view, Qt::Key(Qt::Key_0 + d.digitValue()), Qt::ControlModifier);
        QTest::keyRelease(view, Qt::Key_Control);
    };
    typeNumber("12");
    // "12" is bound to nothing, so no window opens and the count stays at 1.
    QCOMPARE(opened.size(), std::size_t{1});
    typeNumber("1");
    QCOMPARE(opened.size(), std::size_t{2});
    QCOMPARE(opened.back(), expected);
    // The hot key asks for the device again, just as the shortcut did.
    QCOMPARE(asked, 2);
    QVERIFY(pages->RealtimeRunning());
    window->close();
}

void PagesTest::shortcutAndHotKeyDialogs() {
    auto window = StartWindow();
    QVERIFY(window);
    const CORVVirtualECU& ecu = *window->Document().ecu();
    const CORVData_Prototype* fuel = ecu.FindPrototype("MAP_FUEL");
    QVERIFY(fuel);
    // The chooser answer uses kAskMeSource, so targets picked with it are set to ask for their
    // device on use.
    const ParameterChoice choice{fuel->group, fuel->title, "Spreadsheet and Graph Interface",
                                 kAskMeSource, true};

    // A new shortcut: Finish waits for a target; the grid is capped at 100.
    CORVData_ShortCut shortcut;
    // The lambda stands in for the parameter chooser and is called when selectTarget is clicked.
    CShortcutPropertiesDialog properties(shortcut, ecu, [&] { return choice; });
    auto* finish = properties.findChild<QPushButton*>("finish");
    QVERIFY(finish && !finish->isEnabled());
    properties.findChild<QPushButton*>("selectTarget")->click();
    QVERIFY(finish->isEnabled());
    // Choosing the target fills in both the tag and the ask-for-device marker.
    QCOMPARE(QString::fromStdString(shortcut.device), QString(kShortcutAskDevice));
    QCOMPARE(QString::fromStdString(shortcut.tag), QString("MAP_FUEL"));
    properties.findChild<QLineEdit*>("gridX")->setText("150");
    properties.findChild<QLineEdit*>("legend")->setText("Fuel");
    finish->click();
    // The 150 typed into gridX is stored as 100.
    QCOMPARE(shortcut.gridX, 100);
    QCOMPARE(QString::fromStdString(shortcut.legend), QString("Fuel"));

    // Hot keys: a number in use is refused; Remove takes the selected line.
    std::vector<CORVData_HotKey> keys;
    std::string number = "7";
    // Both Add calls get the same number, "7", from the number callback, which is what makes the
    // second call a duplicate.
    CFastKeysDialog hotKeys(keys, ecu, [&] { return std::optional<std::string>(number); },
                            [&] { return std::optional<ParameterChoice>(choice); }, m_prompts);
    hotKeys.Add();
    QCOMPARE(keys.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(keys[0].device), QString(kHotKeyAsk));
    QCOMPARE(hotKeys.List()->count(), 1);
    // Each list line starts with "Ctrl + " and the number and mentions an ask-for-device target.
    QVERIFY(hotKeys.List()->item(0)->text().startsWith("Ctrl + 7,    "));
    QVERIFY(hotKeys.List()->item(0)->text().contains("Ask for device"));
    hotKeys.Add();
    // The duplicate number is refused with an "already in use" message, and keys still holds a
    // single entry.
    QCOMPARE(keys.size(), std::size_t{1});
    QVERIFY(!m_prompts.messages.empty());
    QVERIFY(QString::fromStdString(m_prompts.messages.back()).contains("already in use"));
    hotKeys.List()->setCurrentRow(0);
    hotKeys.Remove();
    QVERIFY(keys.empty());

    // Pictures of both dialogs for people to look at.
    keys.push_back(CORVData_HotKey{"3", "MAP_FUEL", {}, {}, "Spreadsheet and Graph Interface",
                                   kHotKeyAsk, {}, false});
    // Built with empty callbacks only to take a picture of the list with one entry.
    CFastKeysDialog shown(keys, ecu, {}, {}, m_prompts);
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QVERIFY(QDir().mkpath(folder));
    shown.show();
    QVERIFY(shown.grab().save(folder + "/hot-keys.png", "PNG"));
    CShortcutPropertiesDialog again(shortcut, ecu, {});
    again.show();
    QVERIFY(again.grab().save(folder + "/shortcut-properties.png", "PNG"));

    // Panel Information of the demo's first panel: its parameter, layout and grid.
    PagesFeature* pages = Pages(*window);
    const CORVData_View& panel = pages->Hosts().front()->Panel();
    // PanelInformationRows returns field/value pairs; the lambda gives "(none)" for a field that
    // is not listed.
    const auto rows = PanelInformationRows(ecu, panel);
    const auto row = [&rows](const std::string& field) {
        for (const auto& [f, v] : rows)
            if (f == field) return v;
        return std::string("(none)");
    };
    QCOMPARE(QString::fromStdString(row("Tag")), QString::fromStdString(panel.tag));
    QVERIFY(row("Parameter").find(" - ") != std::string::npos);
    QCOMPARE(QString::fromStdString(row("Grid X2")), QString::number(panel.rect.x2));
    // The ECU address is shown as uppercase hexadecimal without a prefix.
    QCOMPARE(QString::fromStdString(row("ECU Address")),
             QString::number(ecu.FindParameter(panel.tag)->address, 16).toUpper());
    CPanelInformationDialog information(rows);
    information.show();
    QVERIFY(information.grab().save(folder + "/panel-information.png", "PNG"));
    window->close();
}

void PagesTest::shortcutAndMapProgramOpenDataWindows() {
    auto window = StartWindow();
    QVERIFY(window);
    PagesFeature* pages = Pages(*window);
    auto* dataWindows = window->findChild<DataWindowsFeature*>("dataWindowsFeature");
    QVERIFY(pages && dataWindows && dataWindows->List());
    CORVVirtualECU& ecu = *window->Document().ecu();
    const std::string device = window->Document().CurrentDevice()->displayName;
    window->SetDeviceDialogs({[&](const std::string&) {
                                  return DeviceAnswer{DeviceAnswer::Device, device};
                              },
                              [] { return std::optional<std::string>(); }});

    // The demo's shortcut opens the fuel map in a data window on the chosen ECU.
    CORVPageManager& page = *pages->Pages().Current();
    // The shortcut is used directly rather than by a double-click, so the real data-window opening
    // in DataWindowsFeature runs.
    QVERIFY(pages->UseShortcut(*page.shortcuts.front()));
    const auto& windows = dataWindows->List()->Windows();
    QCOMPARE(windows.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(windows.front()->Title()).contains("Fuel Map"));
    QVERIFY(dataWindows->List()->Close(*windows.front()));

    // The demo's map program richens the fuel map by 5 % on the ECU and shows it shaded.
    const CORVData_Parameter& fuel = *ecu.FindParameter("MAP_FUEL");
    pages->StopRealtime();  // the device reads and writes outside realtime, as commands do
    {
        CWritePath write(ecu, device);
        // Writing 20.0 sets the map to a known value, so the 5 % program must leave every cell at
        // 20 × 1.05 = 21.
        QCOMPARE(write.Write({&fuel, std::nullopt, 20.0}).result, WriteResult::Done);
    }
    pages->StartRealtime();
    // Runs the first map program (index 0); realtime must still be running when the command
    // returns.
    QVERIFY(window->RunCommand(CommandRef{CommandKind::MapFunction, 0}));
    QVERIFY(pages->RealtimeRunning());
    pages->StopRealtime();
    std::vector<float> values;
    QVERIFY(ReadMapValues(ecu, device, fuel, values));
    QVERIFY(!values.empty());
    // Values are read back with realtime stopped; each must be within 0.01 of 21, and the failing
    // value is printed.
    for (float v : values) QVERIFY2(std::abs(v - 21.0f) < 0.01f, qPrintable(QString::number(v)));
    // windows refers to the list's live container, so this counts the one window shown by the map
    // program after the shortcut's window was closed.
    QCOMPARE(windows.size(), std::size_t{1});
    window->close();
}

CALVORA_GUI_TEST(PagesTest)
#include "PagesTest.moc"
