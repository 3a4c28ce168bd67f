// The device search in the main window against the simulated serial ECU: a session that starts
// without an ECU searches on its timer while the window keeps handling events, finds the ECU
// once it answers and shows it in the device status field; Search For Devices finds the same
// ECU again without reopening the project; the Serial Port Test lists every port.

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <memory>
#include <optional>

#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "ModalResponder.h"
#include "app/FirstRun.h"
#include "app/Simulator.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "gui/devices/SearchCommands.h"
#include "gui/devices/SerialPortTestDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "support/SimProcess.h"

using namespace calvora;

namespace {

using guitest::RecordingPrompts;

}  // namespace

class DeviceSearchTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void searchFindsTheEcuWhileTheWindowStaysResponsive();
    void serialPortTestListsThePorts();

  private:
    // The serial simulator, silent to identification until its fault is cleared.
    bool StartSilentEcu();

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<QProcess> m_sim;
    std::optional<QByteArray> m_runtime;
    std::string m_link, m_control;
};

void DeviceSearchTest::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    const QByteArray home = m_home->path().toUtf8();
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    // The interface-in-use marker of the search stays in this test's folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) m_runtime = QByteArray(runtime);
    ::setenv("XDG_RUNTIME_DIR", home.constData(), 1);
    ::setenv("CALVORA_RESOURCES", CALVORA_SOURCE_DIR "/resources", 1);
    ::unsetenv("CALVORA_SETTINGS");
    ::unsetenv("CALVORA_USB_BUS");
    m_store = std::make_unique<SettingsStore>();
    const FirstRunResult first =
        RunFirstRun(*m_store, FindResourcesDirectory(), DefaultWorkingDirectory());
    QVERIFY(first.ran && first.ok);
}

