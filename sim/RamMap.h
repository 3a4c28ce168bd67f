#pragma once

// Fixed places in the simulated ECU's RAM (segment 0). Addresses avoid the low bytes that the
// ECU takes as commands when idle, so every live value can be asked for by its address low byte.

#include <cstdint>

namespace calvora::sim::ram {

inline constexpr uint32_t kMemoryStatus = 0x0000;   // 0 ready; 0x10/0x20 busy; 0x04 defaulted
inline constexpr uint32_t kEngineSpeed = 0x0040;    // 16 bits, rpm, low byte first
inline constexpr uint32_t kThrottle = 0x0042;       // 8 bits, 0..200 = 0..100 %
inline constexpr uint32_t kCounter = 0x0044;        // 8 bits, +1 after every read of it
inline constexpr uint32_t kPattern = 0x0048;        // 4 bytes 12 34 56 78
inline constexpr uint32_t kKnobValue = 0x0050;      // 16 bits, last valid knob frame, low first
inline constexpr uint32_t kKnobFrames = 0x0052;     // 8 bits, valid knob frames received
inline constexpr uint32_t kKnobBadFrames = 0x0053;  // 8 bits, knob frames with a bad sum
inline constexpr uint32_t kSpecialRuns = 0x0054;    // 8 bits, special functions run
inline constexpr uint32_t kFaultTable = 0x4000;     // 51 slots of 8 bytes
inline constexpr uint32_t kFaultSlots = 51;
inline constexpr uint32_t kFaultSlotSize = 8;

inline constexpr uint32_t kRampMin = 800;    // engine speed ramp: 800 .. 6799 rpm,
inline constexpr uint32_t kRampSpan = 6000;  // one rpm every 2 ms, then back to 800

}  // namespace calvora::sim::ram
