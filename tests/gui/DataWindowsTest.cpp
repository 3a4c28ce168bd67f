// Data windows on the demo session with the simulated ECU: a map opens in the map editor, a cell
// typed, undone and redone, sent and reloaded, each step checked against what the ECU holds; the
// editor's table model passes Qt's model checks; pictures of the map editor with its graph, the
// matrix editor and the send dialog.

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>

#include "GuiTestHome.h"
#include "GuiTestSimulatedEcu.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/Simulator.h"
#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/DataWindowTexts.h"
#include "datawindows/EditorModel.h"
#include "datawindows/OpenDataWindow.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "gui/datawindows/DataWindowFrame.h"
#include "gui/datawindows/DataWindowsFeature.h"
#include "gui/datawindows/MapEditor.h"
#include "gui/datawindows/MapGraph.h"
#include "gui/datawindows/MapTableModel.h"
#include "gui/datawindows/MatrixEditor.h"
#include "gui/datawindows/SendChoiceDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/SettingsStore.h"

using namespace calvora;

class DataWindowsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void mapEditedSentAndReloadedOnTheSimulator();
    void tableModelPassesTheModelChecks();
    void pictures();

  private:
    std::unique_ptr<CORVFrameWindow> StartWindow();
    DataWindowsFeature* Feature(CORVFrameWindow& window) {
        return window.findChild<DataWindowsFeature*>("dataWindowsFeature");
    }
    // What the ECU holds now: the map loaded afresh through the protocol.
    std::unique_ptr<CEditorModel> EcuMap(CORVFrameWindow& window, const char* name) {
        CORVVirtualECU& ecu = *window.Document().ecu();
        auto model = std::make_unique<CEditorModel>(ecu, *ecu.FindParameter(name), m_sim.ecuName);
        if (model->Load() != WriteResult::Done) return nullptr;
        return model;
    }
    // A smooth boost surface over the map, sent so the picture has shape.
    static std::string Surface() {
        std::string text;
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 16; ++c) {
                const double v = 100 + 8 * r + 40 * std::sin(c / 4.0) + 0.3 * r * c;
                text += (c ? "\t" : "") + std::to_string(static_cast<int>(v * 10) / 10.0);
            }
            text += "\n";
        }
        return text;
    }

    guitest::SimulatedEcuHome m_sim;
};

void DataWindowsTest::init() {
    CALVORA_BEGIN_SIMULATED_ECU(m_sim);
}

void DataWindowsTest::cleanup() {
    m_sim.End();
}

std::unique_ptr<CORVFrameWindow> DataWindowsTest::StartWindow() {
    auto window = m_sim.OpenWindow();
    if (!window) return nullptr;
    // Sends go to the device the window shows.
    Feature(*window)->chooseDevices = [](const DataWindowDeviceChoice& c) {
        return std::vector<std::string>{c.preselected};
    };
    return window;
}

