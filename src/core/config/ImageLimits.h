#pragma once
// The one cap on every calibration image and comment area held in memory.

#include <cstdint>

namespace calvora {

// Everything an 8-bit segment and a 16-bit address can reach. Chipfiles share the cap; a larger
// length from a configuration is reported at load, and no image or comment of that size is ever
// allocated.
inline constexpr std::uint64_t kMaxImageBytes = 0x1000000;

// True when length can size an image or comment buffer.
inline bool ImageLengthUsable(std::uint64_t length) {
    return length > 0 && length <= kMaxImageBytes;
}

}  // namespace calvora
