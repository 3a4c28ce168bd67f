// calvora-cli ecu-logger convert: memory uploaded from an ECU's on-board logger, with the setup
// it was logged with (a ".set" file), into a logging session and/or a spreadsheet file. The
// logger's properties that the files do not carry are given as options.

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "config/Configuration.h"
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

int RunConvert(const ConvertOptions& o) {
    if (o.lsn.empty() && o.csv.empty()) {
        std::fprintf(stderr, "calvora-cli: --lsn FILE and/or --csv FILE is needed\n");
        return 2;
    }
    CORVConfiguration configuration;
    const bool loaded = EndsWithNoCase(o.config, ".ecf")
                            ? configuration.LoadLegacyConfiguration(o.config, o.language)
                            : configuration.LoadConfiguration(o.config, o.language);
    if (!loaded) {
        std::fprintf(stderr, "calvora-cli: %s: no configuration could be read\n", o.config.c_str());
        return 1;
    }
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
    if (!setup) {
        std::fprintf(stderr, "calvora-cli: %s: %s (a setup of this logger is %zu bytes)\n",
                     o.setup.c_str(), kCannotOpenSetup, logger.ImageBytes());
        return 1;
    }
    if (setup->channels.empty()) {
        std::fprintf(stderr, "calvora-cli: Could not generate the required files:\nInvalid parameter setup.\n");
        return 1;
    }
    if (!ReadWholeFile(o.raw, upload)) {
        std::fprintf(stderr, "calvora-cli: Could not generate the required files:\nFailed to import raw data.\n");
        return 1;
    }
    const std::tm now = SystemClock::instance().localTime();
    char date[128], time[32];
    std::strftime(date, sizeof date, "%A %d %B, %Y", &now);
    std::strftime(time, sizeof time, "%H:%M:%S", &now);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(upload.data());
    const DecodedSession d = SessionFromLogger(*setup, logger, {bytes, upload.size()}, date, time);
    if (!o.lsn.empty()) {
        const std::string path = SessionPathFor(o.lsn);
        int error = 0;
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

}  // namespace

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
}

}  // namespace calvora::cli
