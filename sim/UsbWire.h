#pragma once

// Wire constants of the USB command protocol as the simulated USB ECU answers it: each request
// is one packet of command class, function and payload; each answer one packet of a status
// byte and the reply payload.

#include <cstdint>

namespace calvora::sim::usbwire {

inline constexpr uint32_t kMaxPacket = 64;
inline constexpr uint32_t kMaxDataChunk = 56;
inline constexpr uint32_t kMaxRealtimeWords = 30;
inline constexpr uint32_t kMaxCodeLength = 61;

// Status bytes.
inline constexpr uint8_t kOk = 0;
inline constexpr uint8_t kUnknownClass = 1;
inline constexpr uint8_t kUnknownFunction = 2;
inline constexpr uint8_t kBadParameters = 3;
inline constexpr uint8_t kBusy = 8;
inline constexpr uint8_t kLocked = 9;

// Memory status bits: both top bits set = writes settled; 0x10 = data erase running.
inline constexpr uint8_t kMemorySettled = 0xC0;
inline constexpr uint8_t kMemoryErasing = 0x10;

// The protocol switch key.
inline constexpr uint8_t kSwitchKey[3] = {0x5A, 0xA5, 0x3C};

}  // namespace calvora::sim::usbwire
