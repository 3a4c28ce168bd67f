// The ECU logging dialogs against the simulated USB ECU's on-board logger: the control dialog's
// information, a setup made in the setup dialog and sent, logging on the simulator's clock, and
// the download into a session and a spreadsheet. Saves artifacts/logging-ecu-logger.png and
// artifacts/logging-ecu-setup.png for people to look at.

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/Simulator.h"
#include "config/Configuration.h"
#include "devices/Device.h"
#include "devices/DeviceIdentify.h"
#include "devices/VirtualECU.h"
#include "gui/logging/EcuLogSetupDialog.h"
#include "gui/logging/EcuLoggingDialog.h"
#include "logging/EcuLoggerService.h"
#include "logging/LoadedSession.h"
#include "platform/AtomicFile.h"

using namespace calvora;
using namespace calvora::logging;

namespace {

// Records every message like RecordingPrompts, and while yes is set turns a No answer into Yes;
// every other answer passes unchanged.
class YesPrompts : public guitest::RecordingPrompts {
  public:
    MessageAnswer message(const std::string& text, const std::string& caption,
                          MessageButtons buttons, MessageIcon icon) override {
        const MessageAnswer a = RecordingPrompts::message(text, caption, buttons, icon);
        return yes && a == MessageAnswer::No ? MessageAnswer::Yes : a;
    }
    bool yes = true;
};

// The folder sits beside the test binary; mkpath's result is not checked, so a missing folder
// shows up as a failed save.
QString Artifacts() {
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

class EcuLoggingTest : public QObject {
    Q_OBJECT

  private slots:
    void dialogsDriveTheSimulatedLogger();
    void pcModeEditsTheManualSetup();
};

void EcuLoggingTest::dialogsDriveTheSimulatedLogger() {
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    QTemporaryDir dir;
    const QString bus = dir.path() + "/bus";
    QDir().mkpath(bus);
    QProcess sim;
    sim.start(QString::fromStdString(program),
              {"usb", "--bus", bus, "--name", "ECU1", "--chip-start", "8000", "--quiet"});
    QVERIFY(sim.waitForStarted());
    // The simulator creates ECU1 in the bus folder once running; connecting before it exists would
    // find no device.
    QTRY_VERIFY(QFileInfo(bus + "/ECU1").exists());

    CORVVirtualECU ecu;
    QVERIFY(ecu.LoadConfiguration(std::string(CALVORA_SOURCE_DIR) + "/resources/demo/510dm01a.ec2",
                                  "English"));
    // The "sim:" prefix marks the bus file as a simulated USB device path.
    const std::string path = "sim:" + (bus + "/ECU1").toStdString();
    QCOMPARE(ecu.AddUsbDevice("ECU", path, 0), 0);
    CORVData_Device* device = ecu.FindDevice("ECU");
    QVERIFY(device);
    // The device must be identified before the logger service opens it.
    QCOMPARE(ConnectAndIdentify(*device, path, 0), IdentifyResult::Identified);

    YesPrompts prompts;
    CEcuLoggerService service(device, &ecu);
    std::string message;
    // Open reports its failure in message, which becomes the failure text.
    QVERIFY2(service.Open(message), message.c_str());
    const std::string folder = dir.path().toStdString();
    EcuLoggingDialog control(service, &ecu, device->identifier, prompts, folder);
    QCOMPARE(control.StatusText(), QString("IDLE - Not logging"));
    QCOMPARE(control.SetupText(), QString("No setup"));
    QCOMPARE(control.MemoryText(), QString("0.00 % USED - (0 bytes)"));

    // The setup dialog: an empty setup is refused and nothing is sent.
    EcuLogSetupDialog setup(service.HeldSetup(), service.Properties(), &ecu, &service, prompts, folder);
    // With no channels the send is refused and the refusal is the last recorded message.
    QVERIFY(!setup.SendToEcu());
    QCOMPARE(prompts.messages.back(), std::string(kNoParametersInSetup));
    QVERIFY(setup.AddChannel("RT_ENGINESPEED"));
    QVERIFY(setup.AddChannel("RT_THROTTLE"));
    QVERIFY(setup.AddChannel("RT_COOLANT"));
    QVERIFY(setup.AddChannel("RT_COUNTER"));
    // Rows count from zero, so RT_THROTTLE goes to group 2 and RT_COOLANT to group 5; checking
    // rows 1 and 2 below reads these two.
    setup.SetPriority(1, 2);
    setup.SetPriority(2, 5);
    // The 1 is the value the condition tests, shown below as "is equal to 1".
    QVERIFY(setup.AddCondition("RT_IDLE_SWITCH", 2, 1));
    QCOMPARE(setup.Channels().topLevelItemCount(), 4);
    // Four channels of 1 ms: a 4 ms cycle; group 2 every 8 ms, group 5 every 64 ms.
    QCOMPARE(setup.Channels().topLevelItem(1)->text(1), QString("8"));
    QCOMPARE(setup.Channels().topLevelItem(2)->text(1), QString("64"));
    QCOMPARE(setup.Conditions().topLevelItem(0)->text(1), QString("is equal to 1"));
    QVERIFY(!setup.DurationText().isEmpty());
    // The grab waits until the window is exposed so the saved image holds painted widgets.
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    QVERIFY(setup.grab().save(Artifacts() + "/logging-ecu-setup.png", "PNG"));
    QVERIFY(setup.SendToEcu());
    // bench.set is loaded back at the end by a fresh dialog.
    QVERIFY(setup.SaveToDisk(folder + "/bench.set"));
    setup.close();

    // The setup text only changes after Refresh reads the logger again.
    control.Refresh();
    QCOMPARE(control.SetupText(), QString("4 channels to log"));
    control.Go(EcuLoggingDialog::StartLogging);
    // The simulator logs on its own clock; 400 ms lets it fill some memory before the status is
    // read.
    QTest::qWait(400);
    control.Refresh();
    QCOMPARE(control.StatusText(), QString("LOGGING DATA"));
    // Only the suffix is checked because the byte count depends on timing.
    QVERIFY(control.MemoryText().endsWith(" bytes)"));
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));
    QVERIFY(control.grab().save(Artifacts() + "/logging-ecu-logger.png", "PNG"));
    control.Go(EcuLoggingDialog::StopLogging);
    // No Refresh here: the stop command itself updates the status.
    QCOMPARE(control.StatusText(), QString("IDLE - Not logging"));

