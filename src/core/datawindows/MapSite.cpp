/*
 * Finds a map's site under an operating point. NearestBreakPoint scans one axis for the break
 * point closest to an input, and NearestSite runs it on each axis, using site 0 for an axis the
 * map lacks. NearestSite gives nothing when either axis yields no point.
 */
#include "datawindows/MapSite.h"

#include <cmath>

namespace calvora {

std::optional<int> NearestBreakPoint(const CEditorModel& model, EditorAxis axis, double value) {
    const int count = axis == EditorAxis::Columns ? model.Columns() : model.Rows();
    if (!model.HasAxis(axis))
        return count == 1 ? std::optional<int>(0) : std::nullopt;
    if (std::isnan(value))
        return std::nullopt;
    std::optional<int> best;
    double bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        const auto point = model.AxisValue(axis, i);
        if (!point)
            continue;
        const double distance = std::fabs(static_cast<double>(*point) - value);
        // The strict less-than keeps the earlier index on a tie: break points 10 and 20 with input
        // 15 give index 0.
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<MapSite> NearestSite(const CEditorModel& model, double columnInput, double rowInput) {
    const auto column = model.HasAxis(EditorAxis::Columns)
                            ? NearestBreakPoint(model, EditorAxis::Columns, columnInput)
                            : std::optional<int>(0);
    const auto row = model.HasAxis(EditorAxis::Rows)
                         ? NearestBreakPoint(model, EditorAxis::Rows, rowInput)
                         : std::optional<int>(0);
    if (!column || !row)
        return std::nullopt;
    return MapSite{*row, *column};
}

}  // namespace calvora
