// Reading and writing a map program's maps: engineering values through the scales, cells through
// the one write path.

#include <algorithm>
#include <mutex>

#include "config/Parameter.h"
#include "datawindows/MapProgram.h"
#include "devices/VirtualECU.h"
#include "devices/WritePath.h"

namespace calvora {

namespace {

// The engineering value of a raw cell. A cell outside the scale (a prescaled cell below its
// minimum, say) reads as the nearer scale limit, so the arithmetic gets a number.
float ValueOfCell(const CORVData_Parameter& map, std::uint64_t raw) {
    float value = 0.0f;
    if (map.RawToValue(raw, value)) return value;
    const CORVData_ScaleInfo& s = *map.numericScale;
    float fraction = 0.0f;
    if (!map.RawToFraction(raw, fraction)) return s.scaleMinimum;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    return s.scaleMinimum + fraction * (s.scaleMaximum - s.scaleMinimum);
}

// Loads the one map into the path; its cells, or null.
const CORVData_RawBlob* LoadCells(CWritePath& path, const CORVData_Parameter& map) {
    const CORVData_Parameter* one[] = {&map};
    if (path.Load(one) != WriteResult::Done) return nullptr;
    return path.Cells(map);
}

}  // namespace

bool ReadMapValues(CORVVirtualECU& ecu, const std::string& device, const CORVData_Parameter& map,
                   std::vector<float>& values) {
    if (!map.numericScale || IsLiveValue(map)) return false;
    CWritePath path(ecu, device);
    const CORVData_RawBlob* blob = LoadCells(path, map);
    if (!blob) return false;
    std::lock_guard lock(blob->lock);
    const std::uint64_t cells = blob->CellCount();
    values.assign(cells, 0.0f);
    for (std::uint64_t c = 0; c < cells; ++c) {
        std::uint64_t raw = 0;
        blob->GetCell(c, raw);
        values[c] = ValueOfCell(map, raw);
    }
    return true;
}

bool WriteMapValues(CORVVirtualECU& ecu, const std::string& device, const CORVData_Parameter& map,
                    std::span<const float> values) {
    if (!map.numericScale || IsLiveValue(map)) return false;
    CWritePath path(ecu, device);
    const CORVData_RawBlob* blob = LoadCells(path, map);
    if (!blob) return false;
    // The new cells on a copy of the current ones; cells beyond the values keep theirs.
    CORVData_RawBlob scratch;
    scratch.bytesPerCell = blob->bytesPerCell;
    {
        std::lock_guard lock(blob->lock);
        scratch.data = blob->data;
    }
    scratch.size = static_cast<std::uint32_t>(scratch.data.size());
    const std::uint64_t cells = std::min<std::uint64_t>(values.size(), scratch.CellCount());
    if (cells == 0) return true;
    const CellFormat format = map.Format();
    for (std::uint64_t c = 0; c < cells; ++c) {
        std::uint64_t raw = 0;
        scratch.GetCell(c, raw);
        // A value that gives no number (NaN) keeps the cell as it is; others are clamped.
        ValueToRawEx(format, values[c], raw);
        scratch.SetCell(c, raw);
    }
    const std::size_t bytes = static_cast<std::size_t>(cells) * scratch.bytesPerCell;
    if (path.StageBytes(map, 0, std::span(scratch.data.data(), bytes)) != WriteResult::Done)
        return false;
    for (const ChangeRecord& r : path.Commit())
        if (r.parameter == &map)
            return r.result == WriteResult::Done || r.result == WriteResult::Unchanged;
    return false;
}

}  // namespace calvora
