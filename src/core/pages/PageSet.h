#pragma once
// The pages open in a session, in the order of the open-page configuration file, and the current
// one; the page commands that change the set (open, new, close, delete, save as, previous and
// next). Showing a page belongs to the user interface, which is told through the callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/PageManager.h"

namespace calvora {

class CORVConfiguration;
class Prompts;

// Asked when a page loads with parameters the configuration lacks: true keeps the page without
// them ("Remove parameters and continue"), false drops it ("Close Page").
using MissingParametersQuestion = std::function<bool(
    const std::string& missing, const std::string& fileName, const std::string& title)>;

enum class OpenPageResult { Opened, AlreadyOpen, NotLoaded, Dropped };
enum class NewPageResult { Created, FileExists, NotWritten };

inline constexpr const char* kPageOpenText = "This page is already open.";
inline constexpr const char* kPageFileExistsText =
    "The page filename you supplied already exists. Please choose another.";
inline constexpr const char* kNoCurrentPageText =
    "There is no current page to add this panel to. Use Page|New to create a blank one.";
inline constexpr const char* kPageCopySavedText =
    "A copy of this page has been saved.\nDo you want to open and view the copy?";
inline constexpr const char* kParametersNotFoundText =
    "The software could not locate one or more parameters that are part of the page being "
    "loaded in the configuration file. This is usually caused by the software loading a page "
    "designed to be used with another device.";

class CPageSet {
  public:
    const std::vector<std::unique_ptr<CORVPageManager>>& Pages() const { return m_pages; }
    std::size_t Count() const { return m_pages.size(); }
    CORVPageManager* Current() const { return m_current; }
    void SetCurrent(CORVPageManager* page) { m_current = page; }

    // Session start: the pages of the open-page configuration file, each loaded from the
    // configuration folder. False when the file gives nothing. Pages that fail to load are
    // dropped; one with missing parameters is kept or dropped as the question answers. Without a
    // current page named (or loadable), the first page that loaded cleanly becomes current.
    bool LoadSession(const std::string& configurationFolder, const std::string& openPagesFile,
                     const CORVConfiguration* configuration,
                     const MissingParametersQuestion& askMissing);
    // Session end: the open pages and the current one, written atomically.
    bool SaveSession(const std::string& configurationFolder, const std::string& openPagesFile,
                     Prompts* prompts) const;

    // Opens a page file (the page becomes current), or makes the same file current when it is
    // open already.
    OpenPageResult OpenPage(const std::string& path, const CORVConfiguration* configuration,
                            const MissingParametersQuestion& askMissing);
    // A new empty page file in the configuration folder (".pge" appended unless given), which
    // is opened and made current.
    NewPageResult NewPage(const std::string& configurationFolder, const std::string& title,
                          const std::string& description, std::string fileName,
                          std::uint16_t gridWidth, std::uint16_t gridHeight, Prompts* prompts);
    // Closes the current page; the first page (or none) becomes current.
    void CloseCurrent();
    // Closes the current page and deletes its file.
    bool DeleteCurrent();
    // Writes the current page to another file, keeping its own name, folder and flags. True
    // when the copy is another file than the page's own.
    bool SaveCurrentAs(const std::string& path, Prompts* prompts, bool& isCopy);

    // Previous and next in list order, wrapping; nothing with fewer than two pages.
    void Next();
    void Previous();

    void Clear();

  private:
    CORVPageManager* Find(const std::string& folder, const std::string& fileName) const;

    std::vector<std::unique_ptr<CORVPageManager>> m_pages;
    CORVPageManager* m_current = nullptr;
};

// A page file name as the New and Save As commands take it: ".pge" added unless the name ends
// in it (any case); a bare name goes to the configuration folder.
std::string PageFilePath(const std::string& configurationFolder, std::string name);

}  // namespace calvora
