// A picture of the main window on the demo session, for people to look at (it is not compared).
// Needs a display server (Xvfb will do): under the offscreen platform it is skipped.
//   xvfb-run -a build/dev/tests/gui/test_gui ScreenshotTest
// writes artifacts/main-window.png beside the test program.

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "ChangedDialogs.h"
#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "app/FirstRun.h"
#include "app/Simulator.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"

using namespace calvora;

// Both slots skip themselves under the offscreen and minimal platforms, because grabbing needs a
// real display.
class ScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void mainWindowOnTheDemo();
    void changedDialogsInBothLanguages();
};

void ScreenshotTest::mainWindowOnTheDemo() {
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        QSKIP("no display server: run under Xvfb for the screenshot");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    guitest::UseTestHome(home.path());
    ::unsetenv("CALVORA_SETTINGS");
    SettingsStore store;
    // First-run setup must succeed before the window is built on this store.
    QVERIFY(RunFirstRun(store, FindResourcesDirectory(), DefaultWorkingDirectory()).ok);

    const std::string program = FindSimulator();
    // Without the simulator program there is no ECU to connect to, so the test is skipped instead
    // of failing.
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    EcuSimulator simulator;
    const std::string link = home.path().toStdString() + "/ecu";
    QVERIFY(simulator.Start(program, link));

    SilentPrompts prompts;
    CORVFrameWindow window(store, &prompts);
    // Run port 0 is pointed at the simulator's link, so StartSession talks to the simulated ECU.
    window.Document().SetRunPort(0, link);
    window.resize(1024, 640);
    window.show();
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);

    const QPixmap picture = window.grab();
    // Dividing by devicePixelRatio compares logical sizes, so a high-DPI display still matches the
    // window size.
    QCOMPARE(picture.size() / picture.devicePixelRatio(), window.size());
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/main-window.png";
    QVERIFY(picture.save(file, "PNG"));
    qInfo("screenshot: %s", qPrintable(file));
    window.close();
}

// artifacts/<dialog>-en.png and <dialog>-de.png for every dialog the polish work changed.
void ScreenshotTest::changedDialogsInBothLanguages() {
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        QSKIP("no display server: run under Xvfb for the screenshots");
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QVERIFY(QDir().mkpath(folder));
    QTemporaryDir files;
    QVERIFY(files.isValid());
    // Each language gets a fresh string table and a freshly built set of dialogs. The files
    // therefore come in pairs: name-en.png and name-de.png.
    for (const char* language : {"en", "de"}) {
        CORVStringTable strings;
        strings.SetLanguage(std::string(language) == "en" ? kLanguageEnglish : kLanguageGerman);
        guitest::ChangedDialogs dialogs(files.path().toStdString(), strings);
        for (guitest::NamedDialog& d : dialogs.Build()) {
            d.dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.dialog.get()));
            QTest::qWait(100);
            const QString file = folder + "/" + d.name + "-" + language + ".png";
            // QVERIFY2 puts the file name in the failure message, so a failed save shows which
            // file it was.
            QVERIFY2(d.dialog->grab().save(file, "PNG"), qPrintable(file));
            d.dialog->hide();
        }
    }
}

CALVORA_GUI_TEST(ScreenshotTest)
#include "ScreenshotTest.moc"
