#pragma once
// Writing the software identifier of the ECU an image came from into the chip ID area of a
// device, after an ECU has been copied into a chipfile. It runs one send transfer of a single
// record through the device's record operations, so it works on any device or services object
// that offers CreateRecord, ActivateRecord, TransferData, ReleaseRecord and DeleteRecord.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "config/VirtualECU.h"
#include "devices/ChipfileRecords.h"

namespace calvora {

// Results of WriteChipId.
namespace ChipIdResult {
constexpr int Written = 0;
constexpr int NoTarget = 1;  // no device, or the configuration has no chip ID area
constexpr int RecordRefused = 2;
constexpr int ActivationRefused = 3;
constexpr int FeatureDisabled = 4;
constexpr int TransferFailed = 5;  // the device reported a failed transfer
}  // namespace ChipIdResult

// Feature set names that guard writing a device.
inline constexpr const char* kFeatureWriteEcu = "SET_DATATRANSFERTOECU";
inline constexpr const char* kFeatureWriteChipfile = "SET_DATATRANSFERTOCHIPFILES";

// Answers whether a feature set is enabled in the current profile; when it is not, it shows the
// "Feature Disabled" dialog itself. Empty: every feature is enabled.
using FeatureCheck = std::function<bool(std::string_view featureSet)>;

// The key under which the chip ID record lives for the length of the call.
inline constexpr std::uint32_t kChipIdRecordKey = 0x43484944;

// Writes identifier into the chip ID area of device (Chip ID Length bytes at Chip ID Address in
// sector 0 of the CHIPFILE data class; a shorter text is followed by zero bytes, a longer one is
// cut). isEcu picks the feature set that guards the write.
template <typename Device>
int WriteChipId(Device* device, bool isEcu, const ConfigProperties& properties,
                std::string_view identifier, const FeatureCheck& featureEnabled = {}) {
    if (device == nullptr || properties.chipIdLength == 0) return ChipIdResult::NoTarget;
    if (featureEnabled && !featureEnabled(isEcu ? kFeatureWriteEcu : kFeatureWriteChipfile)) {
        return ChipIdResult::FeatureDisabled;
    }

    // The record's data, bound for the length of the call.
    std::uint32_t size = properties.chipIdLength;
    std::vector<std::uint8_t> data(size, 0);
    std::copy_n(identifier.begin(), std::min<std::size_t>(identifier.size(), size), data.begin());
    std::uint16_t page = properties.chipIdPage;
    std::uint16_t location = 0x0100;  // data class 1 (CHIPFILE), sector 0
    std::uint64_t address = properties.chipIdAddress;
    std::uint16_t elementSize = 1;
    std::uint16_t addressWidth = 0;
    DataRecordBindings bindings;
    bindings.size = &size;
    bindings.data = &data;
    bindings.page = &page;
    bindings.location = &location;
    bindings.address = &address;
    bindings.elementSize = &elementSize;
    bindings.addressWidth = &addressWidth;

    constexpr std::uint8_t kPriority = 1;
    std::int16_t result = 0;
    device->CreateRecord(kChipIdRecordKey, bindings, result);
    if (result != 0) return ChipIdResult::RecordRefused;
    device->ActivateRecord(kChipIdRecordKey, 0, size - 1, RecordDirection::Send, kPriority,
                           RecordMode::Transfer, result);
    if (result != 0) {
        device->DeleteRecord(kChipIdRecordKey, result);
        return ChipIdResult::ActivationRefused;
    }
    std::int16_t transfer = 0;
    device->TransferData(50, 4096, 1, transfer);
    device->ReleaseRecord(kChipIdRecordKey, kPriority, result);
    device->DeleteRecord(kChipIdRecordKey, result);
    return transfer == 0 ? ChipIdResult::Written : ChipIdResult::TransferFailed;
}

}  // namespace calvora
