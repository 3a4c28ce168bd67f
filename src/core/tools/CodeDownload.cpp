/*
 * Drives the code download and the data download to an ECU device through requests named by text,
 * with the person's choices and the realtime pause supplied as hooks. DownloadCode runs the steps
 * in a fixed order: stop realtime, send the boot block, let the person choose a file, check the
 * file, then either copy incremental defaults or build a production file, transfer, re-identify
 * the ECU to verify, and finally restart realtime. Incremental defaults work by moving the device
 * into a temporary configuration loaded for the new code version, then copying whole parameters
 * from chipfile devices into it through write paths. DownloadData sends the first 16 KB of another
 * device's image to the ECU as one area record.
 */
#include "tools/CodeDownload.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "config/Sections.h"
#include "devices/AreaRecord.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "devices/WritePath.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tools/CodeDownloadMessages.h"
#include "tools/CodeFile.h"

namespace calvora {

namespace {

// The requests of the code and data download on an ECU device.
namespace CodeRequest {
// BootId is the only string used as a query (DoQuery). The others are sent with DoRequest, some
// with an empty argument.
constexpr const char* BootId = "boot id?";
constexpr const char* BootBlockId = "boot block id";
constexpr const char* BootBlockResult = "boot block result";
constexpr const char* SourceFile = "code download source file";
constexpr const char* TransferSpeed = "code download transfer speed";
constexpr const char* Start = "code download start";
constexpr const char* DataStart = "data download start";
constexpr const char* ForceProgress = "force progress bar";
constexpr const char* UnforceProgress = "unforce progress bar";
}  // namespace CodeRequest

// Requests and queries return this value on success. TransferCode, DownloadData and DownloadCode's
// result are compared against it, so callers also read it as success.
constexpr int kRequestDone = 1;
// TransferCode returns this when either settings request is refused, and then Start is never sent.
constexpr int kSettingFailed = 2;  // the file or the speed was not taken

// The data download: the first 16 KB of an image, at 0x8000 of the second chipfile area.
constexpr std::size_t kDataBlockBytes = 0x4000;
// The area's location is built as class 3 in the high byte (3 << 8 = 0x300), with this address
// inside it.
constexpr std::uint64_t kDataBlockAddress = 0x8000;
constexpr std::uint16_t kDataBlockClass = 3;
constexpr std::uint32_t kDataBlockKey = 0x44415441;
constexpr std::uint8_t kDataBlockPriority = 1;

// Re-identification after a download: the ECU may take a moment to start its new program.
constexpr int kIdentifyAttempts = 3;
// There is no wait before the first attempt, so there are at most two pauses, 1.4 s in total.
constexpr auto kIdentifyPause = std::chrono::milliseconds(700);

constexpr const char* kCaption = "Calvora";

// Realtime data stopped for the length of a command and restarted, when it ran, at Resume or
// at the end.
class RealtimeHold {
  public:
    // m_running is true only when a stop hook exists and reports that it stopped realtime, so
    // restart is called only after a real stop.
    explicit RealtimeHold(const RealtimePause& pause) : m_pause(pause) {
        m_running = m_pause.stop && m_pause.stop();
    }
    ~RealtimeHold() { Resume(); }
    RealtimeHold(const RealtimeHold&) = delete;
    RealtimeHold& operator=(const RealtimeHold&) = delete;
    // Clearing m_running makes Resume idempotent: an explicit Resume followed by the destructor
    // restarts realtime once.
    void Resume() {
        if (m_running && m_pause.restart) m_pause.restart();
        m_running = false;
    }

  private:
    // This is a reference, so the pause hooks must outlive the hold. Both callers pass
    // hooks.pause, a parameter that outlives the local hold.
    const RealtimePause& m_pause;
    bool m_running = false;
};

std::string BaseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Exactly three ASCII digits, which keeps the std::stoi calls in CodeVersions from throwing.
bool ThreeDigits(std::string_view s) {
    return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) {
               return c >= '0' && c <= '9';
           });
}

// The code file's base name in lower case without its code extension.
std::string CodeStem(const std::string& codeFile) {
    // For example, "/code/ABC123.H86" gives "abc123.h86" and then "abc123". Any other extension is
    // kept.
    std::string name = AsciiLower(BaseName(codeFile));
    if (EndsWithNoCase(name, ".h86") || EndsWithNoCase(name, ".s86")) name.resize(name.size() - 4);
    return name;
}

