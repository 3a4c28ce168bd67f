#pragma once
// The site of a map under an operating point: on each axis the break point nearest to the axis
// input's value (a map without break points on an axis has its only site there). Mapping runs and
// session imports both place values by it.

#include <optional>

#include "datawindows/EditorModel.h"

namespace calvora {

struct MapSite {
    int row = 0;
    int column = 0;
    bool operator==(const MapSite&) const = default;
};

// The break point of `axis` nearest to `value` (the lower one on a tie); nothing when the axis
// has break points but none has a value, or the value is not a number.
std::optional<int> NearestBreakPoint(const CEditorModel& model, EditorAxis axis, double value);

// The site under (columnInput, rowInput); an input is ignored for an axis the map lacks.
std::optional<MapSite> NearestSite(const CEditorModel& model, double columnInput, double rowInput);

}  // namespace calvora
