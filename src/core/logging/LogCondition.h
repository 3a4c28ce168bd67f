#pragma once
// Suspend conditions of the PC logger and of the ECU's logger: a code, a 16-bit threshold and
// the raw value of a parameter.

#include <cstdint>
#include <span>
#include <string_view>

namespace calvora::logging {

// Whether the condition holds for the raw bytes of a value (most significant byte first). The
// first two bytes are compared when there are more than one, else the one byte; signed codes
// compare with the top bit inverted, so that two's-complement values order as unsigned ones.
// No bytes (no value yet) and codes of 30 and above are never true.
bool EvaluateLogCondition(std::uint8_t code, std::uint16_t threshold,
                          std::span<const std::uint8_t> raw);

// The operator text of a code ("is less than" ...), or "" for codes of 30 and above.
std::string_view ConditionText(std::uint8_t code);

}  // namespace calvora::logging
