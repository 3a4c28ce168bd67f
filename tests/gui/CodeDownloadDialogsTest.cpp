// Download ECU Code, Download ECU Data and Reboot ECU under the offscreen platform: the code
// transfer dialog's checks, a code and a data download to the simulated ECU through the Tools
// commands with their dialogs, and a reboot of a simulated ECU in its bootstrap mode. Pictures of the dialogs go to artifacts/.

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <thread>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "ModalResponder.h"
#include "app/CommandIds.h"
#include "app/Session.h"
#include "app/Simulator.h"
#include "devices/Device.h"
#include "gui/devices/SelectDeviceDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/tools/CodeDownloadDialog.h"
#include "gui/tools/RebootDialog.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "support/SimProcess.h"
#include "tools/CodeDownload.h"

using namespace calvora;
using calvora::guitest::ModalResponder;
using guitest::RecordingPrompts;

namespace {

// Builds a path in an artifacts folder beside the test executable; mkpath creates the folder on
// first use and leaves an existing one alone.
QString Artifact(const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QDir().mkpath(folder);
    return folder + "/" + name;
}

// adjustSize gives the widget its natural size before grab, so the saved PNG shows the whole
// dialog rather than whatever size it happened to have.
void Shoot(QWidget* widget, const QString& name) {
    widget->adjustSize();
    widget->grab().save(Artifact(name), "PNG");
}

// A code file of 32 bytes (0..31) at 0x4000 of segment 1, and its bytes as hex digits.
std::string CodeText() {
    return ":020000021000EC\r\n"
           ":10400000000102030405060708090A0B0C0D0E0F38\r\n"
           ":10401000101112131415161718191A1B1C1D1E1F28\r\n"
           ":00000001FF\r\n";
}

void WriteFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the \r\n endings exactly as written; a text-mode stream on Windows would
    // turn each \n into \r\n and leave \r\r\n.
    std::ofstream(path, std::ios::binary) << text;
}

// Real time with the long pauses of the reboot cut short.
class QuickClock : public Clock {
  public:
    std::uint32_t tickMs() override { return SystemClock::instance().tickMs(); }
    // Pauses are capped at 20 ms: sleepMs(5000) sleeps 20 ms, while sleepMs(5) still sleeps the
    // full 5 ms, so short waits keep their timing.
    void sleepMs(std::uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms, 20)));
    }
    std::tm localTime() override { return SystemClock::instance().localTime(); }
};

}  // namespace

class CodeDownloadDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest runs init before each test function, so every test gets its own temporary home and
    // settings store from MakeTestHome and fails at once if they cannot be made.
    void init() { QVERIFY(guitest::MakeTestHome(m_home, m_store)); }
    // The store is released before the temporary directory it was made for, so the directory still
    // exists while the store goes away.
    void cleanup() {
        m_store.reset();
        m_home.reset();
    }
    void transferDialogChecks();
    void downloadToSimulatedEcu();
    void dataDownloadToSimulatedEcu();
    void rebootSimulatedEcu();

  private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
};

