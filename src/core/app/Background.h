#pragma once
// How the page view paints its background: which fill, which bitmap in which mode, and where the
// bitmap's copies go in the client area. Pure arithmetic; the view does the drawing.

#include <cstdint>
#include <string>
#include <string_view>

namespace calvora {

struct Settings;

inline constexpr std::uint32_t kDefaultBackgroundColour = 0x005F000F;  // 0x00BBGGRR
inline constexpr std::string_view kBackgroundBitmapFilter =
    "Windows Bitmaps (*.bmp)|*.bmp|All Files (*.*)|*.*||";

// "BackgroundState": how the "BackgroundBitmap" is drawn.
enum class BitmapMode : int { None = 0, Tiled = 1, Centred = 2, Stretched = 3 };

// The mode a stored "BackgroundState" gives: above 3 draws no bitmap.
BitmapMode BitmapModeOf(std::uint32_t state);

enum class BackgroundFill {
    ButtonShadow,  // no current page
    DarkShadow,    // no page open
    Colour,        // the "BackgroundColour"
};

struct BackgroundPlan {
    BackgroundFill fill = BackgroundFill::ButtonShadow;
    std::uint32_t colour = kDefaultBackgroundColour;  // for BackgroundFill::Colour
    std::string bitmap;                               // empty: no bitmap
    BitmapMode mode = BitmapMode::None;
};

// What the view knows about pages when it paints.
struct PageViewState {
    bool hasCurrentPage = false;
    int pageCount = 0;
    std::string currentPageBackground;  // the current page's own background file, or empty
    bool knobLiveMapActive = false;     // a knob-driven LiveMap run draws no bitmap
};

// The fill and bitmap of one paint. A page's own background is always stretched; otherwise the
// settings' bitmap in its mode.
BackgroundPlan PlanBackground(const PageViewState& view, const Settings& settings);

struct BitmapRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const BitmapRect&) const = default;
};

// Where the bitmap goes: the first copy, and for tiling the rows and columns of copies of that
// size laid from the top-left corner. Nothing to draw gives 0 rows.
struct BitmapLayout {
    BitmapRect first;
    int rows = 0;
    int columns = 0;
    bool operator==(const BitmapLayout&) const = default;
};

BitmapLayout LayoutBitmap(BitmapMode mode, int clientWidth, int clientHeight, int bitmapWidth,
                          int bitmapHeight);

}  // namespace calvora
