#pragma once

// The simulated USB ECU's on-board logger, written from the firmware's side. It answers the
// logger's USB requests (class 07h; Read Data / Write Data and Erase Data of data class 4; the
// interface buffer, class 03h; the buffered upload of data class 4, class 06h) and records the
// channels of its setup into its own memory on the simulator's clock.
//
// Properties answered: generation 2, the memory size, C conditions, N channels, the time unit
// in tenths of a millisecond, 0, and the setup size S. The setup image (S bytes, 0xFF when
// erased): condition records from 0 (code, page, address low, threshold high, low), channel
// records from round-even(5C + 1) (kind, page, address low, mask high, low), the extension area
// from round-even(channels + 5N + 1) (16-bit addresses, high first). A code with 0x40, or a kind
// of 2 or 3, holds the offset of its address in the extension area in bytes 1-2. A kind with
// bit 0 set is a two-byte value (low byte first in RAM); conditions compare one byte.
//
// Recording: one channel position per time unit; channel p is due in cycle 0 and whenever its
// mask's bits are all set in the cycle number k. Records: a head byte (type in bits 0-4, bit 7 of
// the first data byte in 0x40, of the second in 0x20) and 7-bit data bytes. Type 0 (16-bit high
// time word) at the start of a run and before a long resume, 1 (units suspended) on resume, 2 a
// one-byte value, 3 a two-byte value, 4 suspended by a condition; 0x80 ends a run on Stop Logging,
// 0x81 on a power cycle. Every value recorded and every event is also kept as the ground truth,
// in the decoder's time units.

#include <cstdint>
#include <string>
#include <vector>

#include "Memory.h"

namespace calvora::sim {

struct EcuLoggerConfig {
    uint32_t memoryBytes = 256 * 1024;
    uint8_t maxConditions = 8;
    uint8_t maxChannels = 32;
    uint8_t unitTenthsMs = 10;  // 1 ms per channel position
    uint16_t setupBytes = 288;
    uint16_t bufferSize = 4096;
    uint32_t uploadBytesPerMs = 256;  // how fast a buffered upload fills the buffer
};

class EcuLogger {
  public:
    EcuLogger(EcuLoggerConfig config, EcuMemory& memory);

    // Answers a request that belongs to the logger (false: not the logger's).
    bool handle(uint8_t cls, uint8_t fun, const uint8_t* p, size_t n, uint64_t nowMs,
                std::vector<uint8_t>& out);
    // Records up to now.
    void advance(uint64_t nowMs);
    // Control words after "logger": "truth", "status", "power-cycle", "memory N".
    std::string control(const std::string& words, uint64_t nowMs);

  private:
    struct Place {
        uint16_t address = 0;
        bool word = false;
    };
    struct Channel {
        Place at;
        uint16_t mask = 0;
    };
    struct Condition {
        Place at;
        uint8_t code = 0;
        uint16_t threshold = 0;
    };

    bool parseSetup();
    bool logging() const { return m_status == 7 || m_status == 8; }
    void start(uint64_t nowMs);
    void runUnit(uint64_t atMs);
    bool anyConditionTrue(uint64_t atMs);
    uint16_t readValue(const Place& at, uint64_t atMs);
    // Appends a record; false (memory full, logging stopped) when it does not fit.
    bool put(uint8_t type, uint16_t value, int dataBytes);
    bool putMarker(uint8_t marker);
    void truth(const std::string& line);

    EcuLoggerConfig m_config;
    EcuMemory& m_memory;
    std::vector<uint8_t> m_setup;
    std::vector<uint8_t> m_records;
    std::vector<uint8_t> m_buffer;
    uint16_t m_pointer = 0;
    bool m_job = false;
    uint64_t m_jobReady = 0;
    uint16_t m_jobCount = 0;

    uint8_t m_status = 6;
    std::vector<Channel> m_channels;
    std::vector<Condition> m_conditions;
    uint64_t m_runStartTenths = 0;
    uint64_t m_unitsDone = 0;
    uint32_t m_T = 0;        // units since the run began
    uint32_t m_decoded = 0;  // the time a reader of the records has reached
    uint32_t m_p = 0;
    uint16_t m_k = 0;
    std::vector<std::string> m_truth;
};

}  // namespace calvora::sim
