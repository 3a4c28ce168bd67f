/*
 * Evaluates and names suspend-condition codes with the same mapping: 28–29 test inequality, 20–27
 * test bit masks and codes below 20 compare against the threshold.
 */
#include "logging/LogCondition.h"

namespace calvora::logging {

bool EvaluateLogCondition(std::uint8_t code, std::uint16_t t, std::span<const std::uint8_t> raw) {
    if (raw.empty()) return false;
    const bool wide = raw.size() > 1;
    // Two or more bytes give a big-endian 16-bit value from the first two, and one byte stays
    // 8-bit; s flips the top bit of that width.
    const std::uint16_t a = wide ? static_cast<std::uint16_t>(raw[0] << 8 | raw[1]) : raw[0];
    const std::uint16_t s = a ^ (wide ? 0x8000 : 0x80);
    if (code >= 30) return false;
    if (code >= 28) return a != t;
    if (code >= 20) {
        // Codes 20 and 22 give 0 (AND zero), 21 and 23 give 1, 24 and 26 give 2 (OR zero), 25 and
        // 27 give 3; for example 26 → 0 + 1*2 = 2.
        switch ((code - 20) % 2 + ((code - 20) / 4) * 2) {
            case 0: return (a & t) == 0;
            case 1: return (a & t) != 0;
            case 2: return (a | t) == 0;
            default: return (a | t) != 0;
        }
    }
    // A last digit of 5–9 compares the sign-flipped s, and op % 5 picks the operator: code 13 is
    // unsigned >=, code 17 is signed ==.
    const std::uint8_t op = code % 10;
    const std::uint16_t v = op >= 5 ? s : a;
    switch (op % 5) {
        case 0: return v < t;
        case 1: return v <= t;
        case 2: return v == t;
        case 3: return v >= t;
        default: return v > t;
    }
}

std::string_view ConditionText(std::uint8_t code) {
    if (code >= 30) return "";
    if (code >= 28) return "is not equal to";
    if (code >= 20) {
        static constexpr std::string_view kBits[] = {
            "is zero when ANDed with", "is non-zero when ANDed with", "is zero when ORed with",
            "is non-zero when ORed with"};
        return kBits[(code - 20) % 2 + ((code - 20) / 4) * 2];
    }
    static constexpr std::string_view kCompare[] = {
        "is less than", "is less than or equal to", "is equal to", "is greater than or equal to",
        "is greater than"};
    // code % 5 matches the evaluation's op % 5, so the text is the same for the signed and
    // unsigned form of a comparison.
    return kCompare[code % 5];
}

}  // namespace calvora::logging
