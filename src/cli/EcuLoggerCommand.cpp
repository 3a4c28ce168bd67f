// calvora-cli ecu-logger: the ECU's on-board logger. status, start, stop, setup and upload talk
// to a logger on a USB ECU (--ecu usb:NAME); convert turns memory uploaded earlier, with the
// setup it was logged with (a ".set" file), into a logging session and/or a spreadsheet file
// (the logger's properties that the files do not carry are given as options).

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DeviceOptions.h"
#include "Json.h"
#include "logging/EcuLoggerService.h"
#include "config/Configuration.h"
#include "config/Parameter.h"
#include "devices/Device.h"
#include "logging/ChartModel.h"
#include "logging/EcuLogger.h"
#include "logging/LoadedSession.h"
#include "logging/SessionFiles.h"
#include "logging/SpreadsheetExport.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

using namespace calvora::logging;

// These are the logger properties that neither the .set file nor the raw memory carries. The
// defaults are generation 2 and a time unit of 10 tenths, which is 1 ms, with the counts and setup
// size left at 0.
struct ConvertOptions {
    std::string config;
    std::string language{"English"};
    std::string setup;
    std::string raw;
    std::string lsn;
    std::string csv;
    int generation = 2;
    int conditions = 0;
    int channels = 0;
    int setupBytes = 0;
    int timeUnit = 10;
};

// Checks that an output is named, loads the configuration, builds the logger properties, parses
// the setup image, reads the raw memory, decodes it with today's date and time, then writes the
// session and/or spreadsheet. Exit 2 means no output was named, and exit 1 means any later
// failure.
int RunConvert(const ConvertOptions& o) {
    if (o.lsn.empty() && o.csv.empty()) {
        std::fprintf(stderr, "calvora-cli: --lsn FILE and/or --csv FILE is needed\n");
        return 2;
    }
    CORVConfiguration configuration;
    // A name ending in ".ecf", in any letter case, is read as a legacy configuration. Anything
    // else is read with the current loader.
    const bool loaded = EndsWithNoCase(o.config, ".ecf")
                            ? configuration.LoadLegacyConfiguration(o.config, o.language)
                            : configuration.LoadConfiguration(o.config, o.language);
    if (!loaded) {
        std::fprintf(stderr, "calvora-cli: %s: no configuration could be read\n", o.config.c_str());
        return 1;
    }
    // The casts stay in range because the CLI checks generation 1-2, conditions and channels
    // 0-255, time unit 1-255 and setup size 0-65535. The two fixed zero arguments are always
    // passed as 0.
    const EcuLoggerProperties logger = LoggerPropertiesFrom(
        static_cast<std::uint8_t>(o.generation), 0, static_cast<std::uint8_t>(o.conditions),
        static_cast<std::uint8_t>(o.channels), static_cast<std::uint8_t>(o.timeUnit), 0,
        static_cast<std::uint16_t>(o.setupBytes));
    std::string setupBytes, upload;
    if (!ReadWholeFile(o.setup, setupBytes)) {
        std::fprintf(stderr, "calvora-cli: %s: %s\n", o.setup.c_str(), kCannotOpenSetup);
        return 1;
    }
    const auto* first = reinterpret_cast<const std::uint8_t*>(setupBytes.data());
    const std::optional<EcuLogSetup> setup =
        ParseSetupImage({first, setupBytes.size()}, logger, &configuration);
    // The message gives the setup size these properties expect, which helps match --generation and
    // --setup-size to the file.
    if (!setup) {
        std::fprintf(stderr, "calvora-cli: %s: %s (a setup of this logger is %zu bytes)\n",
                     o.setup.c_str(), kCannotOpenSetup, logger.ImageBytes());
        return 1;
    }
    // A setup that parses but has no channels is still refused, before the raw file is read.
    if (setup->channels.empty()) {
        std::fprintf(stderr, "calvora-cli: Could not generate the required files:\nInvalid parameter setup.\n");
        return 1;
    }
    if (!ReadWholeFile(o.raw, upload)) {
        std::fprintf(stderr, "calvora-cli: Could not generate the required files:\nFailed to import raw data.\n");
        return 1;
    }
    const std::tm now = SystemClock::instance().localTime();
    // The buffers of 128 and 32 bytes hold the local date and time that the decoded session header
    // is stamped with.
    char date[128], time[32];
    std::strftime(date, sizeof date, "%A %d %B, %Y", &now);
    std::strftime(time, sizeof time, "%H:%M:%S", &now);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(upload.data());
    const DecodedSession d = SessionFromLogger(*setup, logger, {bytes, upload.size()}, date, time);
    if (!o.lsn.empty()) {
        // The --lsn name is mapped to the path actually written, and that path is what gets
        // printed.
        const std::string path = SessionPathFor(o.lsn);
        int error = 0;
        // On failure, error is filled in and SaveFailureText turns it into the message.
        if (!WriteSessionFiles(path, RenderHeader(d.header), RenderData(d.packets), &error)) {
            std::fprintf(stderr, "calvora-cli: Failed to generate session files. %s\n",
                         SaveFailureText(path, error).c_str());
            return 1;
        }
        std::printf("%s: %zu packets, %zu channels\n", path.c_str(), d.packets.packets.size(),
                    d.header.channels.size());
    }
    if (!o.csv.empty()) {
        LoadedSession session;
        session.header = d.header;
        // session.parameters is kept parallel to header.channels: one lookup by tag per channel,
        // in the same order.
        for (const HeaderChannel& c : d.header.channels)
            session.parameters.push_back(configuration.FindParameter(c.tag));
        session.packets = d.packets;
        // The export's default options: 1 ms rows in milliseconds, events, every label.
        if (WriteSpreadsheet(o.csv, BuildChart(session), ExportOptions{}) != ExportResult::Done) {
            std::fprintf(stderr, "calvora-cli: %s\n", kSpreadsheetFailed);
            return 1;
        }
        std::printf("%s: written\n", o.csv.c_str());
    }
    return 0;
}

