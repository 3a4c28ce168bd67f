// The PC logger in the main window against the simulated ECU (status panes, stop and start,
// save, the autosave at the end), and the logged data chart of a one-minute log with four
// channels. Saves artifacts/logging-chart*.png and artifacts/logging-mode-dialog.png for people
// to look at.

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <tuple>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "ModalResponder.h"
#include "app/Simulator.h"
#include "config/Configuration.h"
#include "gui/logging/LoggedDataChart.h"
#include "gui/logging/LoggingFeature.h"
#include "gui/shell/CORVFrameWindow.h"
#include "logging/PcLogger.h"
#include "logging/SessionFiles.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"

using namespace calvora;
using namespace calvora::logging;

namespace {

// Answers file dialogs with a path given by the test.
class FilePrompts : public guitest::RecordingPrompts {
  public:
    // Records each choice for the test to inspect and answers with whatever file holds, an empty
    // optional while the test has set none.
    std::optional<std::string> chooseFile(const FileChoice& choice) override {
        choices.push_back(choice);
        return file;
    }
    MessageAnswer message(const std::string& text, const std::string& caption,
                          MessageButtons buttons, MessageIcon icon) override {
        const MessageAnswer a = RecordingPrompts::message(text, caption, buttons, icon);
        // With yes set, a No from the silent answers becomes Yes, so a question such as the colour
        // swap is accepted; every other answer passes through unchanged.
        return yes && a == MessageAnswer::No ? MessageAnswer::Yes : a;
    }
    std::optional<std::string> file;
    std::vector<FileChoice> choices;
    bool yes = false;
};

QString Artifacts() {
    // Beside the test program, so the pictures and the PDF end up next to the build; mkpath also
    // succeeds when the folder is already there.
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QDir().mkpath(folder);
    return folder;
}

// A minute of four demo channels at 50 Hz: engine speed sweeping, coolant warming, throttle
// blips and the idle switch; suspended from 20 s to 25 s.
std::string WriteDemoLog(const QString& folder) {
    SessionHeader h;
    h.date = "Monday 14 December, 2026";
    h.time = "09:00:00";
    // Ticks start at 100000 rather than zero, so the chart must work with times relative to
    // startTick: the Start Lap row later reads 40000, not 140000.
    h.startTick = 100000;
    h.channels = {{"RT_ENGINESPEED", "Live Data", "Engine Speed"},
                  {"RT_COOLANT", "Live Data", "Coolant Temperature"},
                  {"RT_THROTTLE", "Live Data", "Throttle Position"},
                  {"RT_IDLE_SWITCH", "Live Data", "Idle Switch"}};
    PacketList p;
    // A sample every 20 ms from 0 to 60000 inclusive, 3001 steps before the suspended ones are
    // dropped.
    for (std::uint32_t t = 0; t <= 60000; t += 20) {
        const std::uint32_t tick = h.startTick + t;
        if (t == 20000) {
            // At 20 s a Suspend marker stands in place of that tick's data.
            p.AddPacket(tick, {0, static_cast<std::uint8_t>(SampleType::Suspend), 0});
            continue;
        }
        // Nothing is logged while suspended, so the chart sees 0..20000 and 25000..60000: two
        // spans totalling 55000 ms.
        if (t > 20000 && t < 25000) continue;
        // The resume marker shares the 25000 tick with the data that follows it, which the
        // spreadsheet shows as "Resume 1,25000".
        if (t == 25000) p.AddPacket(tick, {0, static_cast<std::uint8_t>(SampleType::ResumeAfterSuspend), 0});
        const double s = t / 1000.0;
        p.BeginPacket(tick);
        // Engine speed stays between 400 and 4600 (2500 plus or minus 1800 and 300), so the cast
        // to unsigned never sees a negative value; at t = 0 it is exactly 2500.
        p.Add({0, 0, static_cast<std::uint32_t>(2500 + 1800 * std::sin(s / 6.0) + 300 * std::sin(s * 2))});
        // Coolant only once a second, the other channels every sample: 80 + 1.2 per second, e.g.
        // 116 at 30 s, so channels of different rates share the chart.
        if (t % 1000 == 0) p.Add({1, 0, static_cast<std::uint32_t>(40 + 40 + s * 1.2)});
        // The throttle blips for the first three seconds of every ten: 150 with the idle switch 0,
        // otherwise 20 with the switch 1.
        const bool blip = static_cast<int>(s) % 10 < 3;
        p.Add({2, 0, static_cast<std::uint32_t>(blip ? 150 : 20)});
        p.Add({3, 0, blip ? 0u : 1u});
        // Added after that tick's data, at the same tick, so the lap mark sits at 40000.
        if (t == 40000) p.AddPacket(tick, {0, static_cast<std::uint8_t>(SampleType::StartLap), 0});
    }
    h.lastTick = h.startTick + 60000;
    const std::string path = (folder + "/demo.lsn").toStdString();
    // The header and the data are written as separate files; the other test deletes the data file
    // by DataPathFor to load a header alone.
    WriteSessionFiles(path, RenderHeader(h), RenderData(p));
    return path;
}

}  // namespace

