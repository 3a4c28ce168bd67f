#pragma once
// Checks on a chipfile image before it is sent to an ECU: a file of another length than the
// configuration's chip, or one without an identifier in its chip ID area, is most likely not a
// calibration of this ECU (a text file, a file of another configuration) and would overwrite
// the calibration with junk. Shared by the application and the command-line tool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace calvora {

struct ConfigProperties;

// What is wrong with the chipfile at path whose image (padded to Chip Length) is image; one
// sentence per problem, empty when the image looks like a calibration of this configuration.
// fileLength: the file's length on disk, when known.
std::vector<std::string> ChipfileImageProblems(const ConfigProperties& properties,
                                               const std::string& path,
                                               std::optional<std::uint64_t> fileLength,
                                               const std::vector<std::uint8_t>& image);

// The whole warning: the problems, then the question (Yes sends, default No).
std::string ImageCheckWarning(const std::vector<std::string>& problems);

// Fixed texts.
inline constexpr const char* kImageCheckCaption = "Image Check";
inline constexpr const char* kImageLengthProblem =
    "The chipfile %s is %llu bytes long, but the configuration's Chip Length is %llu bytes.";
inline constexpr const char* kImageNoIdProblem =
    "The chip ID area of the chipfile %s holds no identifier (it does not start with '#').";
inline constexpr const char* kImageCheckQuestion =
    "Sending it will overwrite the calibration in the ECU with this data.\nSend it anyway?";

}  // namespace calvora
