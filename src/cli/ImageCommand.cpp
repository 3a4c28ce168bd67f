// calvora-cli image copy|backup|restore: whole calibration images between ECUs and chipfiles,
// with the same frame as the application's Copy To (PIN carried across, stamps, chip ID), and
// every target read back after its write unless --no-verify is given.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CliPrompts.h"
#include "Commands.h"
#include "DeviceOptions.h"
#include "app/ChipfileCommands.h"
#include "app/ImageTransfer.h"
#include "settings/Settings.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

constexpr const char* kUsage =
    "usage: calvora-cli image copy --config F --from (ecu:PORT | chip:FILE)\n"
    "                              --to (ecu:PORT | chip:FILE)... [--new] [--no-verify] [--force]\n"
    "       calvora-cli image backup|restore --config F (--ecu PORT | --chip FILE)\n"
    "                              [--workdir DIR] [--no-verify] [--force]\n"
    "       (PORT is any ECU form below; --usb-bus DIR and --can-interface NAME as for\n"
    "       every device command)\n"
    "       (--key ABC and --language NAME as for every device command; --new makes the chip:\n"
    "       targets new chipfiles; the backup chipfile is cv5_backup.ecc in the working\n"
    "       directory, by default the settings' WorkingDirectory; --force sends a chipfile to an\n"
    "       ECU even when its length or its chip ID area does not fit the configuration)\n";

struct ImageOptions {
    std::string action;
    std::string config;
    std::string language = "English";
    std::optional<std::string> key;
    std::string from;
    std::vector<std::string> to;
    std::string ecu, chip;
    std::string workdir;
    bool isNew = false;
    bool verify = true;
    bool force = false;
};

bool Parse(int argc, char** argv, ImageOptions& o) {
    if (argc < 2) return false;
    o.action = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& target) { return TakeOptionValue(argc, argv, i, target); };
        std::string v;
        bool ok = true;
        if (TakeLinkOption(argc, argv, i, ok)) {
            if (!ok) return false;
        } else if (a == "--config") {
            if (!value(o.config)) return false;
        } else if (a == "--language") {
            if (!value(o.language)) return false;
        } else if (a == "--key") {
            if (!value(v)) return false;
            o.key = v;
        } else if (a == "--from") {
            if (!value(o.from)) return false;
        } else if (a == "--to") {
            if (!value(v)) return false;
            o.to.push_back(v);
        } else if (a == "--ecu") {
            if (!value(o.ecu)) return false;
        } else if (a == "--chip") {
            if (!value(o.chip)) return false;
        } else if (a == "--workdir") {
            if (!value(o.workdir)) return false;
        } else if (a == "--new") {
            o.isNew = true;
        } else if (a == "--no-verify") {
            o.verify = false;
        } else if (a == "--force") {
            o.force = true;
        } else {
            std::fprintf(stderr, "calvora-cli: unknown option '%s'\n", a.c_str());
            return false;
        }
    }
    if (o.config.empty()) {
        std::fprintf(stderr, "calvora-cli: --config FILE is needed\n");
        return false;
    }
    return true;
}

// "ecu:PORT" or "chip:FILE".
struct DeviceArg {
    bool ecu = false;
    std::string where;
};

bool ParseDeviceArg(const std::string& text, DeviceArg& out) {
    if (StartsWith(text, "ecu:") && text.size() > 4) {
        out = {true, text.substr(4)};
        return true;
    }
    if (StartsWith(text, "chip:") && text.size() > 5) {
        out = {false, text.substr(5)};
        return true;
    }
    std::fprintf(stderr, "calvora-cli: '%s' is neither ecu:PORT nor chip:FILE\n", text.c_str());
    return false;
}

class ImageSession {
  public:
    CliPrompts prompts;
    std::unique_ptr<CORVVirtualECU> ecu;
    SettingsStore settings;
    ChipfileEnvironment env;
    TransferContext context;

    bool Load(const ImageOptions& o) {
        ecu = std::make_unique<CORVVirtualECU>(&prompts);
        // Whole-image copies obey the run's user profile like every device command.
        if (!InstallRunProfile(*ecu, &prompts)) return false;
        const bool legacy = EndsWithNoCase(o.config, ".ecf");
        const bool loaded = legacy ? ecu->LoadLegacyConfiguration(o.config, o.language)
                                   : ecu->LoadConfiguration(o.config, o.language);
        if (!loaded) {
            std::fprintf(stderr, "calvora-cli: %s: no configuration could be read\n",
                         o.config.c_str());
            return false;
        }
        if (o.key) ecu->comms.unlockCode = *o.key;
        settings.Load();
        env.settings = &settings;
        context.prompts = &prompts;
        context.verifyAfterWrite = o.verify;
        return true;
    }

    // Opens an ECU (connected and identified) or a chipfile; its device name.
    std::optional<std::string> Open(const DeviceArg& arg) {
        if (!arg.ecu) {
            std::string name;
            if (!OpenChipfile(*ecu, context, env, name, arg.where, true)) return std::nullopt;
            return name;
        }
        const std::string name = "ECU " + arg.where;
        if (ecu->FindDevice(name)) return name;
        if (!ConnectEcu(*ecu, name, arg.where, &settings)) return std::nullopt;
        return name;
    }
};

