// The mapping session dialogs and the mapping box dialog: the session list (zero-byte files go,
// rows keep their paths), import, remove with its warning, the start dialog's choices, and the
// mapping box rows with Disconnect All and Cancel. Saves artifacts/mapping-manage-sessions.png,
// artifacts/mapping-start-session.png and artifacts/mapping-box.png for people to look at.

#include <QComboBox>
#include <QListWidget>
#include <deque>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "GuiTestMain.h"
#include "ModalResponder.h"
#include "config/Configuration.h"
#include "config/Sections.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "gui/mapping/ExtraParametersDialog.h"
#include "gui/mapping/ManageSessionsDialog.h"
#include "gui/mapping/MappingBoxDialog.h"
#include "gui/mapping/SessionDialogs.h"
#include "mapping/DataLogger.h"
#include "mapping/MappingBox.h"
#include "mapping/SessionLiveValues.h"
#include "mapping/SessionFile.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

using namespace calvora;

namespace {

// Returns an artifacts folder beside the test executable and creates it when missing; the mkpath
// result is not checked, so a folder that cannot be made only shows up later as a failed image
// save.
QString Artifacts() {
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QDir().mkpath(folder);
    return folder;
}

// Renders a session header in which only the description and start time vary, so sessions built
// here differ only in those two fields.
std::string Session(const std::string& description, const std::string& time) {
    MappingSessionHeader h;
    h.description = description;
    h.strategy = "ZarIru";
    h.startDate = "Monday 14 December, 2026";
    h.startTime = time;
    h.maps = {"Fuel|Maps|Fuel Map"};
    h.mappingParameters = {"Live Data|Engine Speed", "Live Data|Manifold Pressure",
                           "Live Data|Fuel Trim"};
    return RenderMappingHeader(h);
}

// Writes the bytes through WriteFileAtomically under the given temporary folder and returns the
// full path, which the tests reuse as what the import chooser returns.
std::string Write(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    WriteFileAtomically(path, bytes);
    return path;
}

// Live cells that are only kept, never streamed.
class HeldValues : public IMappingLiveValues {
  public:
    // Each call allocates a fresh zero-filled blob of bytesPerCell bytes; the deque owns it, so
    // the returned pointer stays valid until this HeldValues is destroyed.
    const CORVData_RawBlob* Make(const std::string&, const CORVData_Parameter& p) override {
        auto& blob = blobs.emplace_back(std::make_unique<CORVData_RawBlob>());
        blob->data.assign(p.bytesPerCell, 0);
        return blob.get();
    }
    // Release, Subscribe and Unsubscribe do nothing, so blobs are freed only with the object and
    // no values ever arrive.
    void Release(const CORVData_RawBlob*) override {}
    void Subscribe() override {}
    void Unsubscribe() override {}
    std::deque<std::unique_ptr<CORVData_RawBlob>> blobs;
};

// An ECU device without a line: enough for a parameter to be registered on it.
class IdleEcu : public CORVData_Device {
  public:
    // The display name "ECU" is the device name the extra parameters dialog is given later.
    IdleEcu() {
        displayName = "ECU";
        isEcu = true;
    }
};

}  // namespace

// Each private slot runs as its own test case, building its own dialogs and temporary folders.
class MappingSessionsTest : public QObject {
    Q_OBJECT

  private slots:
    void manageSessions();
    void startSession();
    void mappingBox();
    void extraParameters();
};

