#pragma once
// The mapping directory and its session files: new exclusive "CV_%X.log" names, the session
// list, import, export, removal and the properties text. Every list row carries its file's path,
// so an action always meets the file the person chose.

#include <optional>
#include <string>
#include <vector>

namespace calvora {

class Clock;

// The mapping directory: the working directory followed by the "MappingDirectory" setting.
std::string MappingDirectoryPath(const std::string& workingDirectory, const std::string& setting);

// Creates an empty, new "CV_%X.log" (the tick in upper-case hexadecimal) in the folder, never
// over an existing file: on a clash the tick moves on. Nothing (with the reason) when the
// folder cannot take a new file.
std::optional<std::string> CreateSessionFile(const std::string& folder, Clock& clock,
                                             std::string* error = nullptr);

struct MappingSessionRow {
    std::string path;
    std::string description, date, time;
};
// Every "*.log" of the folder that holds a session header, in the order the folder lists them.
// A zero-byte file is deleted on the way; a file holding any byte is never deleted (one that
// cannot be read, or reads as nothing, is only left out).
std::vector<MappingSessionRow> ListMappingSessions(const std::string& folder);

enum class ImportResult { Imported, NotASession, Failed };
// Copies a session file into the folder under a new name (newPath). A file without the tags
// "General", "Maps", "Parameters" and "Data" is refused.
ImportResult ImportMappingSession(const std::string& source, const std::string& folder,
                                  Clock& clock, std::string* newPath = nullptr,
                                  std::string* error = nullptr);

// The export target: ".log" appended unless the extension already is "log" (any case).
std::string ExportTargetPath(const std::string& chosen);
// Copies the session to the target (replacing it as a whole, atomically).
bool ExportMappingSession(const std::string& session, const std::string& target,
                          std::string* error = nullptr);

bool RemoveMappingSession(const std::string& path, std::string* error = nullptr);

// The "Session Information" text of a session file.
std::string MappingSessionProperties(const std::string& path);

// The texts of the session dialogs.
inline constexpr const char* kNotASessionCaption = "Not A Mapping Session";
inline constexpr const char* kNotASessionText = "THIS IS NOT A VALID MAPPING SESSION FILE";
inline constexpr const char* kSessionInformationCaption = "Session Information";
inline constexpr const char* kSessionFileFilter = "Log Files (*.log)|*.log|All Files (*.*)|*.*||";

}  // namespace calvora
