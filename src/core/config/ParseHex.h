#pragma once
// Hexadecimal numbers of the configuration files: bare digits, no prefix.

#include <cstdint>
#include <string_view>

namespace calvora {

struct HexValue {
    std::uint64_t value = 0;
    // Written width in digits: the text length after a complete read (one less when the count
    // is odd and the text starts with '0'); 0 when a non-hex character stopped the read.
    std::uint32_t digits = 0;
};

// Each digit is weighted by its position in the whole text, so a read stopped early keeps the
// digits read so far at their full weight ("1x" gives 0x10). More than 16 digits wrap modulo 2^64.
HexValue ParseHex(std::string_view text);

}  // namespace calvora
