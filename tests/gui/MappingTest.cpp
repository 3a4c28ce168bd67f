// A LiveMap run on the simulated ECU: the demo fuel map opened from the ECU, its mapping toggle
// enabled, the run started; the editor follows the live engine speed and load, Page Up nudges
// the cell under the operating point and the ECU's memory holds the new cell. The Mapping menu's
// enabled rules and the dialog bar's text follow the run. Pictures of the run with the
// operating-point cell and of the strategy dialog.

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "GuiTestHome.h"
#include "GuiTestSimulatedEcu.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/Simulator.h"
#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/DataWindowTexts.h"
#include "datawindows/EditorMapping.h"
#include "datawindows/EditorModel.h"
#include "datawindows/OpenDataWindow.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "gui/datawindows/DataWindowFrame.h"
#include "gui/datawindows/DataWindowsFeature.h"
#include "gui/datawindows/MapEditor.h"
#include "gui/datawindows/MapTableModel.h"
#include "gui/mapping/MappingFeature.h"
#include "gui/mapping/StrategyDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/SettingsStore.h"

using namespace calvora;

class MappingTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void liveMapOnTheSimulatedEcu();
    void strategyDialog();

  private:
    std::unique_ptr<CORVFrameWindow> StartWindow();
    static QString Artifacts() {
        const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
        QDir().mkpath(folder);
        return folder;
    }

    guitest::SimulatedEcuHome m_sim;
};

void MappingTest::init() {
    CALVORA_BEGIN_SIMULATED_ECU(m_sim);
}

void MappingTest::cleanup() {
    m_sim.End();
}

std::unique_ptr<CORVFrameWindow> MappingTest::StartWindow() {
    auto window = m_sim.OpenWindow();
    if (!window) return nullptr;
    window->findChild<DataWindowsFeature*>("dataWindowsFeature")->chooseDevices =
        [](const DataWindowDeviceChoice& c) { return std::vector<std::string>{c.preselected}; };
    return window;
}

