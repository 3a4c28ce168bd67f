#pragma once
// Where a connector's arrow runs and what it looks like: the segment between its two items,
// clipped to their borders, the arrow outline for its type and width, and the label box.

#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "pages/PageManager.h"

namespace calvora {

struct FloatPoint {
    double x = 0, y = 0;
};

// Moves A (a start-side rectangle) or B (an end-side rectangle) onto the rectangle's border.
void ClipStart(FloatPoint& a, const FloatPoint& b, const PixelRect& r);
void ClipEnd(const FloatPoint& a, FloatPoint& b, const PixelRect& r);

// The outline of the arrow from A to B (7 points for types 0 and 1, 10 for type 2, none for
// another type or when A and B coincide), rounded toward zero.
std::vector<PixelPoint> ArrowOutline(const FloatPoint& a, const FloatPoint& b, int type,
                                     int width);

// The label box at the midpoint of A–B for a label of text extent (w, h); the empty rectangle
// at the midpoint when there is no label.
PixelRect LabelBox(const FloatPoint& a, const FloatPoint& b, std::int32_t w, std::int32_t h,
                   bool hasLabel);

struct TextExtent {
    std::int32_t w = 0, h = 0;
};
// The size of a text in the page font (labels and legends).
using TextMeasure = std::function<TextExtent(const std::string&)>;

// Everything drawn for one connector on a page of the given client area, in view coordinates.
// Nothing when an end is missing or the two ends lie on top of each other.
struct ConnectorShape {
    std::vector<PixelPoint> outline;
    PixelRect labelBox;
    FloatPoint a, b;
};
std::optional<ConnectorShape> ShapeConnector(const CORVPageManager& page,
                                             const CORVData_ShortcutArc& connector,
                                             const PixelRect& client, const TextMeasure& measure);

// Where a shortcut's picture (38 × 33), label and connector anchor sit for its cell.
struct ShortcutPlace {
    PixelRect picture;
    PixelRect label;
    PixelPoint anchor;
};
std::optional<ShortcutPlace> PlaceShortcut(const CORVPageManager& page,
                                           const CORVData_ShortCut& shortcut,
                                           const PixelRect& client, TextExtent legendExtent);

}  // namespace calvora
