#pragma once
// The reserved field of the calibration image: identification stamps written one after another,
// each ended by a zero byte, and the "MOD" stamp that says whether ECU data changed since the
// last chipfile download.

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace calvora {

// The stamp a chipfile download writes: unchanged since the download.
inline constexpr const char* kCleanModStamp = "C000000000000";
inline constexpr std::size_t kModStampLength = 13;

// Lays out the field: `length` zero bytes, then the value of each word in `format` (words with
// no value give an empty stamp) followed by one zero byte. The last byte always stays zero; a
// value that would reach it is cut short.
std::vector<std::uint8_t> BuildReservedField(const std::vector<std::string>& format,
                                             std::uint64_t length,
                                             const std::map<std::string, std::string>& values);

// 'M' followed by the first 12 characters of the time formatted "%d%m%y%H%M%S".
std::string MakeModifiedStamp(const std::tm& localTime);

// How a stamp reads: state "No"/"Yes" for 'C'/'M' (empty otherwise) and, for a 13-character
// stamp, its date (day, month, two-digit year) and time (hours, minutes, seconds) digits.
struct ModStampText {
    std::string modified;
    std::string date;
    std::string time;
};
ModStampText ReadModStamp(const std::string& stamp);

}  // namespace calvora