void CodeDownloadDialogsTest::transferDialogChecks() {
    RecordingPrompts prompts;
    CodeTransferSetup setup;
    setup.productionShown = true;
    setup.ecuIdentifier = "#510dm01a";
    // RecordingPrompts stores each message text and answers questions with No, which the checks
    // below rely on.
    CCodeTransferDialog dialog(setup, &prompts);
    QCOMPARE(dialog.windowTitle(), QString(kCodeTransferCaption));
    // With no speed chosen, the 57600 button starts checked, and the production file box stays
    // disabled until its checkbox is ticked.
    QVERIFY(dialog.findChild<QRadioButton*>("speed57600")->isChecked());
    QVERIFY(!dialog.findChild<QLineEdit*>("productionFile")->isEnabled());

    // Accepting with no code file only shows a prompt; the message is the first of the three
    // counted at the end.
    dialog.accept();
    QCOMPARE(prompts.messages.back(), std::string(kNoCodeFileText));
    dialog.SetCodeFile("/x/910dm01a.h86");
    dialog.findChild<QCheckBox*>("useProduction")->setChecked(true);
    QVERIFY(dialog.findChild<QLineEdit*>("productionFile")->isEnabled());
    // The box is now enabled but still empty, so accepting shows the second message.
    dialog.accept();
    QCOMPARE(prompts.messages.back(), std::string(kNoProductionFileText));
    // A file for another ECU: answered No (the recording prompts' answer), the dialog stays.
    dialog.SetProductionFile(false, "");
    dialog.SetCodeFile("/x/930dm01a.h86");
    // The file name points to a 930 ECU while the setup identifies a 510 ECU, so a question is
    // asked; the No answer leaves the dialog Rejected.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(prompts.messages.back().find("is for a 930 ECU") != std::string::npos);
    dialog.SetCodeFile("/x/910dm01a.h86");
    // The speed is changed away from the 57600 default so that Choice() is shown to report the
    // setting actually made.
    dialog.SetSpeed(19200);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Choice().speed, std::uint32_t(19200));
    // Exactly three messages: the missing code file, the missing production file and the other-ECU
    // question; the final accept adds none.
    QCOMPARE(prompts.messages.size(), std::size_t(3));

    // Without production chipfiles the box is not offered at all.
    setup.productionShown = false;
    CCodeTransferDialog plain(setup, &prompts);
    // The dialog must be shown first, because isVisible is false for every child of a hidden
    // window and would prove nothing.
    plain.show();
    QVERIFY(!plain.findChild<QCheckBox*>("useProduction")->isVisible());
    Shoot(&plain, "code-transfer-dialog.png");

    CCodeDefaultDataDialog defaults("To upgrade to version 106:\n+ Copy FUEL from d106.ecc\n");
    defaults.show();
    Shoot(&defaults, "code-default-data-dialog.png");
}

