// Pages of live panels on the demo session: the seeded page opens with its panels bound to the
// simulated ECU, their buffers fill with live values, a drag moves a panel by whole grid cells,
// and the page survives a save and a new session.

#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/Simulator.h"
#include "devices/ParameterGroup.h"
#include "gui/pages/PagesFeature.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/PageView.h"
#include "pages/PageSet.h"
#include "platform/SettingsStore.h"

using namespace calvora;

class PagesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void demoPageShowsLiveValues();
    void dragMovesAPanelByWholeCells();
    void addedPanelIsSavedAndReopened();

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

void PagesTest::init() {
    QVERIFY(guitest::MakeTestHome(m_home, m_store, true));
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    m_simulator = std::make_unique<EcuSimulator>();
    m_link = m_home->path().toStdString() + "/ecu";
    QVERIFY(m_simulator->Start(program, m_link));
}

void PagesTest::cleanup() {
    m_simulator.reset();
    m_store.reset();
    m_home.reset();
    m_prompts.messages.clear();
}

std::unique_ptr<CORVFrameWindow> PagesTest::StartWindow() {
    auto window = std::make_unique<CORVFrameWindow>(*m_store, &m_prompts);
    window->Document().SetRunPort(0, m_link);
    window->resize(1000, 700);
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
    QCOMPARE(pages->Hosts().size(), std::size_t{7});
    QVERIFY(pages->RealtimeRunning());
    // Every panel is bound and its buffer gets live values.
    for (const auto& host : pages->Hosts()) {
        QVERIFY(host->Group());
        QVERIFY(host->DisplayWidget()->isVisible());
        const auto* buffer = host->Group()->Records().front()->mainBuffer;
        QVERIFY(buffer);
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
    QTRY_VERIFY(view->width() > 0);
    // The view is 100 cells wide: 3 cells and 2 cells of pixels.
    const double cellX = view->width() / 100.0, cellY = view->height() / 100.0;
    QWidget* frame = host.FrameWidget();
    QVERIFY(frame);
    const QPoint start(frame->width() / 2, 4);
    const QPoint by(qRound(3.5 * cellX), qRound(2.5 * cellY));
    // The cells under the press and the release, in the view: the panel moves by their distance.
    const QPoint pressed = frame->mapTo(view, start);
    const CORVPageManager& page = *pages->Pages().Current();
    const PixelRect client{0, 0, view->width() - 1, view->height() - 1};
    const auto from = page.ClientToGrid(pressed.x(), pressed.y(), client);
    const auto to = page.ClientToGrid(pressed.x() + by.x(), pressed.y() + by.y(), client);
    QVERIFY(from && to);
    QTest::mousePress(frame, Qt::LeftButton, {}, start);
    QVERIFY(pages->Selected() == &host.Panel());
    QTest::mouseMove(frame, start + by);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, start + by);
    const GridRect after = host.Panel().rect;
    QVERIFY(to->x - from->x >= 3);
    QCOMPARE(after.x1 - before.x1, to->x - from->x);
    QCOMPARE(after.y1 - before.y1, to->y - from->y);
    QCOMPARE(after.x2 - after.x1, before.x2 - before.x1);
    QVERIFY(pages->Pages().Current()->modified);
    QVERIFY(window->windowTitle().endsWith(" *"));
    window->close();
}

void PagesTest::addedPanelIsSavedAndReopened() {
    {
        auto window = StartWindow();
        QVERIFY(window);
        PagesFeature* pages = Pages(*window);
        QVERIFY(pages);
        QVERIFY(pages->AddPanel("Live Data", "Loop Counter", "Alphanumeric Display"));
        QCOMPARE(pages->Hosts().size(), std::size_t{8});
        QVERIFY(window->RunCommand(CommandRef(CommandId::PageSave)));
        QVERIFY(!pages->Pages().Current()->modified);
        window->close();
    }
    auto window = StartWindow();
    QVERIFY(window);
    PagesFeature* pages = Pages(*window);
    QCOMPARE(pages->Hosts().size(), std::size_t{8});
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

CALVORA_GUI_TEST(PagesTest)
#include "PagesTest.moc"