// ---- against a device ----

struct DeviceRun {
    // One instance is shared by all five device subcommands. Only setup uses the setup fields, and
    // only upload uses lsn and csv.
    DeviceOptions device;
    bool json = false;
    // setup
    std::vector<std::string> channels;    // TAG or TAG:PRIORITY
    std::vector<std::string> conditions;  // TAG:CODE:THRESHOLD
    std::string comment;
    std::string load, save;
    bool read = false;
    bool yes = false;
    // upload
    std::string lsn, csv;
};

// Messages are Cp1252 and are converted before being written to stderr.
void Fail(const std::string& message) {
    std::fprintf(stderr, "calvora-cli: %s\n", Cp1252ToUtf8(message).c_str());
}

// The same date and time formats as convert, stamped on uploaded sessions.
std::pair<std::string, std::string> NowTexts() {
    const std::tm now = SystemClock::instance().localTime();
    char date[128], time[32];
    std::strftime(date, sizeof date, "%A %d %B, %Y", &now);
    std::strftime(time, sizeof time, "%H:%M:%S", &now);
    return {date, time};
}

// The session and the opened logger; null after printing why not.
struct LoggerRun {
    // The session is declared before the logger, so the logger, which holds the session's device
    // and configuration, is destroyed first.
    std::unique_ptr<DeviceSession> session;
    std::unique_ptr<CEcuLoggerService> logger;
};
// Returns nullopt after printing why, whether the session could not be opened or the logger
// refused to open.
std::optional<LoggerRun> OpenLogger(const DeviceOptions& options) {
    LoggerRun run;
    run.session = OpenDeviceSession(options);
    if (!run.session) return std::nullopt;
    run.logger = std::make_unique<CEcuLoggerService>(run.session->device, run.session->ecu.get());
    std::string message;
    if (!run.logger->Open(message)) {
        Fail(message);
        return std::nullopt;
    }
    return run;
}

int RunStatus(const DeviceRun& o) {
    std::optional<LoggerRun> run = OpenLogger(o.device);
    if (!run) return 1;
    EcuLoggerStatus status;
    std::string message;
    if (!run->logger->ReadStatus(status, message)) {
        Fail(message);
        return 1;
    }
    // The properties are those the logger service holds after a successful Open.
    const EcuLoggerProperties& p = run->logger->Properties();
    const std::string identifier = run->session->device->identifier;
    if (o.json) {
        Json doc = Json::object();
        doc["identifier"] = JsonText(identifier);
        doc["memoryBytes"] = p.memoryBytes;
        doc["status"] = status.code;
        doc["statusText"] = EcuLoggerStatusText(status.code);
        doc["usedBytes"] = status.usedBytes;
        // "channels" is written only when the status carries a channel count.
        if (status.channels) doc["channels"] = *status.channels;
        doc["maxChannels"] = p.ChannelLimit();
        doc["maxConditions"] = p.ConditionLimit();
        // The time unit is stored in tenths of a millisecond, so 10 gives 1.0.
        doc["timeUnitMs"] = p.timeUnitTenthsMs / 10.0;
        PrintJson(doc);
        return 0;
    }
    std::printf("Identifier: %s\n", Cp1252ToUtf8(identifier).c_str());
    std::printf("Dedicated Logging Memory: %s\n", MemorySizeText(p.memoryBytes).c_str());
    std::printf("Current Channel Setup Status: %s\n",
                ChannelSetupStatusText(status.channels).c_str());
    std::printf("Current ECU Logging Status: %s\n", EcuLoggerStatusText(status.code).c_str());
    std::printf("Current Memory Status: %s\n",
                MemoryStatusText(status.usedBytes, p.memoryBytes).c_str());
    return 0;
}