// Without prompts the error is not shown. Otherwise the fixed lead, a blank line and the detail
// appear in one error box.
void ShowTransferError(Prompts* prompts, const std::string& message) {
    if (!prompts) return;
    prompts->message(std::string(kCodeTransferErrorLead) + "\n\n" + message, kCodeTransferErrorCaption,
                     MessageButtons::Ok, MessageIcon::Error);
}

// Loads the configuration file into config by its kind.
bool LoadConfigurationFile(CORVVirtualECU& config, const std::string& path,
                           const std::string& language) {
    // The extension is compared in any case: ".ecf" uses the legacy loader, and every other name
    // uses LoadConfiguration.
    if (EndsWithNoCase(path, ".ecf")) return config.LoadLegacyConfiguration(path, language);
    return config.LoadConfiguration(path, language);
}

// Moves a device from one configuration to another; the device itself stays the same object.
bool MoveDevice(CORVVirtualECU& from, CORVVirtualECU& to, CORVData_Device* device) {
    // When DetachDevice hands back nothing, AddDevice is not called and false tells the caller the
    // move did not happen.
    std::unique_ptr<CORVData_Device> owned = from.DetachDevice(device, &to);
    if (!owned) return false;
    to.AddDevice(std::move(owned));
    return true;
}

// The incremental defaults step. False when the person cancelled the code download.
bool RunIncrementalDefaults(CORVVirtualECU& ecu, CORVData_Device& device,
                            const std::string& codeFile, const CodeDownloadHooks& hooks,
                            const CodeDownloadSettings& settings, Prompts* prompts) {
    int current = 0;
    int next = 0;
    // Every case that cannot be planned returns true so the download goes on. For example,
    // identifier "...102" and file "abc105" give 102 < 105 and continue, while equal or older
    // versions stop here.
    if (!CodeVersions(codeFile, device.identifier, current, next) || current >= next) return true;
    if (!hooks.configurationFor) return true;
    const std::string path = hooks.configurationFor(CodeNameOf(codeFile));
    if (path.empty()) return true;

    // The new version's configuration names the new maps and their setups.
    CORVVirtualECU temporary(prompts);
    if (!LoadConfigurationFile(temporary, path, settings.language)) return true;
    // Setup chipfiles are looked for in the working directory, or in the default data directory
    // placed under it.
    const std::string folder =
        settings.defaultDataDirectory.empty()
            ? settings.workingDirectory
            : WorkingFile(settings.workingDirectory, settings.defaultDataDirectory);
    const std::vector<DefaultUpgrade> plan =
        PlanIncrementalDefaults(temporary, current, next, folder);
    if (plan.empty()) return true;

    // With no askDefaultData hook the answer counts as Cancel, so a non-empty plan then stops the
    // whole download. Only Cancel returns false.
    const DefaultDataAnswer answer = hooks.askDefaultData
                                         ? hooks.askDefaultData(DefaultUpgradeList(plan))
                                         : DefaultDataAnswer::Cancel;
    if (answer == DefaultDataAnswer::Cancel) return false;
    if (answer == DefaultDataAnswer::Skip) return true;

    // The temporary configuration gets the ECU configuration's comms and feature check so the
    // moved device can still be reached through it.
    temporary.comms = ecu.comms;
    temporary.featureCheck = ecu.featureCheck;
    // If the device cannot be moved, the defaults are skipped and the download still goes ahead.
    if (!MoveDevice(ecu, temporary, &device)) return true;
    device.DoRequest(CodeRequest::ForceProgress, "");
    const bool copied = ApplyIncrementalDefaults(temporary, device.displayName, plan);
    device.DoRequest(CodeRequest::UnforceProgress, "");
    // The device is moved back whatever the copy's outcome, so the caller's configuration owns it
    // again for the transfer.
    MoveDevice(temporary, ecu, &device);
    if (!copied && prompts) {
        prompts->message("Not all of the default data could be copied to the ECU.", kCaption,
                         MessageButtons::Ok, MessageIcon::Warning);
    }
    return true;
}

}  // namespace

// Example: "905abc.h86" gives "905". A base name shorter than three characters gives "".
std::string CodeFileTarget(const std::string& codeFile) {
    const std::string name = BaseName(codeFile);
    return name.size() >= 3 ? name.substr(0, 3) : std::string();
}

// "9" followed by the identifier's third and fourth characters; "AB05x" gives "905".
std::string EcuCodeTarget(const std::string& identifier) {
    if (identifier.size() < 4) return {};
    return std::string("9") + identifier[2] + identifier[3];
}

