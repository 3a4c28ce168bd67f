/*
 * Runs one device record over a byte vector for a single transfer: create, activate over every
 * byte, transfer, release, delete. Empty data, or more bytes than a 32-bit last index can reach,
 * is refused before the device sees anything.
 */
#include "devices/AreaRecord.h"

#include "comms/CommsServices.h"
#include "devices/Device.h"

namespace calvora {

AreaRecordStep RunAreaRecord(CORVData_Device& device, std::uint32_t key, const ByteArea& area,
                             std::vector<std::uint8_t>& data, bool send, std::uint8_t priority,
                             const std::function<int()>& transfer, int& transferCode) {
    if (data.empty() || data.size() > 0xFFFFFFFFull) return AreaRecordStep::CreateRefused;
    // The binding points at these for the life of the record, which ends in this call.
    const std::uint16_t page = area.page;
    const std::uint16_t location = area.location;
    const std::uint64_t address = area.address;
    // Element size 1 makes record indices byte offsets, so last = size - 1 covers the whole
    // vector; for example, 512 bytes give indices 0 to 511.
    const std::uint16_t elementSize = 1;
    const std::uint16_t addressWidth = 0;
    CommsRecordBinding binding;
    binding.data = &data;
    binding.page = &page;
    binding.location = &location;
    binding.address = &address;
    binding.elementSize = &elementSize;
    binding.addressWidth = &addressWidth;

    // A refused create leaves nothing to undo.
    if (device.CreateRecord(key, binding) != RecordResult::Done)
        return AreaRecordStep::CreateRefused;
    const auto last = static_cast<std::uint32_t>(data.size() - 1);
    const auto direction = static_cast<int>(send ? RecordDirection::Send : RecordDirection::Load);
    if (device.ActivateRecord(key, 0, last, direction, priority, RecordMode::Transfer) !=
        RecordResult::Done) {
        // After a failed activation the created record is still deleted, so no record stays behind
        // under key.
        device.DeleteRecord(key);
        return AreaRecordStep::ActivateRefused;
    }
    // The transfer's code is stored whatever it is; Transferred means only that the transfer ran,
    // not that it succeeded.
    transferCode = transfer();
    device.ReleaseRecord(key, priority);
    device.DeleteRecord(key);
    return AreaRecordStep::Transferred;
}

}  // namespace calvora
