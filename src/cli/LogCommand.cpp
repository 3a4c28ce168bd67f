// calvora-cli log: record live values of an ECU into a logging session, show what a session
// holds, and export one as a spreadsheet file.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "DeviceOptions.h"
#include "config/Configuration.h"
#include "devices/Device.h"
#include "devices/RealtimeSubscription.h"
#include "logging/ChartModel.h"
#include "logging/LoadedSession.h"
#include "logging/PcLogger.h"
#include "logging/SpreadsheetExport.h"
#include "logging/StatusTexts.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

using namespace calvora::logging;

// Set from a signal handler and polled by the recording loop; volatile sig_atomic_t is the type a
// handler may write. Nothing here resets it to 0.
volatile std::sig_atomic_t g_stop = 0;
// Only raises the flag. The wait loop in RunRecord notices it after at most one 20 ms sleep.
void OnSignal(int) {
    g_stop = 1;
}

// Filled by "log record". seconds is checked positive by CLI::PositiveNumber before RunRecord
// runs, and out names the .lsn session file.
struct RecordOptions {
    DeviceOptions device;
    double seconds = 0;
    std::string out;
};

// Only '/' counts as a separator. "a/b/s.lsn" gives "a/b", "s.lsn" gives ".", and "/s.lsn" gives
// "/", because a slash at position 0 keeps one character instead of none.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Opens the device, adds each named live value as a channel, and starts the logger. It then keeps
// realtime running until the time is up or a signal arrives, stops, saves and prints a summary.
// Every failure returns 1, and success returns 0.
int RunRecord(const RecordOptions& o) {
    // A null session ends the command with 1 before anything is logged.
    std::unique_ptr<DeviceSession> s = OpenDeviceSession(o.device, true);
    if (!s) return 1;
    CORVVirtualECU& ecu = *s->ecu;
    // The journal and any autosave go beside the output, where the person looks for it.
    CPcLogger logger(ecu, SystemClock::instance(), FolderOf(o.out));
    // The first name that cannot be added ends the command before Start, so logging never begins
    // with only some of the requested channels.
    for (const std::string& name : o.device.rest) {
        if (!logger.Link().AddChannelByTag(s->deviceName, name)) {
            std::fprintf(stderr, "calvora-cli: %s cannot be logged\n", name.c_str());
            return 1;
        }
    }
    // Start must come before the subscription below. That subscription is given no groups of its
    // own and streams the records the logger switched on.
    logger.Start();
    {
        // Realtime on the records the logger switched on.
        CRealtimeSubscription live(ecu, std::vector<CORVData_ParameterGroup*>{}, s->deviceName);
        // When realtime does not start, the command returns 1 without calling Stop or Save, so
        // nothing is written.
        if (!live.Running()) {
            std::fprintf(stderr, "calvora-cli: realtime data could not be started\n");
            return 1;
        }
        // The handlers go in only once realtime runs. A Ctrl+C before this point takes the default
        // action and ends the process.
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        // Uses a steady clock, so changes to the wall clock neither lengthen nor shorten the
        // recording. Fractional values such as 2.5 s are kept as they are.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
        // The 20 ms sleep bounds how late the deadline or a stop request is noticed.
        while (!g_stop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The subscription was destroyed at the end of the block above, so realtime has already
    // stopped when the logger stops.
    logger.Stop();
    std::string saved;
    int error = 0;
    // Save returns the path it wrote in saved and an error code in error. On failure the message
    // names SessionPathFor(o.out), built from the requested name.
    if (!logger.Save(o.out, &saved, &error)) {
        std::fprintf(stderr, "calvora-cli: %s\n", SaveFailureText(SessionPathFor(o.out), error).c_str());
        return 1;
    }
    const CORVData_LoggingSession& session = logger.Session();
    // Prints the path reported by Save, then the packet count, size and elapsed time of the
    // recorded session.
    std::printf("%s: %zu packets, %s, %s\n", saved.c_str(), session.PacketCount(),
                LogSizeText(session.LogSize()).c_str(), LogTimeText(session.ElapsedMs()).c_str());
    // Packets dropped from the journal are only a warning on stderr; the exit status stays 0.
    if (const std::uint64_t dropped = logger.Journal().DroppedPackets())
        std::fprintf(stderr, "calvora-cli: %llu packets did not reach the journal (all are saved)\n",
                     static_cast<unsigned long long>(dropped));
    return 0;
}

// Shared by info and export: the session file, an optional configuration path, and the
// configuration's language, English unless given.
struct InfoOptions {
    std::string file;
    std::string config;
    std::string language{"English"};
};

// A path ending in ".ecf", in any letter case, goes to the legacy loader; every other path goes to
// LoadConfiguration. The failure message is printed here, so callers only return.
bool LoadConfigurationFor(CORVConfiguration& c, const std::string& path, const std::string& language) {
    const bool loaded = EndsWithNoCase(path, ".ecf") ? c.LoadLegacyConfiguration(path, language)
                                                     : c.LoadConfiguration(path, language);
    if (!loaded) std::fprintf(stderr, "calvora-cli: %s: no configuration could be read\n", path.c_str());
    return loaded;
}

int RunInfo(const InfoOptions& o) {
    CORVConfiguration configuration;
    // A configuration is optional for info. Without one, LoadSession gets null and no channel is
    // marked unknown.
    if (!o.config.empty() && !LoadConfigurationFor(configuration, o.config, o.language)) return 1;
    LoadedSession session;
    if (!LoadSession(o.file, o.config.empty() ? nullptr : &configuration, session)) {
        std::fprintf(stderr, "calvora-cli: %s: not a logging session\n", o.file.c_str());
        return 1;
    }
    const SessionHeader& h = session.header;
    std::printf("Date: %s\nTime: %s\nMilliseconds: %u\nTick: %u\nLast Tick: %u\n",
                Cp1252ToUtf8(h.date).c_str(), h.time.c_str(), h.milliseconds, h.startTick,
                h.lastTick);
    std::printf("Channels: %zu\n", h.channels.size());
    // " unknown" appears only when a configuration was given and session.parameters has null at
    // that channel's index. That index must exist for every header channel whenever a
    // configuration is given.
    for (std::size_t i = 0; i < h.channels.size(); ++i)
        std::printf("  %zu %s (%s, %s)%s\n", i, Cp1252ToUtf8(h.channels[i].tag).c_str(),
                    Cp1252ToUtf8(h.channels[i].group).c_str(),
                    Cp1252ToUtf8(h.channels[i].name).c_str(),
                    !o.config.empty() && !session.parameters[i] ? " unknown" : "");
    // A header without its data file still counts as success: the expected data path is printed
    // and the command exits 0.
    if (!session.dataFound) {
        std::printf("No data file: %s\n", DataPathFor(o.file).c_str());
        return 0;
    }
    std::uint64_t events = 0;
    // Event samples are counted apart from the rest. With 100 samples of which 4 are events, the
    // output shows Samples: 96 and Events: 4.
    for (const CORVData_Sample& s : session.packets.samples) events += s.IsEvent() ? 1 : 0;
    // Spans and logged time come from the chart built over the loaded packets, not from the
    // header's ticks.
    const ChartData chart = BuildChart(session);
    std::printf("Packets: %zu\nSamples: %zu\nEvents: %llu\n%s\nSpans: %zu\nLogged time: %lld ms\n",
                session.packets.packets.size(), session.packets.samples.size() - events,
                static_cast<unsigned long long>(events),
                LogSizeText(session.packets.LogSize()).c_str(), chart.spans.size(),
                static_cast<long long>(chart.TotalMs()));
    // A damaged data file end is reported as a warning only; info still returns 0.
    if (session.dataReport.truncatedPacket || session.dataReport.trailingBytes)
        std::printf("Warning: the data file ends inside a record (%llu bytes left over)\n",
                    static_cast<unsigned long long>(session.dataReport.trailingBytes));
    if (session.skippedSamples)
        std::printf("Warning: %llu samples of unknown channels or types were skipped\n",
                    static_cast<unsigned long long>(session.skippedSamples));
    return 0;
}

// Options for "log export". interval is in milliseconds with a default of 1, and each no* flag is
// inverted into the matching ExportOptions field.
struct ExportCliOptions {
    InfoOptions session;
    std::string out;
    double interval = 1;
    std::string units = "ms";
    bool noEvents = false, noTitle = false, noUnits = false, noRange = false;
};

// Export always loads a configuration, since AddSessionArguments makes --config required for it.
// Load and write failures return 1; bad --units or --interval return 2.
int RunExport(const ExportCliOptions& o) {
    CORVConfiguration configuration;
    if (!LoadConfigurationFor(configuration, o.session.config, o.session.language)) return 1;
    LoadedSession session;
    if (!LoadSession(o.session.file, &configuration, session)) {
        std::fprintf(stderr, "calvora-cli: %s: not a logging session\n", o.session.file.c_str());
        return 1;
    }
    ExportOptions options;
    options.intervalMs = o.interval;
    // Units are checked before the interval, so when both are bad only the units message appears.
    if (!ParseTimeUnits(o.units, options.units)) {
        std::fprintf(stderr, "calvora-cli: --units: ms, s, m:s or h:m:s\n");
        return 2;
    }
    // Written as !(x >= 1) so that NaN is rejected along with values such as 0.5 or -3.
    if (!(options.intervalMs >= 1)) {
        std::fprintf(stderr, "calvora-cli: %s\n", kIntervalTooSmall);
        return 2;
    }
    options.markEvents = !o.noEvents;
    options.title = !o.noTitle;
    options.unitsLabel = !o.noUnits;
    options.range = !o.noRange;
    const ChartData chart = BuildChart(session);
    // Parameters unknown to the configuration are only warned about; the export goes on with the
    // chart as built.
    if (chart.unknownParameters)
        std::fprintf(stderr, "calvora-cli: %s\n", kUnknownParametersMessage);
    int error = 0;
    // The braces pass a default-constructed fourth argument. error holds an errno-style code for
    // strerror, and 0 prints the message alone.
    if (WriteSpreadsheet(o.out, chart, options, {}, &error) != ExportResult::Done) {
        std::fprintf(stderr, "calvora-cli: %s %s\n", kSpreadsheetFailed,
                     error ? std::strerror(error) : "");
        return 1;
    }
    // The printed row and column counts come from CountExport over the same chart and options, not
    // from reading the written file.
    const ExportCounts counts = CountExport(chart, options);
    std::printf("%s: %llu rows, %llu columns\n", o.out.c_str(),
                static_cast<unsigned long long>(counts.rows),
                static_cast<unsigned long long>(counts.columns));
    return 0;
}

// Adds the positional SESSION, --config (required only when configRequired is true) and
// --language, all bound into o.
void AddSessionArguments(CLI::App* c, InfoOptions& o, bool configRequired) {
    c->add_option("SESSION", o.file, "the logging session (.lsn)")->required();
    auto* config = c->add_option("--config", o.config, "the configuration the session was logged with")
                       ->type_name("FILE");
    if (configRequired) config->required();
    c->add_option("--language", o.language, "the configuration's language (default English)")
        ->type_name("NAME");
}

}  // namespace

// Each callback only stores a closure in action; the work runs when the caller later invokes
// action. The option structs live in shared_ptrs copied into both lambdas, so they outlive this
// function. action is captured by reference and must outlive parsing.
void AddLogCommand(CLI::App& root, Action& action) {
    CLI::App* log = root.add_subcommand("log", "record, show and export logging sessions");
    log->require_subcommand(1);

    auto r = std::make_shared<RecordOptions>();
    CLI::App* record = log->add_subcommand("record", "log live values of an ECU into a session");
    record->footer(kEcuFormsUsage);
    // All device options except kOptChip are added, so record offers no chipfile option.
    AddDeviceOptions(record, r->device, kOptAllDevice & ~kOptChip);
    // get_option looks up options that AddDeviceOptions created, and only now are they made
    // required for record. In CLI11 it throws if the name is absent.
    record->get_option("--config")->required();
    record->get_option("--ecu")->required();
    record->add_option("--seconds", r->seconds, "how long to log")
        ->type_name("S")
        ->required()
        ->check(CLI::PositiveNumber.description(""));
    record->add_option("--out", r->out, "the session file (.lsn; its data goes to .lsn.dat)")
        ->type_name("FILE")
        ->required();
    // The positional names land in device.rest, which RunRecord reads as the channel tags to add.
    record->add_option("NAME", r->device.rest, "the live values to log")->required();
    record->callback([&action, r] { action = [r] { return RunRecord(*r); }; });

    auto i = std::make_shared<InfoOptions>();
    CLI::App* info = log->add_subcommand("info", "show what a logging session holds");
    AddSessionArguments(info, *i, false);
    info->callback([&action, i] { action = [i] { return RunInfo(*i); }; });

    auto e = std::make_shared<ExportCliOptions>();
    CLI::App* exp = log->add_subcommand("export", "write a logging session as a spreadsheet (CSV)");
    AddSessionArguments(exp, e->session, true);
    exp->add_option("--out", e->out, "the spreadsheet file")->type_name("FILE")->required();
    exp->add_option("--interval", e->interval, "the fixed time interval in milliseconds (at least 1)")
        ->type_name("MS");
    exp->add_option("--units", e->units, "time units: ms, s, m:s or h:m:s")->type_name("UNITS");
    exp->add_flag("--no-events", e->noEvents, "no event column");
    exp->add_flag("--no-title", e->noTitle, "no parameter names in the labels");
    exp->add_flag("--no-units", e->noUnits, "no units in the labels");
    exp->add_flag("--no-range", e->noRange, "no ranges in the labels");
    exp->callback([&action, e] { action = [e] { return RunExport(*e); }; });
}

}  // namespace calvora::cli
