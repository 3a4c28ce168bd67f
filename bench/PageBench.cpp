// A page of 40 live panels on the simulated ECU: how long the window takes to draw a frame
// (p50/p95 of the repaints of the window), and whether drawing slows acquisition: the
// realtime rate with the page shown divided by the rate with the window hidden, measured in
// alternating rounds in the same run.
//
//   bench_page [seconds-per-round] [rounds]

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/FirstRun.h"
#include "app/Simulator.h"
#include "devices/ParameterGroup.h"
#include "devices/VirtualECU.h"
#include "gui/pages/PagesFeature.h"
#include "gui/shell/CORVFrameWindow.h"
#include "pages/OpenPages.h"
#include "pages/PageManager.h"
#include "platform/SettingsStore.h"
#include "settings/Settings.h"

using namespace calvora;

namespace {

constexpr int kPanels = 40;
constexpr const char* kLiveValues[] = {
    "RT_ENGINESPEED", "RT_COOLANT", "RT_AIRTEMP", "RT_THROTTLE", "RT_MAP_KPA",
    "RT_BATTERY",     "RT_LAMBDA",  "RT_INJ_PW",  "RT_IGN_ADV",  "RT_FUEL_TRIM",
    "RT_IDLE_SWITCH", "RT_COUNTER", "RT_PATTERN"};
constexpr const char* kDisplays[] = {"ORVAXBasicDisplay", "ORVAXBarGraph", "ORVAXFullDial",
                                     "ORVAXPenPlotter"};

// 40 panels in 8 columns and 5 rows, cycling through the live values and the displays.
bool WriteBenchPage(const std::string& folder) {
    CORVPageManager page;
    page.title = "Bench";
    for (int i = 0; i < kPanels; ++i) {
        auto panel = std::make_unique<CORVData_View>();
        panel->tag = kLiveValues[i % std::size(kLiveValues)];
        panel->frame = "ORVPanelFrame";
        panel->display = kDisplays[i % std::size(kDisplays)];
        const int column = i % 8, row = i / 8;
        panel->rect = {column * 12 + 2, row * 19 + 2, column * 12 + 13, row * 19 + 20};
        page.AddPanel(std::move(panel));
    }
    OpenPageList list;
    list.pages = {"bench.pge"};
    return page.Save(folder, "bench.pge", nullptr) &&
           SaveOpenPages(list, folder + "/bench.opc", nullptr);
}

// Times the repaint of the window: Qt paints every dirty widget of a window while it handles
// the window's update request.
class TimingApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!measuring || event->type() != QEvent::UpdateRequest || !receiver->isWidgetType())
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        frames.push_back(timer.nsecsElapsed() / 1e6);
        return handled;
    }
    bool measuring = false;
    std::vector<double> frames;  // milliseconds
};

// Counts the realtime deliveries of the session's ECU.
class DeliveryCounter : public RealtimeConsumer {
  public:
    void TakeRealtime(CORVData_Device&, std::uint32_t) override {}
    void FinishRealtime(CORVData_Device&, std::uint32_t) override { ++count; }
    std::atomic<std::uint64_t> count{0};
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    TimingApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir home;
    const QByteArray path = home.path().toUtf8();
    ::setenv("HOME", path.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (path + "/data").constData(), 1);
    ::setenv("CALVORA_RESOURCES", CALVORA_SOURCE_DIR "/resources", 1);
    SettingsStore store;
    const FirstRunResult first = RunFirstRun(store, FindResourcesDirectory(), DefaultWorkingDirectory());
    Settings settings;
    LoadSettings(store, settings);
    settings.defaultOPC = "bench.opc";
    if (!first.ok || !WriteBenchPage(settings.workingDirectory) || !SaveSettings(store, settings)) {
        std::fprintf(stderr, "bench_page: cannot set up the home folder\n");
        return 1;
    }
    EcuSimulator simulator;
    const std::string link = home.path().toStdString() + "/ecu";
    // Paced at the line rate, as a real ECU answers: acquisition is bound by the wire, so any
    // loss with the page shown is the drawing's.
    if (!simulator.Start(CALVORA_ECUSIM, link, true)) {
        std::fprintf(stderr, "bench_page: the simulated ECU did not start\n");
        return 1;
    }

    CORVFrameWindow window(store);
    window.Document().SetRunPort(0, link);
    window.resize(1280, 900);
    window.show();
    if (window.StartSession(false) != SessionResult::Started) {
        std::fprintf(stderr, "bench_page: the session did not start\n");
        return 1;
    }
    auto* pages = window.findChild<PagesFeature*>("pagesFeature");
    if (!pages || pages->Hosts().size() != kPanels || !pages->RealtimeRunning()) {
        std::fprintf(stderr, "bench_page: the page did not show %d live panels\n", kPanels);
        return 1;
    }
    DeliveryCounter deliveries;
    window.Document().ecu()->AddRealtimeConsumer(&deliveries);

    auto rate = [&](bool shown) {
        shown ? window.show() : window.hide();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) app.processEvents(QEventLoop::AllEvents, 50);
        app.measuring = shown;
        const std::uint64_t start = deliveries.count.load();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) app.processEvents(QEventLoop::AllEvents, 50);
        app.measuring = false;
        return (deliveries.count.load() - start) * 1000.0 / clock.elapsed();
    };
    double shownSum = 0, hiddenSum = 0;
    for (int r = 0; r < rounds; ++r) {
        const double hidden = rate(false);
        const double shown = rate(true);
        std::printf("round %d: realtime %.1f frames/s shown, %.1f hidden\n", r + 1, shown, hidden);
        shownSum += shown;
        hiddenSum += hidden;
    }
    std::printf("panels %d, frames painted %zu, frame time p50 %.2f ms, p95 %.2f ms\n", kPanels,
                app.frames.size(), Percentile(app.frames, 0.5), Percentile(app.frames, 0.95));
    std::printf("realtime shown / hidden: %.1f / %.1f = %.3f\n", shownSum / rounds,
                hiddenSum / rounds, hiddenSum > 0 ? shownSum / hiddenSum : 0.0);
    window.Document().ecu()->RemoveRealtimeConsumer(&deliveries);
    window.close();
    return 0;
}
