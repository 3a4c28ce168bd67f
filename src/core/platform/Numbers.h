#pragma once
// Numbers in files and on the wire, independent of the machine's locale: the decimal point is
// always '.', whatever LC_NUMERIC says.

#include <cstdint>
#include <string>
#include <string_view>

namespace calvora {

// Like atoi/atol: skips leading white space, takes an optional sign and the digits that follow,
// ignores the rest; no digits gives 0. Saturates at the 64-bit limits instead of overflowing.
std::int64_t ParseLeadingInt(std::string_view text);
// The 32-bit form keeps the low 32 bits, as a 32-bit atoi on a wrapped value would.
std::int32_t ParseLeadingInt32(std::string_view text);

// Like atof: leading white space, optional sign, decimal digits with '.', optional exponent,
// "inf"/"nan"; text that is not a number gives 0.
double ParseLeadingDouble(std::string_view text);

// "%.Nf" with a '.' decimal point. decimals is clamped to 0..60.
std::string FormatFixed(double value, int decimals);

// The shortest text from which the same float (or double) reads back exactly.
std::string FormatRoundTrip(float value);
std::string FormatRoundTrip(double value);

}  // namespace calvora
