#pragma once

// The simulated USB-CAN interface unit: answers the USB command packets of a CAN interface
// (class map, message slots, single-frame transactions, its own buffer, buffered transfers and
// received CAN messages) and carries the requests to the CAN ECUs behind it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CanEcu.h"

namespace calvora::sim {

struct UsbCanConfig {
    std::string identifier = "CANIF0001";  // the interface's own identity
    std::string serialNumber = "00054321";
    uint16_t bufferSize = 256;
    bool pace = false;  // bus time from the bit rate and the byte counts
    uint32_t bitRate = 500000;
};

// Interface error byte of a transaction no ECU answered.
inline constexpr uint8_t kCanErrorNoReply = 0x07;

class UsbCanInterface {
  public:
    UsbCanInterface(UsbCanConfig config, std::vector<std::unique_ptr<CanEcu>> ecus);

    std::vector<uint8_t> handle(const std::vector<uint8_t>& request, uint64_t nowMs);
    // Where the first byte of the ECU's own reply sits in the answer to this request (0: none).
    static size_t ecuReplyOffset(const std::vector<uint8_t>& request);
    std::string describe() const;
    // The memory of the ECU on channel n (replies on 0CBE0110h + n), null when there is none.
    EcuMemory* channelMemory(unsigned channel);

  private:
    struct Slot {
        uint32_t identifier = 0;
        uint8_t direction = 0;
    };
    struct Transaction {
        bool active = false;
        uint64_t readyAt = 0;
        uint8_t error = 0;
        std::vector<uint8_t> reply;
    };
    struct Job {
        bool active = false;
        bool code = false;
        uint64_t readyAt = 0;
        uint8_t error = 0;
        uint16_t count = 0;
    };

    CanEcu* ecuOnSlot(uint8_t message, uint8_t direction);
    // Bus time of n bytes in CAN frames (0 without pacing).
    uint64_t busMs(size_t bytes) const;
    std::vector<uint8_t> buffered(uint8_t cls, uint8_t fun, const uint8_t* p, size_t n,
                                  uint64_t nowMs);
    std::vector<uint8_t> progress(bool code, uint64_t nowMs);

    UsbCanConfig m_config;
    std::vector<std::unique_ptr<CanEcu>> m_ecus;
    std::map<uint8_t, Slot> m_slots;
    std::vector<uint8_t> m_buffer;
    uint16_t m_pointer = 0;
    Transaction m_transaction;
    Job m_job;
};

}  // namespace calvora::sim
