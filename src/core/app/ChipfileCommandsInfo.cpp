// The information pane of the file dialogs: what a selected file is, by its extension.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "app/ChipfileCommands.h"
#include "platform/FileTokeniser.h"
#include "devices/VirtualECU.h"
#include "devices/ChipfileAreas.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// A failed localtime_r gives empty text, and so does a strftime result that does not fit in 64
// bytes, since strftime then returns 0.
std::string TimeText(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a %d %b %Y, %H:%M:%S", &local);
    return std::string(text, n);
}

// Gives the text after the last dot, lowercased. A dot that lies only in a directory gives none:
// "/a.b/file" gives "", while "/x/Tune.ECC" gives "ecc".
std::string Extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return AsciiLower(std::string_view(path).substr(dot + 1));
}

// The lines between "[HISTORY]" and "[END HISTORY]".
std::string ConfigurationHistory(const std::string& path) {
    // A file that cannot be opened, or that has no "[HISTORY]" line, gives empty text. A missing
    // end marker keeps every line to the end of the file.
    std::ifstream in(path, std::ios::binary);
    std::string line, out;
    bool inside = false;
    while (std::getline(in, line)) {
        // The CR is stripped so that CR LF files match the markers. The markers are compared
        // trimmed, but lines are kept untrimmed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view trimmed = TrimBlank(line);
        if (!inside) {
            inside = trimmed == "[HISTORY]";
            continue;
        }
        if (trimmed == "[END HISTORY]") break;
        out += line + "\n";
    }
    return out;
}

// The page's title and description.
std::string PageSummary(const std::string& path) {
    CORVFileTokeniser tokens;
    tokens.ReadFile(path, true);
    std::string title, description;
    // Only a tag token directly followed by a data token counts, and the first of each name wins.
    // A missing title or description leaves an empty line.
    for (std::size_t i = 0; i + 1 < tokens.Count(); ++i) {
        if (!tokens[i].is(CORVFileToken::VariableTag) ||
            !tokens[i + 1].is(CORVFileToken::VariableData)) {
            continue;
        }
        if (tokens[i].text() == "Page Title" && title.empty()) title = tokens[i + 1].text();
        if (tokens[i].text() == "Page Description" && description.empty())
            description = tokens[i + 1].text();
    }
    return title + "\n" + description + "\n\n" + kPageHint + "\n";
}

std::string ChipfileSummary(const std::string& path, const ConfigProperties* properties) {
    std::string out;
    // Null properties show only the hint, and an empty comment or ID adds no line.
    if (properties) {
        const std::string comment = ReadChipComment(path, *properties);
        if (!comment.empty()) out += comment + "\n";
        const std::string id = ReadChipId(path, *properties);
        if (!id.empty()) out += id + "\n";
    }
    return out + "\n" + kChipfileHint + "\n";
}

// Line feeds as carriage return and line feed (a CR LF already there stays one).
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For example, "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

std::string FileDialogInformation(const std::string& path, const ConfigProperties* properties,
                                  const std::function<std::string(const std::string&)>& summary) {
    struct stat st {};
    // Missing files and anything but a regular file give an empty pane.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::string out;
    // Write access is checked for this process.
    if (::access(path.c_str(), W_OK) != 0) out += "READ only\n";
    struct statx sx {};
    // The creation line appears only where statx reports a birth time for the file.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        out += "Created: " + TimeText(static_cast<std::time_t>(sx.stx_btime.tv_sec)) + "\n";
    out += "Modified: " + TimeText(st.st_mtime) + "\n";
    // The size is in units of 1024 bytes with two decimals; 1536 bytes gives 1.5.
    out += FormatFixed(static_cast<double>(st.st_size) / 1024.0, 2) + " kb\n\n";

    const std::string ext = Extension(path);
    if (ext == "ecc") {
        out += ChipfileSummary(path, properties);
    } else if (ext == "pge") {
        out += PageSummary(path);
    } else if (ext == "ec2") {
        out += ConfigurationHistory(path);
    } else if (ext == "ecf") {
        out += std::string(kLegacyConfigInfo) + "\n";
    } else if ((ext == "lsn" || ext == "set") && summary) {
        out += summary(path);
    }
    // CR LF is applied last, so the extension text and the summary text are converted too.
    return WithCrLf(out);
}

}  // namespace calvora
