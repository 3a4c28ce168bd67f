#pragma once
// Writing the software identifier of the ECU an image came from into the chip ID area of a
// device, after an ECU has been copied into a chipfile. It runs one send transfer of a single
// record through the device's record operations, so it works on any device.

#include <cstdint>
#include <functional>
#include <string_view>

namespace calvora {

class CORVData_Device;
struct ConfigProperties;

// Results of WriteChipId.
namespace ChipIdResult {
inline constexpr int Written = 0;
inline constexpr int NoTarget = 1;  // no device, or the configuration has no chip ID area
inline constexpr int RecordRefused = 2;
inline constexpr int ActivationRefused = 3;
inline constexpr int FeatureDisabled = 4;
inline constexpr int TransferFailed = 5;  // the device reported a failed transfer
}  // namespace ChipIdResult

// Answers whether a feature set is enabled in the current profile; when it is not, it shows the
// "Feature Disabled" dialog itself. Empty: every feature is enabled.
using FeatureCheck = std::function<bool(std::string_view featureSet)>;

// The key under which the chip ID record lives for the length of the call.
inline constexpr std::uint32_t kChipIdRecordKey = 0x43484944;

// Writes identifier into the chip ID area of device (Chip ID Length bytes at Chip ID Address in
// sector 0 of the CHIPFILE data class; a shorter text is followed by zero bytes, a longer one is
// cut). The device's own kind (ECU or chipfile) picks the feature set that guards the write.
int WriteChipId(CORVData_Device* device, const ConfigProperties& properties,
                std::string_view identifier, const FeatureCheck& featureEnabled = {});

}  // namespace calvora
