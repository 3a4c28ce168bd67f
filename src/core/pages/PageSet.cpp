/*
 * Keeps the session's open pages as owned page managers in list order, plus a plain pointer to the
 * current one; the commands here set that pointer only to a page they hold or to null. LoadOne is
 * the loader shared by session start and Open: it loads a page, then applies the missing-parameter
 * question. Paths are compared after lexical normalisation, so the same file given two ways is
 * found once. Commands that add a page make it current, and closing a page makes the first
 * remaining page current.
 */
#include "pages/PageSet.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "pages/OpenPages.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// Loads one page; nothing when it does not load (loaded false) or is dropped for missing
// parameters (loaded true).
std::unique_ptr<CORVPageManager> LoadOne(const std::string& folder, const std::string& fileName,
                                         const CORVConfiguration* configuration,
                                         const MissingParametersQuestion& askMissing,
                                         bool& clean, bool& loaded) {
    // The page object exists before the load so Load can fill it; on any early return the
    // unique_ptr frees it.
    auto page = std::make_unique<CORVPageManager>();
    std::string missing;
    // loaded reports only whether the file loaded, so callers can tell NotLoaded (false) from
    // Dropped (true, but refused).
    loaded = page->Load(folder, fileName, configuration, missing);
    if (!loaded) return nullptr;
    // clean is set only after a successful load; on a failed load it keeps the caller's value.
    clean = missing.empty();
    // A page with missing parameters survives only when a question is given and it answers true;
    // with an empty askMissing such a page is dropped.
    if (!clean && !(askMissing && askMissing(missing, fileName, page->title))) return nullptr;
    return page;
}

}  // namespace

// Examples: ("cfg", "Boost") gives "cfg/Boost.pge"; "Boost.PGE" keeps its suffix because the check
// ignores case; "sub/Boost" gives "sub/Boost.pge", used as given without the configuration folder.
std::string PageFilePath(const std::string& configurationFolder, std::string name) {
    if (!EndsWithNoCase(name, ".pge")) name += ".pge";
    if (name.find('/') == std::string::npos) return configurationFolder + "/" + name;
    return name;
}

bool CPageSet::LoadSession(const std::string& configurationFolder,
                           const std::string& openPagesFile,
                           const CORVConfiguration* configuration,
                           const MissingParametersQuestion& askMissing) {
    // Cleared first, so a missing or unreadable open-page file leaves an empty set rather than the
    // previous session.
    Clear();
    OpenPageList list;
    if (!LoadOpenPages(configurationFolder + "/" + openPagesFile, list)) return false;
    CORVPageManager* firstClean = nullptr;
    for (const std::string& entry : list.pages) {
        std::string folder, fileName;
        // Each entry is turned into a folder and file name against the configuration folder before
        // loading.
        ResolveOpenPageEntry(configurationFolder, entry, folder, fileName);
        bool clean = false, loaded = false;
        auto page = LoadOne(folder, fileName, configuration, askMissing, clean, loaded);
        if (!page) continue;
        CORVPageManager* added = page.get();
        m_pages.push_back(std::move(page));
        // A page kept despite missing parameters stays in the set but can neither be current nor
        // the fallback: if the named current page is unclean, the first clean page is chosen
        // instead.
        if (!clean) continue;
        if (!firstClean) firstClean = added;
        // The current page is matched by the entry text exactly as the list gives it.
        if (list.current && *list.current == entry) m_current = added;
    }
    // With no clean page at all, m_current stays null even when pages were kept.
    if (!m_current) m_current = firstClean;
    return true;
}

bool CPageSet::SaveSession(const std::string& configurationFolder,
                           const std::string& openPagesFile, Prompts* prompts) const {
    OpenPageList list;
    // Entries are written in list order; the current one is found by pointer identity, so a null
    // current leaves list.current empty.
    for (const auto& page : m_pages) {
        const std::string entry =
            OpenPageEntry(configurationFolder, page->folder + "/" + page->fileName);
        list.pages.push_back(entry);
        if (page.get() == m_current) list.current = entry;
    }
    return SaveOpenPages(list, configurationFolder + "/" + openPagesFile, prompts);
}

CORVPageManager* CPageSet::Find(const std::string& folder, const std::string& fileName) const {
    namespace fs = std::filesystem;
    // Comparison is lexical and never touches the disk: "cfg/./a.pge" matches "cfg/a.pge", but a
    // relative and an absolute form of one file do not.
    const fs::path want = (fs::path(folder) / fileName).lexically_normal();
    for (const auto& page : m_pages)
        if ((fs::path(page->folder) / page->fileName).lexically_normal() == want)
            return page.get();
    return nullptr;
}

