/*
 * Writes an identifier into a device's chip ID area by running one send transfer of a temporary
 * area record holding the identifier's bytes. The feature check runs first and can stop the write
 * before the device is touched; the record step and the transfer status are then mapped onto
 * ChipIdResult codes.
 */
#include "devices/ChipfileChipId.h"

#include <algorithm>
#include <vector>

#include "comms/CommsServices.h"
#include "devices/VirtualECU.h"
#include "devices/AreaRecord.h"
#include "devices/Device.h"
#include "devices/TransferFeatures.h"

namespace calvora {

int WriteChipId(CORVData_Device* device, const ConfigProperties& properties,
                std::string_view identifier, const FeatureCheck& featureEnabled) {
    if (device == nullptr || properties.chipIdLength == 0) return ChipIdResult::NoTarget;
    if (featureEnabled &&
        !featureEnabled(TransferFeatureFor(device->isEcu, true))) {
        return ChipIdResult::FeatureDisabled;
    }

    // The record's data, bound for the length of the call.
    const std::uint32_t size = properties.chipIdLength;
    // Zero-filled, so a short identifier leaves zero bytes after it; a longer one is cut to size.
    std::vector<std::uint8_t> data(size, 0);
    std::copy_n(identifier.begin(), std::min<std::size_t>(identifier.size(), size), data.begin());
    constexpr std::uint8_t kPriority = 1;
    constexpr std::uint16_t kChipfileArea = 0x0100;  // data class 1 (CHIPFILE), sector 0
    int transfer = 0;
    const AreaRecordStep step = RunAreaRecord(
        *device, kChipIdRecordKey, {properties.chipIdPage, kChipfileArea, properties.chipIdAddress},
        data, true, kPriority, [device] { return device->TransferData(50, 4096); }, transfer);
    if (step == AreaRecordStep::CreateRefused) return ChipIdResult::RecordRefused;
    if (step == AreaRecordStep::ActivateRefused) return ChipIdResult::ActivationRefused;
    // Past both refusals, a transfer status of 0 means written; any other value is a failed
    // transfer.
    return transfer == 0 ? ChipIdResult::Written : ChipIdResult::TransferFailed;
}

}  // namespace calvora
