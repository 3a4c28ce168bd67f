/*
 * Converts between text and numbers independently of the locale, built on std::from_chars and
 * std::to_chars. White-space, sign and overflow handling is added so that results match the C
 * library parsers. SkipSpace accepts the same characters that isspace accepts in the C locale.
 */
#include "platform/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace calvora {

namespace {

std::string_view SkipSpace(std::string_view t) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!t.empty() && space(t.front())) t.remove_prefix(1);
    return t;
}

}  // namespace

std::int64_t ParseLeadingInt(std::string_view text) {
    text = SkipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Accumulate as a negative number so that INT64_MIN is reachable.
    std::int64_t acc = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    bool saturated = false;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        int d = c - '0';
        // Stops before acc*10-d would pass kMin; integer division truncates toward zero, which for
        // this negative bound is the exact limit. For 9223372036854775809 the last digit trips it,
        // so the result saturates to INT64_MAX.
        if (acc < (kMin + d) / 10) {
            saturated = true;
            break;
        }
        acc = acc * 10 - d;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    if (negative) return acc;
    // The magnitude 9223372036854775808 reaches kMin when no '-' was given, and it has no positive
    // form, so it saturates too.
    return acc == kMin ? std::numeric_limits<std::int64_t>::max() : -acc;
}

std::int32_t ParseLeadingInt32(std::string_view text) {
    // For 4294967297 the low 32 bits give 1; -1 stays -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(ParseLeadingInt(text)) & 0xFFFFFFFFu));
}

double ParseLeadingDouble(std::string_view text) {
    text = SkipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars refuses a second sign, which is what atof does too.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return 0.0;
    double value = 0.0;
    auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // No characters consumed, as for "", "." or "e5", gives 0.
    if (ptr == text.data()) return 0.0;
    if (ec == std::errc::result_out_of_range) {
        // strtod gives ±HUGE_VAL on overflow and 0 on underflow.
        bool tiny = false;
        // from_chars leaves value unset on a range error, so the exponent sign decides: 1e400
        // becomes HUGE_VAL, 1e-400 becomes 0.
        for (const char* p = text.data(); p < ptr; ++p) {
            if (*p == 'e' || *p == 'E') {
                tiny = (p + 1 < ptr && p[1] == '-');
                break;
            }
        }
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

std::string FormatFixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 60) decimals = 60;
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The widest result, the 309 integer digits of the largest double plus sign, point and 60
    // decimals, fits in 400 bytes.
    char buf[400];
    auto [ptr, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    return std::string(buf, ptr);
}

std::string FormatRoundTrip(float value) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

std::string FormatRoundTrip(double value) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

}  // namespace calvora
