#pragma once
// Typed calls for the PIN, security and erase requests of a device. The named requests answer
// differently by device kind: a chipfile's "send pin code" and "erase start" answer 1 when done
// (0 when not); an ECU's "send pin code" answers 0 when done, its "erase start" 1. These calls
// turn the answers into one meaning, and check the current profile's writing feature set before
// anything that changes the device.

#include <cstdint>
#include <optional>
#include <string>

namespace calvora {

class CORVData_Device;

enum class PinResult {
    Done,
    Failed,           // the device refused or did not answer
    FeatureDisabled,  // the profile locks writing this kind of device ("Feature Disabled" shown)
};

// "fetch pin code": the device's PIN, or nothing when it has none or does not answer.
std::optional<std::uint16_t> FetchPin(CORVData_Device& device);

// "set pin code": the PIN the device's services use for later transfers.
void SetPinCode(CORVData_Device& device, std::uint16_t pin);

// "send pin code": gives the device a new PIN; kNoPin removes it.
inline constexpr std::uint16_t kNoPin = 0xFFFF;
PinResult SendPin(CORVData_Device& device, std::uint16_t pin);

// "erase start": erases the device's calibration data.
PinResult EraseDeviceData(CORVData_Device& device);

// "ecu unlock" / "ecu lock" with a 3-character code; the device's own answer (1 is success).
int EcuUnlock(CORVData_Device& device, const std::string& code);
int EcuLock(CORVData_Device& device, const std::string& code);

}  // namespace calvora
