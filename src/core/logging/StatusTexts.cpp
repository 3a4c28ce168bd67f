/*
 * Formats the PC logger's status bar texts: the mode and state names, the log size scaled to the
 * largest binary unit not above it, and the elapsed time as hours, minutes and seconds.
 */
#include "logging/StatusTexts.h"

#include <cstdio>

namespace calvora::logging {

std::string LogModeText(LoggingMode mode) {
    switch (mode) {
        case LoggingMode::Automatic: return "Automatic Logging";
        case LoggingMode::Manual: return "Manual Logging";
        default: return "No Logging";
    }
}

std::string LogStateText(bool logging, bool suspended) {
    if (!logging) return "Not Logging";
    return suspended ? "Logging Suspended" : "Logging Data >>";
}

namespace {
// printf of one number with a '.' whatever the locale: the values are formatted by hand.
std::string Fixed(double v, int decimals) {
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // The value is rounded half up by adding 0.5 before truncation: 1.2345 with 2 decimals gives n
    // = 123 and so "1.23".
    const long long n = static_cast<long long>(v * static_cast<double>(scale) + 0.5);
    std::string out = std::to_string(n / scale);
    if (decimals > 0) {
        std::string frac = std::to_string(n % scale);
        // The fraction is left-padded to the full width: 1.05 gives frac "5" and so "1.05".
        out += '.' + std::string(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
    }
    return out;
}
std::string TwoDigits(std::uint32_t v) {
    // Only 0 to 9 get a leading zero, so an hour count of 100 or more shows all its digits.
    return (v <= 9 ? "0" : "") + std::to_string(v);
}
}  // namespace

std::string LogSizeText(std::uint64_t size) {
    const std::string lead = "Log Size:  ";
    // The thresholds are 2^10, 2^20 and 2^30; 1536 bytes gives "1.50 KBytes".
    if (size < 1024) return lead + std::to_string(size) + " Bytes";
    if (size < 1048576) return lead + Fixed(static_cast<double>(size) / 1024.0, 2) + " KBytes";
    if (size < 1073741824)
        return lead + Fixed(static_cast<double>(size) / 1048576.0, 3) + " MBytes";
    return lead + Fixed(static_cast<double>(size) / 1073741824.0, 4) + " GBytes";
}

std::string LogTimeText(std::uint32_t elapsedMs) {
    const std::uint32_t s = elapsedMs / 1000;
    // 3,725,000 ms gives s = 3725 and so "01 : 02 : 05".
    return "Log Time  +" + TwoDigits(s / 3600) + " : " + TwoDigits(s / 60 % 60) + " : " +
           TwoDigits(s % 60);
}

}  // namespace calvora::logging
