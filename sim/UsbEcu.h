#pragma once

// The simulated USB ECU: answers one request packet with one answer packet, over the same memory
// model as the serial ECU (calibration image and RAM with its live values).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EcuLogger.h"
#include "Memory.h"

namespace calvora::sim {

struct UsbEcuConfig {
    std::string identifier = "#510dm01a";  // 9 characters answered (padded with spaces)
    std::string serialNumber = "00012345";
    std::string bootBlockId = "BB510A01";
    std::string groupCode = "510";  // the group security code, 1-61 characters
    bool locked = false;
    uint32_t codeEraseMs = 300;     // answered by Erase Code
    uint32_t dataEraseMs = 200;     // memory status shows 0x10 this long after Erase Data
    uint32_t settleMs = 0;          // memory status lacks its top bits this long after a data write
    bool failMemoryStatus = false;  // Get Memory Status answers busy (status 8)
};

// What the ECU saw, for the tests and the transcript.
struct UsbEcuCounters {
    uint32_t requests = 0;
    uint32_t codeWrites = 0;
    uint32_t codeTerminates = 0;
    uint32_t dataTerminates = 0;
    uint32_t legacyCommands = 0;
    uint32_t knobs = 0;
    uint16_t lastCommand = 0;
    std::string lastCommandText;
    uint16_t lastKnob = 0;
};

class UsbEcu {
  public:
    UsbEcu(UsbEcuConfig config, EcuMemory& memory);

    // The on-board logger's control words ("truth", "status", "power-cycle", "memory N").
    std::string loggerControl(const std::string& words, uint64_t nowMs) {
        return m_logger.control(words, nowMs);
    }
    // One request in, one answer out (an empty answer means no answer at all).
    std::vector<uint8_t> handle(const std::vector<uint8_t>& request, uint64_t nowMs);
    const UsbEcuCounters& counters() const { return m_counters; }
    bool locked() const { return m_config.locked; }
    // Told of every virtual mapping knob request (the knob value, high byte first on the wire).
    void setKnobHook(std::function<void(uint16_t)> hook) { m_knobHook = std::move(hook); }

  private:
    std::vector<uint8_t> classIdentify(uint8_t fun);
    std::vector<uint8_t> classData(uint8_t fun, const uint8_t* p, size_t n, uint64_t nowMs);
    // Read Data / Write Data in the second calibration space.
    std::vector<uint8_t> secondChipData(uint8_t fun, const uint8_t* p, size_t n, uint32_t linear,
                                        uint64_t nowMs);
    std::vector<uint8_t> classCode(uint8_t fun, const uint8_t* p, size_t n);
    std::vector<uint8_t> classCommand(uint8_t fun, const uint8_t* p, size_t n);
    std::vector<uint8_t> classSecurity(uint8_t fun, const uint8_t* p, size_t n);

    UsbEcuConfig m_config;
    EcuMemory& m_memory;
    UsbEcuCounters m_counters;
    EcuLogger m_logger{EcuLoggerConfig{}, m_memory};
    uint64_t m_eraseEnd = 0;
    uint64_t m_settleEnd = 0;
    bool m_bootMode = false;  // from Erase Code until Terminate Code Write
    std::function<void(uint16_t)> m_knobHook;
};

}  // namespace calvora::sim
