#pragma once
// The PIN Control command (set, change or remove a device's PIN) and the Unlock ECU and Lock ECU
// commands. A PIN lives either in a 4-byte record of device memory (when the configuration names
// "Key Page" and "Key Address") or inside the ECU, reached by named requests.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/PinControlDialog.h"
#include "tools/PinControlRequests.h"

namespace calvora {

class CORVData_Device;
class CORVVirtualECU;
class Prompts;
struct ConfigProperties;

inline constexpr std::string_view kSelectPinDeviceCaption = "Select Device for PIN Code Control";
inline constexpr std::string_view kOldPinMismatchText =
    "The OLD PIN CODE you supplied doesn't match the code in the device.";
inline constexpr std::string_view kPinChangedText = "The PIN code has been changed.";
inline constexpr std::string_view kPinChangeFailedText =
    "The device didn't respond to the PIN code request. Please try again.";
inline constexpr std::string_view kPinRemovedText = "The PIN code has been removed.";
inline constexpr std::string_view kPinRemoveFailedText =
    "Couldn't clear PIN code. Please try again.";
inline constexpr std::string_view kOperationSuccessfulText = "Operation successful.";

// The key under which the PIN record lives on a device for the length of one write.
inline constexpr std::uint32_t kPinRecordKey = 0x50494E31;

// The bytes of a PIN record: low byte, high byte, complement of the low byte, complement of the
// high byte. Clearing writes four zero bytes.
std::array<std::uint8_t, 4> PinRecordBytes(std::uint16_t pin);
inline constexpr std::array<std::uint8_t, 4> kClearedPinRecord = {0, 0, 0, 0};

// Where a chipfile keeps its PIN: the PIN record's place in the image when the configuration
// names one, else 11 bytes after the chip comment. False when that lies before the image or
// outside a file offset.
bool ChipfilePinOffset(const ConfigProperties& properties, std::uint32_t& offset);

// Tells a chipfile device where its PIN lies ("pin code offset"); false for an ECU or when the
// configuration gives no place inside the image.
bool GiveChipfilePinOffset(const CORVVirtualECU& ecu, CORVData_Device& device);

// Writes the 4 record bytes to the configuration's PIN record on the device through a data
// record and the device transfer in its send form (which checks the writing feature set).
PinResult WritePinRecord(CORVVirtualECU& ecu, std::string_view deviceName,
                         const std::array<std::uint8_t, 4>& bytes);

// Sets (pin) or clears (kNoPin) the PIN of a device: through the PIN record when the
// configuration has one, else with "send pin code".
PinResult SetDevicePin(CORVVirtualECU& ecu, std::string_view deviceName, std::uint16_t pin);

// Pauses realtime data around a command: stop answers whether it was running; restart is called
// at the end only then. Either may be empty.
struct RealtimePause {
    std::function<bool()> stop;
    std::function<void()> restart;
};

enum class PinControlOutcome {
    NoDevice,        // no device of the chosen name: the command ends
    OldPinMismatch,  // the old PIN differs from the device's
    Changed,
    ChangeFailed,
    Removed,
    RemoveFailed,
    FeatureDisabled,  // the profile locks writing this device ("Feature Disabled" shown)
};

// The PIN Control command after its device choice and PIN dialog (both accepted): compares the
// old PIN with the device's, then sets or removes the PIN, and shows the outcome.
PinControlOutcome RunPinControl(CORVVirtualECU& ecu, std::string_view deviceName,
                                const PinDialogResult& dialog, Prompts* prompts,
                                const RealtimePause& pause = {});

// The code of the ECU's security lock: the three characters after the leading '#' of its
// identifier (characters 2 to 4), whatever they are.
std::string EcuSecurityCode(const std::string& identifier);

// Unlock ECU / Lock ECU on the current ECU: nothing without one (-1 then, nothing shown);
// otherwise the device's answer, after showing "Operation successful." for 1 and "failed %d"
// (unlock) or "Failed: %d" (lock) for anything else.
int RunEcuSecurity(CORVData_Device* currentEcu, bool unlock, Prompts* prompts,
                   const RealtimePause& pause = {});

}  // namespace calvora
