/*
 * Checks a chipfile's image against the configuration and turns the problems found into one
 * warning text. The length check runs only when the file length is known; the identifier check
 * runs only when the configuration gives an identifier length and ChipIdOffset finds its offset.
 */
#include "app/ImageChecks.h"

#include <filesystem>

#include "config/Configuration.h"
#include "devices/ChipfileAreas.h"
#include "platform/Text.h"

namespace calvora {

std::vector<std::string> ChipfileImageProblems(const ConfigProperties& properties,
                                               const std::string& path,
                                               std::optional<std::uint64_t> fileLength,
                                               const std::vector<std::uint8_t>& image) {
    std::vector<std::string> problems;
    const std::string name = std::filesystem::path(path).filename().string();
    if (fileLength && *fileLength != properties.chipLength)
        problems.push_back(Format(kImageLengthProblem, name.c_str(),
                                  static_cast<unsigned long long>(*fileLength),
                                  static_cast<unsigned long long>(properties.chipLength)));
    std::uint32_t idAt = 0;
    if (properties.chipIdLength != 0 && ChipIdOffset(properties, idAt)) {
        // Bytes the file did not hold count as empty.
        const bool inFile = !fileLength || idAt < *fileLength;
        // For example, with a file length of 100 and an identifier offset of 120, the identifier
        // is reported missing even when the image buffer is longer.
        if (!inFile || idAt >= image.size() || image[idAt] != '#')
            problems.push_back(Format(kImageNoIdProblem, name.c_str()));
    }
    return problems;
}

std::string ImageCheckWarning(const std::vector<std::string>& problems) {
    std::string text;
    // Each problem gets its own line, and the question follows the last one.
    for (const std::string& p : problems) text += p + "\n";
    return text + kImageCheckQuestion;
}

}  // namespace calvora
