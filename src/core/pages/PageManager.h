#pragma once
// One loaded page: its keys, panels, shortcuts and connectors, read from and written to its page
// description file (".pge"), and the mapping of its grid onto the view's client area. The windows
// that show a page belong to the user interface.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/PageRecords.h"
#include "platform/FileToken.h"

namespace calvora {

class CORVConfiguration;
class CORVFileTokeniser;
class Prompts;

// A pixel rectangle: left, top, right, bottom (right and bottom included).
struct PixelRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};

class CORVPageManager {
  public:
    std::string title;
    std::string description;
    std::string fileName;  // without folder
    std::string folder;
    std::string background;  // bitmap path, may be empty
    std::uint16_t gridWidth = 100;
    std::uint16_t gridHeight = 100;
    bool modified = false;
    bool changed = false;  // the page's properties changed

    std::vector<std::unique_ptr<CORVData_View>> panels;
    std::vector<std::unique_ptr<CORVData_ShortCut>> shortcuts;
    std::vector<std::unique_ptr<CORVData_ShortcutArc>> connectors;

    // Reads "<folder>/<fileName>". False when the file is empty or cannot be read. Panels whose
    // parameter the configuration lacks are left out, their tags added to missing (one per line),
    // and the page is marked modified. Without a configuration every panel is kept.
    bool Load(const std::string& folder, const std::string& fileName,
              const CORVConfiguration* configuration, std::string& missing);
    // The same from tokens already read (the page file's syntax, equals over comma).
    void ReadTokens(const std::vector<CORVFileToken>& tokens,
                    const CORVConfiguration* configuration, std::string& missing);
    // Writes the page atomically; on success clears the modified and changed flags.
    bool Save(const std::string& folder, const std::string& fileName, Prompts* prompts);
    // The page file's tokens, in file order.
    void WriteTokens(CORVFileTokeniser& out) const;

    // Grid cell to client pixel, or nothing beyond the grid. Ratios in single precision,
    // truncated toward zero, as 16-bit values.
    std::optional<PixelPoint> GridToClient(std::int32_t gx, std::int32_t gy,
                                           const PixelRect& client) const;
    // Client pixel to grid cell, or nothing outside the client rectangle (edges included).
    std::optional<PixelPoint> ClientToGrid(std::int32_t x, std::int32_t y,
                                           const PixelRect& client) const;
    // A panel's pixel rectangle (its grid corners through GridToClient).
    std::optional<PixelRect> PanelPixels(const CORVData_View& panel,
                                         const PixelRect& client) const;

    CORVData_View* FindPanelByRect(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                   std::int32_t y2) const;
    CORVData_ShortCut* FindShortcutByCell(std::int32_t x, std::int32_t y) const;

    CORVData_View* AddPanel(std::unique_ptr<CORVData_View> panel);
    CORVData_ShortCut* AddShortcut(std::unique_ptr<CORVData_ShortCut> shortcut);
    // Removing a panel or shortcut removes the connectors attached to it: a connector never
    // points at an item that is gone. Both mark the page modified.
    void RemovePanel(const CORVData_View* panel);
    void RemoveShortcut(const CORVData_ShortCut* shortcut);
    // Puts the shortcut last in the list (as edited shortcuts are); its connectors stay attached.
    void MoveShortcutToEnd(const CORVData_ShortCut* shortcut);

  private:
    void RemoveConnectorsTo(const void* item);
};

// A grid size read from a file or a setting: 0 (which would divide by zero) becomes 1, a
// negative value 1, and anything above 65535 stays 65535.
std::uint16_t ClampGridSize(std::int64_t value);

}  // namespace calvora
