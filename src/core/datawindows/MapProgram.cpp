/*
 * Runs map programs: lists of stages, each an operation text with text arguments, that work on a
 * working array x of cell values read from a device's maps. Execute picks the handler by the
 * operation's exact text. Loading stages replace x and record its map, shape and zeroed shading
 * flags. Arithmetic stages change x in place, and some of them raise or lower flags. Store and
 * upload stages write x to a map or ask the host to open a map window. Stages that need x return
 * NotFound until a loading stage has filled it.
 */
#include "datawindows/MapProgram.h"

#include <algorithm>
#include <set>

#include "config/Parameter.h"
#include "config/Sections.h"
#include "devices/VirtualECU.h"
#include "platform/Numbers.h"
#include "profiles/FeatureSets.h"

namespace calvora {

namespace {

// Results compare against the other map with this margin when flagging a multiplication.
constexpr float kFlagMargin = 0.001f;

// Argument i, or nothing when it is absent or empty.
const std::string* Arg(const std::vector<std::string>& a, std::size_t i) {
    // An argument that is present but empty counts as missing.
    return i < a.size() && !a[i].empty() ? &a[i] : nullptr;
}

float Real(const std::string& text) {
    return static_cast<float>(ParseLeadingDouble(text));
}

// Columns and rows of x loaded from a map: 1 and the cell count for a map without axes,
// otherwise the break points of its first and second axis (1 when there is no second).
void Shape(const CORVData_Parameter& p, std::uint64_t cells, std::uint64_t& columns,
           std::uint64_t& rows) {
    // An axis without a scale counts as one point; a negative point count becomes 0.
    auto points = [&](std::size_t axis) -> std::uint64_t {
        if (axis >= p.axisScales.size() || !p.axisScales[axis]) return 1;
        return static_cast<std::uint64_t>(std::max(p.axisScales[axis]->scalePoints, 0));
    };
    // With fewer than two dimensions, x is one column of all its cells. Otherwise the shape comes
    // from the axis scales, not from the cell count. For example, three dimensions with 16 and 12
    // points give 16 columns and 12 rows, and two dimensions give one row.
    if (p.numberOfDimensions < 2) {
        columns = 1;
        rows = cells;
        return;
    }
    columns = points(0);
    rows = p.numberOfDimensions >= 3 ? points(1) : 1;
}

}  // namespace

CMapProgram::CMapProgram(CORVVirtualECU& ecu, IMapProgramHost& host) : m_ecu(ecu), m_host(host) {}

// Clears only the working state; the forgotten entries of m_opened do not close the windows they
// opened.
void CMapProgram::Reset(const std::string& device) {
    m_device = device;
    m_x.clear();
    m_flags.clear();
    m_xParameter = nullptr;
    m_columns = m_rows = 0;
    m_selection.clear();
    m_opened.clear();
}

const CORVData_Parameter* CMapProgram::Find(const std::string& tag) const {
    return m_ecu.FindParameter(tag);
}

StageResult CMapProgram::Read(const std::string& tag, std::vector<float>& values,
                              const CORVData_Parameter** found) {
    const CORVData_Parameter* map = Find(tag);
    if (found) *found = map;
    if (!map) return StageResult::NotFound;
    return ReadMapValues(m_ecu, m_device, *map, values) ? StageResult::Done : StageResult::Failed;
}

void CMapProgram::Load(const CORVData_Parameter& map, std::vector<float> values) {
    m_x = std::move(values);
    // Each load zeroes the flags, so shading shows only the operations made since the last load.
    m_flags.assign(m_x.size(), 0);
    m_xParameter = &map;
    Shape(map, m_x.size(), m_columns, m_rows);
}

// Any operation text not listed here gives Skipped.
StageResult CMapProgram::Execute(const CORVData_ProcessFunctionStage& stage) {
    const std::string& op = stage.operation;
    const Args& a = stage.arguments;
    if (op == "x equals") return Equals(a);
    if (op == "store x as") return StoreAs(a);
    if (op == "rescale x to") return Rescale(a);
    if (op == "multiply x by") return MultiplyByMap(a);
    if (op == "set contents of x to") return SetContents(a);
    if (op == "x equals average of") {
        if (!Arg(a, 0)) return StageResult::ArgumentMissing;
        std::vector<const CORVData_Parameter*> maps;
        // Every argument is taken as a tag and tags that are not found are left out. Only the
        // first argument must be non-empty; if no tag is found, CombineMaps returns NotFound.
        for (const std::string& tag : a)
            if (const CORVData_Parameter* p = Find(tag)) maps.push_back(p);
        return CombineMaps(maps, Combine::Average);
    }
    if (op == "add value to x") return AddValue(a);
    // Subtract, multiply and divide by a value set no shading flags, unlike adding a value.
    if (op == "subtract value from x")
        return Arithmetic(a, [](float x, float v) { return x - v; }, false);
    if (op == "multiply x by value")
        return Arithmetic(a, [](float x, float v) { return x * v; }, false);
    if (op == "divide x by value")
        return Arithmetic(a, [](float x, float v) { return x / v; }, true);
    if (op == "interpolate x with") return Interpolate(a);
    if (op == "add to x") return AddMap(a);
    if (op == "get map selection") return GetSelection(a);
    if (op == "x equals average of map selection")
        return CombineMaps(m_selection, Combine::Average);
    if (op == "x equals minimum of map selection")
        return CombineMaps(m_selection, Combine::Minimum);
    if (op == "x equals maximum of map selection")
        return CombineMaps(m_selection, Combine::Maximum);
    if (op == "upload map") return Upload(a, false);
    if (op == "upload map and shade") return Upload(a, true);
    return StageResult::Skipped;
}

StageResult CMapProgram::Equals(const Args& a) {
    const std::string* tag = Arg(a, 0);
    if (!tag) return StageResult::ArgumentMissing;
    std::vector<float> values;
    const CORVData_Parameter* map = nullptr;
    if (StageResult r = Read(*tag, values, &map); r != StageResult::Done) return r;
    Load(*map, std::move(values));
    return StageResult::Done;
}

StageResult CMapProgram::StoreAs(const Args& a) {
    const std::string* tag = Arg(a, 0);
    if (!tag) return StageResult::ArgumentMissing;
    const CORVData_Parameter* map = Find(*tag);
    // An empty x also gives NotFound, so nothing is written before a load.
    if (!map || m_x.empty()) return StageResult::NotFound;
    // The write takes as many cells as both hold.
    return WriteMapValues(m_ecu, m_device, *map, m_x) ? StageResult::Done : StageResult::Failed;
}

StageResult CMapProgram::Rescale(const Args& a) {
    const std::string* lowText = Arg(a, 0);
    const std::string* highText = Arg(a, 1);
    if (!lowText || !highText) return StageResult::ArgumentMissing;
    if (m_x.empty() || !m_xParameter) return StageResult::NotFound;
    const CORVData_ScaleInfo* scale = m_xParameter->numericScale;
    // With no numeric scale, or a scale whose minimum equals its maximum, the stage fails rather
    // than divide by zero.
    if (!scale || scale->scaleMinimum == scale->scaleMaximum) return StageResult::Failed;
    const float low = Real(*lowText), high = Real(*highText);
    const float smin = scale->scaleMinimum, smax = scale->scaleMaximum;
    // Maps the scale's range linearly onto [low, high]. With a scale of 0 to 100, low 0 and high
    // 1, a cell of 25 becomes 0.25. Values outside the scale land outside the new range.
    for (float& x : m_x) x = low + (high - low) * (x - smin) / (smax - smin);
    return StageResult::Done;
}

StageResult CMapProgram::MultiplyByMap(const Args& a) {
    const std::string* tag = Arg(a, 0);
    if (!tag) return StageResult::ArgumentMissing;
    if (m_x.empty()) return StageResult::NotFound;
    std::vector<float> m;
    if (StageResult r = Read(*tag, m); r != StageResult::Done) return r;
    // Only the cells both maps hold are changed; the rest of x stays as it was.
    const std::size_t n = std::min(m_x.size(), m.size());
    for (std::size_t i = 0; i < n; ++i) {
        m_x[i] = m_x[i] * m[i];
        // The result is compared with the other map's cell, not with x before.
        if (m_x[i] > m[i] + kFlagMargin) m_flags[i] |= MapCellFlag::Raised;
        if (m_x[i] < m[i] - kFlagMargin) m_flags[i] |= MapCellFlag::Lowered;
    }
    return StageResult::Done;
}

StageResult CMapProgram::SetContents(const Args& a) {
    const std::string* value = Arg(a, 0);
    if (!value) return StageResult::ArgumentMissing;
    if (m_x.empty()) return StageResult::NotFound;
    // The flags stay as they are.
    std::fill(m_x.begin(), m_x.end(), Real(*value));
    return StageResult::Done;
}

StageResult CMapProgram::AddValue(const Args& a) {
    const std::string* value = Arg(a, 0);
    if (!value) return StageResult::ArgumentMissing;
    if (m_x.empty()) return StageResult::NotFound;
    const float v = Real(*value);
    for (std::size_t i = 0; i < m_x.size(); ++i) {
        const float before = m_x[i];
        m_x[i] = before + v;
        // A cell is flagged only if its float value really changed, so adding 0 flags nothing.
        if (m_x[i] > before) m_flags[i] |= MapCellFlag::Raised;
        if (m_x[i] < before) m_flags[i] |= MapCellFlag::Lowered;
    }
    return StageResult::Done;
}

StageResult CMapProgram::Arithmetic(const Args& a, float (*op)(float, float), bool refuseZero) {
    const std::string* value = Arg(a, 0);
    if (!value) return StageResult::ArgumentMissing;
    if (m_x.empty()) return StageResult::NotFound;
    const float v = Real(*value);
    // Dividing by zero is refused silently: x stays as it is.
    if (refuseZero && v == 0.0f) return StageResult::Done;
    // The operation gets x first and the value second, so the divide stage yields x / v.
    for (float& x : m_x) x = op(x, v);
    return StageResult::Done;
}

StageResult CMapProgram::Interpolate(const Args& a) {
    const std::string* tag = Arg(a, 0);
    const std::string* factor = Arg(a, 1);
    if (!tag || !factor) return StageResult::ArgumentMissing;
    if (m_x.empty()) return StageResult::NotFound;
    std::vector<float> m;
    if (StageResult r = Read(*tag, m); r != StageResult::Done) return r;
    const float f = Real(*factor);
    const std::size_t n = std::min(m_x.size(), m.size());
    // A factor of 0 keeps x and 1 gives the other map; x = 10, other = 20 and factor 0.25 give
    // 12.5.
    for (std::size_t i = 0; i < n; ++i) m_x[i] = m_x[i] + f * (m[i] - m_x[i]);
    return StageResult::Done;
}

StageResult CMapProgram::AddMap(const Args& a) {
    const std::string* tag = Arg(a, 0);
    if (!tag) return StageResult::ArgumentMissing;
    if (m_x.empty()) return StageResult::NotFound;
    std::vector<float> m;
    if (StageResult r = Read(*tag, m); r != StageResult::Done) return r;
    const std::size_t n = std::min(m_x.size(), m.size());
    // Adding another map sets no shading flags.
    for (std::size_t i = 0; i < n; ++i) m_x[i] = m_x[i] + m[i];
    return StageResult::Done;
}

StageResult CMapProgram::GetSelection(const Args& a) {
    if (!Arg(a, 0)) return StageResult::ArgumentMissing;
    std::vector<const CORVData_Parameter*> listed;
    std::vector<std::string> entries;
    for (const std::string& tag : a) {
        const CORVData_Parameter* p = Find(tag);
        if (!p) continue;
        listed.push_back(p);
        entries.push_back(SelectMapsEntry(*p));
    }
    // The selection is cleared before the lookups are checked, so a list with no known tag also
    // drops the earlier selection.
    m_selection.clear();
    if (listed.empty()) return StageResult::NotFound;
    const std::optional<std::vector<std::size_t>> kept = m_host.SelectMaps(listed, entries);
    // When the host returns nothing, the stage still counts as Done with an empty selection.
    if (!kept) return StageResult::Done;
    // Kept in the order of the list, each once.
    const std::set<std::size_t> chosen(kept->begin(), kept->end());
    for (std::size_t i : chosen)
        if (i < listed.size()) m_selection.push_back(listed[i]);
    return StageResult::Done;
}

StageResult CMapProgram::CombineMaps(const std::vector<const CORVData_Parameter*>& maps,
                                     Combine how) {
    if (maps.empty()) return StageResult::NotFound;
    // Every map is read before x changes: one that cannot be read leaves x as it was.
    std::vector<std::vector<float>> read(maps.size());
    for (std::size_t k = 0; k < maps.size(); ++k)
        if (!ReadMapValues(m_ecu, m_device, *maps[k], read[k])) return StageResult::Failed;
    // Only the cells every map holds are combined; maps of 16 and 12 cells give 12.
    std::size_t n = read[0].size();
    for (const auto& values : read) n = std::min(n, values.size());
    std::vector<float> x(read[0].begin(), read[0].begin() + static_cast<std::ptrdiff_t>(n));
    // The first map's values are the start and each further map is folded in; an average first
    // sums the cells.
    for (std::size_t k = 1; k < read.size(); ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            const float m = read[k][i];
            switch (how) {
                case Combine::Average: x[i] = x[i] + m; break;
                case Combine::Minimum: x[i] = std::min(x[i], m); break;
                case Combine::Maximum: x[i] = std::max(x[i], m); break;
            }
        }
    }
    if (how == Combine::Average) {
        const float count = static_cast<float>(read.size());
        // The sum is divided by the number of maps: cells of 2, 4 and 9 give 15 / 3 = 5.
        for (float& v : x) v = v / count;
    }
    // x takes the first map as its parameter, so the shape comes from that map and the flags are
    // reset.
    Load(*maps[0], std::move(x));
    return StageResult::Done;
}