int RunStartStop(const DeviceRun& o, bool start) {
    std::optional<LoggerRun> run = OpenLogger(o.device);
    if (!run) return 1;
    std::string message;
    if (!(start ? run->logger->Start(message) : run->logger->Stop(message))) {
        Fail(message);
        return 1;
    }
    return 0;
}

// Base 0 reads "0x10" as hex, "010" as octal, and anything else as decimal. The whole text must be
// used, and the value must lie within 0 to max. "3a", "-1", "17" with max 16, and an empty text,
// which throws, all return false.
bool ParseNumber(const std::string& text, long max, long& out) {
    try {
        std::size_t used = 0;
        out = std::stol(text, &used, 0);
        return used == text.size() && out >= 0 && out <= max;
    } catch (...) {
        return false;
    }
}

// The setup the options name: a ".set" file, or the channels and conditions given.
bool SetupFromOptions(const DeviceRun& o, const CORVConfiguration& config,
                      const EcuLoggerProperties& logger, EcuLogSetup& out) {
    // A --load file takes precedence. --channel, --condition and --comment are then ignored.
    if (!o.load.empty()) {
        std::string message;
        if (!LoadSetupFile(o.load, logger, &config, out, message)) {
            Fail(o.load + ": " + message);
            return false;
        }
        return true;
    }
    for (const std::string& c : o.channels) {
        // With no colon, the priority stays 1 and the whole text is the tag. "RPM:4" gives tag
        // "RPM" with priority 4, while "RPM:0" and "RPM:17" are refused.
        const std::size_t colon = c.find(':');
        long priority = 1;
        if (colon != std::string::npos &&
            (!ParseNumber(c.substr(colon + 1), 16, priority) || priority < 1)) {
            Fail("--channel " + c + ": the priority group is 1 to 16");
            return false;
        }
        const CORVData_Parameter* p = config.FindParameter(c.substr(0, colon));
        if (!p) {
            Fail("--channel " + c + ": no such parameter");
            return false;
        }
        out.channels.push_back(ChannelFor(*p, logger, static_cast<int>(priority)));
    }
    for (const std::string& c : o.conditions) {
        const std::size_t first = c.find(':');
        // The second colon is searched for only after the first. "TPS:3:1000" gives tag TPS, code
        // 3 and threshold 1000, while "TPS:3" has no second colon and is refused. In "TPS:3:1:2"
        // the threshold text "1:2" is not used up, so it fails as well.
        const std::size_t second = first == std::string::npos ? first : c.find(':', first + 1);
        long code = 0, threshold = 0;
        if (second == std::string::npos ||
            !ParseNumber(c.substr(first + 1, second - first - 1), 29, code) ||
            !ParseNumber(c.substr(second + 1), 0xFFFF, threshold)) {
            Fail("--condition " + c + ": give TAG:CODE:THRESHOLD (code 0-29, threshold 0-65535)");
            return false;
        }
        const CORVData_Parameter* p = config.FindParameter(c.substr(0, first));
        if (!p) {
            Fail("--condition " + c + ": no such parameter");
            return false;
        }
        out.conditions.push_back(ConditionFor(*p, logger, static_cast<std::uint8_t>(code),
                                              static_cast<std::uint16_t>(threshold)));
    }
    // The comment is set only on a setup built from options, never on one loaded from a file.
    out.comment = o.comment;
    return true;
}

