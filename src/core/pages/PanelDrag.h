#pragma once
// Moving and resizing a panel with the mouse, in whole grid cells.

#include <cstdint>

#include "pages/PageRecords.h"

namespace calvora {

// Edge bits of a resize: which edges follow the mouse.
namespace PanelEdge {
inline constexpr int Left = 8;    // X1
inline constexpr int Right = 4;   // X2
inline constexpr int Top = 2;     // Y1
inline constexpr int Bottom = 1;  // Y2
}  // namespace PanelEdge

// The smallest width and height a panel keeps, in cells.
inline constexpr std::int32_t kMinimumPanelCells = 6;

// The rectangle after the mouse moved by (dx, dy) cells: a move shifts every edge, a resize the
// edges the code names. Each axis keeps its old pair when the new one would be narrower than the
// minimum or leave the grid (0 … gridWidth, 0 … gridHeight). Arithmetic in signed integers.
GridRect DragPanel(const GridRect& rect, std::int32_t dx, std::int32_t dy, bool resize,
                   int edges, std::int32_t gridWidth, std::int32_t gridHeight);

}  // namespace calvora
