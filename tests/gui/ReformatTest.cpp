// Reformatting maps that share an axis, as a person does it: a column inserted into the fuel map
// of a chipfile with the Insert key, the map sent with the first choice of "Map Reformatted", and
// the second fuel map over the same speed break points found reshaped on the chipfile. Pictures
// of the editor after the insert and of the dialog.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>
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
#include "gui/datawindows/MapTableModel.h"
#include "gui/datawindows/SendChoiceDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/SettingsStore.h"

using namespace calvora;

namespace {

// The demo's calibration image: 0x8000 bytes from linear 0x8000, cells least significant byte
// first.
constexpr std::uint32_t kImageBase = 0x8000;
constexpr std::uint32_t kRpmAxis = 0x8200, kLoadAxis = 0x8220;
constexpr std::uint32_t kFuel = 0x8400, kFuelAlt = 0x8800;

void Put(std::string& image, std::uint32_t linear, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b)
        image[linear - kImageBase + static_cast<std::uint32_t>(b)] =
            static_cast<char>((value >> (8 * b)) & 0xFF);
}

}  // namespace

class ReformatTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void insertedColumnReshapesTheMapsSharingTheSpeedAxis();

  private:
    guitest::SimulatedEcuHome m_sim;
};

void ReformatTest::init() {
    CALVORA_BEGIN_SIMULATED_ECU(m_sim);
}

void ReformatTest::cleanup() {
    m_sim.End();
}

