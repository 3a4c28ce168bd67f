#pragma once
// The PC logger's status bar texts.

#include <cstdint>
#include <string>

namespace calvora::logging {

enum class LoggingMode : std::uint32_t { Automatic = 0, Manual = 1, None = 2 };

std::string LogModeText(LoggingMode mode);
std::string LogStateText(bool logging, bool suspended);
// "Log Size:  ..." in bytes, KBytes, MBytes or GBytes.
std::string LogSizeText(std::uint64_t size);
// "Log Time  +hh : mm : ss" of elapsed milliseconds (hours not limited to two digits).
std::string LogTimeText(std::uint32_t elapsedMs);
// Whether the time pane is greyed: every part shown is 0.
inline bool LogTimeZero(std::uint32_t elapsedMs) {
    return elapsedMs < 1000;
}

}  // namespace calvora::logging
