/*
 * Works out a page view's background in two steps. PlanBackground picks the fill, then by
 * precedence the bitmap and its mode, from the view state and the settings. LayoutBitmap turns a
 * mode and the client and bitmap sizes into a first rectangle plus row and column counts. The
 * precedence is: no current page gives the default plan, a knob LiveMap run keeps only the fill, a
 * page's own background wins, and otherwise the settings' bitmap is used.
 */
#include "app/Background.h"

#include "settings/Settings.h"

namespace calvora {

// States 0 to 3 map straight onto the enum; 7, for example, gives None.
BitmapMode BitmapModeOf(std::uint32_t state) {
    return state <= 3 ? static_cast<BitmapMode>(state) : BitmapMode::None;
}

BackgroundPlan PlanBackground(const PageViewState& view, const Settings& settings) {
    BackgroundPlan plan;
    if (!view.hasCurrentPage) return plan;
    if (view.pageCount > 0) {
        plan.fill = BackgroundFill::Colour;
        plan.colour = settings.backgroundColour;
    } else {
        plan.fill = BackgroundFill::DarkShadow;
    }
    if (view.knobLiveMapActive) return plan;
    if (!view.currentPageBackground.empty()) {
        plan.bitmap = view.currentPageBackground;
        plan.mode = BitmapMode::Stretched;
        return plan;
    }
    plan.mode = BitmapModeOf(settings.backgroundState);
    if (plan.mode != BitmapMode::None) plan.bitmap = settings.backgroundBitmap;
    // An empty bitmap path forces None, so the plan never gives a mode without a bitmap.
    if (plan.bitmap.empty()) plan.mode = BitmapMode::None;
    return plan;
}

BitmapLayout LayoutBitmap(BitmapMode mode, int clientWidth, int clientHeight, int bitmapWidth,
                          int bitmapHeight) {
    BitmapLayout layout;
    // Any zero or negative size gives the default layout with 0 rows.
    if (clientWidth <= 0 || clientHeight <= 0 || bitmapWidth <= 0 || bitmapHeight <= 0)
        return layout;
    switch (mode) {
        case BitmapMode::Tiled:
            layout.first = {0, 0, bitmapWidth, bitmapHeight};
            // Uses ceiling division: a 1000-pixel client with a 300-pixel bitmap needs 4 columns,
            // the last one clipped.
            layout.rows = (clientHeight + bitmapHeight - 1) / bitmapHeight;
            layout.columns = (clientWidth + bitmapWidth - 1) / bitmapWidth;
            break;
        case BitmapMode::Centred:
            // The position is negative when the bitmap is larger than the client: a 600-wide
            // bitmap in a 400-wide client starts at x = -100.
            layout.first = {clientWidth / 2 - bitmapWidth / 2, clientHeight / 2 - bitmapHeight / 2,
                            bitmapWidth, bitmapHeight};
            layout.rows = layout.columns = 1;
            break;
        case BitmapMode::Stretched:
            layout.first = {0, 0, clientWidth, clientHeight};
            layout.rows = layout.columns = 1;
            break;
        case BitmapMode::None:
            break;
    }
    return layout;
}

}  // namespace calvora
