/*
 * Manages the folder of mapping session files with POSIX calls. It builds the folder path,
 * reserves fresh CV_ hex-tick .log names exclusively, lists readable sessions, imports and exports
 * copies, deletes files and formats a properties text. Import reserves a name through
 * CreateSessionFile before it writes the bytes atomically. Listing and import both check the size
 * cap and the session content before they accept a file. Errors go through an optional string
 * pointer that may be null.
 */
#include "mapping/SessionDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "mapping/DataLogger.h"
#include "mapping/SessionFile.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// Session files are small text; anything far larger is not one of ours and is not read whole.
constexpr off_t kMaxSessionBytes = off_t{512} * 1024 * 1024;
// New names tried before giving up (each a different tick).
constexpr int kNameAttempts = 100000;

std::string Join(const std::string& folder, const std::string& name) {
    // An empty folder yields the bare name, and a folder that already ends in a slash gets no
    // second one, so "logs/" and "a.log" give "logs/a.log".
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool EndsWithLog(const std::string& name) {
    if (name.size() < 4) return false;
    const std::string ext = name.substr(name.size() - 4);
    // OR-ing 0x20 folds upper-case letters to lower case, so ".LOG" and ".Log" match as well as
    // ".log".
    return ext[0] == '.' && (ext[1] | 0x20) == 'l' && (ext[2] | 0x20) == 'o' &&
           (ext[3] | 0x20) == 'g';
}

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::string MappingDirectoryPath(const std::string& workingDirectory, const std::string& setting) {
    std::string sub = setting;
    // Backslashes in the setting become slashes, so working directory "/w" and setting
    // "Maps\Sessions" give "/w/Maps/Sessions".
    for (char& c : sub)
        if (c == '\\') c = '/';
    return Join(workingDirectory, sub);
}

std::optional<std::string> CreateSessionFile(const std::string& folder, Clock& clock,
                                             std::string* error) {
    std::uint32_t tick = clock.tickMs();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = Join(folder, Format("CV_%X.log", tick));
        // O_EXCL makes the open fail with EEXIST when the name already exists, so any returned
        // path is one this call created. The empty file is closed at once and filled later.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a name clash is retried; any other failure ends the search, with its errno in the
        // message.
        if (errno != EEXIST) {
            SetError(error, Format("Tried to open the following file for writing:\n%s\nOpen "
                                   "failed with code %d",
                                   path.c_str(), errno));
            return std::nullopt;
        }
        // Read the tick again; a clock that has not moved (or a test's) still moves on.
        const std::uint32_t now = clock.tickMs();
        // With an unchanged clock the tick is bumped by one, so 0x1A2B is followed by 0x1A2C and
        // each attempt tries a new name.
        tick = now != tick ? now : tick + 1;
    }
    SetError(error, "No free mapping session file name was found in\n" + folder);
    return std::nullopt;
}

std::vector<MappingSessionRow> ListMappingSessions(const std::string& folder) {
    std::vector<MappingSessionRow> rows;
    // closedir runs on every return path, and a folder that cannot be opened gives an empty list.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return rows;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!EndsWithLog(name)) continue;
        const std::string path = Join(folder, name);
        struct stat st {};
        // Entries that cannot be stat'ed, or that are not regular files, are skipped.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_size == 0) {
            // A session that never got its header (a start that was cancelled): nothing to lose.
            ::unlink(path.c_str());
            continue;
        }
        if (st.st_size > kMaxSessionBytes) continue;
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) continue;
        const MappingSessionInfo info = ReadMappingSessionInfo(bytes);
        // Files whose content lacks the session tokens are left in place but not listed.
        if (!info.hasTokens) continue;
        rows.push_back({path, info.description, info.startDate, info.startTime});
    }
    return rows;
}

ImportResult ImportMappingSession(const std::string& source, const std::string& folder,
                                  Clock& clock, std::string* newPath, std::string* error) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        SetError(error, Format("%s\ncannot be read: %s", source.c_str(), std::strerror(errno)));
        return ImportResult::Failed;
    }
    // A directory, device or oversized file is refused as not a session rather than reported as a
    // read failure.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxSessionBytes) return ImportResult::NotASession;
    std::string bytes;
    int err = 0;
    if (!ReadWholeFile(source, bytes, &err)) {
        SetError(error, Format("%s\ncannot be read: %s", source.c_str(), std::strerror(err)));
        return ImportResult::Failed;
    }
    if (!IsMappingSession(bytes)) return ImportResult::NotASession;
    // The new name is taken exclusively first, then filled as a whole.
    const std::optional<std::string> path = CreateSessionFile(folder, clock, error);
    if (!path) return ImportResult::Failed;
    if (!WriteFileAtomically(*path, bytes, 0644, &err)) {
        ::unlink(path->c_str());
        SetError(error, Format("%s\ncould not be written: %s", path->c_str(), std::strerror(err)));
        return ImportResult::Failed;
    }
    // newPath is written only on success.
    if (newPath) *newPath = *path;
    return ImportResult::Imported;
}

std::string ExportTargetPath(const std::string& chosen) {
    const std::size_t slash = chosen.rfind('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // Only the part after the last slash is searched for a dot. So "dir.x/name" gives
    // "dir.x/name.log", "a/b.LOG" is returned unchanged and "a/b.txt" becomes "a/b.txt.log".
    if (dot != std::string::npos) {
        const std::string ext = name.substr(dot + 1);
        if (ext.size() == 3 && (ext[0] | 0x20) == 'l' && (ext[1] | 0x20) == 'o' &&
            (ext[2] | 0x20) == 'g')
            return chosen;
    }
    return chosen + ".log";
}

bool ExportMappingSession(const std::string& session, const std::string& target,
                          std::string* error) {
    std::string bytes;
    int err = 0;
    if (!ReadWholeFile(session, bytes, &err)) {
        SetError(error, Format("%s\ncannot be read: %s", session.c_str(), std::strerror(err)));
        return false;
    }
    // The whole session is held in memory and goes to the target in a single WriteFileAtomically
    // call.
    if (!WriteFileAtomically(target, bytes, 0644, &err)) {
        SetError(error, Format("%s\ncould not be written: %s", target.c_str(), std::strerror(err)));
        return false;
    }
    return true;
}

bool RemoveMappingSession(const std::string& path, std::string* error) {
    if (::unlink(path.c_str()) == 0) return true;
    SetError(error, Format("%s\ncould not be deleted: %s", path.c_str(), std::strerror(errno)));
    return false;
}

std::string MappingSessionProperties(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    const MappingSessionInfo info = ReadMappingSessionInfo(bytes);
    const MappingSessionLists lists = ReadMappingSessionLists(bytes);
    std::string text;
    // Builds tab-aligned label lines from the session header, then adds the maps and logged
    // parameters shown as tree paths.
    text += Format("Session:\t\t\t\t%s\n", info.description.c_str());
    text += Format("Mapping Session File:\t\t%s\n", path.c_str());
    text += Format("Date Started:\t\t\t%s\n", info.startDate.c_str());
    text += Format("Time Started:\t\t\t%s\n", info.startTime.c_str());
    text += Format("Number Maps Mapped:\t\t%d\n", static_cast<int>(info.mapCount));
    text += Format("Number Parameters Involved:\t\t%d\n", static_cast<int>(info.parameterCount));
    text += Format("Mapping Strategy Used:\t\t%s\n", info.strategy.c_str());
    text += "\nMAPS INVOLVED:\n" + ShowTreePath(lists.maps);
    text += "\nLOGGED PARAMETERS:\n" + ShowTreePath(lists.parameters);
    return text;
}

}  // namespace calvora