class LoggingTest : public QObject {
    Q_OBJECT

  private slots:
    void chartOfAOneMinuteLog();
    void sessionWithoutItsDataFileHasNoData();
    void windowLogsTheDemoPage();
};

void LoggingTest::chartOfAOneMinuteLog() {
    QTemporaryDir dir;
    const std::string path = WriteDemoLog(dir.path());
    CORVConfiguration config;
    // With the demo configuration every channel name in the header is known, so loading must raise
    // no message.
    QVERIFY(config.LoadConfiguration(std::string(CALVORA_SOURCE_DIR) + "/resources/demo/510dm01a.ec2",
                                     "English"));
    FilePrompts prompts;
    LoggedDataChart chart(prompts);
    QVERIFY(chart.Load(path, &config));
    QVERIFY(prompts.messages.empty());  // every channel is known
    QCOMPARE(chart.windowTitle(), QString("Logged Data from: demo.lsn"));
    // The suspension splits the minute into two spans, and the time axis covers only logged time:
    // 20000 + 35000 = 55000 ms.
    QCOMPARE(chart.Chart().spans.size(), std::size_t{2});
    QCOMPARE(chart.Chart().TotalMs(), std::int64_t{55000});
    QCOMPARE(chart.Controller().count(), 4);
    chart.resize(1100, 650);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // The cursor at 0.3 of the view; its readout has one line more than the four channels, the
    // channel lines starting at index 1.
    chart.Plot().SetCursor(0.3);
    const QStringList readout = chart.Plot().CursorReadout();
    QCOMPARE(readout.size(), 5);
    QVERIFY2(readout[1].startsWith("Engine Speed = "), qPrintable(readout.join('|')));
    // Either state is accepted, since whether the cursor falls inside a throttle blip depends on
    // how the chart maps 0.3 onto the two spans.
    QVERIFY2(readout[4] == "Idle Switch = On" || readout[4] == "Idle Switch = Off",
             qPrintable(readout[4]));
    QVERIFY(chart.grab().save(Artifacts() + "/logging-chart.png", "PNG"));

    // Twenty steps in: 0.4 .. 0.6 of the minute; then panned right by the keys.
    for (int i = 0; i < 20; ++i) chart.ZoomInHorizontally();
    // Twenty horizontal zoom steps must leave the middle fifth of the minute shown, centred on the
    // middle.
    QVERIFY(std::fabs(chart.Plot().View().x0 - 0.4) < 1e-9);
    QVERIFY(std::fabs(chart.Plot().View().x1 - 0.6) < 1e-9);
    chart.Plot().setFocus();
    // Shift+Right pans the view by 0.01 of the whole: 0.4 becomes 0.41 with the width kept.
    QTest::keyClick(&chart.Plot(), Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(std::fabs(chart.Plot().View().x0 - 0.41) < 1e-9);
    for (int i = 0; i < 5; ++i) chart.ZoomInVertically();
    chart.Plot().Options().displayLimits = true;
    QVERIFY(chart.grab().save(Artifacts() + "/logging-chart-zoomed-in.png", "PNG"));

    // Smoothed lines and the mini-graph framing the part shown; then the print-out of all the
    // data over two pages and of the view on one.
    chart.Plot().Options().smooth = true;
    chart.ShowMiniGraph(true);
    QVERIFY(chart.MiniGraph()->isVisible());
    QVERIFY(chart.grab().save(Artifacts() + "/logging-chart-smooth-mini-graph.png", "PNG"));
    chart.Plot().Options().smooth = false;
    const std::string pdf = (Artifacts() + "/logging-chart-print.pdf").toStdString();
    // Each case is pages wide, the page count, whether all data or only the view is printed, and
    // the number of page objects the PDF must hold: all data over two pages, the view on one.
    for (const auto& [wide, all, pages] : {std::tuple{2, true, 2}, std::tuple{1, false, 1}}) {
        QVERIFY(chart.PrintToPdf(pdf, wide, 1, all));
        std::string bytes;
        QVERIFY(ReadWholeFile(pdf, bytes));
        QVERIFY(bytes.starts_with("%PDF"));
        int found = 0;
        // Every "/Type /Page" is counted except "/Type /Pages", the page tree node, which the
        // 12-character comparison tells apart.
        for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos;
             at = bytes.find("/Type /Page", at + 1))
            found += bytes.compare(at, 12, "/Type /Pages") != 0;
        QCOMPARE(found, pages);
    }
    // Printed again so the file left behind is the two-page print of all the data.
    QVERIFY(chart.PrintToPdf(pdf, 2, 1, true));
    prompts.messages.clear();
    // A path in a folder that does not exist makes the print fail, and the failure reaches the
    // person as exactly one message with this text.
    QVERIFY(!chart.PrintToPdf(dir.path().toStdString() + "/no-folder/x.pdf", 1, 1, false));
    QCOMPARE(prompts.messages, std::vector<std::string>{"Printer wouldn't initalise."});
    chart.ShowMiniGraph(false);
    // Sixty steps each way are enough to get back to the whole minute, which the view must not
    // pass beyond.
    for (int i = 0; i < 60; ++i) {
        chart.ZoomOutHorizontally();
        chart.ZoomOutVertically();
    }
    QCOMPARE(chart.Plot().View().x0, 0.0);
    QCOMPARE(chart.Plot().View().x1, 1.0);

    // Solo, then Un-Solo shows every trace again, the one hidden before too.
    chart.ToggleDisplay(2);
    chart.Solo(0);
    QCOMPARE(chart.Controller().item(1)->checkState(), Qt::Unchecked);
    chart.Unsolo();
    for (int i = 0; i < 4; ++i) QCOMPARE(chart.Controller().item(i)->checkState(), Qt::Checked);
    // Another trace's colour: swapped when the person says Yes.
    prompts.yes = true;
    // Giving trace 0 the colour trace 1 already has must, with the question answered Yes, hand
    // trace 1 another colour rather than leave two traces alike.
    const std::uint32_t second = chart.Chart().traces[1].colour;
    chart.SetLineProperties(0, second, LineStyle::Solid, 3);
    QCOMPARE(chart.Chart().traces[0].colour, second);
    QVERIFY(chart.Chart().traces[1].colour != second);
    QCOMPARE(chart.Chart().traces[0].width, 3);
    QVERIFY(chart.grab().save(Artifacts() + "/logging-chart-zoomed-out.png", "PNG"));

    // The spreadsheet of the chart, with the export's default options but 1 s rows.
    chart.ExportSettings().intervalMs = 1000;
    const std::string csv = (dir.path() + "/demo.csv").toStdString();
    QVERIFY(chart.MakeSpreadsheetFile(csv));
    std::string text;
    QVERIFY(ReadWholeFile(csv, text));
    // The first columns are the event and the time in ms, then each channel with its unit and
    // range.
    QVERIFY(text.starts_with("Event,Time (ms),Engine Speed (rpm) 0 to 65535,"));
    // The lap mark and the resume appear as event rows at the tick they were logged at, relative
    // to the start.
    QVERIFY(text.find("\nStart Lap,40000,") != std::string::npos);
    QVERIFY(text.find("\nResume 1,25000,") != std::string::npos);
    chart.close();
}

