#include "devices/ChipfileChipId.h"

#include <algorithm>
#include <vector>

#include "comms/CommsServices.h"
#include "config/VirtualECU.h"
#include "devices/Device.h"

namespace calvora {

int WriteChipId(CORVData_Device* device, const ConfigProperties& properties,
                std::string_view identifier, const FeatureCheck& featureEnabled) {
    if (device == nullptr || properties.chipIdLength == 0) return ChipIdResult::NoTarget;
    if (featureEnabled &&
        !featureEnabled(device->isEcu ? kFeatureWriteEcu : kFeatureWriteChipfile)) {
        return ChipIdResult::FeatureDisabled;
    }

    // The record's data, bound for the length of the call.
    const std::uint32_t size = properties.chipIdLength;
    std::vector<std::uint8_t> data(size, 0);
    std::copy_n(identifier.begin(), std::min<std::size_t>(identifier.size(), size), data.begin());
    const std::uint16_t page = properties.chipIdPage;
    const std::uint16_t location = 0x0100;  // data class 1 (CHIPFILE), sector 0
    const std::uint64_t address = properties.chipIdAddress;
    const std::uint16_t elementSize = 1;
    const std::uint16_t addressWidth = 0;
    CommsRecordBinding binding;
    binding.data = &data;
    binding.page = &page;
    binding.location = &location;
    binding.address = &address;
    binding.elementSize = &elementSize;
    binding.addressWidth = &addressWidth;

    constexpr std::uint8_t kPriority = 1;
    if (device->CreateRecord(kChipIdRecordKey, binding) != RecordResult::Done) {
        return ChipIdResult::RecordRefused;
    }
    if (device->ActivateRecord(kChipIdRecordKey, 0, size - 1,
                               static_cast<int>(RecordDirection::Send), kPriority,
                               RecordMode::Transfer) != RecordResult::Done) {
        device->DeleteRecord(kChipIdRecordKey);
        return ChipIdResult::ActivationRefused;
    }
    const int transfer = device->TransferData(50, 4096);
    device->ReleaseRecord(kChipIdRecordKey, kPriority);
    device->DeleteRecord(kChipIdRecordKey);
    return transfer == 0 ? ChipIdResult::Written : ChipIdResult::TransferFailed;
}

}  // namespace calvora
