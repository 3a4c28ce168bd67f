#pragma once
// The open-page configuration file: which pages a session opens, in order, and which is current.

#include <optional>
#include <string>
#include <vector>

namespace calvora {

class Prompts;

struct OpenPageList {
    std::vector<std::string> pages;  // as written: bare names live in the configuration folder
    std::optional<std::string> current;
};

// False when the file gives no tokens (the session cannot start).
bool LoadOpenPages(const std::string& path, OpenPageList& out);
// Replaces the file atomically.
bool SaveOpenPages(const OpenPageList& list, const std::string& path, Prompts* prompts);
std::string RenderOpenPages(const OpenPageList& list);

// How a page file is named in the list: its bare name when it lives in the configuration folder
// (so older files read the same), else its path relative to that folder.
std::string OpenPageEntry(const std::string& configurationFolder, const std::string& pagePath);
// The folder and file name an entry stands for.
void ResolveOpenPageEntry(const std::string& configurationFolder, const std::string& entry,
                          std::string& folder, std::string& fileName);

}  // namespace calvora
