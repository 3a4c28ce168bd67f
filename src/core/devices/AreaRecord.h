#pragma once
// One transfer of a run of bytes of a device's memory (a comment, the chip ID, the PIN field,
// a whole image) through a record of element size 1 that lives only for the call.

#include <cstdint>
#include <functional>
#include <vector>

namespace calvora {

class CORVData_Device;

// Where the bytes are: the page (ECUs), the segment word (data class << 8 | sector) and the
// address, as parameter records give them.
struct ByteArea {
    std::uint16_t page = 0;
    std::uint16_t location = 0;
    std::uint64_t address = 0;
};

enum class AreaRecordStep {
    Transferred,      // the transfer ran; its code is in transferCode
    CreateRefused,    // the device did not take the record (or there were no bytes)
    ActivateRefused,  // it did not activate it for the transfer
};

// Binds data at area under key, activates all of it for a load or send at priority, runs
// transfer (which returns the device's code), then releases and deletes the record again.
AreaRecordStep RunAreaRecord(CORVData_Device& device, std::uint32_t key, const ByteArea& area,
                             std::vector<std::uint8_t>& data, bool send, std::uint8_t priority,
                             const std::function<int()>& transfer, int& transferCode);

}  // namespace calvora