void DeviceSearchTest::cleanup() {
    if (m_sim) {
        m_sim->terminate();
        m_sim->waitForFinished(5000);
        m_sim.reset();
    }
    m_store.reset();
    m_home.reset();
    if (m_runtime)
        ::setenv("XDG_RUNTIME_DIR", m_runtime->constData(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    m_runtime.reset();
}

bool DeviceSearchTest::StartSilentEcu() {
    const std::string program = FindSimulator();
    if (program.empty()) return false;
    m_link = m_home->path().toStdString() + "/ecu";
    m_control = m_home->path().toStdString() + "/ecu.ctl";
    m_sim = std::make_unique<QProcess>();
    m_sim->start(QString::fromStdString(program),
                 {"serial", "--link", QString::fromStdString(m_link), "--control",
                  QString::fromStdString(m_control), "--fault", "ignore=0D", "--quiet"});
    if (!m_sim->waitForStarted(5000)) return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        if (QFileInfo::exists(QString::fromStdString(m_link)) &&
            QFileInfo::exists(QString::fromStdString(m_control)))
            return true;
        QTest::qWait(10);
    }
    return false;
}

void DeviceSearchTest::searchFindsTheEcuWhileTheWindowStaysResponsive() {
    if (!StartSilentEcu()) QSKIP("calvora-ecusim is not built");
    RecordingPrompts prompts;
    CORVFrameWindow window(*m_store, &prompts);
    window.Document().SetRunPort(0, m_link);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    QCOMPARE(window.DeviceStatusField(), QString("No Device"));
    QVERIFY(window.SearchTimerActive());
    QVERIFY(window.Document().CurrentDevice() == nullptr);

    // The steps run off this thread: while one waits on the silent port, this thread goes on
    // handling events (a heartbeat sees the "Searching" of the step many times).
    int searchingSeen = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(2);
    connect(&heartbeat, &QTimer::timeout, this, [&] {
        if (window.DeviceStatusField() == QLatin1String("Searching")) ++searchingSeen;
    });
    heartbeat.start();
    QTRY_VERIFY_WITH_TIMEOUT(searchingSeen > 0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(window.DeviceStatusField(), QString("No Device"), 3000);
    QVERIFY2(searchingSeen >= 5, qPrintable(QString::number(searchingSeen)));
    QVERIFY(prompts.messages.empty());

    // The ECU answers now: it is announced and the project is opened for it.
    QCOMPARE(test::ControlCommand(m_control, "fault clear").substr(0, 2), std::string("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(window.DeviceStatusField(), QString("ECU #510dm01a"), 4000);
    QCOMPARE(prompts.messages.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(prompts.messages[0]),
             QString("#510dm01a ECU detected.\n\nThe software will now close current project "
                     "files and locate the files for this ECU.\nYou will be prompted to save "
                     "changes for any modified documents."));
    QVERIFY(!window.SearchTimerActive());
    QVERIFY(window.Document().Configured());
    CORVData_Device* device = window.Document().CurrentDevice();
    QVERIFY(device && device->connected);
    QCOMPARE(QString::fromStdString(device->identifier), QString("#510dm01a"));
    QVERIFY(window.CommandEnabled(CommandId::GetSerialNumber));

    // Search For Devices: the same ECU again, reconnected without a word.
    const CORVVirtualECU* ecu = window.Document().ecu();
    QVERIFY(window.RunCommand(CommandId::SearchForDevices));
    QVERIFY(window.SearchTimerActive());
    QVERIFY(window.Document().CurrentDevice() == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window.Document().CurrentDevice() == device, 4000);
    QCOMPARE(window.DeviceStatusField(), QString("ECU #510dm01a"));
    QVERIFY(device->connected);
    QVERIFY(!window.SearchTimerActive());
    QCOMPARE(prompts.messages.size(), std::size_t{1});
    QVERIFY(window.Document().ecu() == ecu);
    window.close();
}

void DeviceSearchTest::serialPortTestListsThePorts() {
    if (!StartSilentEcu()) QSKIP("calvora-ecusim is not built");
    QCOMPARE(test::ControlCommand(m_control, "fault clear").substr(0, 2), std::string("OK"));
    SilentPrompts prompts;
    CORVFrameWindow window(*m_store, &prompts);
    window.Document().SetRunPort(0, m_link);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    CORVData_Device* device = window.Document().CurrentDevice();
    QVERIFY(device && device->connected);

    // The command's dialog tests the ports (without the pause between them) and is closed.
    QStringList ports, paths, statuses;
    QStringList headers;
    bool connectedMeanwhile = true;
    guitest::ModalResponder responder;
    responder.On<SerialPortTestDialog>([&](SerialPortTestDialog* dialog) {
        connectedMeanwhile = device->connected;
        QTreeWidget* list = dialog->List();
        for (int c = 0; c < list->columnCount(); ++c) headers << list->headerItem()->text(c);
        connect(dialog, &SerialPortTestDialog::testFinished, dialog,
                [dialog, list, &ports, &paths, &statuses] {
                    for (int i = 0; i < list->topLevelItemCount(); ++i) {
                        ports << list->topLevelItem(i)->text(0);
                        paths << list->topLevelItem(i)->text(1);
                        statuses << list->topLevelItem(i)->text(2);
                    }
                    dialog->reject();
                });
        dialog->SetPauseMs(0);
        dialog->StartTest();
        dialog->reject();  // refused while the test runs
        QVERIFY(dialog->isVisible());
    });
    QVERIFY(window.RunCommand(CommandId::CommPortTest));

    QCOMPARE(headers, QStringList({"Port", "Device", "Status"}));
    QCOMPARE(ports.size(), 12);
    for (int n = 1; n <= 12; ++n) QCOMPARE(ports[n - 1], QString("COM%1").arg(n));
    // Each slot names the device it opened or failed to open.
    QCOMPARE(paths[0], QString::fromStdString(m_link));
    QCOMPARE(paths[1], QString("/dev/ttyS1"));
    QCOMPARE(statuses[0], QString("Port opened and ECU found! ECU id is #510dm01a"));
    for (const QString& status : statuses) QVERIFY(!status.isEmpty());
    QVERIFY(!connectedMeanwhile);
    QVERIFY(device->connected);
    window.close();
}

CALVORA_GUI_TEST(DeviceSearchTest)
#include "DeviceSearchTest.moc"
