// Whole-image transfers: the virtual ECU's image operations and the frame of every transfer.

#include "app/ImageTransfer.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "app/ImageChecks.h"
#include "app/ImageTransferStamps.h"
#include "comms/CommsServices.h"
#include "comms/IOSerialECUDevice.h"
#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "devices/AreaRecord.h"
#include "devices/ChipfileAreas.h"
#include "devices/ChipfileChipId.h"
#include "devices/Device.h"
#include "devices/TransferFeatures.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "tools/PinControl.h"
#include "tools/PinControlRequests.h"
#include "devices/DeviceRequests.h"

namespace calvora {

namespace {


// Pauses realtime updating for the length of a transfer.
class TransferRealtimeScope {
  public:
    // The scope stops realtime only if it is running and remembers that it did. The destructor
    // then restarts only what this scope stopped, on every return path of the transfer.
    explicit TransferRealtimeScope(RealtimeControl* control) : m_control(control) {
        if (m_control && m_control->IsRunning()) {
            m_control->Stop();
            m_wasRunning = true;
        }
    }
    ~TransferRealtimeScope() {
        if (m_wasRunning) m_control->Start();
    }
    // Copying is deleted so that a second object can never call Start again for the same stop.
    TransferRealtimeScope(const TransferRealtimeScope&) = delete;
    TransferRealtimeScope& operator=(const TransferRealtimeScope&) = delete;

