// calvora-cli demo: a whole session against the simulated ECU, as the application runs one:
// settings and working directory (first run), discovery of the enabled port, the configuration
// chosen by the ECU's identifier, the calibration read into a chipfile, and live values.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CliPrompts.h"
#include "CommandLine.h"
#include "Commands.h"
#include "app/ChipfileCommands.h"
#include "app/FirstRun.h"
#include "app/Session.h"
#include "app/Simulator.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/RealtimeSubscription.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

// Counts the realtime ticks delivered on the comms worker.
class TickCounter : public RealtimeConsumer {
  public:
    // TakeRealtime does nothing. Each FinishRealtime call adds one tick, so the count is of
    // finished updates, not of single values.
    void TakeRealtime(CORVData_Device&, std::uint32_t) override {}
    void FinishRealtime(CORVData_Device&, std::uint32_t) override { ++ticks; }
    // Atomic because the comms worker adds to it while the main thread reads it.
    std::atomic<long> ticks{0};
};

// Runs each step in order and returns 1 at the first failure. It returns 0 only when at least one
// realtime tick arrived. The simulator link and chipfile always go under temp, and the settings do
// too unless keepSettings is set.
int RunDemo(double seconds, bool keepSettings, bool pace, const std::string& temp) {
    CliPrompts prompts;
    prompts.quiet = true;  // the demo prints its own steps
    std::unique_ptr<SettingsStore> store;
    std::string workingDirectory;
    // With keepSettings the user's own store and default working directory are used. Otherwise
    // both live under temp, which is new for each run.
    if (keepSettings) {
        store = std::make_unique<SettingsStore>();
        workingDirectory = DefaultWorkingDirectory();
    } else {
        store = std::make_unique<SettingsStore>(temp + "/home/settings.ini");
        workingDirectory = temp + "/home/calvora";
    }
    std::printf("settings: %s\n", store->path().c_str());
    // A first run that did not run prints nothing. One that ran and failed stops the demo before
    // the simulator starts.
    FirstRunResult first = RunFirstRun(*store, FindResourcesDirectory(), workingDirectory);
    if (first.ran) {
        if (!first.ok) {
            std::fprintf(stderr, "calvora-cli: the working directory could not be made\n");
            return 1;
        }
        std::printf("first run: working directory %s (%zu files copied)\n",
                    workingDirectory.c_str(), first.copied.size());
    }

    const std::string program = FindSimulator();
    if (program.empty()) {
        std::fprintf(stderr, "calvora-cli: calvora-ecusim not found\n");
        return 1;
    }
    // The link is made inside temp, so RunDemoInTemp removes it along with the folder.
    const std::string link = temp + "/ecu";
    EcuSimulator sim;
    if (!sim.Start(program, link, pace)) {
        std::fprintf(stderr, "calvora-cli: the simulated ECU did not start\n");
        return 1;
    }
    std::printf("simulated ECU on %s (COM1, this run only)\n", link.c_str());

    CCalvora5Doc doc(*store, &prompts);
    // Port index 0 points at the link for this run only, matching the "COM1" printed above.
    doc.SetRunPort(0, link);
    const int started = doc.StartSession(false);
    std::printf("session start: %d\n", started);
    // The result is printed first so any outcome other than Started is visible before the demo
    // ends.
    if (started != SessionResult::Started) return 1;
    CORVData_Device* device = doc.CurrentDevice();
    std::printf("device: %s\n", doc.DeviceStatusText().c_str());
    std::printf("configuration: %s\n", doc.ConfigurationName().c_str());
    if (!device) {
        std::fprintf(stderr, "calvora-cli: no ECU answered\n");
        return 1;
    }
    CORVVirtualECU& ecu = *doc.ecu();
    const std::string name = device->displayName;

    // The calibration into a chipfile.
    TransferContext context;
    context.prompts = &prompts;
    ChipfileEnvironment env;
    env.workingDirectory = doc.settings().workingDirectory;
    const std::string chipfile = temp + "/calibration.ecc";
    // The read counts only when every part was written and stat finds the file; the printed size
    // comes from stat.
    TransferOutcome read = DownloadEcuToTuneFile(ecu, context, env, name, chipfile);
    struct stat st {};
    if (!read.AllWritten() || ::stat(chipfile.c_str(), &st) != 0) {
        std::fprintf(stderr, "calvora-cli: the calibration could not be read\n");
        return 1;
    }
    std::printf("calibration: %lld bytes read into %s\n", static_cast<long long>(st.st_size),
                chipfile.c_str());

    // Live values for the time asked.
    const std::vector<std::string> names = {"RT_ENGINESPEED", "RT_THROTTLE", "RT_COUNTER"};
    // Each name must be a known parameter and must also join the group. params keeps the pointers
    // in the same order, so params[i] matches group->Records()[i] below.
    CORVData_ParameterGroup* group = ecu.CreateParameterGroup();
    std::vector<const CORVData_Parameter*> params;
    for (const std::string& n : names) {
        const CORVData_Parameter* p = ecu.FindParameter(n);
        if (!p || ecu.AddToGroupByName(group, name, n, 1, MemberLookup::ParametersOnly, MemberBuffer::Shared) != 0) {
            std::fprintf(stderr, "calvora-cli: %s cannot be watched\n", n.c_str());
            return 1;
        }
        params.push_back(p);
    }
    // The group is bound with no callbacks; the loop below reads values by polling the shared
    // buffers.
    if (ecu.BindGroup(group, nullptr, nullptr, nullptr) != 0) return 1;
    TickCounter counter;
    auto live = std::make_unique<CRealtimeSubscription>(ecu, group, name, &counter);
    if (!live->Running()) {
        std::fprintf(stderr, "calvora-cli: realtime data could not be started\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    // Polls every 500 ms until the time is up. For example, seconds=3 gives about six lines, and
    // the last sleep may run past end.
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string line = "live:";
        for (std::size_t i = 0; i < params.size(); ++i) {
            const CSharedBuffer* buffer = group->Records()[i]->mainBuffer;
            // A record without a shared buffer is left out of that line.
            if (!buffer) continue;
            std::uint64_t raw = 0;
            {
                // The lock is held only while cell 0 is read, because the comms worker writes the
                // same buffer.
                std::lock_guard lock(buffer->Lock());
                buffer->blob->GetCell(0, raw);
            }
            std::string text;
            params[i]->RawToText(raw, text);
            line += " " + params[i]->name + "=" + text;
        }
        // The line is built in CP-1252 and converted to UTF-8 only for output.
        std::printf("%s\n", Cp1252ToUtf8(line).c_str());
        std::fflush(stdout);
    }
    // Resetting the subscription stops the ticks before the count is read and the session ends.
    live.reset();
    std::printf("realtime: %ld updates\n", counter.ticks.load());
    // Settings are saved only into the temporary store, so the user's store is untouched under
    // --keep-settings.
    if (!keepSettings) doc.SaveSettings();
    doc.EndSession();
    sim.Stop();
    std::printf("simulated ECU stopped\n");
    // The exit code reports whether any realtime data arrived at all.
    return counter.ticks.load() > 0 ? 0 : 1;
}

int RunDemoInTemp(double seconds, bool keepSettings, bool pace) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty. mkdtemp fills in XXXXXX in place, so
    // pattern then holds the created folder's path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/calvora-demo-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "calvora-cli: no temporary folder\n");
        return 1;
    }
    int r = RunDemo(seconds, keepSettings, pace, pattern);
    std::error_code ec;
    // The folder is removed whatever RunDemo returned; errors from the removal land in ec and are
    // ignored.
    std::filesystem::remove_all(pattern, ec);
    return r;
}

}  // namespace

void AddDemoCommand(CLI::App& root, Action& action) {
    struct Options {
        double seconds = 3;
        bool keepSettings = false;
        bool pace = false;
    };
    // The options are shared so they outlive this function: CLI11 writes parsed values into them
    // and the deferred action reads them.
    auto o = std::make_shared<Options>();
    CLI::App* c = root.add_subcommand(
        "demo",
        "a whole session against the simulated ECU: identification, configuration, calibration, "
        "live values");
    c->add_option("--seconds", o->seconds, "live values for N seconds (default 3, at most 3600)")
        ->type_name("N")
        ->check(CLI::Range(0.001, 3600.0).description(""));
    c->add_flag("--keep-settings", o->keepSettings, "keep the settings store as it is");
    c->add_flag("--pace", o->pace,
                "the simulated line takes real time (reading the calibration then takes a "
                "minute)");
    // The callback only stores the action; the demo runs when the caller invokes action later.
    c->callback([&action, o] {
        action = [o] { return RunDemoInTemp(o->seconds, o->keepSettings, o->pace); };
    });
}

}  // namespace calvora::cli