// Two real sessions and one zero-byte file go in; the dialog must list two rows and delete the
// empty file from disk while loading.
void MappingSessionsTest::manageSessions() {
    QTemporaryDir dir, outside;
    Write(dir, "CV_1A2B.log", Session("Dyno day 1, part load", "09:30:05"));
    Write(dir, "CV_1A2C.log", Session("Dyno day 1, full load", "11:02:44"));
    Write(dir, "CV_1A2D.log", "");
    ManualClock clock;
    clock.advance(0x5000);
    // A manual clock keeps the time the dialog reads fixed instead of following the system clock.
    gui::ManageSessionsDialog dialog(nullptr, dir.path().toStdString(), clock);
    dialog.show();
    QTreeWidget* list = dialog.List();
    QCOMPARE(list->topLevelItemCount(), 2);
    QVERIFY(!QFileInfo::exists(dir.filePath("CV_1A2D.log")));
    auto* exportButton = dialog.findChild<QPushButton*>("exportButton");
    auto* removeButton = dialog.findChild<QPushButton*>("removeButton");
    // Nothing is selected yet, so only import may be active.
    QVERIFY(!exportButton->isEnabled() && !removeButton->isEnabled());
    QVERIFY(dialog.findChild<QPushButton*>("importButton")->isEnabled());

    // A file that is no session is refused with its dialog.
    guitest::ModalResponder responder;
    bool proceed = false;
    int warnings = 0;
    QStringList messages;
    // The destroy warning is answered as the test says; any other box is noted and closed.
    responder.On<QMessageBox>([&](QMessageBox* box) {
        if (box->objectName() != "destroyDataWarning") {
            messages << box->text();
            box->buttons().first()->click();
            return;
        }
        ++warnings;
        QVERIFY(box->text() == "DESTROY DATA?");
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == (proceed ? "Proceed" : "Abort")) b->click();
    });
    // A small settings-style file that RenderMappingHeader did not produce, kept outside the
    // session folder.
    const std::string foreign = Write(outside, "foreign.log", "[General]\r\nDate = x\r\n");
    dialog.chooseImport = [&] { return foreign; };
    dialog.Import();
    // QTRY waits for the modal box to be handled; exactly one message is expected and no row is
    // added.
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(list->topLevelItemCount(), 2);

    // The same session imported twice gives two rows.
    const std::string run = Write(outside, "run.log", Session("Imported hill run", "15:20:00"));
    dialog.chooseImport = [&] { return run; };
    // Importing the same file twice is not merged: 2 existing rows plus 2 copies gives 4.
    dialog.Import();
    dialog.Import();
    QCOMPARE(list->topLevelItemCount(), 4);

    // Selecting a row is what enables export and remove.
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(exportButton->isEnabled() && removeButton->isEnabled());
    QVERIFY(dialog.grab().save(Artifacts() + "/mapping-manage-sessions.png", "PNG"));

    // Remove asks first: Abort keeps the file, Proceed deletes the selected row's file.
    list->setCurrentItem(list->topLevelItem(1));
    const QString chosen = list->topLevelItem(1)->text(0);
    // proceed is false here, so the warning is answered with Abort and all 4 rows stay.
    dialog.Remove();
    QTRY_COMPARE(warnings, 1);
    QCOMPARE(list->topLevelItemCount(), 4);
    proceed = true;
    // The row is selected again so the second Remove targets the same row before the warning is
    // answered with Proceed.
    list->setCurrentItem(list->topLevelItem(1));
    dialog.Remove();
    QTRY_COMPARE(warnings, 2);
    QCOMPARE(list->topLevelItemCount(), 3);
    // Row 1 may be one of the two imported copies sharing the same first-column text, so one
    // survivor with that text is allowed but not two.
    int left = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == chosen) ++left;
    QVERIFY(left < 2);
}

void MappingSessionsTest::startSession() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    guitest::ModalResponder responder;
    bool lastEnabled = true;
    // The start dialog is captured and accepted with its preselected choice; the new-session
    // dialog must open with an empty description, which is then filled in.
    responder.On<QDialog>([&](QDialog* d) {
        if (d->objectName() == "startMappingDialog") {
            lastEnabled = d->findChild<QRadioButton*>("lastSession")->isEnabled();
            d->grab().save(Artifacts() + "/mapping-start-session.png", "PNG");
            d->accept();  // "Create a new mapping session" is preselected
        } else if (d->objectName() == "newMappingSessionDialog") {
            auto* edit = d->findChild<QLineEdit*>("description");
            QCOMPARE(edit->text(), QString());
            edit->setText("Second gear pulls");
            d->accept();
        }
    });
    // The first run knows no last session: overwriting "the last" is not offered.
    const auto first = gui::ChooseMappingSessionToStart(nullptr, folder, "", "");
    QVERIFY(first);
    QVERIFY(!lastEnabled);
    QCOMPARE(first->description, std::string("Second gear pulls"));
    // rfind with position 0 is a starts-with test: the new file sits directly in the folder with a
    // CV_ prefix, and it must already exist on disk.
    QVERIFY(first->file.rfind(folder + "/CV_", 0) == 0);
    QVERIFY(QFileInfo::exists(QString::fromStdString(first->file)));
}