  private:
    RealtimeControl* m_control;
    bool m_wasRunning = false;
};

// A question with its answer given in advance, or asked; No without prompts.
bool Answer(const std::optional<bool>& given, Prompts* prompts, const std::string& text,
            const std::string& caption, MessageButtons buttons, MessageIcon icon) {
    // An answer given in advance wins even when prompts exist. Without prompts an unanswered
    // question counts as No. Either Yes or Ok from the prompt counts as consent, so the same
    // helper serves YesNo and OkCancel dialogs.
    if (given) return *given;
    if (!prompts) return false;
    const MessageAnswer a = prompts->message(text, caption, buttons, icon);
    return a == MessageAnswer::Yes || a == MessageAnswer::Ok;
}

void Show(Prompts* prompts, const std::string& text) {
    if (prompts) prompts->message(text, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
}

// An ECU always counts as holding a PIN field. A chipfile counts unless its known size is shorter
// than the field's end. With the field at offset 256, a 259-byte file has no field and a 260-byte
// file has one. No offset, or a size that can't be read, also counts as present.
bool PinFieldPresent(const CORVVirtualECU& ecu, const CORVData_Device& device) {
    if (device.isEcu) return true;
    const std::optional<std::uint32_t> at = ImagePinOffset(ecu);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(device.path, error);
    return !at || error || size >= std::uintmax_t{*at} + 4;
}

bool AnyEcuTarget(CORVVirtualECU& ecu, const TransferRequest& request) {
    // A target name that FindDevice can't resolve counts as not an ECU here; WriteTarget reports
    // it as NoDevice later.
    return std::any_of(request.targets.begin(), request.targets.end(),
                       [&](const TransferTarget& t) {
                           const CORVData_Device* d = ecu.FindDevice(t.device);
                           return d && d->isEcu;
                       });
}

// The overwrite warnings of Copy To; false when the person cancels.
bool ConfirmOverwrite(const TransferContext& context, const TransferRequest& request,
                      const CORVData_Device& target) {
    std::string text;
    // With erase on download, the erase wording replaces the overwrite wording. ECU targets get
    // the extra warning line.
    if (context.eraseOnDownload) {
        text = std::string(kEraseWarning) + "\n" + target.displayName;
        if (target.isEcu) text += std::string("\n") + kEraseEcuWarning;
    } else {
        text = std::string(kOverwriteWarning) + "\n" + target.displayName;
    }
    return Answer(request.overwrite, context.prompts, text, kCopyWarningCaption,
                  MessageButtons::OkCancel, MessageIcon::Warning);
}

// The steps of one target after the image is in memory.
struct SourceState {
    CORVData_Device* device = nullptr;
    bool isEcu = false;
    std::string identifier;
    std::optional<std::uint16_t> pin;  // set when the PIN is carried to the targets
    std::map<std::string, std::string> stamps;
};

TargetOutcome WriteTarget(CORVVirtualECU& ecu, const TransferContext& context,
                          const TransferRequest& request, const TransferTarget& t,
                          const SourceState& source, std::vector<std::uint8_t>& image,
                          std::optional<std::array<std::uint8_t, 4>> sourcePinBytes) {
    // The status stays WriteFailed unless a branch below sets it.
    TargetOutcome o;
    o.device = t.device;
    CORVData_Device* target = ecu.FindDevice(t.device);
    if (!target) {
        o.status = TargetStatus::NoDevice;
        o.code = ImageResult::NoDevice;
        return o;
    }
    // A PIN-coded target is opened with its own PIN, which it gets back if the write fails.
    std::optional<std::uint16_t> ownPin;
    // The target is unlocked with its own PIN before the feature check, so every later request to
    // it uses that PIN.
    if (ecu.properties.pinLocationGiven) {
        ownPin = TransferPinRead(*target);
        if (ownPin) TransferPinUnlock(*target, *ownPin);
    }
    // The feature asked for depends on whether the target is an ECU or a chipfile.
    if (!ecu.FeatureAllowed(TransferFeatureFor(target->isEcu, true))) {
        o.status = TargetStatus::FeatureDisabled;
        o.code = ImageResult::FeatureDisabled;
        return o;
    }
    // Only existing targets of Copy To are warned and erased; a new chipfile skips both. An
    // EraseStart result other than 1 counts as a failed erase.
    if (request.kind == TransferKind::CopyTo && !t.isNew) {
        if (!ConfirmOverwrite(context, request, *target)) {
            o.status = TargetStatus::Skipped;
            return o;
        }
        if (context.eraseOnDownload && requests::EraseStart(*target) != 1) {
            o.status = TargetStatus::EraseFailed;
            return o;
        }
    }
    // The adjustment changes the shared image in place, so later targets get the adjusted bytes.
    // Because AdjustTuneFile sets the marker, a second ECU target in the same request is not asked
    // again.
    if (request.kind == TransferKind::SendTuneFile &&
        TuneFileNeedsAdjustment(target->identifier, image)) {
        if (!Answer(request.adjustTuneFile, context.prompts, kTuneAdjustText, "Calvora",
                    MessageButtons::YesNo, MessageIcon::Information)) {
            o.status = TargetStatus::Cancelled;
            return o;
        }
        AdjustTuneFile(image);
        // The file on disk keeps its own PIN field.
        std::vector<std::uint8_t> onDisk = image;
        if (sourcePinBytes) {
            if (auto at = ImagePinOffset(ecu))
                std::copy(sourcePinBytes->begin(), sourcePinBytes->end(), onDisk.begin() + *at);
        }
        ecu.SendDeviceImage(source.device->displayName, onDisk);
    }

    // Each target writes its own copy, so stamps put in for an ECU target never reach a later
    // chipfile target.
    std::vector<std::uint8_t> out = image;
    // Stamps are written only when a chipfile goes to an ECU.
    if (!source.isEcu && target->isEcu) WriteStamps(ecu.properties, source.stamps, out);
    int deviceCode = 0;
    // SendDeviceImage fills deviceCode. A non-zero code is added to the detail text as well.
    o.code = ecu.SendDeviceImage(t.device, out, &deviceCode);
    if (o.code != ImageResult::Done) {
        o.status = TargetStatus::WriteFailed;
        if (o.code == ImageResult::FeatureDisabled) o.status = TargetStatus::FeatureDisabled;
        if (deviceCode != 0) o.detail = "device result " + std::to_string(deviceCode);
        // On a failed write the target gets its own PIN back, as the comment above the unlock
        // promises.
        if (ownPin) TransferPinStore(ecu, *target, *ownPin);
        return o;
    }
    // The read-back is compared with out, the stamped bytes actually sent, not with the shared
    // image. The address shown is chipStart plus the offset: with chipStart 0x8000 and a first
    // difference at 0x10, the text reads "address 8010".
    if (context.verifyAfterWrite) {
        std::vector<std::uint8_t> back;
        const int r = ecu.LoadDeviceImage(t.device, back);
        std::optional<std::size_t> at;
        if (r == ImageResult::Done) at = FirstDifference(out, back);
        if (r != ImageResult::Done || at) {
            o.status = TargetStatus::VerifyFailed;
            o.detail =
                r != ImageResult::Done
                    ? "the device could not be read back"
                    : Format("first difference at address %llX",
                             static_cast<unsigned long long>(ecu.properties.chipStart + *at));
            if (ownPin) TransferPinStore(ecu, *target, *ownPin);
            return o;
        }
    }
    // An ECU's software identifier travels with its image into a chipfile.
    if (!target->isEcu && source.isEcu && source.identifier.size() > 8 &&
        ecu.properties.chipIdLength != 0) {
        // The tail is everything from index 9 on, so a 12-character identifier gives 3 characters.
        // One of exactly 9 characters gives an empty tail and is skipped.
        const std::string tail = source.identifier.substr(9);
        // An empty tail would only blank the copied bytes of the area.
        if (!tail.empty()) WriteChipId(target, ecu.properties, tail, ecu.featureCheck);
    }
    // pinCarried is true only when the PIN service answers Done; a failed store still leaves the
    // target Written.
    if (source.pin) o.pinCarried = TransferPinStore(ecu, *target, *source.pin);
    o.status = TargetStatus::Written;
    return o;
}

}  // namespace

bool TransferOutcome::AllWritten() const {
    // A transfer with no targets never counts as all written, even when its source loaded.
    if (source != SourceStatus::Loaded || targets.empty()) return false;
    return std::all_of(targets.begin(), targets.end(),
                       [](const TargetOutcome& t) { return t.status == TargetStatus::Written; });
}

const char* TargetStatusText(TargetStatus status) {
    switch (status) {
        case TargetStatus::Written:
            return "written";
        case TargetStatus::Skipped:
            return "skipped";
        case TargetStatus::FeatureDisabled:
            return "refused by the user profile";
        case TargetStatus::EraseFailed:
            return "erase failed";
        case TargetStatus::WriteFailed:
            return "write failed";
        case TargetStatus::VerifyFailed:
            return "verify failed";
        case TargetStatus::NoDevice:
            return "no such device";
        case TargetStatus::Cancelled:
            return "cancelled";
    }
    // Reached only by a value outside the listed cases.
    return "failed";
}

std::string TransferResultText(const TransferOutcome& outcome) {
    // PinDeclined and ImageRefused end with the nothing-written text. NoDevice, LoadFailed and
    // FeatureDisabled all fall to the default and give an empty text.
    switch (outcome.source) {
        case SourceStatus::PinDeclined:
        case SourceStatus::ImageRefused:
            return kNothingWrittenText;
        case SourceStatus::Loaded:
            break;
        default:
            return {};  // its own message was shown
    }
    // A loaded source with no targets has nothing to report.
    if (outcome.targets.empty()) return {};
    std::string text = outcome.AllWritten() ? kTransferCompleteText : kTransferIncompleteText;
    for (const TargetOutcome& t : outcome.targets) {
        text += "\n" + t.device + ": " + TargetStatusText(t.status);
        if (!t.detail.empty()) text += " (" + t.detail + ")";
    }
    return text;
}

std::optional<std::uint32_t> ImagePinOffset(const CORVVirtualECU& ecu) {
    // Unlike ChipfilePinOffset, this returns an offset only when the configuration gives a PIN
    // location.
    if (!ecu.properties.pinLocationGiven) return std::nullopt;
    return ChipfilePinOffset(ecu);
}

std::optional<std::uint32_t> ChipfilePinOffset(const CORVVirtualECU& ecu) {
    // The PIN tools know where the field lies; a whole-image copy also needs it inside the image.
    std::uint32_t offset = 0;
    // The qualified call takes the configuration and an out-parameter, so it resolves to the
    // two-argument overload, not to this function.
    if (!calvora::ChipfilePinOffset(ecu.properties, offset)) return std::nullopt;
    // The sum is taken in 64 bits so that an offset near the top of the 32-bit range cannot wrap
    // and pass the test. With a chip length of 1024, offset 1020 passes and 1021 fails.
    if (std::uint64_t{offset} + 4 > ecu.properties.chipLength) return std::nullopt;
    return offset;
}

std::optional<std::uint16_t> TransferPinRead(CORVData_Device& device) {
    return FetchPin(device);
}

bool TransferPinStore(CORVVirtualECU& ecu, CORVData_Device& device, std::uint16_t pin) {
    // Success means PinResult::Done and nothing else.
    return SetDevicePin(ecu, device.displayName, pin) == PinResult::Done;
}

void TransferPinUnlock(CORVData_Device& device, std::uint16_t pin) {
    SetPinCode(device, pin);
}

std::optional<std::size_t> FirstDifference(const std::vector<std::uint8_t>& a,
                                           const std::vector<std::uint8_t>& b) {
    // Both ranges are bounded, so images of unequal length compare safely. For a 10-byte image and
    // an 8-byte one with equal first 8 bytes, ia stops at 8, ib at b's end, and the result is 8.
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia == a.end() && ib == b.end()) return std::nullopt;
    return static_cast<std::size_t>(ia - a.begin());
}

TransferOutcome RunImageTransfer(CORVVirtualECU& ecu, const TransferContext& context,
                                 const TransferRequest& request) {
    TransferOutcome outcome;
    // Realtime stays paused from here until the function returns, whatever the outcome.
    TransferRealtimeScope pause(context.realtime);
    SourceState source;
    source.device = ecu.FindDevice(request.source);
    if (!source.device) {
        outcome.source = SourceStatus::NoDevice;
        return outcome;
    }
    CORVData_Device& from = *source.device;
    source.isEcu = from.isEcu;
    source.identifier = from.identifier;

    // A PIN-coded source gives its image with its own PIN. A chipfile that ends before its PIN
    // field has none (its services answer such a file as they answer a failure, 0).
    std::optional<std::uint16_t> sourcePin;
    // The source's PIN is read only when the configuration places a PIN and the device holds the
    // field.
    if (ecu.properties.pinLocationGiven && PinFieldPresent(ecu, from))
        sourcePin = TransferPinRead(from);
    if (sourcePin) {
        // The source's PIN state is saved before the unlock and restored right after the load,
        // whether or not the load succeeded.
        requests::SavePinState(from);
        TransferPinUnlock(from, *sourcePin);
    }
    std::vector<std::uint8_t> image;
    const int loaded = ecu.LoadDeviceImage(request.source, image);
    if (sourcePin) requests::RestorePinState(from);
    if (loaded != ImageResult::Done) {
        Show(context.prompts, kCouldNotLoadSource);
        outcome.source = loaded == ImageResult::FeatureDisabled ? SourceStatus::FeatureDisabled
                                                                : SourceStatus::LoadFailed;
        return outcome;
    }

    // A chipfile on its way to an ECU must look like a calibration of this configuration; the
    // question comes before anything is written.
    if (!source.isEcu && AnyEcuTarget(ecu, request)) {
        // A size that can't be read is passed as unknown instead of as zero.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(from.path, error);
        const std::vector<std::string> problems = ChipfileImageProblems(
            ecu.properties, from.path,
            error ? std::nullopt : std::optional<std::uint64_t>(size), image);
        if (!problems.empty()) {
            outcome.imageWarning = ImageCheckWarning(problems);
            if (!Answer(request.sendDoubtfulImage, context.prompts, outcome.imageWarning,
                        kImageCheckCaption, MessageButtons::YesNoDefaultNo,
                        MessageIcon::Warning)) {
                outcome.source = SourceStatus::ImageRefused;
                return outcome;
            }
        }
    }

    std::optional<std::array<std::uint8_t, 4>> sourcePinBytes;
    if (sourcePin) {
        if (!Answer(request.carryPin, context.prompts, kPinCodedSourceText, kPinCodedSourceCaption,
                    MessageButtons::YesNo, MessageIcon::Information)) {
            outcome.source = SourceStatus::PinDeclined;
            return outcome;
        }
        // The image goes out without the PIN; each target is given it after its write.
        if (auto at = ImagePinOffset(ecu)) {
            // The source's PIN bytes are cut out of the image and kept. The targets receive an
            // image with a zeroed field and get the PIN afterwards through TransferPinStore. The
            // kept bytes also restore the on-disk copy of an adjusted tune file.
            std::array<std::uint8_t, 4> bytes{};
            std::copy_n(image.begin() + *at, 4, bytes.begin());
            sourcePinBytes = bytes;
            std::fill_n(image.begin() + *at, 4, 0);
        }
        source.pin = sourcePin;
    }
    // Loaded is set only after every source-level question has passed. Each earlier return leaves
    // the status that TransferResultText maps to its message.
    outcome.source = SourceStatus::Loaded;

    if (!source.isEcu) {
        // The stamps are taken once, so every ECU target of this transfer gets the same DATE and
        // TIME.
        Clock& clock = context.clock ? *context.clock : SystemClock::instance();
        source.stamps = ChipfileStampValues(from.path, clock.localTime(), FileLocalTime(from.path));
    }
    // Targets are written in request order, and a failure on one does not stop the rest.
    for (const TransferTarget& t : request.targets)
        outcome.targets.push_back(
            WriteTarget(ecu, context, request, t, source, image, sourcePinBytes));
    return outcome;
}

TransferOutcome CopyTo(CORVVirtualECU& ecu, const TransferContext& context,
                       const TransferRequest& request) {
    // The pause runs on the context's clock when one is given.
    Clock& clock = context.clock ? *context.clock : SystemClock::instance();
    clock.sleepMs(500);
    // The kind is forced on a copy, so the caller's request stays unchanged.
    TransferRequest copy = request;
    copy.kind = TransferKind::CopyTo;
    return RunImageTransfer(ecu, context, copy);
}

}  // namespace calvora