    // The download: a session and a spreadsheet, and the raw memory kept beside them.
    QVERIFY(control.DownloadTo(folder + "/run.lsn", folder + "/run.csv"));
    LoadedSession session;
    QVERIFY(LoadSession(folder + "/run.lsn", &ecu, session));
    QCOMPARE(session.header.channels.size(), std::size_t{4});
    QCOMPARE(session.header.channels[0].tag, std::string("RT_ENGINESPEED"));
    QVERIFY(session.packets.packets.size() > 50);
    QVERIFY(QFileInfo(dir.path() + "/run.raw").size() > 100);
    QVERIFY(QFileInfo(dir.path() + "/run.csv").size() > 100);
    // No temporary download files may be left behind.
    QVERIFY(QDir(dir.path()).entryList({"~~ecutemplog.*"}, QDir::Files).isEmpty());

    // Clearing empties the memory and the setup.
    control.Go(EcuLoggingDialog::ClearMemory);
    QCOMPARE(control.SetupText(), QString("No setup"));
    QCOMPARE(control.MemoryText(), QString("0.00 % USED - (0 bytes)"));
    // A download without a setup says so and leaves no file.
    prompts.messages.clear();
    QVERIFY(!control.DownloadTo(folder + "/none.lsn", ""));
    QCOMPARE(prompts.messages.back(), std::string(kDownloadInvalidSetup));
    QVERIFY(!QFileInfo::exists(dir.path() + "/none.lsn"));

    // The setup saved earlier loads back with its channels.
    EcuLogSetupDialog again(EcuLogSetup{}, service.Properties(), &ecu, &service, prompts, folder);
    QVERIFY(again.LoadFromDisk(folder + "/bench.set"));
    QCOMPARE(again.Channels().topLevelItemCount(), 4);
    again.done(QDialog::Accepted);

    control.close();
    // Disconnected before the simulator is terminated.
    device->Disconnect();
    sim.terminate();
    sim.waitForFinished(3000);
}

void EcuLoggingTest::pcModeEditsTheManualSetup() {
    CORVConfiguration config;
    QVERIFY(config.LoadConfiguration(std::string(CALVORA_SOURCE_DIR) + "/resources/demo/510dm01a.ec2",
                                     "English"));
    QTemporaryDir dir;
    YesPrompts prompts;
    // With yes off the recorded answers pass unchanged, so the unsaved-changes question is
    // answered No.
    prompts.yes = false;
    // The PC logger's setup: the first logger's image, no ECU to send to or read from.
    const EcuLoggerProperties pc = LoggerPropertiesFrom(1, 0, 0, 0, 10, 0, 0);
    // A null service means there is no ECU, so sending and reloading have nothing to act on.
    EcuLogSetupDialog d(EcuLogSetup{}, pc, &config, nullptr, prompts, dir.path().toStdString());
    QCOMPARE(d.windowTitle(), QString("PC Logging System Setup"));
    QVERIFY(!d.findChild<QPushButton*>("send")->isEnabled());
    QVERIFY(!d.findChild<QPushButton*>("reload")->isEnabled());
    QVERIFY(d.findChild<QLineEdit*>("comment")->isEnabled());
    QVERIFY(d.AddChannel("RT_ENGINESPEED"));
    QVERIFY(d.AddChannel("RT_COOLANT"));
    QVERIFY(d.AddCondition("RT_THROTTLE", 4, 100));
    // A tag the configuration lacks is refused.
    QVERIFY(!d.AddChannel("NO_SUCH_TAG"));
    // Cancel with changes asks first; No keeps the dialog open.
    d.show();
    d.done(QDialog::Rejected);
    QCOMPARE(prompts.messages.back(), std::string(kUnsavedSetupQuestion));
    QVERIFY(d.isVisible());
    const std::string path = dir.path().toStdString() + "/current.set";
    QVERIFY(d.SaveToDisk(path));
    // The saved setup has a fixed size regardless of how many channels it holds.
    QCOMPARE(QFileInfo(QString::fromStdString(path)).size(), qint64{1792});
    EcuLogSetup back;
    std::string message;
    // Reading with the same PC properties and configuration must restore both channels and the
    // condition.
    QVERIFY(LoadSetupFile(path, pc, &config, back, message));
    QCOMPARE(back.channels.size(), std::size_t{2});
    QCOMPARE(back.conditions.size(), std::size_t{1});
    QCOMPARE(back.conditions[0].threshold, std::uint16_t{100});
    // Accepted closes without asking, as the setup was just saved.
    d.done(QDialog::Accepted);
    QVERIFY(!d.isVisible());
}

CALVORA_GUI_TEST(EcuLoggingTest)
#include "EcuLoggingTest.moc"
