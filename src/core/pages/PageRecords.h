#pragma once
// The records a page holds: panels with their watches, shortcuts and connectors. These are the
// page file's model; the windows that show them belong to the user interface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace calvora {

// Colours are 0x00BBGGRR.
using Colour = std::uint32_t;
// The defaults of a new watch: the desktop's button face and its darkest shadow.
inline constexpr Colour kButtonFaceColour = 0xF0F0F0;
inline constexpr Colour kDarkShadowColour = 0x696969;

// One alert of a panel: how its display reacts when the live value enters or leaves a range.
struct CORVData_Watch {
    enum Mode : int { Primary = 0, Secondary = 1, Alternate = 2 };

    bool insideRange = true;
    float rangeMinimum = 0;
    float rangeMaximum = 0;
    Colour primaryBack = kButtonFaceColour;
    Colour primaryFore = kDarkShadowColour;
    Colour secondaryBack = kButtonFaceColour;
    Colour secondaryFore = kDarkShadowColour;
    int mode = Primary;
    float repeatInterval = 1.0f;  // seconds, mode Alternate
    bool doMessage = false;
    std::string message;

    bool operator==(const CORVData_Watch&) const = default;
};

// A rectangle of grid cells (X1, Y1)–(X2, Y2).
struct GridRect {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const GridRect&) const = default;
};

// A panel: a display plug-in (inside an optional frame plug-in) showing one parameter.
struct CORVData_View {
    // The parameter: by tag, or (older files) by class, title and address.
    std::string tag;
    std::string className;
    std::string title;
    std::uint64_t address = 0;
    bool namedByTag = true;

    std::string frame;    // frame plug-in name, empty for none
    std::string display;  // display plug-in name
    GridRect rect;
    bool anchored = false;
    bool autoDevice = true;
    std::string state;  // the display plug-in's saved state text
    std::vector<CORVData_Watch> watches;
};

// A picture on a grid cell that opens a data window for one parameter.
struct CORVData_ShortCut {
    std::uint16_t type = 0;
    std::string className;
    std::string title;
    std::string display;
    std::string device;  // a device name, "Ask for device" or "Ask for chipfile"
    bool grouped = false;
    std::string tag;
    std::int32_t gridX = 0, gridY = 0;
    std::string bitmap;
    std::string legend;
};

// One end of a connector: a panel, a shortcut, or, when the file named an item the page does not
// have, the grid values it gave (kept so the file is written back unchanged).
struct ConnectorEnd {
    enum Kind { None, Panel, Shortcut };
    Kind kind = None;
    CORVData_View* panel = nullptr;
    CORVData_ShortCut* shortcut = nullptr;
    // What the file gave: four values for a panel end, two for a shortcut end.
    std::vector<std::int32_t> unresolved;

    bool Resolved() const { return panel || shortcut; }
};

// An arrow between two page items.
struct CORVData_ShortcutArc {
    enum Type : int { AtoB = 0, BtoA = 1, Both = 2 };

    ConnectorEnd start;
    ConnectorEnd end;
    std::string label;
    Colour colour = 0xFFFFFF;
    int width = 2;
    int type = AtoB;
};

}  // namespace calvora