bool AcceptCodeTransfer(const CodeTransferChoice& choice, const std::string& ecuIdentifier,
                        Prompts* prompts) {
    // complain always returns false, so each "return complain(...)" both warns and refuses.
    auto complain = [&](const char* text) {
        if (prompts) prompts->message(text, kCaption, MessageButtons::Ok, MessageIcon::Warning);
        return false;
    };
    if (choice.codeFile.empty()) return complain(kNoCodeFileText);
    if (choice.useProduction && choice.chipfile.empty()) return complain(kNoProductionFileText);
    // With no known ECU identifier the file's target cannot be compared, so the choice is
    // accepted.
    if (ecuIdentifier.empty()) return true;
    const std::string file = CodeFileTarget(choice.codeFile);
    const std::string ecu = EcuCodeTarget(ecuIdentifier);
    if (file == ecu) return true;
    // A mismatch is accepted only on a Yes answer. Without prompts it is refused.
    return prompts &&
           prompts->message(Format(kFileEcuMismatchText, file.c_str(), ecu.c_str()), kCaption,
                            MessageButtons::YesNo, MessageIcon::Question) == MessageAnswer::Yes;
}

// "/code/ABC123.H86" gives "#abc123".
std::string CodeNameOf(const std::string& codeFile) {
    return "#" + CodeStem(codeFile);
}

bool CodeVersions(const std::string& codeFile, const std::string& identifier, int& current,
                  int& next) {
    const std::string stem = CodeStem(codeFile);
    // The last three characters of each are taken: stem "abc105" and identifier "...102" give next
    // 105 and current 102.
    if (stem.size() < 3 || identifier.size() < 3) return false;
    const std::string_view newDigits = std::string_view(stem).substr(stem.size() - 3);
    const std::string_view oldDigits = std::string_view(identifier).substr(identifier.size() - 3);
    if (!ThreeDigits(newDigits) || !ThreeDigits(oldDigits)) return false;
    next = std::stoi(std::string(newDigits));
    current = std::stoi(std::string(oldDigits));
    return true;
}

std::vector<DefaultUpgrade> PlanIncrementalDefaults(const CORVConfiguration& config, int current,
                                                    int next, const std::string& folder) {
    std::vector<DefaultUpgrade> plan;
    for (const auto& entry : config.incrementalDefaults) {
        // Only entries marked upgrade with current < version <= next are taken. For current 102
        // and next 105, versions 103, 104 and 105 qualify, and 102 does not.
        if (!entry->upgrade || entry->version <= current || entry->version > next) continue;
        DefaultUpgrade upgrade;
        upgrade.version = entry->version;
        for (const std::string& setupName : entry->setupNames) {
            const CORVData_Setup* setup = config.FindSetup(setupName);
            if (!setup) continue;
            const std::string path = WorkingFile(folder, setup->source);
            std::error_code ec;
            // A setup whose chipfile is not a regular file adds nothing, and an upgrade left with
            // no copies is dropped.
            if (!std::filesystem::is_regular_file(path, ec)) continue;
            for (const CORVData_SetupEntry& e : setup->entries) {
                if (e.parameter) upgrade.copies.push_back({e.parameter->name, setup->source, path});
            }
        }
        if (!upgrade.copies.empty()) plan.push_back(std::move(upgrade));
    }
    return plan;
}

// Example: "To upgrade to version 104:\n+ Copy Fuel from fuel.chp\n" for each upgrade and each of
// its copies.
std::string DefaultUpgradeList(const std::vector<DefaultUpgrade>& plan) {
    std::string list;
    for (const DefaultUpgrade& upgrade : plan) {
        list += Format("To upgrade to version %d:\n", upgrade.version);
        for (const DefaultCopy& copy : upgrade.copies)
            list += Format("+ Copy %s from %s\n", copy.parameter.c_str(), copy.chipfile.c_str());
    }
    return list;
}

