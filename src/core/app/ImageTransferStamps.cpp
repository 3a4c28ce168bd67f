/*
 * Builds what a chipfile image picks up on its way to a device. RunImageTransfer gets the stamp
 * words once per transfer from ChipfileStampValues, with FileLocalTime supplying the file's last
 * write time. WriteStamps then lays them into the copy of the image meant for an ECU target,
 * through BuildReservedField. TuneFileNeedsAdjustment and AdjustTuneFile share one size test and
 * one marker byte, so an image that has been adjusted once is not asked about again.
 */
#include "app/ImageTransferStamps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "config/ReservedField.h"
#include "devices/VirtualECU.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

std::map<std::string, std::string> ChipfileStampValues(std::string_view chipfilePath,
                                                       const std::tm& now,
                                                       const std::optional<std::tm>& fileTime) {
    std::map<std::string, std::string> values;
    values["MOD"] = kCleanModStamp;
    // Only '/' is treated as a separator, and a path without one is used whole.
    const std::size_t slash = chipfilePath.find_last_of('/');
    values["ECCNAME"] = std::string(
        slash == std::string_view::npos ? chipfilePath : chipfilePath.substr(slash + 1));
    // tm_mon counts from 0 and tm_year from 1900. Day 5 of month index 2 in tm_year 124 gives
    // "05-03-2024".
    values["DATE"] = Format("%02d-%02d-%04d", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900);
    values["TIME"] = Format("%02d:%02d.%02d", now.tm_hour, now.tm_min, now.tm_sec);
    if (fileTime) {
        const std::tm& f = *fileTime;
        values["ECCDATE"] = Format("%02d-%02d-%02d", f.tm_mday, f.tm_mon + 1, f.tm_year + 1900);
        values["ECCTIME"] = Format("%02d:%02d.%02d", f.tm_hour, f.tm_min, f.tm_sec);
    }
    return values;
}

std::optional<std::tm> FileLocalTime(const std::string& path) {
    struct stat st {};
    // A file that stat can't read gives no time, and ChipfileStampValues then leaves both file
    // stamps out.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    std::tm out{};
    const std::time_t t = st.st_mtime;
    if (!localtime_r(&t, &out)) return std::nullopt;
    return out;
}

bool WriteStamps(const ConfigProperties& p, const std::map<std::string, std::string>& values,
                 std::vector<std::uint8_t>& image) {
    if (p.reservedFieldFormat.empty() || p.reservedFieldLength == 0) return false;
    // The length is compared with the room left rather than by adding start and length, so the
    // test cannot overflow.
    if (p.reservedFieldStart > image.size() ||
        p.reservedFieldLength > image.size() - p.reservedFieldStart) {
        return false;
    }
    const std::vector<std::uint8_t> field =
        BuildReservedField(p.reservedFieldFormat, p.reservedFieldLength, values);
    std::copy(field.begin(), field.end(),
              image.begin() + static_cast<std::ptrdiff_t>(p.reservedFieldStart));
    return true;
}

namespace {

// A run of decimal digits as the ordinary text-to-integer conversion reads it.
int Decimal(std::string_view text) {
    return static_cast<int>(ParseLeadingInt32(text));
}

}  // namespace

bool TuneFileNeedsAdjustment(std::string_view id, const std::vector<std::uint8_t>& image) {
    // For "#934AB150X": 10 characters, starts with "#9", family 934 is listed, index 5 is 'B',
    // issue 150 is above 139. The image checks below then decide.
    if (id.size() <= 8 || !StartsWith(id, "#9")) return false;
    const int family = Decimal(id.substr(1, 3));
    if (std::find(std::begin(kAdjustedFamilies), std::end(kAdjustedFamilies), family) ==
        std::end(kAdjustedFamilies)) {
        return false;
    }
    if (AsciiUpper(id[5]) != 'B') return false;
    if (Decimal(id.substr(6, 3)) <= 139) return false;
    if (image.size() <= kAdjustMarkerOffset ||
        image.size() < kAdjustFirstOffset + 2 * kAdjustCells) {
        return false;
    }
    // The marker 'U' written by AdjustTuneFile makes the check false from then on.
    return image[kAdjustMarkerOffset] != 'U';
}

bool AdjustTuneFile(std::vector<std::uint8_t>& image) {
    if (image.size() <= kAdjustMarkerOffset ||
        image.size() < kAdjustFirstOffset + 2 * kAdjustCells) {
        return false;
    }
    for (std::size_t i = 0; i < kAdjustCells; ++i) {
        const std::size_t at = kAdjustFirstOffset + 2 * i;
        // Each cell is little-endian: low byte first.
        const unsigned raw = image[at] | (unsigned{image[at + 1]} << 8);
        // Raw 0 maps to 80 and raw 65535 to -40. The rescale keeps 17 fixed and moves other values
        // away from it. Raw 0 becomes 111.5, is limited to 80 and returns 0. Raw 65535 becomes
        // -68.5, is limited to -40 and returns 65535.
        double t = raw / 65535.0 * -120.0 + 80.0;
        t = (t - 17.0) * 1.5 + 17.0;
        t = std::clamp(t, -40.0, 80.0);
        const double back = std::trunc((t - 80.0) / -120.0 * 65535.0);
        const auto out = static_cast<std::uint16_t>(std::clamp(back, 0.0, 65535.0));
        image[at] = static_cast<std::uint8_t>(out & 0xFF);
        image[at + 1] = static_cast<std::uint8_t>(out >> 8);
    }
    image[kAdjustMarkerOffset] = 'U';
    return true;
}

}  // namespace calvora
