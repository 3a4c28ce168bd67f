// calvora: the desktop application. With --demo the session runs against the simulated ECU on
// COM1 for this run only; the stored settings keep their own ports. --measure-startup runs the
// demo, prints the time from process start until the window is painted after the session has
// started, and exits.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/FirstRun.h"
#include "app/Simulator.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/QtPrompts.h"
#include "platform/InstanceLock.h"
#include "platform/SettingsStore.h"

namespace {

constexpr const char* kUsage = "usage: calvora [--demo] [--measure-startup]\n";

// SIGTERM and SIGINT close the window like the Exit command, so the session ends in order and
// the simulated ECU is stopped; the handler only writes to a pipe the event loop watches.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Set once a signal asked the program to end; the main window once it exists.
bool g_terminating = false;
QWidget* g_mainWindow = nullptr;

// Modal dialogs are answered as cancelled one after the other, each from the event loop once
// the one above it has returned, and then the main window closes (before it exists, the start
// sees g_terminating and ends).
void CloseFromSignal(int round = 0) {
    // A dialog that refuses to close does not hold the shutdown up for ever.
    constexpr int kMostRounds = 100;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && round < kMostRounds) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, qApp, [round] { CloseFromSignal(round + 1); });
        return;
    }
    if (g_mainWindow) g_mainWindow->close();
}

// Installed as soon as the application object exists, so a signal during a start-up question
// ends the program too.
void CloseOnSignals(QApplication& app) {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        g_terminating = true;
        CloseFromSignal();
    });
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
}

// Milliseconds since this process started, from the kernel's start time (clock ticks since
// boot); negative when it cannot be read.
double MillisecondsSinceProcessStart() {
    std::ifstream in("/proc/self/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name may hold blanks: the fields count from the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (startTicks == 0 || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + now.tv_nsec / 1.0e6;
    return nowMs - static_cast<double>(startTicks) * 1000.0 / static_cast<double>(ticksPerSecond);
}

// Reports the first paint of the window that follows the session start, then quits.
class StartupMeter : public QObject {
  public:
    explicit StartupMeter(std::chrono::steady_clock::time_point mainEntered)
        : m_mainEntered(mainEntered) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // Once this paint has gone through.
            QTimer::singleShot(0, this, [this] { Report(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void Report() {
        const double sinceStart = MillisecondsSinceProcessStart();
        const double sinceMain = std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - m_mainEntered)
                                     .count();
        std::printf("startup: %.0f ms from process start (%.0f ms from main)\n", sinceStart,
                    sinceMain);
        std::fflush(stdout);
        QApplication::closeAllWindows();
        QApplication::quit();
    }

    std::chrono::steady_clock::time_point m_mainEntered;
    bool m_done = false;
};

}  // namespace

int main(int argc, char** argv) {
    const auto mainEntered = std::chrono::steady_clock::now();
    QApplication app(argc, argv);
    QApplication::setApplicationName(calvora::kApplicationName);
    CloseOnSignals(app);
    bool demo = false;
    bool measure = false;
    for (const QString& a : QApplication::arguments().mid(1)) {
        if (a == "--demo") {
            demo = true;
            continue;
        }
        if (a == "--measure-startup") {
            demo = measure = true;
            continue;
        }
        std::fputs(kUsage, stderr);
        return 2;
    }

    // A copy using USB stops this one; another running copy is a question. The instance marker
    // is held until the process ends.
    calvora::InstanceLock instance;
    {
        calvora::QtPrompts startupPrompts;
        if (!calvora::CheckSingleInstance(instance, &startupPrompts) || g_terminating) return 0;
    }

    calvora::SettingsStore store;
    const calvora::FirstRunResult first = calvora::RunFirstRun(
        store, calvora::FindResourcesDirectory(), calvora::DefaultWorkingDirectory());
    if (first.ran && !first.ok)
        std::fprintf(stderr, "calvora: the working directory could not be made\n");

    QTemporaryDir temp(QDir::tempPath() + "/calvora-XXXXXX");
    calvora::EcuSimulator simulator;
    calvora::CORVFrameWindow window(store);
    if (demo) {
        const std::string program = calvora::FindSimulator();
        const std::string link = temp.path().toStdString() + "/ecu";
        if (program.empty() || !temp.isValid() || !simulator.Start(program, link, false, true)) {
            std::fprintf(stderr, "calvora: the simulated ECU could not be started\n");
            return 1;
        }
        window.Document().SetRunPort(0, link);
    }
    g_mainWindow = &window;
    if (g_terminating) {
        simulator.Stop();
        return 0;
    }
    window.showMaximized();
    StartupMeter meter(mainEntered);
    if (window.StartSession(false) == calvora::SessionResult::Closing)
        window.Document().EndSession();
    if (measure) window.installEventFilter(&meter);
    if (g_terminating) {
        // A signal came during the session start: end as the Exit command would.
        window.close();
        simulator.Stop();
        return 0;
    }
    const int result = QApplication::exec();
    simulator.Stop();
    return result;
}