bool ApplyIncrementalDefaults(CORVVirtualECU& config, std::string_view ecuDevice,
                              const std::vector<DefaultUpgrade>& plan) {
    // A failed copy only clears all; the remaining copies are still attempted.
    bool all = true;
    for (const DefaultUpgrade& upgrade : plan) {
        for (const DefaultCopy& copy : upgrade.copies) {
            const CORVData_Parameter* parameter = config.FindParameter(copy.parameter);
            // The device name comes from the path, so a chipfile that is already open is reused
            // instead of opened twice.
            const std::string name = "ChipFile Device [" + copy.path + "]";
            const bool wasOpen = config.FindDevice(name) != nullptr;
            // A missing parameter, or an open that returns nonzero, counts as a failed copy.
            if (!parameter || (!wasOpen && config.OpenChipfileDevice(name, copy.path) != 0)) {
                all = false;
                continue;
            }
            bool copied = false;
            {
                // The whole parameter: read from the chipfile, written through the write path.
                CWritePath reader(config, name, ModStamp::Leave);
                const CORVData_Parameter* one[] = {parameter};
                const CORVData_RawBlob* cells =
                    reader.Load(one) == WriteResult::Done ? reader.Cells(*parameter) : nullptr;
                if (cells) {
                    std::vector<std::uint8_t> bytes;
                    {
                        // The bytes are copied under the blob's lock, and the writer then works on
                        // the copy outside that lock.
                        std::lock_guard lock(cells->lock);
                        bytes = cells->data;
                    }
                    CWritePath writer(config, std::string(ecuDevice), ModStamp::Leave);
                    // Staging at offset 0 writes the whole parameter, as read from the chipfile.
                    copied = writer.Load(one) == WriteResult::Done &&
                             writer.StageBytes(*parameter, 0, bytes) == WriteResult::Done;
                    if (copied) {
                        // Records that changed nothing are ignored. Any changed record whose
                        // result is not Done marks the copy failed.
                        for (const ChangeRecord& change : writer.Commit())
                            if (change.Changed() && change.result != WriteResult::Done)
                                copied = false;
                    }
                }
            }
            // Only chipfile devices opened by this loop are detached again; ones already in the
            // configuration stay.
            if (!wasOpen) config.DetachDevice(config.FindDevice(name), nullptr);
            if (!copied) all = false;
        }
    }
    return all;
}

// A given bootId loses its first character ("#abc" sends "abc") and counts as done. Otherwise the
// device is queried, and a failed query sends an empty id.
bool SendBootBlock(CORVData_Device& device, const std::string& bootId) {
    std::string id;
    int result = kRequestDone;
    if (!bootId.empty()) {
        id = bootId.substr(1);
    } else {
        id = CodeRequest::BootId;
        result = device.DoQuery(id);
        if (result != kRequestDone) id.clear();
    }
    // Both requests are sent in every case, so the device gets the id and the numeric result even
    // on failure.
    device.DoRequest(CodeRequest::BootBlockId, id);
    device.DoRequest(CodeRequest::BootBlockResult, std::to_string(result));
    return result == kRequestDone;
}

// The result is either CheckCodeFile's result, kSettingFailed, or whatever the Start request
// returns.
int TransferCode(CORVData_Device& device, const std::string& codeFile, std::uint32_t speed) {
    // The whole file is read and checked before the ECU is asked to erase anything.
    const int check = CheckCodeFile(codeFile);
    if (check != CodeFileResult::Valid) return check;
    if (device.DoRequest(CodeRequest::SourceFile, codeFile) != kRequestDone ||
        device.DoRequest(CodeRequest::TransferSpeed, std::to_string(speed)) != kRequestDone) {
        return kSettingFailed;
    }
    return device.DoRequest(CodeRequest::Start, "");
}

