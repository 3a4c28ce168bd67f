/*
 * Builds the reserved field of the calibration image and writes and reads its modification stamp.
 * BuildReservedField packs the values named by a format list into a zeroed area of fixed size.
 * MakeModifiedStamp turns a local time into an 'M' stamp of kModStampLength characters, and
 * ReadModStamp splits a stamp into its modified state, date digits and time digits.
 */
#include "config/ReservedField.h"

#include "platform/Text.h"

namespace calvora {

std::vector<std::uint8_t> BuildReservedField(const std::vector<std::string>& format,
                                             std::uint64_t length,
                                             const std::map<std::string, std::string>& values) {
    std::vector<std::uint8_t> area(static_cast<std::size_t>(length), 0);
    if (area.empty()) return area;
    const std::size_t limit = area.size() - 1;  // the last byte stays zero
    std::size_t at = 0;
    for (const std::string& word : format) {
        auto it = values.find(word);
        const std::string value = it == values.end() ? std::string() : it->second;
        for (char c : value) {
            if (at >= limit) return area;
            area[at++] = static_cast<std::uint8_t>(c);
        }
        if (at >= limit) return area;
        // Length 8 with values "abc" and "de" gives a b c 0 d e 0 0.
        ++at;  // the zero byte after the stamp
    }
    return area;
}

std::string MakeModifiedStamp(const std::tm& t) {
    // Two digits per field; the year keeps its last two digits.
    std::string digits = Format("%02d%02d%02d%02d%02d%02d", t.tm_mday, t.tm_mon + 1,
                                (t.tm_year + 1900) % 100, t.tm_hour, t.tm_min, t.tm_sec);
    return "M" + digits.substr(0, 12);
}

ModStampText ReadModStamp(const std::string& stamp) {
    ModStampText out;
    if (!stamp.empty()) {
        if (stamp[0] == 'C')
            out.modified = "No";
        else if (stamp[0] == 'M')
            out.modified = "Yes";
    }
    if (stamp.size() == kModStampLength) {
        out.date = stamp.substr(1, 6);
        out.time = stamp.substr(7, 6);
    }
    return out;
}

}  // namespace calvora