void CodeDownloadDialogsTest::downloadToSimulatedEcu() {
    // An empty path means the simulator program was not found, and the test is skipped rather than
    // failed.
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    const std::string folder = m_home->path().toStdString();
    // Both the serial link and the control socket live in the per-test temporary home, so parallel
    // or repeated runs do not share them.
    const std::string link = folder + "/ecu", control = folder + "/ecu.ctl";
    // The demo's ECU (image at 8000) with a control socket to read its flash.
    test::SimProcess sim(program,
                         {"serial", "--link", link, "--control", control, "--chip-start", "8000",
                          "--quiet", "--code-erase-ms", "200"},
                         {link, control}, control);
    // started() is checked before anything talks to the link, so a simulator that failed to come
    // up fails here and not in a later timeout.
    QVERIFY(sim.started());
    const std::string code = folder + "/910dm01a.h86";
    WriteFile(code, CodeText());

    CORVFrameWindow window(*m_store);
    window.show();
    // The run port has to be set before StartSession so that the session opens on the simulator's
    // link.
    window.Document().SetRunPort(0, link);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    // Both commands are enabled only because a session with a connected ECU was started above.
    QVERIFY(window.CommandEnabled(CommandId::DownloadEcuCode));
    QVERIFY(window.CommandEnabled(CommandId::RebootEcu));

    // The responder handles each modal dialog as it opens, using the handler registered for that
    // dialog's type, so RunCommand can run to its end without a person.
    ModalResponder responder;
    bool dialogSeen = false;
    // The handler fills in the code file written above, takes a picture and accepts, just as a
    // user would.
    responder.On<CCodeTransferDialog>([&](CCodeTransferDialog* d) {
        dialogSeen = true;
        d->SetCodeFile(QString::fromStdString(code));
        Shoot(d, "code-transfer-filled.png");
        d->accept();
    });
    int boxes = 0;
    // Every message box is recorded, given a numbered picture (code-download-message-1.png and so
    // on) and closed with its default button, or with its first button if it has no default.
    responder.On<QMessageBox>([&](QMessageBox* box) {
        responder.messages << box->text();
        Shoot(box, QString("code-download-message-%1.png").arg(++boxes));
        box->defaultButton() ? box->defaultButton()->click() : box->buttons().first()->click();
    });
    // The ECU reports a checksum failure on the second line: the error is shown, and the device
    // search that follows finds the ECU in its boot loader and offers the download again.
    QCOMPARE(QString::fromStdString(sim.control("fault code-handshake=2:C")), QString("OK"));
    // The first attempt meets the injected fault on the second line of the handshake; the prompt
    // for the retry is answered by the handlers above.
    QVERIFY(window.RunCommand(CommandId::DownloadEcuCode));
    QVERIFY(dialogSeen);
    // The lead text and the ECU's error are joined with a blank line; on failure, every recorded
    // message is printed, separated by " | ".
    QVERIFY2(responder.messages.contains(QString(kCodeTransferErrorLead) + "\n\n" +
                                         "Error(17): There was a checksum failure during data "
                                         "download. You may have to retry the download."),
             qPrintable(responder.messages.join(" | ")));
    // The fault is cleared while the retry is still pending, so the download that the following
    // device search offers can succeed.
    QCOMPARE(QString::fromStdString(sim.control("fault clear")), QString("OK"));
    // QTRY keeps the event loop running for up to 30 s while the retried download finishes.
    QTRY_VERIFY_WITH_TIMEOUT(responder.messages.contains(kCodeTransferCompleteText), 30000);
    QVERIFY(responder.messages.contains(kCodeFailText));
    // Reading 32 bytes back from flash must give exactly the bytes 00 to 1F that CodeText carries.
    QCOMPARE(QString::fromStdString(sim.control("flash 14000 32")),
             QString("OK 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"));
    // The folder of the chosen code file is remembered as the last code directory.
    QCOMPARE(QString::fromStdString(window.Document().settings().lastCodeDirectory),
             QString::fromStdString(folder));
    window.close();
}

void CodeDownloadDialogsTest::dataDownloadToSimulatedEcu() {
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    const std::string folder = m_home->path().toStdString();
    const std::string link = folder + "/ecu", control = folder + "/ecu.ctl";
    test::SimProcess sim(program,
                         {"serial", "--link", link, "--control", control, "--chip-start", "8000",
                          "--quiet", "--code-erase-ms", "200"},
                         {link, control}, control);
    QVERIFY(sim.started());
    // Bytes of the ECU's own image that the data download must carry into its flash.
    QCOMPARE(QString::fromStdString(sim.control("set 8100 0123456789ABCDEFFEDCBA9876543210")),
             QString("OK"));

    CORVFrameWindow window(*m_store);
    window.show();
    window.Document().SetRunPort(0, link);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    QVERIFY(window.CommandEnabled(CommandId::DownloadEcuData));
    const std::string ecuName = window.Document().CurrentDevice()->displayName;

    ModalResponder responder;
    QStringList offered;
    // The source chooser's items are recorded before the first one is both selected and made
    // current, then accepted.
    responder.On<CSelectDeviceDialog>([&](CSelectDeviceDialog* d) {
        QListWidget& list = *d->List();
        for (int i = 0; i < list.count(); ++i) offered << list.item(i)->text();
        list.item(0)->setSelected(true);
        list.setCurrentItem(list.item(0));
        Shoot(d, "data-download-source.png");
        d->accept();
    });
    responder.On<QMessageBox>([&](QMessageBox* box) {
        responder.messages << box->text();
        box->defaultButton() ? box->defaultButton()->click() : box->buttons().first()->click();
    });
    QVERIFY(window.RunCommand(CommandId::DownloadEcuData));
    // The first offered source must be the ECU the session is connected to.
    QVERIFY2(!offered.isEmpty() && offered.front() == QString::fromStdString(ecuName),
             qPrintable(offered.join(" | ")));
    // Success shows nothing; the flash holds the image's first 16 KB.
    QVERIFY2(responder.messages.isEmpty(), qPrintable(responder.messages.join(" | ")));
    QCOMPARE(QString::fromStdString(sim.control("flash 8100 16")),
             QString("OK 0123456789ABCDEFFEDCBA9876543210"));
    // Comparing the flash with a dump of the image over all 16384 bytes from 8000 proves the whole
    // block was carried, not just the bytes set above.
    QCOMPARE(QString::fromStdString(sim.control("flash 8000 16384")),
             QString::fromStdString(sim.control("dump 8000 16384")));

    // An ECU that will not let its flash be erased: the message names it.
    QCOMPARE(QString::fromStdString(sim.control("fault flash-refuse=N")), QString("OK"));
    QVERIFY(window.RunCommand(CommandId::DownloadEcuData));
    // After the refusal is injected, the second run must show the ECU's error text word for word.
    QVERIFY2(responder.messages.contains("Error(4): ECU didnt give permission to erase the flash. "
                                         "Your ECU probably doesnt support this feature."),
             qPrintable(responder.messages.join(" | ")));
    window.close();
}

