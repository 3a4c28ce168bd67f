#include "app/SessionImport.h"

#include <cmath>
#include <map>
#include <utility>

#include "config/Parameter.h"
#include "datawindows/MapSite.h"
#include "platform/AtomicFile.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

// A value text of a block: "%.4f" as written; anything else is no value.
bool ParseValue(const std::string* text, double& value) {
    if (!text || text->empty()) return false;
    value = ParseLeadingDouble(*text);
    return std::isfinite(value);
}

}  // namespace

SessionImportNames ImportNamesFor(const CORVData_Parameter& map) {
    SessionImportNames names;
    // Axis 1 runs across the editor (columns), axis 2 down (rows); the last title is the output.
    const std::size_t axes = map.numberOfDimensions > 0 ? map.numberOfDimensions - 1u : 0u;
    if (axes >= 1 && map.axisTitle.size() > 0) names.columnInput = map.axisTitle[0];
    if (axes >= 2 && map.axisTitle.size() > 1) names.rowInput = map.axisTitle[1];
    names.value = map.trimTitle;
    return names;
}

SessionImportOutcome PlaceSessionHits(CEditorModel& model, const std::vector<MappingSessionHit>& hits,
                                      const SessionImportNames& names) {
    SessionImportOutcome outcome;
    outcome.read = true;
    outcome.hits = static_cast<int>(hits.size());
    struct Sum {
        double total = 0;
        int count = 0;
    };
    std::map<std::pair<int, int>, Sum> sites;  // (row, column), in cell order
    for (const MappingSessionHit& hit : hits) {
        double value = 0, column = 0, row = 0;
        if (!ParseValue(hit.Find(names.value), value)) continue;
        // An input the map does not have is not needed; one it has must be in the hit.
        if (model.HasAxis(EditorAxis::Columns) && !ParseValue(hit.Find(names.columnInput), column))
            continue;
        if (model.HasAxis(EditorAxis::Rows) && !ParseValue(hit.Find(names.rowInput), row))
            continue;
        const std::optional<MapSite> site = NearestSite(model, column, row);
        if (!site) continue;
        Sum& s = sites[{site->row, site->column}];
        s.total += value;
        ++s.count;
        ++outcome.placed;
    }
    std::vector<CEditorModel::CellEntry> cells;
    cells.reserve(sites.size());
    for (const auto& [site, sum] : sites)
        cells.push_back({site.first, site.second, FormatFixed(sum.total / sum.count, 6)});
    outcome.sites = static_cast<int>(cells.size());
    if (!cells.empty()) outcome.edit = model.SetCellTexts(cells, "Import");
    return outcome;
}

SessionImportOutcome ImportSessionIntoMap(CEditorModel& model, const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes) || !IsMappingSession(bytes)) return {};
    return PlaceSessionHits(model, ReadMappingSessionHits(bytes),
                            ImportNamesFor(model.Parameter()));
}

}  // namespace calvora
