// The hidden service menu: every third press asks for the password, only the installation's
// service password (an Argon2id string in the "ServicePassword" setting) opens the menu, and
// functions that do not exist here cannot be chosen.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <memory>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/FirstRun.h"
#include "settings/Settings.h"
#include "app/Simulator.h"
#include "gui/options/OptionsCommands.h"
#include "gui/options/ServiceMenuDialog.h"
#include "gui/options/ServiceMenuPasswordDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "profiles/PasswordHash.h"
#include "tools/PinControl.h"

using namespace calvora;

namespace {

using guitest::RecordingPrompts;

// One press of Alt+Shift+F12. The password dialog, when it comes, gets typed (or is cancelled
// when typed is null); the service menu, when it comes, is inspected, and function choose is
// chosen with OK (a negative choose cancels).
struct Press {
    // Titles of the modal dialogs met during one press, in the order they appeared.
    QStringList seen;
    QStringList functions;
    // Runs parallel to functions: entry i tells whether function i could be chosen.
    QList<bool> enabled;
};

// RunCommand blocks while its dialogs run their own event loops, and those loops let a 10 ms timer
// handle each new modal widget once. The QPointer turns null when a dialog is destroyed, so a
// later dialog is not mistaken for one already handled.
Press PressKeys(CORVFrameWindow& window, const char* typed, int choose = -1) {
    Press press;
    QPointer<QWidget> last;
    QElapsedTimer handled;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (modal == last) {
            // A handler that failed before closing its dialog must not hang the test.
            if (handled.elapsed() > 5000) qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        last = modal;
        handled.start();
        press.seen << modal->windowTitle();
        if (auto* ask = qobject_cast<ServiceMenuPasswordDialog*>(modal)) {
            // A null typed means the password dialog is cancelled instead of answered.
            if (!typed) {
                ask->reject();
                return;
            }
            ask->findChild<QLineEdit*>("password")->setText(QString::fromUtf8(typed));
            ask->accept();
        } else if (auto* menu = qobject_cast<ServiceMenuDialog*>(modal)) {
            // Every function is recorded before any choice is made, so functions and enabled stay
            // the same length.
            for (int i = 0; i < menu->List()->count(); ++i) {
                press.functions << menu->List()->item(i)->text();
                press.enabled << menu->Available(i);
            }
            if (choose < 0) {
                menu->reject();
                return;
            }
            menu->List()->setCurrentRow(choose);
            menu->accept();
        } else {
            // Any other dialog is logged and rejected, so a stray prompt cannot block the press.
            qWarning("unexpected dialog %s", qPrintable(modal->windowTitle()));
            qobject_cast<QDialog*>(modal)->reject();
        }
    });
    poll.start();
    window.RunCommand(CommandId::ServiceMenu);
    // The poll is stopped once the command has returned, so it cannot act on dialogs from later
    // presses.
    poll.stop();
    return press;
}

}  // namespace

// Each slot works on its own settings.ini inside a fresh temporary directory.
class ServiceMenuTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void thirdPressAsksAndOnlyTheRightPasswordOpens();
    void closedWithoutAHashedPassword_data();
    void closedWithoutAHashedPassword();
    void disablesThePinOfTheConnectedEcu();

  private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    RecordingPrompts m_prompts;
};

void ServiceMenuTest::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    ::setenv("CALVORA_SETTINGS", qPrintable(m_home->path() + "/settings.ini"), 1);
    m_store = std::make_unique<SettingsStore>();
}

void ServiceMenuTest::cleanup() {
    ::unsetenv("CALVORA_SETTINGS");
    m_store.reset();
    m_home.reset();
}

