// calvora: the desktop application. With --demo the session runs against the simulated ECU on
// COM1 for this run only; the stored settings keep their own ports.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "CORVFrameWindow.h"
#include "app/FirstRun.h"
#include "app/Simulator.h"
#include "platform/SettingsStore.h"

namespace {

constexpr const char* kUsage = "usage: calvora [--demo]\n";

// SIGTERM and SIGINT close the window like the Exit command, so the session ends in order and
// the simulated ECU is stopped; the handler only writes to a pipe the event loop watches.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void CloseOnSignals(QWidget& window) {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        window.close();
    });
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(calvora::kApplicationName);
    bool demo = false;
    for (const QString& a : QApplication::arguments().mid(1)) {
        if (a == "--demo") {
            demo = true;
            continue;
        }
        std::fputs(kUsage, stderr);
        return 2;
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
        if (program.empty() || !temp.isValid() || !simulator.Start(program, link)) {
            std::fprintf(stderr, "calvora: the simulated ECU could not be started\n");
            return 1;
        }
        window.Document().SetRunPort(0, link);
    }
    CloseOnSignals(window);
    window.showMaximized();
    window.StartSession(false);
    const int result = QApplication::exec();
    simulator.Stop();
    return result;
}
