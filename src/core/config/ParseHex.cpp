/*
 * Reads bare hexadecimal text into a value and a digit count, which readers halve into a byte
 * width; each digit is weighted by its place in the whole text.
 */
#include "config/ParseHex.h"

namespace calvora {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

HexValue ParseHex(std::string_view text) {
    HexValue out;
    out.digits = static_cast<std::uint32_t>(text.size());
    const std::size_t len = text.size();
    for (std::size_t i = 0; i < len; ++i) {
        int d = HexDigit(text[i]);
        if (d < 0) {
            out.digits = 0;
            return out;
        }
        // Weight 16^(len - i - 1); positions beyond 16 digits shift out (wrap modulo 2^64).
        std::size_t power = len - i - 1;
        // "1A3" gives 1·256 + 10·16 + 3 = 419.
        if (power < 16) out.value += static_cast<std::uint64_t>(d) << (4 * power);
    }
    if (len > 0 && (out.digits & 1) && text[0] == '0') --out.digits;
    return out;
}

}  // namespace calvora