// Presses 1 and 2 show nothing and press 3 asks for the password; a wrong answer opens no menu.
// The count restarts after each question, and a cancelled question also restarts it. Press 9 asks
// again, and the right password opens the menu.
void ServiceMenuTest::thirdPressAsksAndOnlyTheRightPasswordOpens() {
    // Set as `calvora-cli settings set ServicePassword '<hash>'` would.
    const std::string hash = HashPassword("s3rvice");
    QVERIFY(IsPasswordHash(hash));
    m_store->SetText(kSettingsKeyPath, "ServicePassword", hash);
    QVERIFY(m_store->Save());
    CORVFrameWindow window(*m_store, &m_prompts);

    QVERIFY(PressKeys(window, "s3rvice").seen.isEmpty());
    QVERIFY(PressKeys(window, "s3rvice").seen.isEmpty());
    // A wrong password produces only the question; the menu dialog never appears.
    QCOMPARE(PressKeys(window, "wrong").seen, QStringList({"Password?"}));
    // The count starts again after each question.
    QVERIFY(PressKeys(window, "s3rvice").seen.isEmpty());
    QVERIFY(PressKeys(window, "s3rvice").seen.isEmpty());
    QCOMPARE(PressKeys(window, nullptr).seen, QStringList({"Password?"}));
    QVERIFY(PressKeys(window, "s3rvice").seen.isEmpty());
    QVERIFY(PressKeys(window, "s3rvice").seen.isEmpty());
    const Press open = PressKeys(window, "s3rvice");
    QCOMPARE(open.seen, QStringList({"Password?", "** Secret Service Menu **"}));
    QCOMPARE(
        open.functions,
        QStringList({"Convert ECF file to EC2 file...", "Disable the PIN code on this ECU...",
                     "Add a parameter to the EC2 file...",
                     "Remove a parameter from the EC2 file...", "Edit the EC2 parameter tree..."}));
    // No session, no ECU: nothing can run; the EC2/ECF tools do not exist at all.
    QCOMPARE(open.enabled, QList<bool>({false, false, false, false, false}));
}

// None of the three rows holds a password hash: the value is missing, empty, or clear text equal
// to the right password.
void ServiceMenuTest::closedWithoutAHashedPassword_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("stored");
    QTest::newRow("missing") << false << QString();
    QTest::newRow("empty") << true << QString();
    QTest::newRow("clear text") << true << QString("s3rvice");
}

void ServiceMenuTest::closedWithoutAHashedPassword() {
    QFETCH(bool, present);
    QFETCH(QString, stored);
    // Creating the key first means the store has the key even in the "missing" row, where no value
    // is written.
    m_store->CreateKey(kSettingsKeyPath);
    if (present) m_store->SetText(kSettingsKeyPath, "ServicePassword", stored.toStdString());
    QVERIFY(m_store->Save());
    CORVFrameWindow window(*m_store, &m_prompts);
    // Six presses cover two would-be third presses, and not even the password question appears in
    // any of them.
    for (int i = 0; i < 6; ++i) QVERIFY(PressKeys(window, "s3rvice").seen.isEmpty());
}

void ServiceMenuTest::disablesThePinOfTheConnectedEcu() {
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    guitest::UseTestHome(m_home->path());
    QVERIFY(RunFirstRun(*m_store, FindResourcesDirectory(), DefaultWorkingDirectory()).ok);
    // This time the hash is stored after first-run setup, on top of the settings it created.
    m_store->SetText(kSettingsKeyPath, "ServicePassword", HashPassword("s3rvice"));
    QVERIFY(m_store->Save());

    EcuSimulator simulator;
    const std::string link = m_home->path().toStdString() + "/ecu";
    QVERIFY(simulator.Start(program, link));
    CORVFrameWindow window(*m_store, &m_prompts);
    window.Document().SetRunPort(0, link);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    QVERIFY(window.Document().CurrentDevice());
    // Messages from starting the session are cleared, so the comparison below sees only what the
    // PIN function reports.
    m_prompts.messages.clear();

    // These two presses only advance the count; the third press asks for the password and opens
    // the menu.
    PressKeys(window, "s3rvice");
    PressKeys(window, "s3rvice");
    const Press press = PressKeys(window, "s3rvice", ServiceMenuDialog::DisablePin);
    // With a connected ECU, only the PIN function can be chosen.
    QCOMPARE(press.enabled, QList<bool>({false, true, false, false, false}));
    QCOMPARE(m_prompts.messages, std::vector<std::string>({std::string(kPinRemovedText)}));
    window.close();
}

CALVORA_GUI_TEST(ServiceMenuTest)
#include "ServiceMenuTest.moc"