void MappingTest::liveMapOnTheSimulatedEcu() {
    auto window = StartWindow();
    QVERIFY(window);
    auto* data = window->findChild<DataWindowsFeature*>("dataWindowsFeature");
    auto* feature = window->findChild<MappingFeature*>("mappingFeature");
    QVERIFY(data && data->List() && feature && feature->Controller());
    CORVDataWindow* w = OpenDataWindow(*data->List(), {"MAP_FUEL", m_sim.ecuName, {}});
    QVERIFY(w);
    CDataWindowFrame* frame = DataWindowsFeature::FrameOf(*w);
    auto* editor = qobject_cast<ORVAXMapEditor*>(frame->PlugIn());
    QVERIFY(editor);

    // Break points over the engine's range and a fuel surface, sent as a tuner would.
    for (int i = 0; i < 16; ++i)
        QVERIFY(w->Model()->SetAxisText(EditorAxis::Columns, i, std::to_string(500 + 500 * i)).Ok());
    for (int i = 0; i < 12; ++i)
        QVERIFY(w->Model()->SetAxisText(EditorAxis::Rows, i, std::to_string(20 * i)).Ok());
    std::string surface;
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 16; ++c)
            surface += (c ? "\t" : "") + std::to_string(2 + r * 0.6 + c * 0.25);
        surface += "\n";
    }
    QVERIFY(w->Model()->Paste(0, 0, surface).Ok());
    data->chooseSend = [](bool, const std::vector<std::string>&) { return std::optional<int>(0); };
    QVERIFY(w->Send());

    // Start is refused while no window is enabled for mapping.
    QVERIFY(window->RunCommand(CommandId::StartMapping));
    QCOMPARE(feature->Controller()->State(), mapping::RunState::Off);
    QVERIFY(!window->CommandEnabled(CommandId::StopMapping));

    frame->Action(DataWindowCommand::MappingToggle)->trigger();
    QVERIFY(w->MappingEnabled());
    QCOMPARE(frame->Action(DataWindowCommand::MappingToggle)->text(), QString("&Mapping ENABLED"));

    QVERIFY(window->RunCommand(CommandId::StartMapping));
    mapping::CMappingController& run = *feature->Controller();
    QCOMPARE(run.State(), mapping::RunState::Running);
    QCOMPARE(window->MappingField()->text(), QString("LiveMap Mode"));
    QVERIFY(frame->windowTitle().endsWith("    Live Mapping"));
    QVERIFY(!frame->Action(DataWindowCommand::Send)->isEnabled());
    QVERIFY(!frame->Action(DataWindowCommand::Exit)->isEnabled());
    QVERIFY(!window->CommandEnabled(CommandId::StartMapping));
    QVERIFY(!window->CommandEnabled(CommandId::ChooseStrategy));
    QVERIFY(window->CommandEnabled(CommandId::StopMapping));
    QVERIFY(window->CommandEnabled(CommandId::RecordMappingHit));
    QVERIFY(!window->CommandEnabled(CommandId::PauseMapping));
    QVERIFY(!window->CommandEnabled(CommandId::QuickStartMappingWizard));

    // The editor follows the engine: the simulated speed ramps, so the site moves along the row
    // of the live load.
    QTRY_VERIFY_WITH_TIMEOUT(editor->Mapping().Site().has_value(), 10000);
    const mapping::CMappingController* controller = &run;
    MapTableModel* table = editor->TableModel();
    QTRY_VERIFY(table->SiteRow() >= 0);
    QVERIFY(table->index(table->SiteRow(), table->SiteColumn()).data(Qt::BackgroundRole).isValid());

    // Page Up at the site: one count more in the PC copy and, once written, in the ECU.
    const MapSite site = *editor->Mapping().Site();
    const std::uint64_t before = *w->Model()->CellRaw(site.row, site.column);
    editor->Table()->setFocus();
    QTest::keyClick(editor->Table(), Qt::Key_PageUp);
    QCOMPARE(*w->Model()->CellRaw(site.row, site.column), before + 1);
    QTRY_VERIFY(!controller->CellWritesPending());
    QVERIFY(m_sim.prompts.messages.empty() ||
            m_sim.prompts.messages.back() != std::string(mapping::kCellWriteFailedText));
    frame->resize(1040, 760);
    QTest::qWait(200);
    QVERIFY(frame->grab().save(Artifacts() + "/mapping-livemap.png", "PNG"));

    QVERIFY(window->RunCommand(CommandId::StopMapping));
    QCOMPARE(run.State(), mapping::RunState::Off);
    QCOMPARE(window->MappingField()->text(), QString("LiveMap Mode OFF"));
    QVERIFY(!frame->windowTitle().contains("Mapping"));
    QVERIFY(frame->Action(DataWindowCommand::Exit)->isEnabled());
    QCOMPARE(table->SiteRow(), -1);
    {
        // What the ECU holds now, read afresh with realtime stopped.
        RealtimeControl* live = window->GetRealtimeControl();
        const bool running = live && live->IsRunning();
        if (running) live->Stop();
        CORVVirtualECU& ecu = *window->Document().ecu();
        CEditorModel ecuMap(ecu, *ecu.FindParameter("MAP_FUEL"), m_sim.ecuName);
        QCOMPARE(ecuMap.Load(), WriteResult::Done);
        QCOMPARE(*ecuMap.CellRaw(site.row, site.column), before + 1);
        if (site.column + 1 < 16)
            QCOMPARE(*ecuMap.CellRaw(site.row, site.column + 1),
                     *w->Model()->CellRaw(site.row, site.column + 1));
        if (running) live->Start();
    }
    QVERIFY(data->List()->CloseAll(true));
    window->close();
}

void MappingTest::strategyDialog() {
    using mapping::MappingStrategy;
    CStrategyDialog open(MappingStrategy::ZarirEde, [](std::string_view) { return false; });
    QCOMPARE(open.List()->count(), 4);
    QCOMPARE(open.List()->currentItem()->text(), QString("ZarirEde"));
    QVERIFY(open.Description()->isReadOnly());
    QVERIFY(open.Description()->toPlainText().startsWith("ZarirEde mode. This is a more immediate"));
    open.List()->setCurrentRow(0);
    QVERIFY(open.Description()->toPlainText().startsWith("LiveMap mode."));
    open.List()->setCurrentRow(2);
    open.show();
    QVERIFY(open.grab().save(Artifacts() + "/mapping-strategy-dialog.png", "PNG"));

    // A profile locking ZarIru: the row is absent and the current ZarIru falls back to LiveMap.
    CStrategyDialog locked(MappingStrategy::ZarIru,
                           [](std::string_view set) { return set == "SET_ZARIRU"; });
    QCOMPARE(locked.List()->count(), 3);
    QCOMPARE(locked.RowOf(MappingStrategy::ZarIru), -1);
    QCOMPARE(locked.RowOf(MappingStrategy::ZazuzoZoz), 2);
    QCOMPARE(locked.Chosen(), std::optional<MappingStrategy>(MappingStrategy::LiveMap));
    bool helped = false;
    locked.help = [&] { helped = true; };
    QTest::mouseClick(locked.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help),
                      Qt::LeftButton);
    QVERIFY(helped);
}

CALVORA_GUI_TEST(MappingTest)
#include "MappingTest.moc"
