#pragma once

// A simulated CAN ECU behind the USB-CAN interface: answers single-frame requests, sends
// completion messages when its long jobs end, and serves the interface's buffered transfers,
// over the same memory model as the serial and USB ECUs.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Memory.h"

namespace calvora::sim {

struct CanEcuConfig {
    std::string identifier = "#510dm01a";
    std::string bootModeId;         // default "#8" + identifier from its third character
    uint32_t serialNumber = 12345;  // sent as four bytes, least significant first
    std::string key = "510";        // the 3-character security key
    bool locked = false;
    uint32_t codeEraseMs = 300;  // time to the code erase's completion message
    uint32_t dataEraseMs = 200;  // time to the completion of command 11 "G"
    uint32_t commandMs = 20;     // time to the completion of other commands
    uint32_t terminateMs = 20;   // time to the completion of a data download's end
};

// Error bytes the interface reports for a buffered job the ECU refused.
inline constexpr uint8_t kCanErrorLocked = 0x09;
inline constexpr uint8_t kCanErrorMemory = 0x03;

class CanEcu {
  public:
    CanEcu(CanEcuConfig config, uint32_t chipStart, uint32_t chipLength, uint32_t transmitId,
           uint32_t receiveId);

    uint32_t transmitId() const { return m_transmitId; }
    uint32_t receiveId() const { return m_receiveId; }
    EcuMemory& memory() { return m_memory; }
    bool bootMode() const { return m_bootMode; }
    bool locked() const { return m_config.locked; }
    const std::string& lastCommand() const { return m_lastCommand; }

    // One request; the reply the ECU sends (never empty: unknown requests get a refusal).
    std::vector<uint8_t> request(const std::vector<uint8_t>& bytes, uint64_t nowMs);
    // The oldest completion message due by now.
    bool takeMessage(uint64_t nowMs, std::vector<uint8_t>& out);
    // Buffered transfers: 0 or an error byte. Data class 3 is the second calibration space;
    // every other class the linear memory.
    uint8_t upload(uint8_t dataClass, uint32_t linear, uint16_t count, uint64_t nowMs,
                   std::vector<uint8_t>& out);
    uint8_t download(uint8_t dataClass, uint32_t linear, const std::vector<uint8_t>& bytes);

  private:
    std::vector<uint8_t> wordReply(uint8_t lead, bool longForm, uint32_t jobMs);
    void schedule(uint64_t atMs, std::vector<uint8_t> message);

    CanEcuConfig m_config;
    EcuMemory m_memory;
    uint32_t m_transmitId;
    uint32_t m_receiveId;
    bool m_bootMode = false;
    std::string m_lastCommand;
    std::deque<std::pair<uint64_t, std::vector<uint8_t>>> m_messages;
};

}  // namespace calvora::sim
