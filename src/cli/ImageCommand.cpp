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
#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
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

// Options of one image subcommand, filled in by the CLI parser and shared through a shared_ptr
// with the callbacks. Load and BackupOrRestore read the device settings from the device member,
// and action is set by the subcommand callback.
struct ImageOptions {
    std::string action;
    std::string config;
    std::string language = "English";
    std::optional<std::string> key;
    std::string from;
    // One entry per --to, in the order given; Copy parses each of them into a DeviceArg before any
    // device is opened.
    std::vector<std::string> to;
    std::string ecu, chip;
    std::string workdir;
    // With --new, chip: targets go to the copy as bare paths instead of being opened first; ecu:
    // targets are still opened.
    bool isNew = false;
    // Load copies its inverse into verifyAfterWrite, and VerifyText uses it to print "passed" or
    // "skipped" for a written target.
    bool noVerify = false;
    bool force = false;
    bool json = false;
    DeviceOptions device;  // the shared options: --config, --ecu, --chip, --key, --language
};

// "ecu:PORT" or "chip:FILE".
struct DeviceArg {
    bool ecu = false;
    std::string where;
};

// The size checks reject a bare prefix such as "ecu:" with nothing after it. Any text that is
// rejected prints a message and returns false, and the callers turn that into exit code 2.
// Example: "chip:a.ecc" gives ecu = false and where = "a.ecc".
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

// Holds one run's virtual ECU, prompts, settings and transfer state. Load must run before Open,
// because Open uses the ECU and the env and context that Load points at this object's own prompts
// and settings. Those raw pointers mean the session must outlive every call that uses env or
// context.
class ImageSession {
  public:
    CliPrompts prompts;
    std::unique_ptr<CORVVirtualECU> ecu;
    SettingsStore settings;
    ChipfileEnvironment env;
    TransferContext context;

    bool Load(const ImageOptions& o) {
        // The virtual ECU is built on the session's prompts, so its questions and warnings go
        // through the CLI prompts.
        ecu = std::make_unique<CORVVirtualECU>(&prompts);
        // Whole-image copies obey the run's user profile like every device command.
        if (!InstallRunProfile(*ecu, &prompts)) return false;
        // A configuration path ending in .ecf, in any letter case, goes to the legacy loader;
        // every other path goes to the current loader.
        const bool legacy = EndsWithNoCase(o.device.config, ".ecf");
        const bool loaded = legacy ? ecu->LoadLegacyConfiguration(o.device.config, o.device.language)
                                   : ecu->LoadConfiguration(o.device.config, o.device.language);
        if (!loaded) {
            std::fprintf(stderr, "calvora-cli: %s: no configuration could be read\n",
                         o.device.config.c_str());
            return false;
        }
        // An explicit --key is applied only after the configuration has been loaded.
        if (o.device.key) ecu->comms.unlockCode = *o.device.key;
        // The settings are loaded once here, and the env keeps a pointer to them for the chipfile
        // commands.
        settings.Load();
        env.settings = &settings;
        context.prompts = &prompts;
        context.verifyAfterWrite = !o.noVerify;
        return true;
    }

    // Opens an ECU (connected and identified) or a chipfile; its device name.
    std::optional<std::string> Open(const DeviceArg& arg) {
        // A chipfile is opened by its path, and OpenChipfile fills in the device name that later
        // calls use.
        if (!arg.ecu) {
            std::string name;
            if (!OpenChipfile(*ecu, context, env, name, arg.where, true)) return std::nullopt;
            return name;
        }
        // An ECU is named "ECU " plus its port, so "ecu:COM3" gives "ECU COM3". A device already
        // known under that name is returned without connecting again, so naming one port twice
        // connects it only once.
        const std::string name = "ECU " + arg.where;
        if (ecu->FindDevice(name)) return name;
        if (!ConnectEcu(*ecu, name, arg.where, &settings)) return std::nullopt;
        return name;
    }
};

// Gives the "verify" field of a target. VerifyFailed is "failed", any other status but Written is
// "not reached", and a written target is "passed" with verification or "skipped" with --no-verify.
const char* VerifyText(const TargetOutcome& t, bool verify) {
    if (t.status == TargetStatus::VerifyFailed) return "failed";
    if (t.status != TargetStatus::Written) return "not reached";
    return verify ? "passed" : "skipped";
}

