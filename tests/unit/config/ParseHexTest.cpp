#include <gtest/gtest.h>

#include "config/ParseHex.h"

using namespace calvora;

TEST(ParseHex, ValueAndDigitCount) {
    struct Case {
        const char* text;
        std::uint64_t value;
        std::uint32_t digits;
    } cases[] = {
        {"8000", 0x8000, 4},
        {"08000", 0x8000, 4},  // odd count with a leading zero
        {"18000", 0x18000, 5},
        {"0FFFF", 0xFFFF, 4},
        {"ff", 0xFF, 2},
        {"", 0, 0},
        {"0x8000", 0, 0},  // stops at 'x'; the '0' read so far weighs 16^5
        {"1x", 0x10, 0},   // digits read keep their weight in the whole text
        {"0", 0, 0},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull, 16},
        {"1FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull, 17},  // wraps modulo 2^64
        {"10000000000000000", 0, 17},
    };
    for (const auto& c : cases) {
        HexValue h = ParseHex(c.text);
        EXPECT_EQ(h.value, c.value) << c.text;
        EXPECT_EQ(h.digits, c.digits) << c.text;
    }
}