StageResult CMapProgram::Upload(const Args& a, bool shade) {
    const std::string* tag = Arg(a, 0);
    if (!tag) return StageResult::ArgumentMissing;
    const CORVData_Parameter* map = Find(*tag);
    if (!map) return StageResult::NotFound;
    // Without shading the host gets an empty span.
    std::span<const std::uint16_t> flags;
    if (shade) {
        // The span is a view into m_flags, cut to the map's cell count and not copied, and is
        // passed only for this call.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_flags.size(), map->numberOfCells));
        flags = std::span(m_flags.data(), n);
    }
    if (!m_host.OpenMapWindow(*map, m_device, shade, flags)) return StageResult::Failed;
    m_opened.push_back(map);
    return StageResult::Done;
}

std::vector<StageResult> RunMapProgram(CORVVirtualECU& ecu, const CORVData_ProcessFunction& program,
                                       const std::string& device, IMapProgramHost& host) {
    // StopRealtime reports whether realtime was running, so it is restarted only in that case.
    const bool realtimeWasRunning = host.StopRealtime();
    std::vector<StageResult> results;
    {
        // The block ends the run's lifetime before realtime is restarted.
        CMapProgram run(ecu, host);
        run.Reset(device);
        // Every stage runs in order whatever the earlier ones returned, and each gives one result.
        for (const CORVData_ProcessFunctionStage& stage : program.stages)
            results.push_back(run.Execute(stage));
        // The working arrays go; the windows the run opened stay open.
        run.Reset({});
    }
    if (realtimeWasRunning) host.RestartRealtime();
    return results;
}

