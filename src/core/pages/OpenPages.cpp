#include "pages/OpenPages.h"

#include <filesystem>

#include "platform/FileTokeniser.h"

namespace calvora {

namespace {

constexpr const char* kHeader[] = {
    "--------------------------------------", "Calvora 5 Open Page Configuration file",
    "Version 5.100",                          " ",
    "Created automatically - Do not edit",    "--------------------------------------",
};

void Tokens(const OpenPageList& list, CORVFileTokeniser& out) {
    for (const char* line : kHeader) out.AddToken(CORVFileToken::Comment, 0, line);
    out.AddToken(CORVFileToken::Line, 0, " ");
    for (const std::string& page : list.pages) {
        out.AddToken(CORVFileToken::VariableTag, 0, "Page");
        out.AddToken(CORVFileToken::VariableData, 0, page);
    }
    out.AddToken(CORVFileToken::Line, 0, " ");
    if (list.current) {
        out.AddToken(CORVFileToken::VariableTag, 0, "Current");
        out.AddToken(CORVFileToken::VariableData, 0, *list.current);
    }
}

}  // namespace

bool LoadOpenPages(const std::string& path, OpenPageList& out) {
    out = {};
    CORVFileTokeniser tokens;
    tokens.ReadFile(path, true);
    if (tokens.Count() == 0) return false;
    const auto& t = tokens.Tokens();
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (!t[i].is(CORVFileToken::VariableTag) || !t[i + 1].is(CORVFileToken::VariableData))
            continue;
        if (t[i].text() == "Page") out.pages.push_back(t[i + 1].text());
        if (t[i].text() == "Current") out.current = t[i + 1].text();
        ++i;
    }
    return true;
}

std::string RenderOpenPages(const OpenPageList& list) {
    CORVFileTokeniser out;
    Tokens(list, out);
    return out.Render("open pages");
}

bool SaveOpenPages(const OpenPageList& list, const std::string& path, Prompts* prompts) {
    CORVFileTokeniser out(prompts);
    Tokens(list, out);
    return out.WriteFile(path);
}

std::string OpenPageEntry(const std::string& configurationFolder, const std::string& pagePath) {
    namespace fs = std::filesystem;
    const fs::path page = fs::path(pagePath).lexically_normal();
    const fs::path base = fs::path(configurationFolder).lexically_normal();
    if (page.parent_path() == base || page.parent_path().empty()) return page.filename().string();
    const fs::path relative = page.lexically_relative(base);
    return relative.empty() ? page.string() : relative.string();
}

void ResolveOpenPageEntry(const std::string& configurationFolder, const std::string& entry,
                          std::string& folder, std::string& fileName) {
    namespace fs = std::filesystem;
    const fs::path e(entry);
    const fs::path full = (e.is_absolute() ? e : fs::path(configurationFolder) / e).lexically_normal();
    folder = full.parent_path().string();
    fileName = full.filename().string();
}

}  // namespace calvora