// Prints one line per target (or the JSON document); 0 when every target was written.
int Report(const ImageOptions& o, const ImageSession& s, const std::string& source,
           const TransferOutcome& outcome) {
    // A refused image ends the run with 1 and prints no report, in JSON mode as well as in text
    // mode.
    if (outcome.source == SourceStatus::ImageRefused) {
        // The warning itself went to stderr through the prompts.
        std::fprintf(stderr, "calvora-cli: nothing was sent (give --force to send it anyway)\n");
        return 1;
    }
    // The JSON document is printed even when the source failed to load; source_loaded is then
    // false, and both the result field and the exit code follow AllWritten.
    if (o.json) {
        Json doc = Json::object();
        doc["action"] = o.action;
        doc["source"] = JsonText(source);
        doc["source_loaded"] = outcome.source == SourceStatus::Loaded;
        // This is the chip length from the loaded configuration's properties.
        doc["bytes"] = s.ecu->properties.chipLength;
        doc["targets"] = Json::array();
        for (const TargetOutcome& t : outcome.targets) {
            Json target = Json::object();
            target["device"] = JsonText(t.device);
            target["result"] = TargetStatusText(t.status);
            target["verify"] = VerifyText(t, !o.noVerify);
            target["detail"] = JsonText(t.detail);
            target["pin_carried"] = t.pinCarried;
            doc["targets"].push_back(std::move(target));
        }
        doc["result"] = outcome.AllWritten() ? "done" : "failed";
        PrintJson(doc);
        return outcome.AllWritten() ? 0 : 1;
    }
    // In text mode, a source that did not load is reported only on stderr, and no target lines are
    // printed.
    if (outcome.source != SourceStatus::Loaded) {
        std::fprintf(stderr, "calvora-cli: the source could not be loaded\n");
        return 1;
    }
    for (const TargetOutcome& t : outcome.targets) {
        // Device names are Windows-1252 and are converted to UTF-8 for output; the detail is
        // appended as it is.
        std::string line = Cp1252ToUtf8(t.device) + ": " + TargetStatusText(t.status);
        if (!t.detail.empty()) line += " (" + t.detail + ")";
        if (t.pinCarried) line += ", PIN carried";
        std::printf("%s\n", line.c_str());
    }
    return outcome.AllWritten() ? 0 : 1;
}

// A chipfile backed up or restored: one line, or the JSON document.
int ReportChipfile(const ImageOptions& o, const ImageSession& s, bool backup,
                   const std::string& backupPath) {
    // Uses the same shape as Report's document, with a single target. Its fields are fixed because
    // these paths do not go through CopyToCommand, so no read-back result is reported.
    if (o.json) {
        Json doc = Json::object();
        doc["action"] = o.action;
        // For a backup the chip is the source and the backup file is the target; for a restore the
        // roles are swapped.
        doc["source"] = backup ? o.device.chip : backupPath;
        doc["source_loaded"] = true;
        doc["bytes"] = s.ecu->properties.chipLength;
        Json target = Json::object();
        target["device"] = backup ? backupPath : o.device.chip;
        target["result"] = "written";
        target["verify"] = "skipped";
        target["detail"] = "";
        target["pin_carried"] = false;
        doc["targets"] = Json::array({target});
        doc["result"] = "done";
        PrintJson(doc);
        return 0;
    }
    if (backup)
        std::printf("%s: backed up to %s\n", o.device.chip.c_str(), backupPath.c_str());
    else
        std::printf("%s: restored from %s\n", o.device.chip.c_str(), backupPath.c_str());
    return 0;
}

// The PIN question of a PIN-coded source is answered Yes: naming the targets is the consent.
// The image check is answered Yes only with --force.
TransferRequest CliAnswers(const ImageOptions& o) {
    TransferRequest answers;
    // Without --force, sendDoubtfulImage keeps its default value from TransferRequest.
    if (o.force) answers.sendDoubtfulImage = true;
    // These three answers are Yes on every run, whatever flags are given.
    answers.carryPin = true;
    answers.overwrite = true;
    answers.adjustTuneFile = true;
    return answers;
}

int Copy(const ImageOptions& o) {
    DeviceArg from;
    // All --from and --to texts are parsed before anything is loaded, so a malformed device exits
    // with 2 without touching any device.
    if (!ParseDeviceArg(o.from, from)) return 2;
    std::vector<DeviceArg> to(o.to.size());
    for (std::size_t i = 0; i < o.to.size(); ++i)
        if (!ParseDeviceArg(o.to[i], to[i])) return 2;

    ImageSession s;
    if (!s.Load(o)) return 1;
    std::optional<std::string> source = s.Open(from);
    if (!source) return 1;
    std::vector<CopyTarget> targets;
    // Targets are opened in the order they were given, and the run stops with 1 at the first one
    // that cannot be opened.
    for (const DeviceArg& arg : to) {
        if (!arg.ecu && o.isNew) {
            // A new chipfile target is passed by its path alone, with an empty device name.
            targets.push_back({{}, arg.where});
            continue;
        }
        std::optional<std::string> name = s.Open(arg);
        if (!name) return 1;
        targets.push_back({*name, {}});
    }
    return Report(o, s, *source,
                  CopyToCommand(*s.ecu, s.context, s.env, *source, targets, CliAnswers(o)));
}