void PrintSetup(const EcuLogSetup& s, const EcuLoggerProperties& logger) {
    // The cycle time is worked out once and used for every channel's sampling interval text.
    const std::uint64_t cycle = CycleTimeMs(s, logger);
    for (std::size_t i = 0; i < s.channels.size(); ++i)
        std::printf("channel %zu: %s, priority %d, %s\n", i,
                    Cp1252ToUtf8(ChannelText(s.channels[i])).c_str(), s.channels[i].priority,
                    SamplingIntervalText(s.channels[i].priority, cycle).c_str());
    for (const EcuLogCondition& c : s.conditions) {
        // A condition whose parameter was not resolved prints this placeholder name instead.
        const std::string name = c.at.parameter ? c.at.parameter->title : "< Unknown > - Wrong EC2?";
        std::printf("suspend while %s, code %u, threshold %u\n", Cp1252ToUtf8(name).c_str(),
                    static_cast<unsigned>(c.code), static_cast<unsigned>(c.threshold));
    }
    if (!s.comment.empty()) std::printf("comment: %s\n", Cp1252ToUtf8(s.comment).c_str());
    const std::string duration = MaximumDurationText(s, logger);
    // The duration line is left out when the text comes back empty.
    if (!duration.empty()) std::printf("maximum logging duration: %s\n", duration.c_str());
}

// --read takes the setup held by the logger. Otherwise the setup is built from the options,
// checked against the logger, and sent only with --yes, since sending erases the logger's memory.
// Bad options exit 2 and other failures exit 1. Printing and --save apply to both paths.
int RunSetup(const DeviceRun& o) {
    std::optional<LoggerRun> run = OpenLogger(o.device);
    if (!run) return 1;
    CEcuLoggerService& logger = *run->logger;
    const EcuLoggerProperties& props = logger.Properties();
    std::string message;
    EcuLogSetup setup;
    if (o.read) {
        if (!logger.ReadSetup(setup, message)) {
            Fail(message);
            return 1;
        }
    } else {
        if (!SetupFromOptions(o, *run->session->ecu, props, setup)) return 2;
        if (!logger.CheckSetup(setup, message)) {
            Fail(message);
            return 1;
        }
        // The setup has already passed CheckSetup by this point. A run without --yes therefore
        // validates the setup and exits 1 without erasing anything.
        if (!o.yes) {
            Fail(std::string(kEraseBeforeSend) + "\n(give --yes to erase and send)");
            return 1;
        }
        if (!logger.SendSetup(setup, message)) {
            Fail(message);
            return 1;
        }
    }
    PrintSetup(setup, props);
    // A --save failure exits 1, even though the setup may already have been sent.
    if (!o.save.empty() && !SaveSetupFile(o.save, setup, props, message)) {
        Fail(o.save + ": " + message);
        return 1;
    }
    return 0;
}

int RunUpload(const DeviceRun& o) {
    // The outputs are checked before any device is opened.
    if (o.lsn.empty() && o.csv.empty()) {
        Fail("--lsn FILE and/or --csv FILE is needed");
        return 2;
    }
    std::optional<LoggerRun> run = OpenLogger(o.device);
    if (!run) return 1;
    DownloadRequest request;
    request.lsnPath = o.lsn;
    request.csvPath = o.csv;
    const std::string& first = o.lsn.empty() ? o.csv : o.lsn;
    const std::size_t slash = first.find_last_of('/');
    // The folder is the directory part of --lsn, or of --csv when no session is asked for.
    // "out/run.lsn" gives "out", and a bare name gives ".".
    request.folder = slash == std::string::npos ? "." : first.substr(0, slash);
    std::tie(request.date, request.time) = NowTexts();
    auto* prompts = run->session->prompts.get();
    bool begun = false;
    // The progress display starts on the first callback, with that callback's total. The callback
    // always returns true.
    const auto progress = [&](std::uint32_t done, std::uint32_t total) {
        if (!begun) {
            prompts->progressBegin("Uploading logged data", total);
            begun = true;
        }
        prompts->progressBytes(done, total);
        return true;
    };
    DownloadReport report;
    std::string message;
    const bool done = run->logger->Download(request, progress, report, message);
    // The progress display is ended only if the upload ever reported progress.
    if (begun) prompts->progressEnd();
    if (!done) {
        Fail(message);
        return 1;
    }
    // Prints only what the report carries: the session path and packet count, the CSV name when
    // asked for, and the raw memory file with its byte count.
    if (!report.sessionPath.empty())
        std::printf("%s: %zu packets\n", report.sessionPath.c_str(), report.packets);
    if (!o.csv.empty()) std::printf("%s: written\n", o.csv.c_str());
    if (!report.rawPath.empty())
        std::printf("%s: %u bytes of logger memory\n", report.rawPath.c_str(),
                    static_cast<unsigned>(report.uploadedBytes));
    return 0;
}

}  // namespace