std::optional<std::vector<StageResult>> RunMapProgramByMenuText(CORVVirtualECU& ecu,
                                                                std::string_view menuText,
                                                                const std::string& device,
                                                                IMapProgramHost& host) {
    // The first program whose menu text matches exactly is run; with no match the host shows the
    // failure text and nothing is returned.
    for (const auto& program : ecu.mapPrograms)
        if (program->menuText == menuText) return RunMapProgram(ecu, *program, device, host);
    host.ShowMessage(std::string(kFunctionFailedText));
    return std::nullopt;
}

std::string SelectMapsEntry(const CORVData_Parameter& map) {
    std::string entry = map.group + " - " + map.name;
    // Each '|' in the entry becomes a backslash: group "A|B" and name "C" give "A\B - C".
    std::replace(entry.begin(), entry.end(), '|', '\\');
    return entry;
}

std::vector<std::string> MapProgramMenuTexts(const CORVConfiguration& configuration,
                                             const CLegacyUserProfile* profile) {
    std::vector<std::string> texts;
    // When the profile has the feature set locked, no menu texts are offered.
    if (FeatureSetLocked(profile, "SET_EC2FUNCTIONS")) return texts;
    for (const auto& program : configuration.mapPrograms) texts.push_back(program->menuText);
    return texts;
}

}  // namespace calvora