OpenPageResult CPageSet::OpenPage(const std::string& path, const CORVConfiguration* configuration,
                                  const MissingParametersQuestion& askMissing) {
    namespace fs = std::filesystem;
    const fs::path p = fs::path(path).lexically_normal();
    // A bare file name gives an empty folder.
    const std::string folder = p.parent_path().string(), fileName = p.filename().string();
    // An open file is not reloaded; it only becomes current, and its unsaved edits stay.
    if (CORVPageManager* open = Find(folder, fileName)) {
        m_current = open;
        return OpenPageResult::AlreadyOpen;
    }
    bool clean = false, loaded = false;
    auto page = LoadOne(folder, fileName, configuration, askMissing, clean, loaded);
    if (!page) return loaded ? OpenPageResult::Dropped : OpenPageResult::NotLoaded;
    m_current = page.get();
    m_pages.push_back(std::move(page));
    return OpenPageResult::Opened;
}

NewPageResult CPageSet::NewPage(const std::string& configurationFolder, const std::string& title,
                                const std::string& description, std::string fileName,
                                std::uint16_t gridWidth, std::uint16_t gridHeight,
                                Prompts* prompts) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(PageFilePath(configurationFolder, std::move(fileName)));
    std::error_code error;
    // When the check itself fails, exists gives false and the page is created.
    if (fs::exists(path, error)) return NewPageResult::FileExists;
    auto page = std::make_unique<CORVPageManager>();
    page->title = title;
    page->description = description;
    page->gridWidth = ClampGridSize(gridWidth);
    page->gridHeight = ClampGridSize(gridHeight);
    page->folder = path.parent_path().string();
    page->fileName = path.filename().string();
    // The file is written before the page joins the set; when the write fails the new page is
    // discarded and the set and current page are unchanged.
    if (!page->Save(page->folder, page->fileName, prompts)) return NewPageResult::NotWritten;
    m_current = page.get();
    m_pages.push_back(std::move(page));
    return NewPageResult::Created;
}

void CPageSet::CloseCurrent() {
    if (!m_current) return;
    // Removal is by pointer identity and destroys the page. Example: A, B, C with B current leaves
    // A, C with A current, not C.
    std::erase_if(m_pages, [this](const auto& p) { return p.get() == m_current; });
    m_current = m_pages.empty() ? nullptr : m_pages.front().get();
}

bool CPageSet::DeleteCurrent() {
    if (!m_current) return false;
    // The path is copied first because CloseCurrent destroys the page m_current points at.
    const std::string path = m_current->folder + "/" + m_current->fileName;
    CloseCurrent();
    std::error_code error;
    // The page stays closed whatever remove returns; false also when the file was already gone.
    return std::filesystem::remove(path, error);
}

bool CPageSet::SaveCurrentAs(const std::string& path, Prompts* prompts, bool& isCopy) {
    isCopy = false;
    if (!m_current) return false;
    namespace fs = std::filesystem;
    std::string target = path;
    if (!EndsWithNoCase(target, ".pge")) target += ".pge";
    const fs::path p = fs::path(target).lexically_normal();
    // The page keeps its own name, folder and flags: the file written is a copy.
    const bool modified = m_current->modified, changed = m_current->changed;
    const bool written =
        m_current->Save(p.parent_path().string(), p.filename().string(), prompts);
    // When the target is the page's own file this is a plain save, and the flags stay as Save
    // leaves them.
    const bool ownFile = p == (fs::path(m_current->folder) / m_current->fileName).lexically_normal();
    if (!ownFile) {
        m_current->modified = modified;
        m_current->changed = changed;
    }
    // isCopy is true only for a successful write to another file, which the caller can offer to
    // open.
    isCopy = written && !ownFile;
    return written;
}

// Example: A, B, C with C current moves to A.
void CPageSet::Next() {
    if (!m_current || m_pages.size() < 2) return;
    auto it = std::find_if(m_pages.begin(), m_pages.end(),
                           [this](const auto& p) { return p.get() == m_current; });
    ++it;
    m_current = (it == m_pages.end() ? m_pages.front() : *it).get();
}

// Example: A, B, C with A current moves to C.
void CPageSet::Previous() {
    if (!m_current || m_pages.size() < 2) return;
    auto it = std::find_if(m_pages.begin(), m_pages.end(),
                           [this](const auto& p) { return p.get() == m_current; });
    m_current = (it == m_pages.begin() ? m_pages.back() : *(it - 1)).get();
}

void CPageSet::Clear() {
    // The current pointer is reset before the pages it may point at are destroyed.
    m_current = nullptr;
    m_pages.clear();
}

}  // namespace calvora
