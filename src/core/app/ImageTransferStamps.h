#pragma once
// What an image gets on its way to a device: the identification stamps of the reserved field
// when a chipfile goes to an ECU, and the adjustment some ECU issues need in older tune files.

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

struct ConfigProperties;

// The value of each known stamp word for a chipfile sent now: "MOD" the clean stamp,
// "ECCNAME" the file name without its folder, "DATE" "%d-%m-%Y" and "TIME" "%H:%M.%S" of now,
// "ECCDATE" day-month-year and "ECCTIME" hours:minutes.seconds of the file's last write (two
// digits each, the year in full). Without a file time the file stamps are left out (empty).
std::map<std::string, std::string> ChipfileStampValues(std::string_view chipfilePath,
                                                       const std::tm& now,
                                                       const std::optional<std::tm>& fileTime);

// The local time of a file's last write, when the file can be asked.
std::optional<std::tm> FileLocalTime(const std::string& path);

// Writes the reserved field with the configuration's stamp words into the image. False (image
// unchanged) when the configuration has no stamps or the field does not lie inside the image.
bool WriteStamps(const ConfigProperties& properties,
                 const std::map<std::string, std::string>& values,
                 std::vector<std::uint8_t>& image);

// The tune-file adjustment. The two ECU families (identifier characters 2-4) that need it.
inline constexpr int kAdjustedFamilies[2] = {921, 934};
inline constexpr std::size_t kAdjustMarkerOffset = 29493;  // 'U' once adjusted
inline constexpr std::size_t kAdjustFirstOffset = 4096;    // 1024 16-bit cells from here
inline constexpr std::size_t kAdjustCells = 1024;

// Whether the image must be adjusted before it goes to the ECU with this identifier: an
// identifier longer than 8 characters that starts with "#9", whose family (characters 2-4, a
// decimal number) is one of the two above, whose variant (characters 5-6) has 'B' (any case)
// as its second character, and whose issue (characters 7-9, decimal) is above 139; and an image
// that holds the cells and whose marker byte is not 'U' yet.
bool TuneFileNeedsAdjustment(std::string_view ecuIdentifier,
                             const std::vector<std::uint8_t>& image);

// Rescales the 1024 cells (t = r / 65535 x -120 + 80, then (t - 17) x 1.5 + 17 limited to
// -40 ... 80, back to raw truncated toward zero) and sets the marker. False when the image is
// too short (nothing changed).
bool AdjustTuneFile(std::vector<std::uint8_t>& image);

}  // namespace calvora
