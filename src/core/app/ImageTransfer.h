#pragma once
// Moving a whole calibration image from one device to others: the frame every such transfer
// shares (realtime paused, the source loaded, its PIN carried across, each target unlocked,
// written, optionally read back, given the source's identifier and PIN) and the steps that
// differ between Copy To, Send Tune File, Download ECU to Tune File and New ChipFile.
//
// Devices are named by their display names. Device choice belongs to the caller (the device
// dialogs of the application, the options of the command-line tool); questions that a caller has
// already answered travel in the request, the rest go through the prompts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/DeviceImage.h"

namespace calvora {

class Clock;
class CORVVirtualECU;
class CORVData_Device;
class Prompts;


// Realtime updating as the caller runs it: the frame stops it for the length of a transfer and
// starts it again at the end, whatever the outcome.
class RealtimeControl {
  public:
    virtual ~RealtimeControl() = default;
    virtual bool IsRunning() = 0;
    virtual void Stop() = 0;
    virtual void Start() = 0;
};

// What a transfer needs from its caller besides the devices.
struct TransferContext {
    Prompts* prompts = nullptr;           // null: every question takes its request answer or No
    RealtimeControl* realtime = nullptr;  // null: realtime is not running
    Clock* clock = nullptr;               // local time of the stamps, the pause of Copy To
    bool eraseOnDownload = false;         // the DeviceEraseOnDownload setting
    bool verifyAfterWrite = false;        // read every target back after the image went to it
    // Whether the current profile grants a feature set, asked without showing anything (only
    // "SET_PINCODECHIPFILES" is asked this way). Empty: granted.
    std::function<bool(std::string_view featureSet)> featureGranted;
};

enum class TransferKind { CopyTo, SendTuneFile, DownloadToTuneFile, NewChipfile };

struct TransferTarget {
    std::string device;
    bool isNew = false;  // a chipfile made for this transfer: no overwrite warning, no erase
};

// One transfer as chosen by the caller.
struct TransferRequest {
    TransferKind kind = TransferKind::CopyTo;
    std::string source;
    std::vector<TransferTarget> targets;
    // Answers given in advance; an unset one is asked through the prompts.
    std::optional<bool> carryPin;        // "PIN Coded Source"
    std::optional<bool> overwrite;       // the "Copy Warning" dialogs
    std::optional<bool> adjustTuneFile;  // the tune-file adjustment question
    // The "Image Check" warning: a chipfile source of the wrong length or without an identifier
    // going to an ECU. Unset asks (default No).
    std::optional<bool> sendDoubtfulImage;
};

enum class TargetStatus {
    Written,
    Skipped,          // the person declined the overwrite warning
    FeatureDisabled,  // the profile does not allow writing this device
    EraseFailed,
    WriteFailed,
    VerifyFailed,  // written, but the device reads back other bytes
    NoDevice,
    Cancelled,  // the person declined the tune-file adjustment
};

struct TargetOutcome {
    std::string device;
    TargetStatus status = TargetStatus::WriteFailed;
    int code = 0;             // SendDeviceImage's result, or the device's own code
    std::string detail;       // e.g. the first address that read back differently
    bool pinCarried = false;  // the source's PIN was set on this target
};

enum class SourceStatus {
    Loaded,
    NoDevice,
    LoadFailed,      // "Could not load source data." was shown
    PinDeclined,     // the person did not want the PIN copied
    FeatureDisabled,  // the profile does not allow reading the source
    ImageRefused      // the "Image Check" warning was not confirmed; nothing was sent
};

struct TransferOutcome {
    SourceStatus source = SourceStatus::NoDevice;
    std::vector<TargetOutcome> targets;
    std::string imageWarning;  // the "Image Check" text, when the source needed it
    // True only when the source loaded and every target was written (and verified).
    bool AllWritten() const;
};

// Runs one transfer with the common frame. For Copy To the caller has already paused 500 ms
// (CopyTo below does it).
TransferOutcome RunImageTransfer(CORVVirtualECU& ecu, const TransferContext& context,
                                 const TransferRequest& request);

// The Copy To command after its device choices: the 500 ms pause, then the transfer.
TransferOutcome CopyTo(CORVVirtualECU& ecu, const TransferContext& context,
                       const TransferRequest& request);

// The PIN field of the calibration image: its offset in the image, when the configuration
// places one that lies inside the image.
std::optional<std::uint32_t> ImagePinOffset(const CORVVirtualECU& ecu);
// The offset given to chipfiles with "pin code offset": the PIN field's, or, without a PIN
// location in the configuration, the chip comment's end plus 11.
std::optional<std::uint32_t> ChipfilePinOffset(const CORVVirtualECU& ecu);

// PIN services on a device as transfers use them. The PIN it holds, or nothing (no PIN, or it
// cannot be read).
std::optional<std::uint16_t> TransferPinRead(CORVData_Device& device);
// Sets the PIN a device holds: the 4-byte PIN record of the configuration is written through the
// device transfer when the configuration places one, else the device is sent "send pin code".
bool TransferPinStore(CORVVirtualECU& ecu, CORVData_Device& device, std::uint16_t pin);
// Gives the device the PIN to use for its later transfers.
void TransferPinUnlock(CORVData_Device& device, std::uint16_t pin);

// The first offset at which two images differ, or nothing when they are equal (a shorter image
// differs at its end).
std::optional<std::size_t> FirstDifference(const std::vector<std::uint8_t>& a,
                                           const std::vector<std::uint8_t>& b);

// The message that ends a transfer: every target with its result, or that nothing was written.
// Empty when there is nothing to say (the person cancelled before a transfer began, or the
// failure already had its own message).
std::string TransferResultText(const TransferOutcome& outcome);
// What happened to one target, e.g. "written" or "verify failed".
const char* TargetStatusText(TargetStatus status);

// Fixed texts.
inline constexpr const char* kTransferCompleteText = "Transfer complete.";
inline constexpr const char* kTransferIncompleteText = "The transfer did not complete:";
inline constexpr const char* kNothingWrittenText = "Nothing was written.";
inline constexpr const char* kCouldNotLoadSource = "Could not load source data.";
inline constexpr const char* kPinCodedSourceCaption = "PIN Coded Source";
inline constexpr const char* kPinCodedSourceText =
    "The source device is protected with a PIN code.\nThis will be copied to the target "
    "device(s) (they will also become PIN coded).\nProceed with the transfer?";
inline constexpr const char* kCopyWarningCaption = "Copy Warning";
inline constexpr const char* kOverwriteWarning = "THIS WILL OVERWRITE ALL DATA IN THE DEVICE:";
inline constexpr const char* kEraseWarning =
    "THE DATA IN THE FOLLOWING DEVICE WILL BE ERASED, THEN OVERWRITTEN";
inline constexpr const char* kEraseEcuWarning =
    "YOU MUST MAKE SURE THE ECU IS DISCONNECTED FROM COILS AND INJECTORS BEFORE YOU CONTINUE.";
inline constexpr const char* kTuneAdjustText =
    "Calvora needs to make an adjustment to this tune-file before sending it to this ECU.\nThe "
    "tune-file on disk will be adjusted as well.\nDo you wish to do this now?\n(click No to "
    "cancel sending the file)";

}  // namespace calvora