// convert has options of its own and needs no device. The five device subcommands share one
// DeviceRun through deviceCommand, and each requires --config and --ecu.
void AddEcuLoggerCommand(CLI::App& root, Action& action) {
    CLI::App* logger = root.add_subcommand("ecu-logger", "the ECU's on-board logger");
    logger->require_subcommand(1);
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* c = logger->add_subcommand(
        "convert", "uploaded logger memory and its setup (.set) into a logging session or CSV");
    c->add_option("--config", o->config, "the configuration")->type_name("FILE")->required();
    c->add_option("--language", o->language, "the configuration's language")->type_name("NAME");
    c->add_option("--setup", o->setup, "the setup image the data was logged with (.set)")
        ->type_name("FILE")
        ->required();
    c->add_option("--raw", o->raw, "the uploaded logger memory")->type_name("FILE")->required();
    c->add_option("--lsn", o->lsn, "the logging session to write")->type_name("FILE");
    c->add_option("--csv", o->csv, "the spreadsheet file to write")->type_name("FILE");
    c->add_option("--generation", o->generation, "1: the first logger (1792-byte setup), 2: newer")
        ->check(CLI::Range(1, 2));
    c->add_option("--conditions", o->conditions, "most conditions of a newer setup")
        ->check(CLI::Range(0, 255));
    c->add_option("--channels", o->channels, "most channels of a newer setup")->check(CLI::Range(0, 255));
    c->add_option("--setup-size", o->setupBytes, "bytes of a newer setup image")
        ->check(CLI::Range(0, 65535));
    c->add_option("--time-unit", o->timeUnit, "the logger's time unit in tenths of a millisecond")
        ->check(CLI::Range(1, 255));
    c->callback([&action, o] { action = [o] { return RunConvert(*o); }; });

    auto d = std::make_shared<DeviceRun>();
    // The lambda captures logger and d by reference. It is only called within this function, while
    // both are still alive.
    auto deviceCommand = [&](const char* name, const char* text) {
        CLI::App* command = logger->add_subcommand(name, text);
        command->footer(kEcuFormsUsage);
        AddDeviceOptions(command, d->device, kOptConfig | kOptEcu | kOptLanguage | kOptLinks);
        command->get_option("--config")->required();
        command->get_option("--ecu")->required();
        return command;
    };
    CLI::App* status = deviceCommand("status", "the logger's memory, setup and logging status");
    AddJsonFlag(status, d->json);
    status->callback([&action, d] { action = [d] { return RunStatus(*d); }; });
    deviceCommand("start", "start or restart logging")->callback([&action, d] {
        action = [d] { return RunStartStop(*d, true); };
    });
    deviceCommand("stop", "stop logging")->callback([&action, d] {
        action = [d] { return RunStartStop(*d, false); };
    });
    CLI::App* setup = deviceCommand(
        "setup", "send a setup to the logger (erasing its memory), or read the one it holds");
    // --channel and --condition fill vectors, so each can be given several times.
    setup->add_option("--channel", d->channels, "a parameter to log, with its priority group 1-16")
        ->type_name("TAG[:PRIORITY]");
    setup->add_option("--condition", d->conditions,
                      "suspend logging while the parameter meets the condition code")
        ->type_name("TAG:CODE:THRESHOLD");
    setup->add_option("--comment", d->comment, "the comment stored in the ECU (first logger)");
    setup->add_option("--load", d->load, "send the setup of a .set file")->type_name("FILE");
    setup->add_flag("--read", d->read, "read the logger's setup instead of sending one");
    setup->add_option("--save", d->save, "also save the setup as a .set file")->type_name("FILE");
    setup->add_flag("--yes", d->yes, "answer yes to erasing the logger's memory before sending");
    setup->callback([&action, d] { action = [d] { return RunSetup(*d); }; });
    CLI::App* upload = deviceCommand(
        "upload", "get the logged data from the ECU into a logging session and/or CSV file");
    upload->add_option("--lsn", d->lsn, "the logging session to write")->type_name("FILE");
    upload->add_option("--csv", d->csv, "the spreadsheet file to write")->type_name("FILE");
    upload->callback([&action, d] { action = [d] { return RunUpload(*d); }; });
}

}  // namespace calvora::cli