// Prints one line per target; 0 when every target was written.
int Report(const TransferOutcome& outcome) {
    if (outcome.source == SourceStatus::ImageRefused) {
        // The warning itself went to stderr through the prompts.
        std::fprintf(stderr, "calvora-cli: nothing was sent (give --force to send it anyway)\n");
        return 1;
    }
    if (outcome.source != SourceStatus::Loaded) {
        std::fprintf(stderr, "calvora-cli: the source could not be loaded\n");
        return 1;
    }
    for (const TargetOutcome& t : outcome.targets) {
        std::string line = Cp1252ToUtf8(t.device) + ": " + TargetStatusText(t.status);
        if (!t.detail.empty()) line += " (" + t.detail + ")";
        if (t.pinCarried) line += ", PIN carried";
        std::printf("%s\n", line.c_str());
    }
    return outcome.AllWritten() ? 0 : 1;
}

// The PIN question of a PIN-coded source is answered Yes: naming the targets is the consent.
// The image check is answered Yes only with --force.
TransferRequest CliAnswers(const ImageOptions& o) {
    TransferRequest answers;
    if (o.force) answers.sendDoubtfulImage = true;
    answers.carryPin = true;
    answers.overwrite = true;
    answers.adjustTuneFile = true;
    return answers;
}

int Copy(const ImageOptions& o) {
    DeviceArg from;
    if (o.from.empty() || o.to.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!ParseDeviceArg(o.from, from)) return 2;
    std::vector<DeviceArg> to(o.to.size());
    for (std::size_t i = 0; i < o.to.size(); ++i)
        if (!ParseDeviceArg(o.to[i], to[i])) return 2;

    ImageSession s;
    if (!s.Load(o)) return 1;
    std::optional<std::string> source = s.Open(from);
    if (!source) return 1;
    std::vector<CopyTarget> targets;
    for (const DeviceArg& arg : to) {
        if (!arg.ecu && o.isNew) {
            targets.push_back({{}, arg.where});
            continue;
        }
        std::optional<std::string> name = s.Open(arg);
        if (!name) return 1;
        targets.push_back({*name, {}});
    }
    return Report(CopyToCommand(*s.ecu, s.context, s.env, *source, targets, CliAnswers(o)));
}

int BackupOrRestore(const ImageOptions& o, bool backup) {
    if (o.ecu.empty() == o.chip.empty()) {
        std::fprintf(stderr, "calvora-cli: give one device: --ecu PORT or --chip FILE\n");
        return 2;
    }
    ImageSession s;
    if (!s.Load(o)) return 1;
    s.env.workingDirectory = o.workdir;
    if (s.env.workingDirectory.empty()) {
        Settings settings;
        LoadSettings(s.settings, settings);
        s.env.workingDirectory = settings.workingDirectory;
    }
    if (s.env.workingDirectory.empty()) {
        std::fprintf(stderr, "calvora-cli: no working directory: give --workdir DIR\n");
        return 1;
    }
    const std::string backupPath = BackupChipfilePath(s.env);

    if (!o.chip.empty()) {
        if (backup) {
            std::optional<std::string> name = s.Open({false, o.chip});
            if (!name) return 1;
            if (!BackupChipfile(*s.ecu, s.context, s.env, *name, true)) return 1;
            std::printf("%s: backed up to %s\n", o.chip.c_str(), backupPath.c_str());
            return 0;
        }
        if (!RestoreBackupChipfile(s.context, s.env, true, o.chip)) return 1;
        std::printf("%s: restored from %s\n", o.chip.c_str(), backupPath.c_str());
        return 0;
    }

    // An ECU is backed up by copying its image into the backup chipfile, and restored by
    // sending the backup chipfile to it.
    std::optional<std::string> ecuName = s.Open({true, o.ecu});
    if (!ecuName) return 1;
    if (backup) {
        std::vector<CopyTarget> targets;
        std::error_code error;
        if (!std::filesystem::exists(backupPath, error) &&
            !CreateBlankChipfile(*s.ecu, &s.prompts, backupPath)) {
            return 1;
        }
        std::optional<std::string> chip = s.Open({false, backupPath});
        if (!chip) return 1;
        targets.push_back({*chip, {}});
        return Report(CopyToCommand(*s.ecu, s.context, s.env, *ecuName, targets, CliAnswers(o)));
    }
    std::optional<std::string> chip = s.Open({false, backupPath});
    if (!chip) {
        std::fprintf(stderr, "calvora-cli: %s\n", kNoBackup);
        return 1;
    }
    return Report(CopyToCommand(*s.ecu, s.context, s.env, *chip, {{*ecuName, {}}}, CliAnswers(o)));
}

}  // namespace

int RunImageCommand(int argc, char** argv) {
    ImageOptions o;
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!Parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (o.action == "copy") return Copy(o);
    if (o.action == "backup") return BackupOrRestore(o, true);
    if (o.action == "restore") return BackupOrRestore(o, false);
    std::fprintf(stderr, "calvora-cli: unknown image action '%s'\n%s", o.action.c_str(), kUsage);
    return 2;
}

}  // namespace calvora::cli