void CodeDownloadDialogsTest::rebootSimulatedEcu() {
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    const std::string folder = m_home->path().toStdString();
    // The link names differ from the other tests; the simulator starts in bootstrap mode and gets
    // no chip start.
    const std::string link = folder + "/boot-ecu", control = folder + "/boot-ecu.ctl";
    test::SimProcess sim(program,
                         {"serial", "--link", link, "--control", control, "--quiet",
                          "--bootstrap"},
                         {link, control}, control);
    QVERIFY(sim.started());
    // The folder name holds a space, so the reboot files are reached through a path containing
    // one.
    const std::string boot = folder + "/Reboot Files";
    QVERIFY(QDir().mkpath(QString::fromStdString(boot)));
    // Two files are placed in the folder: a small one of its own and one holding CodeText under
    // the B1M01 name that the dialog is given to keep.
    WriteFile(boot + "/71M01001.h86",
              ":10F60000000102030405060708090A0B0C0D0E0F82\r\n:00000001FF\r\n");
    WriteFile(boot + "/B1M01001.h86", CodeText());

    RecordingPrompts prompts;
    QuickClock clock;
    // QuickClock keeps the reboot's long pauses short, so the test runs in real time without
    // waiting for them.
    CRebootDialog dialog({boot, {}}, {"B1M01", ""}, &prompts, nullptr, &clock);
    dialog.SetPortPath(link);
    // The application file does not exist, so Start asks whether to go on without it.
    dialog.SetApplication(QString::fromStdString(folder + "/none.h86"));
    dialog.show();
    // No application file: the question is answered No by the recording prompts.
    QCOMPARE(dialog.Start(), RebootOutcome::Refused);
    QCOMPARE(prompts.messages.back(), std::string(kRebootNoAppText));

    WriteFile(folder + "/app.h86", CodeText());
    dialog.SetApplication(QString::fromStdString(folder + "/app.h86"));
    // With a real application file, the reboot runs through to the end and shows the completion
    // message.
    QCOMPARE(dialog.Start(), RebootOutcome::Completed);
    QCOMPARE(prompts.messages.back(), std::string(kRebootCompleteText));
    const QStringList lines = dialog.StatusLines();
    QVERIFY(lines.contains("Boot-block software downloaded."));
    QVERIFY(lines.contains("Application software downloaded."));
    // The status list widget shows exactly the lines that StatusLines reports.
    QCOMPARE(dialog.findChild<QListWidget*>("status")->count(), lines.size());
    // The code passed in at construction is the one that is kept.
    QCOMPARE(dialog.Kept().code, std::string("B1M01"));
    Shoot(&dialog, "reboot-dialog.png");
}

CALVORA_GUI_TEST(CodeDownloadDialogsTest)
#include "CodeDownloadDialogsTest.moc"