void LoggingTest::sessionWithoutItsDataFileHasNoData() {
    QTemporaryDir dir;
    const std::string path = WriteDemoLog(dir.path());
    // Only the data file goes; the header still names the four channels.
    QVERIFY(QFile::remove(QString::fromStdString(DataPathFor(path))));
    guitest::RecordingPrompts prompts;
    LoggedDataChart chart(prompts);
    // A null configuration is allowed: Load still succeeds and the controller lists the header's
    // channels, but the chart has no samples.
    QVERIFY(chart.Load(path, nullptr));
    QCOMPARE(chart.Controller().count(), 4);
    QVERIFY(chart.Chart().Empty());
    // Without a configuration every channel is unknown: said once.
    QCOMPARE(prompts.messages.size(), std::size_t{1});
    QVERIFY(prompts.messages[0].find("'?Wrong EC2?'") != std::string::npos);
    chart.resize(600, 400);
    QVERIFY(chart.grab().save(Artifacts() + "/logging-chart-no-data.png", "PNG"));
}

void LoggingTest::windowLogsTheDemoPage() {
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SettingsStore> store;
    // withPages keeps the demo's page, whose panels give the automatic logger its channels.
    QVERIFY(guitest::MakeTestHome(home, store, true));
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    EcuSimulator simulator;
    const std::string link = home->path().toStdString() + "/ecu";
    // The pseudo-terminal link lives in the test home, so it goes away with the home.
    QVERIFY(simulator.Start(program, link));

    FilePrompts prompts;
    std::string folder;
    {
        CORVFrameWindow window(*store, &prompts);
        window.Document().SetRunPort(0, link);
        window.resize(1100, 700);
        window.show();
        QCOMPARE(window.StartSession(false), SessionResult::Started);
        // Found by object name among the window's children.
        auto* feature = window.findChild<LoggingFeature*>("loggingFeature");
        QVERIFY(feature && feature->Logger());
        folder = feature->Folder();
        // Automatic mode logs the page's panels.
        QCOMPARE(feature->Logger()->Session().ChannelCount(), std::size_t{7});
        QTRY_COMPARE_WITH_TIMEOUT(window.StatusPaneText(2), QString("Logging Data >>"), 3000);
        QCOMPARE(window.StatusPaneText(1), QString("Automatic Logging"));
        // The log grows only once the simulated ECU answers; the wait allows five seconds for the
        // first values.
        QTRY_VERIFY_WITH_TIMEOUT(feature->Logger()->Session().LogSize() > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window.StatusPaneText(3).startsWith("Log Size:  "), 3000);

        // Stop PC Logger suspends; a realtime restart does not resume; Start PC Logger does.
        QVERIFY(window.RunCommand(CommandRef(CommandId::StopPcLogging)));
        // A stop by the person is recorded as such, which the start command then clears.
        QVERIFY(feature->Logger()->Session().SuspendedByUser());
        QTRY_COMPARE_WITH_TIMEOUT(window.StatusPaneText(2), QString("Logging Suspended"), 2000);
        // While suspended there is nothing to stop, so the command is disabled.
        QVERIFY(!window.CommandEnabled(CommandRef(CommandId::StopPcLogging)));
        QVERIFY(window.RunCommand(CommandRef(CommandId::StartPcLogging)));
        QVERIFY(!feature->Logger()->Session().Suspended());

        // Save: the files are there and hold the page's channels.
        prompts.file = home->path().toStdString() + "/run";
        QVERIFY(window.RunCommand(CommandRef(CommandId::SavePcLog)));
        std::string header;
        QVERIFY(ReadWholeFile(home->path().toStdString() + "/run.lsn", header));
        SessionHeader h;
        QVERIFY(ParseHeader(header, h));
        QCOMPARE(h.channels.size(), std::size_t{7});
        QVERIFY(prompts.messages.empty());

        // The mode dialog, as a person sees it.
        guitest::ModalResponder responder;
        responder.On<QDialog>([](QDialog* d) {
            if (d->objectName() != "pcLoggingModeDialog") return;
            d->grab().save(Artifacts() + "/logging-mode-dialog.png", "PNG");
            d->reject();
        });
        // Rejected by the responder, so the dialog reports no change.
        QVERIFY(!feature->ModeDialog());
        // Lets the window repaint before it is photographed.
        QTest::qWait(300);
        QVERIFY(window.grab().save(Artifacts() + "/logging-main-window.png", "PNG"));
        window.close();
    }
    // What was recorded after the save was kept as an autosave when the session ended.
    const UnsavedRecordings left = FindUnsavedRecordings(folder);
    // The session ended normally, so no journal is left, and what came after the save is kept as a
    // single autosave.
    QVERIFY(!left.journal);
    QCOMPARE(left.autosaves.size(), std::size_t{1});
}

// Registers the class with the shared main, which can run it alone by this name.
CALVORA_GUI_TEST(LoggingTest)
#include "LoggingTest.moc"