void ReformatTest::insertedColumnReshapesTheMapsSharingTheSpeedAxis() {
    // The demo session on the simulated ECU, and a chipfile whose fuel maps hold known cells
    // over speed break points 500 ... 8000.
    auto window = m_sim.OpenWindow();
    QVERIFY(window);
    CORVVirtualECU& ecu = *window->Document().ecu();
    std::string image(0x8000, '\0');
    for (int i = 0; i < 16; ++i) Put(image, kRpmAxis + 2 * i, 500 + 500 * i, 2);
    for (int i = 0; i < 12; ++i) Put(image, kLoadAxis + i, 20 + 15 * i, 1);
    for (int cell = 0; cell < 192; ++cell) {
        Put(image, kFuel + 2 * cell, 2000 + 10 * cell, 2);
        Put(image, kFuelAlt + 2 * cell, 4000 + 10 * cell, 2);
    }
    const std::string path = m_sim.home->path().toStdString() + "/tune.ecc";
    {
        std::ofstream out(path, std::ios::binary);
        out << image;
    }
    const std::string tune = "Reformat Tune";
    QCOMPARE(ecu.OpenChipfileDevice(tune, path), 0);

    auto* feature = window->findChild<DataWindowsFeature*>("dataWindowsFeature");
    QVERIFY(feature && feature->List());
    feature->chooseDevices = [](const DataWindowDeviceChoice& c) {
        return std::vector<std::string>{c.preselected};
    };
    CORVDataWindow* w = OpenDataWindow(*feature->List(), {"MAP_FUEL", tune, {}});
    QVERIFY(w);
    CDataWindowFrame* frame = DataWindowsFeature::FrameOf(*w);
    auto* editor = qobject_cast<ORVAXMapEditor*>(frame->PlugIn());
    QVERIFY(editor);
    QTableView* table = editor->Table();

    // The context menu offers the four operations; "Delete Column" on the fourth column, then
    // Ctrl+Z takes it back.
    QStringList offered;
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->isEnabled()) offered << action->text();
        for (QAction* action : menu->actions())
            if (action->text() == "Delete Column") action->trigger();
        menu->close();
    });
    // Whatever happens above, no menu stays open.
    QTimer::singleShot(3000, this, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    emit table->customContextMenuRequested(table->visualRect(table->model()->index(4, 3)).center());
    QCOMPARE(offered, (QStringList{"Insert Row", "Insert Column", "Delete Row", "Delete Column"}));
    QCOMPARE(table->model()->headerData(3, Qt::Horizontal).toString(), QString("2500"));
    QVERIFY(w->Reformatted());
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(table->model()->headerData(3, Qt::Horizontal).toString(), QString("2000"));
    QVERIFY(!w->Reformatted());
    QVERIFY(!w->Modified());

    // Insert on the fourth column: a column at 1750 rpm between 1500 and 2000.
    table->setFocus();
    table->setCurrentIndex(table->model()->index(4, 3));
    QTest::keyClick(table, Qt::Key_Insert);
    const QAbstractItemModel* cells = table->model();
    QCOMPARE(cells->headerData(3, Qt::Horizontal).toString(), QString("1750"));
    QCOMPARE(cells->headerData(4, Qt::Horizontal).toString(), QString("2000"));
    QCOMPARE(cells->headerData(15, Qt::Horizontal).toString(), QString("7500"));
    QVERIFY(cells->headerData(3, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    QVERIFY(!cells->headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    // Cells 2.xxx ms: the new column lies halfway between its neighbours.
    QCOMPARE(w->Model()->CellRaw(4, 4).value_or(0), std::uint64_t{2000 + 10 * (4 * 16 + 3)});
    QCOMPARE(w->Model()->CellRaw(4, 3).value_or(0), std::uint64_t{2000 + 10 * (4 * 16 + 2) + 5});
    QVERIFY(w->Reformatted());
    QVERIFY(!w->IndexingChanged());
    QVERIFY(frame->windowTitle().endsWith(" *"));
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QVERIFY(QDir().mkpath(folder));
    frame->resize(1100, 760);
    QVERIFY(frame->grab().save(folder + "/data-window-reformat.png", "PNG"));

    // Send: "Map Reformatted" lists the maps over the changed break points; the first choice.
    std::vector<std::string> affected;
    bool indexingAsked = true;
    feature->chooseSend = [&](bool indexing, const std::vector<std::string>& list) {
        indexingAsked = indexing;
        affected = list;
        CSendChoiceDialog dialog(CSendChoiceDialog::Kind::Reformatted, list, frame);
        dialog.SetType(0);
        dialog.show();
        dialog.grab().save(folder + "/data-window-reformat-dialog.png", "PNG");
        return std::optional<int>(0);
    };
    frame->Action(DataWindowCommand::Send)->trigger();
    QVERIFY(!indexingAsked);
    QVERIFY(std::find(affected.begin(), affected.end(), "Alternative Fuel Map") != affected.end());
    QVERIFY(!w->Reformatted());
    QVERIFY(!w->Modified());
    // The affected maps' windows came and went.
    QCOMPARE(feature->List()->Windows().size(), std::size_t{1});

    // The chipfile: the speed break points and the second fuel map moved together, the load
    // rows untouched.
    CEditorModel alt(ecu, *ecu.FindParameter("MAP_FUEL_ALT"), tune);
    QCOMPARE(alt.Load(), WriteResult::Done);
    QCOMPARE(alt.AxisText(EditorAxis::Columns, 3), std::string("1750"));
    QCOMPARE(alt.AxisText(EditorAxis::Columns, 15), std::string("7500"));
    QCOMPARE(alt.AxisText(EditorAxis::Rows, 11), std::string("185"));
    for (int row = 0; row < 12; ++row) {
        const std::uint64_t first = 4000 + 10 * 16 * row;
        QCOMPARE(alt.CellRaw(row, 2).value_or(0), first + 20);
        QCOMPARE(alt.CellRaw(row, 3).value_or(0), first + 25);
        QCOMPARE(alt.CellRaw(row, 4).value_or(0), first + 30);
        QCOMPARE(alt.CellRaw(row, 15).value_or(0), first + 140);
    }
    window->close();
}

CALVORA_GUI_TEST(ReformatTest)
#include "ReformatTest.moc"
