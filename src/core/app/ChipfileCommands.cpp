// The chipfile commands: opening, creating, closing, deleting, backing up and the transfers that
// make or use a chipfile.

#include "app/ChipfileCommands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "settings/Settings.h"
#include "devices/VirtualECU.h"
#include "devices/ChipfileDevice.h"
#include "devices/Device.h"
#include "platform/AtomicFile.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "devices/TransferFeatures.h"
#include "devices/DeviceRequests.h"

namespace calvora {

namespace {


// Warn and Inform do nothing without a Prompts, so callers with no prompts get only the return
// values.
void Warn(Prompts* prompts, const std::string& text) {
    if (prompts) prompts->message(text, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
}

void Inform(Prompts* prompts, const std::string& text) {
    if (prompts) prompts->message(text, "Calvora", MessageButtons::Ok, MessageIcon::Information);
}

// A given answer wins and no dialog is shown. With neither an answer nor prompts the question
// counts as declined. Yes and Ok both mean go ahead.
bool Ask(std::optional<bool> given, Prompts* prompts, const std::string& text,
         const std::string& caption, MessageButtons buttons, MessageIcon icon) {
    if (given) return *given;
    if (!prompts) return false;
    const MessageAnswer a = prompts->message(text, caption, buttons, icon);
    return a == MessageAnswer::Yes || a == MessageAnswer::Ok;
}

// Filesystem errors count as not existing instead of throwing.
bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

FileChoice ChipfileChoice(bool save, const std::string& folder) {
    FileChoice choice;
    choice.save = save;
    choice.folder = folder;
    choice.filters = {"Chip Files (*.ecc)", "All Files (*.*)"};
    return choice;
}

// Removes a chipfile device and its file (a chipfile made for a transfer that put nothing in it).
void DiscardNewChipfile(CORVVirtualECU& ecu, const std::string& name, const std::string& path) {
    // The device is detached first and then the file is removed; a failed remove is ignored.
    if (CORVData_Device* d = ecu.FindDevice(name)) ecu.DetachDevice(d, nullptr);
    std::error_code error;
    std::filesystem::remove(path, error);
}

// The first outcome for that device decides; a device with no outcome counts as not written.
bool TargetWritten(const TransferOutcome& outcome, const std::string& name) {
    for (const TargetOutcome& t : outcome.targets)
        if (t.device == name) return t.status == TargetStatus::Written;
    return false;
}

// Makes and opens a new chipfile; the device name, or nothing (reported already).
std::optional<std::string> MakeNewChipfile(CORVVirtualECU& ecu, const TransferContext& context,
                                           const ChipfileEnvironment& env,
                                           const std::string& path) {
    // The blank file is made first and opened without a dialog. If opening fails the file is
    // removed again, so no unopened chipfile is left behind.
    if (!CreateBlankChipfile(ecu, context.prompts, path)) return std::nullopt;
    std::string name;
    if (!OpenChipfile(ecu, context, env, name, path, true)) {
        std::error_code error;
        std::filesystem::remove(path, error);
        return std::nullopt;
    }
    return name;
}

// A new tune file from a source device: the file step, then one transfer into it.
TransferOutcome FillNewChipfile(CORVVirtualECU& ecu, const TransferContext& context,
                                const ChipfileEnvironment& env, const std::string& source,
                                const std::string& chosenPath, TransferKind kind,
                                const TransferRequest& answers) {
    TransferOutcome outcome;
    // Preset to Loaded, so a cancelled file choice returns a loaded source with no targets.
    outcome.source = SourceStatus::Loaded;
    std::string path;
    if (chosenPath.empty()) {
        // Without a path and without prompts there is no way to choose a file.
        if (!context.prompts) return outcome;
        std::optional<std::string> chosen =
            ChooseNewChipfileName(*context.prompts, env.familyDirectory);
        if (!chosen) return outcome;
        path = *chosen;
    } else {
        path = WithChipfileExtension(chosenPath);
    }
    std::optional<std::string> name = MakeNewChipfile(ecu, context, env, path);
    if (!name) {
        // A file that could not be made is reported as a target named by its path.
        outcome.targets.push_back({path, TargetStatus::NoDevice, ImageResult::NoDevice,
                                   "the chipfile could not be created"});
        return outcome;
    }
    // The caller's answers are kept, while kind, source and targets are replaced: the new chipfile
    // becomes the only target, marked new.
    TransferRequest request = answers;
    request.kind = kind;
    request.source = source;
    request.targets = {{*name, true}};
    outcome = RunImageTransfer(ecu, context, request);
    // A new chipfile that the transfer did not write is detached and deleted, so only written
    // chipfiles remain.
    if (!TargetWritten(outcome, *name)) DiscardNewChipfile(ecu, *name, path);
    return outcome;
}

// The current ECU, when connected; "No ECU connected." otherwise.
CORVData_Device* ConnectedEcu(CORVVirtualECU& ecu, const TransferContext& context,
                              const std::string& name) {
    CORVData_Device* d = ecu.FindDevice(name);
    if (!d || !d->isEcu || !d->connected) {
        Warn(context.prompts, kNoEcuConnected);
        return nullptr;
    }
    return d;
}

}  // namespace

// The name depends only on the path, so the same file always gets the same device name;
// OpenChipfile relies on this to recognise a file that is already open.
std::string ChipfileDeviceName(std::string_view path) {
    return "ChipFile Device [" + std::string(path) + "]";
}

bool OpenChipfile(CORVVirtualECU& ecu, const TransferContext& context,
                  const ChipfileEnvironment& env, std::string& nameOut, const std::string& path,
                  bool noDialog) {
    std::string file = path;
    // An empty path asks for a file, unless noDialog is set or there are no prompts.
    if (file.empty()) {
        if (noDialog || !context.prompts) return false;
        std::optional<std::string> chosen =
            context.prompts->chooseFile(ChipfileChoice(false, env.familyDirectory));
        if (!chosen) return false;
        file = *chosen;
    }
    nameOut = ChipfileDeviceName(file);
    const int r = ecu.OpenChipfileDevice(nameOut, file);
    // A return of 1 with the device present counts as success, and the pin settings below are not
    // applied again.
    if (r == 1 && ecu.FindDevice(nameOut)) return true;  // open already under this name
    if (r != 0) {
        Warn(context.prompts, kCouldNotLoadChipfile);
        return false;
    }
    CORVData_Device* device = ecu.FindDevice(nameOut);
    // Marks the device as a chipfile; close, delete and backup act only on devices whose isEcu is
    // false.
    device->isEcu = false;
    if (std::optional<std::uint32_t> offset = ChipfilePinOffset(ecu)) {
        // With no featureGranted callback the feature counts as granted. When it is not granted,
        // RecognisePin is requested before the offset is set.
        const bool granted =
            !context.featureGranted || context.featureGranted("SET_PINCODECHIPFILES");
        if (!granted) requests::RecognisePin(*device);
        requests::PinCodeOffset(*device, *offset);
    }
    return true;
}

bool OpenChipfileCommand(CORVVirtualECU& ecu, const TransferContext& context,
                         const ChipfileEnvironment& env, const std::string& path) {
    std::string name;
    if (!OpenChipfile(ecu, context, env, name, path, false)) return false;
    Inform(context.prompts, kChipfileAdded);
    return true;
}

// Unknown names and ECU devices are skipped; the count is of the detaches that succeeded.
int CloseChipfiles(CORVVirtualECU& ecu, const std::vector<std::string>& names) {
    int removed = 0;
    for (const std::string& name : names) {
        CORVData_Device* d = ecu.FindDevice(name);
        if (!d || d->isEcu) continue;
        if (ecu.DetachDevice(d, nullptr)) ++removed;
    }
    return removed;
}

bool DeleteChipfile(CORVVirtualECU& ecu, const TransferContext& context, const std::string& name,
                    std::optional<bool> confirmed) {
    CORVData_Device* d = ecu.FindDevice(name);
    if (!d || d->isEcu) return false;
    if (!Ask(confirmed, context.prompts, kDeleteText, kDeleteCaption, MessageButtons::YesNo,
             MessageIcon::Question)) {
        return false;
    }
    // The path is copied before DetachDevice, so the file can still be removed once the device is
    // gone. The result is false when the file could not be removed, even though the device is
    // already detached.
    const std::string path = d->path;
    ecu.DetachDevice(d, nullptr);
    std::error_code error;
    return std::filesystem::remove(path, error) && !error;
}

// Only a dot after the last '/' starts an extension, and the comparison ignores case: "tune.ECC"
// is kept, "tune.bin" becomes "tune.bin.ecc", and "dir.v2/tune" becomes "dir.v2/tune.ecc".
std::string WithChipfileExtension(std::string path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension || !EqualsNoCase(std::string_view(path).substr(dot + 1), "ecc"))
        path += ".ecc";
    return path;
}

// Asks again until the chosen name, with its extension added, does not exist; a cancel or an empty
// name gives nothing.
std::optional<std::string> ChooseNewChipfileName(Prompts& prompts, const std::string& folder) {
    for (;;) {
        std::optional<std::string> chosen = prompts.chooseFile(ChipfileChoice(true, folder));
        if (!chosen || chosen->empty()) return std::nullopt;
        // The name that will be created is the one that must be new.
        std::string path = WithChipfileExtension(*chosen);
        if (!Exists(path)) return path;
        prompts.message(kFileExists, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
    }
}

// An existing path fails with a warning. The file holds the ECU's chip length of 0xFF bytes and is
// written atomically with mode 0644; a length that ImageLengthUsable rejects is reported as
// EINVAL.
bool CreateBlankChipfile(const CORVVirtualECU& ecu, Prompts* prompts, const std::string& path) {
    if (Exists(path)) {
        Warn(prompts, kFileExists);
        return false;
    }
    const std::uint64_t length = ecu.properties.chipLength;
    int err = 0;
    if (!ImageLengthUsable(length)) {
        err = EINVAL;
    } else if (WriteFileAtomically(path, std::string(static_cast<std::size_t>(length), '\xFF'),
                                   0644, &err)) {
        return true;
    }
    // err holds the code from the failed write, or EINVAL for an unusable length.
    Warn(prompts, Format(kCreateFailed, path.c_str(), err));
    return false;
}

// Targets without a newPath are existing devices; each newPath is created and opened first. Files
// that could not be made are left out of the copy and appended to the outcome after its own
// targets, and made files that the copy did not write are discarded.
TransferOutcome CopyToCommand(CORVVirtualECU& ecu, const TransferContext& context,
                              const ChipfileEnvironment& env, const std::string& source,
                              const std::vector<CopyTarget>& targets,
                              const TransferRequest& answers) {
    TransferRequest request = answers;
    request.kind = TransferKind::CopyTo;
    request.source = source;
    request.targets.clear();
    std::vector<TargetOutcome> notMade;
    std::vector<std::pair<std::string, std::string>> made;  // device name, path
    for (const CopyTarget& t : targets) {
        if (t.newPath.empty()) {
            request.targets.push_back({t.device, false});
            continue;
        }
        const std::string path = WithChipfileExtension(t.newPath);
        if (std::optional<std::string> name = MakeNewChipfile(ecu, context, env, path)) {
            request.targets.push_back({*name, true});
            made.emplace_back(*name, path);
        } else {
            notMade.push_back({path, TargetStatus::NoDevice, ImageResult::NoDevice,
                               "the chipfile could not be created"});
        }
    }
    TransferOutcome outcome = CopyTo(ecu, context, request);
    for (const auto& [name, path] : made)
        if (!TargetWritten(outcome, name)) DiscardNewChipfile(ecu, name, path);
    outcome.targets.insert(outcome.targets.end(), notMade.begin(), notMade.end());
    return outcome;
}

TransferOutcome NewChipfile(CORVVirtualECU& ecu, const TransferContext& context,
                            const ChipfileEnvironment& env, const std::string& source,
                            const std::string& path, const TransferRequest& answers) {
    TransferOutcome outcome;
    // Two features are checked: writing to chipfiles at all, then the feature for the source's
    // kind. A missing source gives an empty outcome.
    if (!ecu.FeatureAllowed(TransferFeature::ToChipfiles)) {
        outcome.source = SourceStatus::FeatureDisabled;
        return outcome;
    }
    CORVData_Device* from = ecu.FindDevice(source);
    if (!from) return outcome;
    if (!ecu.FeatureAllowed(TransferFeatureFor(from->isEcu, false))) {
        outcome.source = SourceStatus::FeatureDisabled;
        return outcome;
    }
    return FillNewChipfile(ecu, context, env, source, path, TransferKind::NewChipfile, answers);
}

TransferOutcome DownloadEcuToTuneFile(CORVVirtualECU& ecu, const TransferContext& context,
                                      const ChipfileEnvironment& env, const std::string& ecuName,
                                      const std::string& path, const TransferRequest& answers) {
    // ConnectedEcu has already warned, so an empty outcome is returned.
    if (!ConnectedEcu(ecu, context, ecuName)) return {};
    return FillNewChipfile(ecu, context, env, ecuName, path, TransferKind::DownloadToTuneFile,
                           answers);
}

TransferOutcome SendTuneFile(CORVVirtualECU& ecu, const TransferContext& context,
                             const ChipfileEnvironment& env, const std::string& ecuName,
                             const std::string& path, const TransferRequest& answers) {
    if (!ConnectedEcu(ecu, context, ecuName)) return {};
    std::string chipfile;
    // The tune file is opened as a chipfile device, with a dialog when path is empty, and becomes
    // the source; the ECU is the only target and is not marked new.
    if (!OpenChipfile(ecu, context, env, chipfile, path, false)) return {};
    TransferRequest request = answers;
    request.kind = TransferKind::SendTuneFile;
    request.source = chipfile;
    request.targets = {{ecuName, false}};
    return RunImageTransfer(ecu, context, request);
}

std::string BackupChipfilePath(const ChipfileEnvironment& env) {
    return WorkingFile(env.workingDirectory, kBackupFileName);
}

// Reads the whole source, then writes it through WriteFileAtomically; err gets the code of
// whichever step failed.
bool CopyFileAtomically(const std::string& from, const std::string& to, int* err) {
    std::string bytes;
    if (!ReadWholeFile(from, bytes, err)) return false;
    return WriteFileAtomically(to, bytes, 0644, err);
}

namespace {

// Copies a chipfile over the backup chipfile and records where it came from.
bool MakeBackup(const TransferContext& context, const ChipfileEnvironment& env,
                const std::string& path) {
    // Copies first, then records the original path in the settings when there are settings; either
    // failure warns and returns false.
    const std::string backup = BackupChipfilePath(env);
    int err = 0;
    if (!CopyFileAtomically(path, backup, &err)) {
        Warn(context.prompts, Format(kBackupFailed, path.c_str(), std::strerror(err)));
        return false;
    }
    if (env.settings && !SaveBackupPath(*env.settings, path)) {
        Warn(context.prompts,
             Format(kBackupFailed, path.c_str(), "the settings could not be saved"));
        return false;
    }
    return true;
}

}  // namespace

// Works only for chipfile devices; proceed skips the Ok/Cancel question.
bool BackupChipfile(CORVVirtualECU& ecu, const TransferContext& context,
                    const ChipfileEnvironment& env, const std::string& name,
                    std::optional<bool> proceed) {
    CORVData_Device* d = ecu.FindDevice(name);
    if (!d || d->isEcu) return false;
    const std::string text = std::string(kOverwriteWarning) + "\n" + kBackupTarget;
    if (!Ask(proceed, context.prompts, text, kCopyWarningCaption, MessageButtons::OkCancel,
             MessageIcon::Warning)) {
        return false;
    }
    return MakeBackup(context, env, d->path);
}

bool RestoreBackupChipfile(const TransferContext& context, const ChipfileEnvironment& env,
                           std::optional<bool> proceed, const std::string& target) {
    std::string original = target;
    // A target given by the caller overrides the path recorded by the last backup.
    if (original.empty() && env.settings) LoadBackupPath(*env.settings, original);
    const std::string backup = BackupChipfilePath(env);
    // Both a path to restore to and the backup file are needed.
    if (original.empty() || !Exists(backup)) {
        Warn(context.prompts, kNoBackup);
        return false;
    }
    const std::string text = std::string(kOverwriteWarning) + "\n" + original;
    if (!Ask(proceed, context.prompts, text, kCopyWarningCaption, MessageButtons::OkCancel,
             MessageIcon::Warning)) {
        return false;
    }
    int err = 0;
    // The backup is copied over the original and is itself kept.
    if (!CopyFileAtomically(backup, original, &err)) {
        Warn(context.prompts, Format(kRestoreFailed, original.c_str(), std::strerror(err)));
        return false;
    }
    return true;
}

// Returns false both when the backup is declined and when making it fails.
bool OfferBackupBeforeSend(CORVVirtualECU& ecu, const TransferContext& context,
                           const ChipfileEnvironment& env, const std::string& name,
                           std::optional<bool> answer) {
    CORVData_Device* d = ecu.FindDevice(name);
    if (!d || d->isEcu) return false;
    if (!Ask(answer, context.prompts, Format(kOfferBackupText, d->path.c_str()), "Calvora",
             MessageButtons::YesNo, MessageIcon::Information)) {
        return false;
    }
    return MakeBackup(context, env, d->path);
}

// Empty paths fail like a failed copy, with the same warning.
bool CopyTuneFile(Prompts* prompts, const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || !CopyFileAtomically(from, to)) {
        Warn(prompts, kCopyFileFailed);
        return false;
    }
    Inform(prompts, kFileCopied);
    return true;
}

}  // namespace calvora