CodeDownloadRun DownloadCode(CORVVirtualECU& ecu, CORVData_Device* current,
                             const std::string& bootId, bool showCompletion, Prompts* prompts,
                             const CodeDownloadHooks& hooks, CodeDownloadSettings& settings) {
    CodeDownloadRun run;
    if (!current) return run;
    RealtimeHold hold(hooks.pause);
    // bootLoader is kept so the error messages can depend on it.
    run.bootLoader = SendBootBlock(*current, bootId);

    CodeTransferSetup setup;
    // Production placement is offered only when the configuration enables it, and useProduction is
    // ignored otherwise.
    setup.productionShown = ecu.properties.enableProductionChip;
    setup.folder = settings.lastCodeDirectory;
    setup.ecuIdentifier = current->identifier;
    const std::optional<CodeTransferChoice> choice =
        hooks.chooseTransfer ? hooks.chooseTransfer(setup) : std::nullopt;
    if (!choice) {
        run.stage = CodeDownloadStage::Aborted;
        return run;
    }
    // The folder is remembered as soon as a file is chosen, even when a later step fails. This is
    // why settings is not const.
    settings.lastCodeDirectory = std::filesystem::path(choice->codeFile).parent_path().string();
    const bool production = choice->useProduction && setup.productionShown;

    // A file that cannot be downloaded is refused before the ECU's data is touched at all.
    const int check = CheckCodeFile(choice->codeFile);
    if (check != CodeFileResult::Valid) {
        // A refused file is reported as Transferred with the check's result, the same as a failed
        // transfer.
        run.stage = CodeDownloadStage::Transferred;
        run.result = check;
        run.message = CodeDownloadMessage(check, run.bootLoader);
        ShowTransferError(prompts, run.message);
        return run;
    }

    // The folder lives until the function returns, so a production file built inside it stays
    // usable through TransferCode.
    PrivateTempFolder folder;
    std::string file = choice->codeFile;
    if (!production) {
        // Incremental defaults run only for a non-production download, and only their Cancel stops
        // it.
        if (!RunIncrementalDefaults(ecu, *current, file, hooks, settings, prompts)) {
            run.stage = CodeDownloadStage::DefaultsCancelled;
            return run;
        }
    } else {
        file = BuildProductionCodeFile(choice->codeFile, choice->chipfile,
                                       ProductionPlacementOf(ecu.properties), folder);
        if (file.empty()) {
            run.stage = CodeDownloadStage::ProductionFailed;
            if (prompts)
                prompts->message(kProductionFailedText, kCaption, MessageButtons::Ok,
                                 MessageIcon::Error);
            return run;
        }
    }

    run.stage = CodeDownloadStage::Transferred;
    run.result = TransferCode(*current, file, choice->speed);
    if (run.result == kRequestDone) {
        // The transfer's word is checked against the ECU itself: it must answer outside its boot
        // loader.
        for (int attempt = 0; attempt < kIdentifyAttempts && !run.verified; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(kIdentifyPause);
            run.verified = ecu.ReadIdentifier(current->displayName) == 0 &&
                           current->identifier.size() >= 2 &&
                           !StartsWith(current->identifier, "#8");
        }
        if (!run.verified) {
            run.message = kNotVerifiedText;
            ShowTransferError(prompts, run.message);
        }
    } else {
        run.message = CodeDownloadMessage(run.result, run.bootLoader);
        ShowTransferError(prompts, run.message);
    }
    // Realtime restarts before the completion box and the device search. The destructor then does
    // nothing more.
    hold.Resume();
    if (showCompletion) {
        if (run.result == kRequestDone && run.verified && prompts)
            prompts->message(kCodeTransferCompleteText, kCodeTransferCompleteCaption, MessageButtons::Ok,
                             MessageIcon::Information);
        // The device search runs whenever completion was asked for, even after a failure.
        if (hooks.searchDevices) hooks.searchDevices();
    }
    return run;
}

// Returns 0 when nothing was tried, -2 when the source image could not be loaded, -1 when the area
// record was not transferred, and otherwise the DataStart answer.
int DownloadData(CORVVirtualECU& ecu, CORVData_Device* current, Prompts* prompts,
                 const CodeDownloadHooks& hooks) {
    if (!current) return 0;
    RealtimeHold hold(hooks.pause);
    // The boot block result is not used here.
    SendBootBlock(*current, "");
    const std::optional<std::string> source =
        hooks.chooseSourceDevice ? hooks.chooseSourceDevice() : std::nullopt;
    if (!source) return 0;
    if (!ecu.FindDevice(*source)) {
        if (prompts) prompts->message("!dev", kCaption, MessageButtons::Ok, MessageIcon::Error);
        return 0;
    }

    int result = -2;
    std::vector<std::uint8_t> image;
    if (ecu.LoadDeviceImage(*source, image) == 0) {
        // A short image is completed as erased flash reads.
        image.resize(kDataBlockBytes, 0xFF);
        ByteArea area;
        area.location = kDataBlockClass << 8;
        area.address = kDataBlockAddress;
        int answer = 0;
        const AreaRecordStep step = RunAreaRecord(
            *current, kDataBlockKey, area, image, true, kDataBlockPriority,
            [&] { return current->DoRequest(CodeRequest::DataStart, ""); }, answer);
        result = step == AreaRecordStep::Transferred ? answer : -1;
    }
    // An error box appears for -2, -1 or any answer other than done. The early returns of 0 show
    // no box here.
    if (result != kRequestDone && prompts)
        prompts->message(DataDownloadMessage(result), kCaption, MessageButtons::Ok,
                         MessageIcon::Error);
    return result;
}

}  // namespace calvora