int BackupOrRestore(const ImageOptions& o, bool backup) {
    // Emptiness is equal only when both options or neither are given, so exactly one device is
    // required.
    if (o.device.ecu.empty() == o.device.chip.empty()) {
        std::fprintf(stderr, "calvora-cli: give one device: --ecu PORT or --chip FILE\n");
        return 2;
    }
    ImageSession s;
    if (!s.Load(o)) return 1;
    // The working directory is taken from --workdir, then from the settings' WorkingDirectory; if
    // both are empty, the run ends with 1.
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
    // The path is derived from env, so it must come after the working directory has been settled
    // above.
    const std::string backupPath = BackupChipfilePath(s.env);

    if (!o.device.chip.empty()) {
        if (backup) {
            std::optional<std::string> name = s.Open({false, o.device.chip});
            if (!name) return 1;
            if (!BackupChipfile(*s.ecu, s.context, s.env, *name, true)) return 1;
            return ReportChipfile(o, s, true, backupPath);
        }
        // A chipfile restore is not opened first; RestoreBackupChipfile is given the chip path
        // directly.
        if (!RestoreBackupChipfile(s.context, s.env, true, o.device.chip)) return 1;
        return ReportChipfile(o, s, false, backupPath);
    }

    // An ECU is backed up by copying its image into the backup chipfile, and restored by
    // sending the backup chipfile to it.
    std::optional<std::string> ecuName = s.Open({true, o.device.ecu});
    if (!ecuName) return 1;
    if (backup) {
        std::vector<CopyTarget> targets;
        std::error_code error;
        // A blank backup chipfile is created only when none exists. With an error_code, exists
        // does not throw and returns false on failure, so a failed check also leads to creating
        // the file.
        if (!std::filesystem::exists(backupPath, error) &&
            !CreateBlankChipfile(*s.ecu, &s.prompts, backupPath)) {
            return 1;
        }
        std::optional<std::string> chip = s.Open({false, backupPath});
        if (!chip) return 1;
        targets.push_back({*chip, {}});
        return Report(o, s, *ecuName,
                      CopyToCommand(*s.ecu, s.context, s.env, *ecuName, targets, CliAnswers(o)));
    }
    // If the backup chipfile cannot be opened, the run prints kNoBackup and returns 1.
    std::optional<std::string> chip = s.Open({false, backupPath});
    if (!chip) {
        std::fprintf(stderr, "calvora-cli: %s\n", kNoBackup);
        return 1;
    }
    return Report(o, s, *chip,
                  CopyToCommand(*s.ecu, s.context, s.env, *chip, {{*ecuName, {}}}, CliAnswers(o)));
}

}  // namespace

// Registers "image" with copy, backup and restore, and require_subcommand(1) demands exactly one
// of them. One ImageOptions is shared by all three through the captured shared_ptr, which keeps it
// alive until the action runs. The callbacks only store the action, and the caller runs it later.
void AddImageCommand(CLI::App& root, Action& action) {
    auto o = std::make_shared<ImageOptions>();
    CLI::App* image = root.add_subcommand(
        "image", "copy whole calibration images between ECUs and chipfiles");
    image->require_subcommand(1);
    // devices adds --ecu and --chip for backup and restore; copy passes 0 because it names its
    // devices with --from and --to.
    auto common = [o](CLI::App* c, unsigned devices) {
        c->footer(kEcuFormsUsage);
        AddDeviceOptions(c, o->device, kOptConfig | kOptKey | kOptLanguage | kOptLinks | devices);
        c->get_option("--config")->required();
        c->add_flag("--no-verify", o->noVerify, "do not read each target back after its write");
        c->add_flag("--force", o->force,
                    "send a chipfile to an ECU even when its length or its chip ID area does not "
                    "fit the configuration");
        AddJsonFlag(c, o->json);
    };
    CLI::App* copy = image->add_subcommand("copy", "copy the image of one device to others");
    common(copy, 0);
    copy->add_option("--from", o->from, "the source: ecu:ECU or chip:FILE")
        ->type_name("DEVICE")
        ->required();
    copy->add_option("--to", o->to, "a target: ecu:ECU or chip:FILE (repeatable)")
        ->type_name("DEVICE")
        ->required();
    copy->add_flag("--new", o->isNew, "the chip: targets are new chipfiles");
    // The callback records "copy" for the JSON action field and defers Copy until the action is
    // invoked.
    copy->callback([&action, o] {
        o->action = "copy";
        action = [o] { return Copy(*o); };
    });
    // Backup and restore share one registration loop, and the backup flag captured in each
    // callback chooses the direction.
    for (const char* verb : {"backup", "restore"}) {
        const bool backup = std::string(verb) == "backup";
        CLI::App* c = image->add_subcommand(
            verb, backup ? "copy a device's image into the backup chipfile cv5_backup.ecc"
                         : "send the backup chipfile cv5_backup.ecc to a device");
        common(c, kOptEcu | kOptChip);
        c->add_option("--workdir", o->workdir,
                      "the folder of the backup chipfile (default: the settings' "
                      "WorkingDirectory)")
            ->type_name("DIR");
        // The verb is kept as the JSON action field, and the captured backup flag is passed on to
        // BackupOrRestore.
        c->callback([&action, o, backup, verb = std::string(verb)] {
            o->action = verb;
            action = [o, backup] { return BackupOrRestore(*o, backup); };
        });
    }
}

}  // namespace calvora::cli
