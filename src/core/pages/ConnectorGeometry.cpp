/*
 * Works out the segment, arrow and label box drawn for one page connector. For each end,
 * ShapeConnector takes a point and the rectangles around it from EndOf: a panel's pixel rectangle,
 * or a shortcut's picture from PlaceShortcut plus its label when it has a legend. It clips the
 * start onto the border of the start rectangles and the end onto the border of the end rectangles.
 * The outline and the label box are then built from the clipped points.
 */
#include "pages/ConnectorGeometry.h"

#include <algorithm>
#include <cmath>

namespace calvora {

namespace {

// Which edges of r a point lies beyond: left, right, top, bottom.
struct Beyond {
    bool left, right, top, bottom;
};
Beyond Outside(const FloatPoint& p, const PixelRect& r) {
    return {p.x < r.left, p.x > r.right, p.y < r.top, p.y > r.bottom};
}
// When both points lie beyond the same edge, the segment stays on that side of r, so there is
// nothing to clip.
bool SameEdge(const Beyond& a, const Beyond& b) {
    return (a.left && b.left) || (a.right && b.right) || (a.top && b.top) ||
           (a.bottom && b.bottom);
}

// The parameters t at which A + t (B − A) crosses each edge that `of` lies beyond.
std::vector<double> Crossings(const FloatPoint& a, const FloatPoint& b, const PixelRect& r,
                              const Beyond& of) {
    std::vector<double> t;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Edges parallel to the segment (zero dx or dy) give no crossing, which keeps the division
    // defined; t may fall outside 0…1.
    if (of.left && dx != 0) t.push_back((r.left - a.x) / dx);
    if (of.right && dx != 0) t.push_back((r.right - a.x) / dx);
    if (of.top && dy != 0) t.push_back((r.top - a.y) / dy);
    if (of.bottom && dy != 0) t.push_back((r.bottom - a.y) / dy);
    return t;
}

PixelPoint Truncate(double x, double y) {
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

PixelPoint Centre(const PixelRect& r) {
    return {r.left + r.Width() / 2, r.top + r.Height() / 2};
}

// One end's point and the rectangles the arrow must not cross there.
struct EndGeometry {
    FloatPoint point;
    std::vector<PixelRect> rects;
};

std::optional<EndGeometry> EndOf(const CORVPageManager& page, const ConnectorEnd& end,
                                 const PixelRect& client, const TextMeasure& measure) {
    if (end.panel) {
        const auto r = page.PanelPixels(*end.panel, client);
        if (!r) return std::nullopt;
        const PixelPoint c = Centre(*r);
        return EndGeometry{{double(c.x), double(c.y)}, {*r}};
    }
    if (end.shortcut) {
        const auto place =
            PlaceShortcut(page, *end.shortcut, client, measure(end.shortcut->legend));
        if (!place) return std::nullopt;
        EndGeometry g{{double(place->anchor.x), double(place->anchor.y)}, {place->picture}};
        if (!end.shortcut->legend.empty()) g.rects.push_back(place->label);
        return g;
    }
    return std::nullopt;
}

}  // namespace

void ClipStart(FloatPoint& a, const FloatPoint& b, const PixelRect& r) {
    const Beyond ba = Outside(a, r), bb = Outside(b, r);
    if (SameEdge(ba, bb)) return;
    double t = 10000;
    // The exit from r toward B is the earliest crossing of an edge that B lies beyond. With r =
    // (0,0,100,100), A = (50,50) and B = (250,50), t = 0.25 and A moves to (100,50). With no
    // crossing, t stays 10000 and the range check leaves A unchanged.
    for (double c : Crossings(a, b, r, bb)) t = std::min(t, c);
    if (t < 0 || t > 1) return;
    a = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

void ClipEnd(const FloatPoint& a, FloatPoint& b, const PixelRect& r) {
    const Beyond ba = Outside(a, r), bb = Outside(b, r);
    if (SameEdge(ba, bb)) return;
    double t = -10000;
    // Mirror of ClipStart: the entry into r is the latest crossing of an edge that A lies beyond.
    // With r = (200,0,300,100), A = (100,50) and B = (250,50), t = 2/3 and B becomes (200,50).
    for (double c : Crossings(a, b, r, ba)) t = std::max(t, c);
    if (t < 0 || t > 1) return;
    b = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

std::vector<PixelPoint> ArrowOutline(const FloatPoint& a0, const FloatPoint& b0, int type,
                                     int width) {
    if (type < 0 || type > 2) return {};
    FloatPoint a = a0, b = b0;
    if (type == 1) std::swap(a, b);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    if (length == 0) return {};
    const double ux = dx / length, uy = dy / length;
    // u runs along A→B and n is its unit normal. h is the half shaft width (at least 1), k the
    // head's half width and d its length; width 4 gives h = 2, k = 6 and d = 12.
    const double nx = dy / length, ny = -dx / length;
    const double h = std::max(1, width / 2);
    const double k = 1.5 * width;
    const double d = 3.0 * width;
    // p + s·u + m·n
    auto at = [&](const FloatPoint& p, double s, double m) {
        return Truncate(p.x + s * ux + m * nx, p.y + s * uy + m * ny);
    };
    if (type == 2) {
        // The ten points go: tip at A, A's wing and shaft corner on the +n side, the same at B
        // ending in B's tip, then back along the −n side.
        return {at(a, 0, 0),  at(a, d, k),  at(a, d, h),  at(b, -d, h), at(b, -d, k),
                at(b, 0, 0),  at(b, -d, -k), at(b, -d, -h), at(a, d, -h), at(a, d, -k)};
    }
    // Seven points: the shaft from A on the +n side to the head base, the wing, the tip at B, then
    // back along the −n side to A.
    return {at(a, 0, h),   at(b, -d, h),  at(b, -d, k), at(b, 0, 0),
            at(b, -d, -k), at(b, -d, -h), at(a, 0, -h)};
}

PixelRect LabelBox(const FloatPoint& a, const FloatPoint& b, std::int32_t w, std::int32_t h,
                   bool hasLabel) {
    const PixelPoint m = Truncate(a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2);
    if (!hasLabel) return {m.x, m.y, m.x, m.y};
    // Pads the text by 2 px left and right and 1 px top and bottom, so midpoint (100,50) with w =
    // 40 and h = 14 gives (78,42,122,58).
    return {m.x - w / 2 - 2, m.y - h / 2 - 1, m.x + w / 2 + 2, m.y + h / 2 + 1};
}

std::optional<ConnectorShape> ShapeConnector(const CORVPageManager& page,
                                             const CORVData_ShortcutArc& c,
                                             const PixelRect& client, const TextMeasure& measure) {
    const auto start = EndOf(page, c.start, client, measure);
    const auto end = EndOf(page, c.end, client, measure);
    if (!start || !end) return std::nullopt;
    FloatPoint a = start->point, b = end->point;
    for (const PixelRect& r : start->rects) ClipStart(a, b, r);
    for (const PixelRect& r : end->rects) ClipEnd(a, b, r);
    if (a.x == b.x && a.y == b.y) return std::nullopt;
    ConnectorShape shape;
    shape.a = a;
    shape.b = b;
    shape.outline = ArrowOutline(a, b, c.type, c.width);
    const TextExtent label = c.label.empty() ? TextExtent{} : measure(c.label);
    shape.labelBox = LabelBox(a, b, label.w, label.h, !c.label.empty());
    return shape;
}

std::optional<ShortcutPlace> PlaceShortcut(const CORVPageManager& page, const CORVData_ShortCut& s,
                                           const PixelRect& client, TextExtent legend) {
    const auto at = page.GridToClient(s.gridX, s.gridY, client);
    if (!at) return std::nullopt;
    ShortcutPlace p;
    p.picture = {at->x, at->y, at->x + 38, at->y + 33};
    const std::int32_t left = at->x + 19 - legend.w / 2;
    p.label = {left, at->y + 35, left + legend.w, at->y + 35 + legend.h};
    const bool hasLabel = !s.legend.empty();
    // The anchor sits halfway down the picture plus label when there is a legend, and otherwise at
    // y + 7 (15 / 2 in unsigned division). For example, legend.h = 16 gives a term of 51 and an
    // anchor at y + 25.
    const auto term = static_cast<std::uint32_t>(hasLabel ? legend.h + 35 : 15);
    p.anchor = {at->x + 19, at->y + static_cast<std::int32_t>(term / 2)};
    return p;
}

}  // namespace calvora
