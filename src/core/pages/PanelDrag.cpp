/*
 * Computes a panel's grid rectangle after a mouse drag, judging each axis on its own.
 */
#include "pages/PanelDrag.h"

namespace calvora {

GridRect DragPanel(const GridRect& rect, std::int32_t dx, std::int32_t dy, bool resize,
                   int edges, std::int32_t gridWidth, std::int32_t gridHeight) {
    GridRect n = rect;
    if (!resize) {
        n.x1 += dx;
        n.x2 += dx;
        n.y1 += dy;
        n.y2 += dy;
    } else {
        if (edges & PanelEdge::Left) n.x1 += dx;
        if (edges & PanelEdge::Right) n.x2 += dx;
        if (edges & PanelEdge::Top) n.y1 += dy;
        if (edges & PanelEdge::Bottom) n.y2 += dy;
    }
    // Axes are kept or changed apart. Example: grid 40 wide, x 30..38 moved by dx 5 gives x2 43,
    // past 40, so x stays 30..38 while a valid dy still applies.
    GridRect out = rect;
    if (n.x2 - n.x1 >= kMinimumPanelCells && n.x1 >= 0 && n.x2 <= gridWidth) {
        out.x1 = n.x1;
        out.x2 = n.x2;
    }
    if (n.y2 - n.y1 >= kMinimumPanelCells && n.y1 >= 0 && n.y2 <= gridHeight) {
        out.y1 = n.y1;
        out.y2 = n.y2;
    }
    return out;
}

}  // namespace calvora