void MappingSessionsTest::mappingBox() {
    CORVConfiguration cfg;
    const char* names[] = {"Fuel trim", "Ignition trim", "Idle speed", "Boost target"};
    // Four one-byte vectors at 0x30, 0x34, 0x38 and 0x3C, all with default and current value 0x80;
    // only the first has modes, stored at 0x31, with mode 1 ("Live") active.
    for (int i = 0; i < 4; ++i) {
        auto v = std::make_unique<CORVData_Vector>();
        v->name = std::string("V") + char('1' + i);
        v->title = names[i];
        v->numberOfBytes = 1;
        v->address = 0x30 + 4 * i;
        v->defaultValue = 0x80;
        v->currentValue = 0x80;
        if (i == 0) {
            v->modeNumberOfBytes = 1;
            v->modeAddress = 0x31;
            v->modes = {{"Off", 0}, {"Live", 1}, {"Hold", 2}};
            v->currentMode = 1;
        }
        cfg.mappingVectors.push_back(std::move(v));
    }
    // Eight pots at addresses 0x40 to 0x47.
    for (int i = 0; i < 8; ++i) {
        auto c = std::make_unique<CORVData_MappingControl>();
        c->name = "POT" + std::to_string(i + 1);
        c->title = "Mapping pot " + std::to_string(i + 1);
        c->address = 0x40 + i;
        cfg.mappingControls.push_back(std::move(c));
    }
    // A vector whose current value equals a pot's address is driven by that pot: 0x40 is POT1 and
    // 0x42 is POT3.
    cfg.mappingVectors[0]->currentValue = 0x40;  // fuel trim on pot 1
    cfg.mappingVectors[2]->currentValue = 0x42;  // idle speed on pot 3

    gui::MappingBoxDialog dialog(cfg);
    dialog.show();
    // Eight pots, six rows, every row in use.
    for (int r = 0; r < 6; ++r) {
        QVERIFY(dialog.Control(r)->isEnabled());
        QCOMPARE(dialog.PotLabel(r)->text(), QString("Mapping pot %1").arg(r + 1));
    }
    QCOMPARE(dialog.Control(0)->currentText(), QString("Fuel trim"));
    QCOMPARE(dialog.Mode(0)->currentText(), QString("Live"));
    QVERIFY(dialog.Mode(0)->isEnabled());
    QCOMPARE(dialog.Control(1)->currentText(), QString("< DISCONNECTED >"));
    QVERIFY(!dialog.Mode(1)->isEnabled());
    // Pot 2 offers what no other pot drives.
    QCOMPARE(dialog.Control(1)->count(), 3);
    QVERIFY(dialog.grab().save(Artifacts() + "/mapping-box.png", "PNG"));

    // Disconnect All writes the defaults straight into the configuration, so Fuel trim drops back
    // from 0x40 to 0x80.
    dialog.DisconnectAllPressed();
    QCOMPARE(dialog.Control(0)->currentText(), QString("< DISCONNECTED >"));
    QCOMPARE(cfg.mappingVectors[0]->currentValue, 0x80u);
    // Cancel restores the values held when the dialog opened, 0x40 and 0x42, and the link from pot
    // 1 back to Fuel trim.
    dialog.reject();
    QCOMPARE(cfg.mappingVectors[0]->currentValue, 0x40u);
    QCOMPARE(cfg.mappingVectors[2]->currentValue, 0x42u);
    QCOMPARE(cfg.mappingControls[0]->drivenVector, cfg.mappingVectors[0].get());
}

void MappingSessionsTest::extraParameters() {
    CORVVirtualECU ecu;
    // The demo configuration provides the "Live Data" group; the added idle ECU gives parameters a
    // device to register on.
    QVERIFY(ecu.LoadConfiguration(CALVORA_SOURCE_DIR "/resources/demo/510dm01a.ec2", "English"));
    ecu.AddDevice(std::make_unique<IdleEcu>());
    HeldValues live;
    // The recorder uses HeldValues, so parameters get cells but no live data flows.
    CORVDataLogger recorder(&ecu, SystemClock::instance(), &live);
    gui::ExtraParametersDialog dialog(ecu, recorder, "ECU");
    dialog.show();
    QTreeWidget* tree = dialog.Tree();
    auto* add = dialog.findChild<QPushButton*>("addButton");
    // A group cannot be added; a parameter can.
    const QList<QTreeWidgetItem*> groups = tree->findItems("Live Data", Qt::MatchExactly);
    QCOMPARE(groups.size(), 1);
    tree->setCurrentItem(groups.first());
    QVERIFY(!add->isEnabled());
    QTreeWidgetItem* lambda = nullptr;
    for (int i = 0; i < groups.first()->childCount(); ++i)
        if (groups.first()->child(i)->text(0) == "Lambda") lambda = groups.first()->child(i);
    QVERIFY(lambda);
    tree->setCurrentItem(lambda);
    QVERIFY(add->isEnabled());
    dialog.AddSelected();
    QCOMPARE(dialog.List()->count(), 1);
    // List entries read as group, dash and parameter name.
    QCOMPARE(dialog.List()->item(0)->text(), QString("Live Data - Lambda"));
    dialog.List()->setCurrentRow(0);
    dialog.RemoveSelected();
    QCOMPARE(dialog.List()->count(), 0);
    // Removing the only entry also leaves the recorder with no parameters.
    QCOMPARE(recorder.ParameterCount(), 0u);
}

CALVORA_GUI_TEST(MappingSessionsTest)
#include "MappingSessionsTest.moc"