void DataWindowsTest::mapEditedSentAndReloadedOnTheSimulator() {
    auto window = StartWindow();
    QVERIFY(window);
    DataWindowsFeature* feature = Feature(*window);
    QVERIFY(feature && feature->List());
    CORVDataWindow* w = OpenDataWindow(*feature->List(), {"MAP_BOOST", m_sim.ecuName, {}});
    QVERIFY(w);
    CDataWindowFrame* frame = DataWindowsFeature::FrameOf(*w);
    QVERIFY(frame && frame->isVisible());
    QCOMPARE(frame->windowTitle(), QString::fromStdString("Boost Target : " + m_sim.ecuName));
    // The main window's Window menu lists it.
    QVERIFY(window->CommandEnabled(CommandRef(CommandKind::DataWindow, 0)));
    QVERIFY(window->CommandEnabled(CommandId::WindowTile));
    auto* editor = qobject_cast<ORVAXMapEditor*>(frame->PlugIn());
    QVERIFY(editor);
    QTableView* table = editor->Table();
    // The image starts erased: every cell full scale.
    QCOMPARE(table->model()->index(2, 3).data().toString(), QString("655.3"));
    QVERIFY(frame->Action(DataWindowCommand::Send)->isEnabled());
    // Import reads a mapping session into the map.
    QVERIFY(frame->Action(DataWindowCommand::Import)->isEnabled());

    // Type a value into row 2, column 3 as a person does.
    table->setFocus();
    table->setCurrentIndex(table->model()->index(2, 3));
    // The first key opens the cell's editor, the rest goes into it.
    QTest::keyClick(table, '1');
    auto* cellEditor = table->viewport()->findChild<QLineEdit*>();
    QVERIFY(cellEditor);
    QTest::keyClicks(cellEditor, "50.5");
    QCOMPARE(cellEditor->text(), QString("150.5"));
    QTest::keyClick(cellEditor, Qt::Key_Return);
    // The delegate commits on the next pass of the event loop.
    QTRY_COMPARE(table->model()->index(2, 3).data().toString(), QString("150.5"));
    QVERIFY(w->Modified());
    QVERIFY(frame->windowTitle().endsWith(" *"));
    QVERIFY(table->model()->index(2, 3).data(Qt::BackgroundRole).isValid());

    // Undo and redo with the keys; the ECU is not touched until Send.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(table->model()->index(2, 3).data().toString(), QString("655.3"));
    QVERIFY(!w->Modified());
    QTest::keyClick(table, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(table->model()->index(2, 3).data().toString(), QString("150.5"));
    {
        auto ecu = EcuMap(*window, "MAP_BOOST");
        QVERIFY(ecu);
        QCOMPARE(ecu->CellRaw(2, 3).value_or(0), std::uint64_t{65535});
    }

    frame->Action(DataWindowCommand::Send)->trigger();
    QVERIFY(!w->Modified());
    QVERIFY(!frame->windowTitle().endsWith(" *"));
    {
        auto ecu = EcuMap(*window, "MAP_BOOST");
        QVERIFY(ecu);
        QCOMPARE(ecu->CellRaw(2, 3).value_or(0), std::uint64_t{15050});
        QCOMPARE(ecu->CellRaw(2, 4).value_or(0), std::uint64_t{65535});
    }

    // Page Down with Shift nudges by ten counts; Reload without sending drops it again (the
    // "Save Changes?" question is answered No).
    table->setCurrentIndex(table->model()->index(2, 3));
    QTest::keyClick(table, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(w->Model()->CellRaw(2, 3).value_or(0), std::uint64_t{15040});
    frame->Action(DataWindowCommand::Reload)->trigger();
    QCOMPARE(w->Model()->CellRaw(2, 3).value_or(0), std::uint64_t{15050});
    QVERIFY(!w->Modified());
    QVERIFY(!w->Model()->CanUndo());

    // Exit closes it; the list and the Window menu are empty again.
    frame->Action(DataWindowCommand::Exit)->trigger();
    QVERIFY(feature->List()->Windows().empty());
    QVERIFY(!window->CommandEnabled(CommandId::WindowTile));
    window->close();
}

void DataWindowsTest::tableModelPassesTheModelChecks() {
    auto window = StartWindow();
    QVERIFY(window);
    CORVDataWindow* w =
        OpenDataWindow(*Feature(*window)->List(), {"MAP_FUEL", m_sim.ecuName, {}});
    QVERIFY(w);
    auto* editor = qobject_cast<ORVAXMapEditor*>(DataWindowsFeature::FrameOf(*w)->PlugIn());
    QVERIFY(editor);
    MapTableModel* model = editor->TableModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model->rowCount(), 12);
    QCOMPARE(model->columnCount(), 16);
    QVERIFY(model->setData(model->index(0, 0), "2.5", Qt::EditRole));
    QVERIFY(!model->setData(model->index(0, 1), "lots", Qt::EditRole));
    // A break point edited in the header marks the axis.
    QVERIFY(model->setHeaderData(0, Qt::Horizontal, "600", Qt::EditRole));
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("600"));
    QVERIFY(model->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    QVERIFY(w->IndexingChanged());
    editor->Refresh();
    w->Model()->Undo();
    w->Model()->Undo();
    QVERIFY(!w->Modified());
    QVERIFY(!w->IndexingChanged());
    QVERIFY(Feature(*window)->List()->Close(*w));
    window->close();
}

void DataWindowsTest::pictures() {
    auto window = StartWindow();
    QVERIFY(window);
    DataWindowsFeature* feature = Feature(*window);
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QVERIFY(QDir().mkpath(folder));

    CORVDataWindow* map = OpenDataWindow(*feature->List(), {"MAP_BOOST", m_sim.ecuName, {}});
    QVERIFY(map);
    CDataWindowFrame* frame = DataWindowsFeature::FrameOf(*map);
    auto* editor = qobject_cast<ORVAXMapEditor*>(frame->PlugIn());
    QVERIFY(editor);
    QVERIFY(map->Model()->Paste(0, 0, Surface()).Ok());
    // Break points that rise, then the surface and its axes go to the ECU.
    for (int i = 0; i < 16; ++i) {
        QVERIFY(map->Model()->SetAxisText(EditorAxis::Columns, i, std::to_string(500 + 500 * i)).Ok());
        QVERIFY(map->Model()->SetAxisText(EditorAxis::Rows, i, std::to_string(i * 100 / 15)).Ok());
    }
    Feature(*window)->chooseSend = [](bool, const std::vector<std::string>&) {
        return std::optional<int>(0);
    };
    QVERIFY(map->Send());
    QVERIFY(map->Model()->SetCellText(6, 6, "180").Ok());
    editor->Table()->setCurrentIndex(editor->TableModel()->index(6, 6));
    frame->resize(1040, 760);
    QVERIFY(frame->grab().save(folder + "/data-window-map-editor.png", "PNG"));

    CORVDataWindow* matrix = OpenDataWindow(*feature->List(), {"MAP_TPS_BP", m_sim.ecuName, {}});
    QVERIFY(matrix);
    CDataWindowFrame* matrixFrame = DataWindowsFeature::FrameOf(*matrix);
    QCOMPARE(matrixFrame->PlugIn()->objectName(), QString("ORVAXMatrixEditor"));
    // A cell typed in the matrix editor goes through the editor and Ctrl+Z takes it back.
    auto* matrixEditor = qobject_cast<ORVAXMatrixEditor*>(matrixFrame->PlugIn());
    QVERIFY(matrixEditor);
    matrixEditor->Table()->item(0, 0)->setText("20");
    QCOMPARE(matrix->Model()->CellText(0, 0), std::string("20.0"));
    QVERIFY(matrix->Modified());
    QTest::keyClick(matrixEditor->Table(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(matrixEditor->Table()->item(0, 0)->text(), QString("0.0"));
    QVERIFY(!matrix->Modified());
    QVERIFY(matrixFrame->grab().save(folder + "/data-window-matrix-editor.png", "PNG"));
    CORVDataWindow* group = feature->List()->OpenSettingGroup(0, m_sim.ecuName);
    QVERIFY(group);
    auto* groupEditor =
        qobject_cast<ORVAXMatrixEditor*>(DataWindowsFeature::FrameOf(*group)->PlugIn());
    QVERIFY(groupEditor);
    QCOMPARE(groupEditor->Table()->rowCount(), 2);
    QCOMPARE(groupEditor->Title(), QString("Injector dead times"));
    QVERIFY(DataWindowsFeature::FrameOf(*group)->grab().save(
        folder + "/data-window-setting-group.png", "PNG"));

    // The send dialog of a map whose speed axis changed, with the maps that share it.
    const std::vector<std::string> affected = {"Fuel Map", "Ignition Map", "Speed Break Points",
                                               "Alternative Fuel Map"};
    CSendChoiceDialog dialog(CSendChoiceDialog::Kind::IndexingChanged, affected, frame);
    dialog.SetType(1);
    dialog.show();
    QVERIFY(dialog.grab().save(folder + "/data-window-send-dialog.png", "PNG"));
    dialog.close();
    QVERIFY(feature->List()->CloseAll(true));
    window->close();
}

CALVORA_GUI_TEST(DataWindowsTest)
#include "DataWindowsTest.moc"
