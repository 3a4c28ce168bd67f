/*
 * Holds one map parameter and its break-point maps as members of a write path, shows them as a
 * grid of rows and columns, and turns every change into an undoable command. Load creates the
 * CWritePath and must succeed before any edit. Each edit goes through Run, which snapshots every
 * member's staged bytes, runs the edit, rolls back on failure, and otherwise stores a byte diff on
 * the undo stack; Undo and Redo stage those bytes again. Cell and axis flags come from comparing
 * staged bytes with the device copy, and Send commits the staged bytes to this device or copies
 * them to another.
 */
#include "datawindows/EditorModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "config/Parameter.h"
#include "config/Scales.h"
#include "config/ValueConversion.h"
#include "devices/BufferPool.h"
#include "devices/ParameterGroup.h"
#include "devices/VirtualECU.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

// Bytes are read most significant first: with width 2, bytes 0x12 0x34 give 0x1234. Zero or
// too-wide cells and cells past the end of the buffer fail.
bool ReadRaw(const std::vector<std::uint8_t>& bytes, std::uint16_t bytesPerCell,
             std::uint64_t cell, std::uint64_t& raw) {
    if (bytesPerCell == 0 || bytesPerCell > kMaxBytesPerCell) return false;
    const std::uint64_t from = cell * bytesPerCell;
    if (from + bytesPerCell > bytes.size()) return false;
    raw = 0;
    for (std::uint16_t b = 0; b < bytesPerCell; ++b) raw = (raw << 8) | bytes[from + b];
    return true;
}

// Only spaces, tabs and carriage returns are stripped; a string made only of them becomes empty.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The fields of one pasted line: tabs when there are any, else commas, else semicolons.
std::vector<std::string> SplitFields(std::string_view line) {
    char separator = '\t';
    if (line.find('\t') == std::string_view::npos)
        separator = line.find(',') != std::string_view::npos ? ',' : ';';
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        // When no separator is left, end is npos and substr takes the rest of the line. Empty
        // fields are kept, so "1,,3" gives "1", "", "3", and Paste leaves the middle cell
        // unchanged.
        const std::size_t end = line.find(separator, start);
        out.push_back(Trim(line.substr(start, end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// Splits on line feeds and drops a trailing carriage return from each line. Trailing blank lines
// are removed, so "1\t2\n3\t4\n" from CopyText gives two lines and not three. The <= bound lets
// the final segment after the last line feed be read.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    while (!out.empty() && Trim(out.back()).empty()) out.pop_back();
    return out;
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

// Each modifier flag multiplies the step: "10" gives 10, "01" gives 100, "11" gives 1000, and
// anything else 1.
std::int64_t PageNudgeSteps(const std::string& flags) {
    const bool first = !flags.empty() && flags[0] == '1';
    const bool second = flags.size() > 1 && flags[1] == '1';
    std::int64_t steps = 1;
    if (first) steps *= 10;
    if (second) steps *= 100;
    return steps;
}

// Member 0 is always the map itself, which IndexingChanged, Send and UpdateMarks rely on when they
// start at 1. Its distinct, non-null index maps follow, but only for two or more dimensions.
CEditorModel::CEditorModel(CORVVirtualECU& ecu, const CORVData_Parameter& parameter,
                           std::string device)
    : m_ecu(ecu), m_parameter(parameter), m_device(std::move(device)) {
    m_members.push_back(&m_parameter);
    if (m_parameter.numberOfDimensions >= 2) {
        for (const CORVData_Parameter* index : m_parameter.indexMaps)
            if (index && std::find(m_members.begin(), m_members.end(), index) == m_members.end())
                m_members.push_back(index);
    }
    // The cell count is capped at the int maximum and raised to at least 1, so the grid is never
    // empty.
    const auto cells = static_cast<std::int64_t>(
        std::min<std::uint64_t>(m_parameter.numberOfCells, std::numeric_limits<int>::max()));
    const int count = static_cast<int>(std::max<std::int64_t>(cells, 1));
    // With three or more dimensions and axes that multiply to the cell count, the grid takes that
    // shape: 16 and 12 points over 192 cells give 16 columns and 12 rows. Otherwise every cell
    // goes on one row, or on one column for a single dimension.
    if (m_parameter.numberOfDimensions >= 3) {
        const int columns = AxisCount(EditorAxis::Columns);
        const int rows = AxisCount(EditorAxis::Rows);
        if (columns > 0 && rows > 0 && static_cast<std::int64_t>(columns) * rows == cells) {
            m_columns = columns;
            m_rows = rows;
            return;
        }
        // Axes that do not multiply to the cells: show the cells as they lie.
        m_columns = count;
        return;
    }
    if (m_parameter.numberOfDimensions == 2) {
        m_columns = count;
        return;
    }
    m_rows = count;
}

CEditorModel::~CEditorModel() = default;

int CEditorModel::DeviceResult() const {
    return m_deviceResult;
}

// The new path is loaded before it replaces the old one, so a failure leaves the current editor
// intact, though the device result is updated either way. A success clears undo, redo and extra
// flags, because they describe the old staged bytes.
WriteResult CEditorModel::Load() {
    auto path = std::make_unique<CWritePath>(m_ecu, m_device);
    const WriteResult r = path->Load(m_members);
    m_deviceResult = path->DeviceResult();
    // A failed reload keeps what the editor holds.
    if (r != WriteResult::Done) return r;
    m_path = std::move(path);
    m_loaded = true;
    m_undo.clear();
    m_redo.clear();
    m_extraFlags.clear();
    Changed();
    return r;
}

// No break points are offered for an axis that does not match the grid, for instance when the axes
// did not multiply to the cell count.
const CORVData_Parameter* CEditorModel::IndexMap(EditorAxis axis) const {
    if (!HasAxis(axis)) return nullptr;
    const std::size_t j = axis == EditorAxis::Columns ? 0 : 1;
    return j < m_parameter.indexMaps.size() ? m_parameter.indexMaps[j] : nullptr;
}

const CORVData_ScaleInfo* CEditorModel::AxisScale(EditorAxis axis) const {
    const std::size_t j = axis == EditorAxis::Columns ? 0 : 1;
    return j < m_parameter.axisScales.size() ? m_parameter.axisScales[j] : nullptr;
}

// An axis exists only beyond the first dimension: columns need two dimensions and rows three. Its
// count comes from the scale's points first, else from the index map's cell count.
int CEditorModel::AxisCount(EditorAxis axis) const {
    const std::size_t j = axis == EditorAxis::Columns ? 0 : 1;
    if (j + 1 >= m_parameter.numberOfDimensions) return 0;
    const CORVData_ScaleInfo* scale = j < m_parameter.axisScales.size() ? m_parameter.axisScales[j]
                                                                        : nullptr;
    if (scale && scale->scalePoints > 0) return scale->scalePoints;
    const CORVData_Parameter* index =
        j < m_parameter.indexMaps.size() ? m_parameter.indexMaps[j] : nullptr;
    if (index && index->numberOfCells <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return static_cast<int>(index->numberOfCells);
    return 0;
}

bool CEditorModel::HasAxis(EditorAxis axis) const {
    if (axis == EditorAxis::Columns)
        return m_parameter.numberOfDimensions >= 2 && AxisCount(axis) == m_columns;
    // A single row is not a row axis, so a two-dimension map has no Rows axis even with three
    // dimensions declared by mistake.
    return m_parameter.numberOfDimensions >= 3 && m_rows > 1 && AxisCount(axis) == m_rows;
}

bool CEditorModel::AxisEditable(EditorAxis axis) const {
    return IndexMap(axis) != nullptr && m_loaded;
}

// staged selects the editor's working copy; otherwise the device copy is read under its blob lock.
// Both fail before a successful Load.
bool CEditorModel::ReadCell(const CORVData_Parameter& p, std::uint64_t cell, std::uint64_t& raw,
                            bool staged) const {
    if (!m_path || !m_loaded) return false;
    if (staged) {
        const std::vector<std::uint8_t>* bytes = m_path->Staged(p);
        return bytes && ReadRaw(*bytes, p.bytesPerCell, cell, raw);
    }
    const CORVData_RawBlob* blob = m_path->Cells(p);
    if (!blob) return false;
    std::lock_guard lock(blob->lock);
    return ReadRaw(blob->data, p.bytesPerCell, cell, raw);
}

std::optional<float> CEditorModel::AxisValue(EditorAxis axis, int index) const {
    if (!HasAxis(axis) || index < 0 || index >= AxisCount(axis)) return std::nullopt;
    if (const CORVData_Parameter* map = IndexMap(axis)) {
        std::uint64_t raw = 0;
        float v = 0;
        if (ReadCell(*map, static_cast<std::uint64_t>(index), raw, true) && map->RawToValue(raw, v))
            return v;
        return std::nullopt;
    }
    // No break points in memory: the axis scale's points, evenly spread.
    const CORVData_ScaleInfo* scale = AxisScale(axis);
    // Without an index map or a scale the position is the index itself; with a scale from 0 to 100
    // over 5 points, index 2 gives 50.
    if (!scale) return static_cast<float>(index);
    const int points = AxisCount(axis);
    if (points < 2) return scale->scaleMinimum;
    return scale->scaleMinimum + (scale->scaleMaximum - scale->scaleMinimum) *
                                     static_cast<float>(index) / static_cast<float>(points - 1);
}

std::string CEditorModel::AxisText(EditorAxis axis, int index) const {
    if (const CORVData_Parameter* map = IndexMap(axis)) {
        std::uint64_t raw = 0;
        std::string text;
        if (ReadCell(*map, static_cast<std::uint64_t>(index), raw, true) &&
            map->RawToText(raw, text))
            return text;
        return {};
    }
    const std::optional<float> v = AxisValue(axis, index);
    if (!v) return {};
    const CORVData_ScaleInfo* scale = AxisScale(axis);
    return FormatFixed(*v, scale ? scale->precision : 0);
}

std::string CEditorModel::AxisUnits(EditorAxis axis) const {
    if (const CORVData_Parameter* map = IndexMap(axis))
        if (map->numericScale) return map->numericScale->units;
    const CORVData_ScaleInfo* scale = AxisScale(axis);
    return scale ? scale->units : std::string();
}

// The mark means the staged break point differs from the device's; any unreadable cell gives no
// flag.
std::uint8_t CEditorModel::AxisFlags(EditorAxis axis, int index) const {
    const CORVData_Parameter* map = IndexMap(axis);
    std::uint64_t now = 0, before = 0;
    if (!map || !ReadCell(*map, static_cast<std::uint64_t>(index), now, true) ||
        !ReadCell(*map, static_cast<std::uint64_t>(index), before, false))
        return 0;
    return now != before ? CellFlag::AxisMark : 0;
}

// -1 marks a position outside the grid; callers test for it before casting to an unsigned cell
// number.
std::int64_t CEditorModel::CellIndex(int row, int column) const {
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns) return -1;
    return static_cast<std::int64_t>(row) * m_columns + column;
}

std::optional<std::uint64_t> CEditorModel::CellRaw(int row, int column) const {
    const std::int64_t cell = CellIndex(row, column);
    std::uint64_t raw = 0;
    if (cell < 0 || !ReadCell(m_parameter, static_cast<std::uint64_t>(cell), raw, true))
        return std::nullopt;
    return raw;
}

std::optional<float> CEditorModel::CellValue(int row, int column) const {
    const std::optional<std::uint64_t> raw = CellRaw(row, column);
    float v = 0;
    if (!raw || !m_parameter.RawToValue(*raw, v)) return std::nullopt;
    return v;
}

std::string CEditorModel::CellText(int row, int column) const {
    const std::optional<std::uint64_t> raw = CellRaw(row, column);
    std::string text;
    if (raw) m_parameter.RawToText(*raw, text);
    return text;
}

// Flags set by SetCellFlags are kept, and a cell that differs from the device copy adds Lowered or
// Raised by comparing converted values; when either value will not convert it is Raised.
std::uint8_t CEditorModel::CellFlags(int row, int column) const {
    const std::int64_t cell = CellIndex(row, column);
    if (cell < 0) return 0;
    std::uint8_t flags = static_cast<std::size_t>(cell) < m_extraFlags.size()
                             ? m_extraFlags[static_cast<std::size_t>(cell)]
                             : 0;
    std::uint64_t now = 0, before = 0;
    if (!ReadCell(m_parameter, static_cast<std::uint64_t>(cell), now, true) ||
        !ReadCell(m_parameter, static_cast<std::uint64_t>(cell), before, false) || now == before)
        return flags;
    float a = 0, b = 0;
    if (m_parameter.RawToValue(now, a) && m_parameter.RawToValue(before, b))
        return flags | (a < b ? CellFlag::Lowered : CellFlag::Raised);
    return flags | CellFlag::Raised;
}

void CEditorModel::SetCellFlags(std::vector<std::uint8_t> flags) {
    m_extraFlags = std::move(flags);
    Changed();
}

// Only filled states are listed, so a list position need not equal the state number when states
// are skipped.
std::vector<std::string> CEditorModel::StateTexts() const {
    std::vector<std::string> out;
    if (!m_parameter.stringScale) return out;
    const CORVData_StringStateInfo& s = *m_parameter.stringScale;
    for (std::size_t i = 0; i < s.numberOfStates && i < s.texts.size(); ++i)
        if (i < s.filled.size() && s.filled[i]) out.push_back(s.texts[i]);
    return out;
}

std::string CEditorModel::Units() const {
    return m_parameter.numericScale ? m_parameter.numericScale->units : std::string();
}

// The range stays empty when no cell converts to a value.
std::optional<std::pair<float, float>> CEditorModel::ValueRange() const {
    std::optional<std::pair<float, float>> range;
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c) {
            const std::optional<float> v = CellValue(r, c);
            if (!v) continue;
            if (!range)
                range = std::pair{*v, *v};
            else
                range = std::pair{std::min(range->first, *v), std::max(range->second, *v)};
        }
    return range;
}

// One byte vector per member in m_members order, empty when a member is not staged; Restore and
// Diff both index by that order.
std::vector<std::vector<std::uint8_t>> CEditorModel::Stage() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const CORVData_Parameter* p : m_members) {
        const std::vector<std::uint8_t>* bytes = m_path ? m_path->Staged(*p) : nullptr;
        out.push_back(bytes ? *bytes : std::vector<std::uint8_t>());
    }
    return out;
}

void CEditorModel::Restore(const std::vector<std::vector<std::uint8_t>>& staged) {
    for (std::size_t i = 0; i < m_members.size() && i < staged.size(); ++i)
        if (!staged[i].empty()) m_path->StageBytes(*m_members[i], 0, staged[i]);
}

// For each member the diff is the smallest cell-aligned span covering every changed byte. With
// width 2, changes at bytes 3 and 6 give cells 1 to 3, bytes 2 to 8, unchanged bytes between
// included. before must come from Stage so it has one entry per member.
std::vector<ChangeRecord> CEditorModel::Diff(
    const std::vector<std::vector<std::uint8_t>>& before) const {
    std::vector<ChangeRecord> out;
    const auto after = Stage();
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const auto& a = before[i];
        const auto& b = after[i];
        const std::size_t n = std::min(a.size(), b.size());
        const std::uint16_t width = std::max<std::uint16_t>(m_members[i]->bytesPerCell, 1);
        std::size_t first = n, last = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (a[k] == b[k]) continue;
            first = std::min(first, k);
            last = k;
        }
        if (first == n) continue;
        ChangeRecord r;
        r.parameter = m_members[i];
        r.device = m_device;
        r.firstCell = first / width;
        r.lastCell = last / width;
        const std::size_t from = r.firstCell * width;
        const std::size_t to = std::min<std::size_t>((r.lastCell + 1) * width, n);
        r.oldBytes.assign(a.begin() + static_cast<std::ptrdiff_t>(from),
                          a.begin() + static_cast<std::ptrdiff_t>(to));
        r.newBytes.assign(b.begin() + static_cast<std::ptrdiff_t>(from),
                          b.begin() + static_cast<std::ptrdiff_t>(to));
        r.result = WriteResult::Done;
        out.push_back(std::move(r));
    }
    return out;
}

// The pending format operation is cleared first, so only one set by this edit is attached. A
// failed edit restores every member. An edit that changes no byte pushes nothing and leaves the
// redo stack as it is. A stored edit clears redo, since those commands no longer follow from the
// current bytes.
template <typename Edit>
EditOutcome CEditorModel::Run(const std::string& label, Edit edit) {
    m_pendingFormat.reset();
    if (!m_loaded) return {WriteResult::NotLoaded, false};
    const auto before = Stage();
    EditOutcome outcome = edit();
    if (outcome.result != WriteResult::Done) {
        Restore(before);
        m_pendingFormat.reset();
        return outcome;
    }
    // std::exchange moves the pending operation into the command and leaves the member empty for
    // the next edit.
    EditCommand command{label, Diff(before), std::exchange(m_pendingFormat, std::nullopt)};
    if (command.records.empty()) return {WriteResult::Unchanged, outcome.clamped};
    for (ChangeRecord& r : command.records) r.clamped = outcome.clamped;
    m_undo.push_back(std::move(command));
    m_redo.clear();
    UpdateMarks();
    Changed();
    return outcome;
}

// A non-template entry, so edits written outside this file, such as line inserts and deletes, go
// through the same Run.
EditOutcome CEditorModel::RunEdit(const std::string& label,
                                  const std::function<EditOutcome()>& edit) {
    return Run(label, edit);
}

EditOutcome CEditorModel::SetCellText(int row, int column, const std::string& text) {
    return Run("Edit", [&]() -> EditOutcome {
        const std::int64_t cell = CellIndex(row, column);
        if (cell < 0) return {WriteResult::CellOutside, false};
        const auto c = static_cast<std::uint64_t>(cell);
        bool clamped = false;
        const WriteResult r = m_path->Stage({&m_parameter, CellSpan{c, c}, Trim(text)}, &clamped);
        return {r, clamped};
    });
}

// All or nothing: a cell outside the grid or a failed stage ends the edit, and Run restores every
// earlier cell.
EditOutcome CEditorModel::SetCellTexts(const std::vector<CellEntry>& cells,
                                       const std::string& label) {
    return Run(label, [&]() -> EditOutcome {
        if (cells.empty()) return {WriteResult::Unchanged, false};
        bool clamped = false;
        for (const CellEntry& e : cells) {
            const std::int64_t cell = CellIndex(e.row, e.column);
            if (cell < 0) return {WriteResult::CellOutside, false};
            const auto c = static_cast<std::uint64_t>(cell);
            bool cc = false;
            const WriteResult r = m_path->Stage({&m_parameter, CellSpan{c, c}, Trim(e.text)}, &cc);
            if (r != WriteResult::Done) return {r, false};
            clamped = clamped || cc;
        }
        return {WriteResult::Done, clamped};
    });
}

EditOutcome CEditorModel::SetCellRaw(int row, int column, std::uint64_t raw) {
    return Run("Edit", [&]() -> EditOutcome {
        const std::int64_t cell = CellIndex(row, column);
        if (cell < 0) return {WriteResult::CellOutside, false};
        const auto c = static_cast<std::uint64_t>(cell);
        return {m_path->Stage({&m_parameter, CellSpan{c, c}, raw}), false};
    });
}

EditOutcome CEditorModel::SetAxisText(EditorAxis axis, int index, const std::string& text) {
    return Run("Edit Axis", [&]() -> EditOutcome {
        const CORVData_Parameter* map = IndexMap(axis);
        if (!map) return {WriteResult::NotLoaded, false};
        if (index < 0 || index >= AxisCount(axis)) return {WriteResult::CellOutside, false};
        const auto c = static_cast<std::uint64_t>(index);
        bool clamped = false;
        const WriteResult r = m_path->Stage({map, CellSpan{c, c}, Trim(text)}, &clamped);
        return {r, clamped};
    });
}

// The step works in raw counts. ToSigned is applied to the raw value before adding and to the
// result before staging. The target is kept within low and high and computed in long double so a
// large step cannot overflow. With a prescale of 0 to 200, raw 195 and 10 steps give 205, which
// becomes 200 and reports clamped.
EditOutcome CEditorModel::Nudge(const CellRange& range, std::int64_t steps) {
    return Run("Nudge", [&]() -> EditOutcome {
        const CellFormat f = m_parameter.Format();
        if (!f.numeric) return {WriteResult::NotAValue, false};
        // Raw counts move the value evenly: offset binary for signed cells, within the prescale
        // range when there is one.
        const std::uint64_t full = RawFullScale(f.bytesPerCell);
        const std::uint64_t low = f.prescaled ? f.prescaleMinimum : 0;
        const std::uint64_t high = f.prescaled ? std::min<std::uint64_t>(f.prescaleMaximum, full)
                                               : full;
        bool clamped = false;
        for (int row = range.top; row <= range.bottom; ++row)
            for (int column = range.left; column <= range.right; ++column) {
                const std::int64_t cell = CellIndex(row, column);
                std::uint64_t raw = 0;
                if (cell < 0) return {WriteResult::CellOutside, false};
                if (!ReadCell(m_parameter, static_cast<std::uint64_t>(cell), raw, true))
                    return {WriteResult::NotLoaded, false};
                ToSigned(f, raw);
                const long double target = static_cast<long double>(raw) + steps;
                std::uint64_t next = raw;
                if (target < static_cast<long double>(low)) {
                    next = low;
                    clamped = true;
                } else if (target > static_cast<long double>(high)) {
                    next = high;
                    clamped = true;
                } else {
                    next = static_cast<std::uint64_t>(static_cast<std::int64_t>(raw) + steps);
                }
                ToSigned(f, next);
                const auto c = static_cast<std::uint64_t>(cell);
                const WriteResult r = m_path->Stage({&m_parameter, CellSpan{c, c}, next});
                if (r != WriteResult::Done) return {r, false};
            }
        return {WriteResult::Done, clamped};
    });
}

// Each row's span is staged in one call; a range reaching outside the grid on either side fails
// the whole fill.
EditOutcome CEditorModel::Fill(const CellRange& range, const std::string& text) {
    return Run("Fill", [&]() -> EditOutcome {
        bool clamped = false;
        for (int row = range.top; row <= range.bottom; ++row) {
            const std::int64_t first = CellIndex(row, range.left);
            const std::int64_t last = CellIndex(row, range.right);
            if (first < 0 || last < first) return {WriteResult::CellOutside, false};
            bool c = false;
            const WriteResult r = m_path->Stage(
                {&m_parameter,
                 CellSpan{static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)},
                 Trim(text)},
                &c);
            if (r != WriteResult::Done) return {r, false};
            clamped = clamped || c;
        }
        return {WriteResult::Done, clamped};
    });
}

// Bilinear blend of the four corner cells, with positions taken from the break points. With column
// points 0, 10 and 40 across the range, column 1 gets tx = 10/40 = 0.25 rather than 0.5. Corners
// inside the grid mean every cell between them is too, so CellIndex needs no check below. Corner
// cells are restaged with their own values.
EditOutcome CEditorModel::Interpolate(const CellRange& range) {
    return Run("Interpolate", [&]() -> EditOutcome {
        if (!m_parameter.numericScale) return {WriteResult::NotAValue, false};
        const auto v00 = CellValue(range.top, range.left);
        const auto v01 = CellValue(range.top, range.right);
        const auto v10 = CellValue(range.bottom, range.left);
        const auto v11 = CellValue(range.bottom, range.right);
        if (!v00 || !v01 || !v10 || !v11) return {WriteResult::CellOutside, false};
        // Positions along each direction: the break points when they rise, else the index.
        auto position = [&](EditorAxis axis, int i) -> float {
            const std::optional<float> a = AxisValue(axis, i);
            return a ? *a : static_cast<float>(i);
        };
        auto fraction = [&](EditorAxis axis, int from, int to, int i) -> float {
            if (from == to) return 0.0f;
            float a = position(axis, from), b = position(axis, to), x = position(axis, i);
            // Equal end positions would divide by zero, so the plain indices are used instead.
            if (!(b > a) && !(b < a)) {
                a = static_cast<float>(from);
                b = static_cast<float>(to);
                x = static_cast<float>(i);
            }
            return (x - a) / (b - a);
        };
        bool clamped = false;
        for (int row = range.top; row <= range.bottom; ++row) {
            const float ty = fraction(EditorAxis::Rows, range.top, range.bottom, row);
            for (int column = range.left; column <= range.right; ++column) {
                const float tx = fraction(EditorAxis::Columns, range.left, range.right, column);
                const float v = Lerp(Lerp(*v00, *v01, tx), Lerp(*v10, *v11, tx), ty);
                const auto c = static_cast<std::uint64_t>(CellIndex(row, column));
                bool cc = false;
                const WriteResult r =
                    m_path->Stage({&m_parameter, CellSpan{c, c}, static_cast<double>(v)}, &cc);
                if (r != WriteResult::Done) return {r, false};
                clamped = clamped || cc;
            }
        }
        return {WriteResult::Done, clamped};
    });
}

// Fields are tab-separated and every row ends in a line feed; SplitLines drops the resulting
// trailing blank line, so a copy pastes back to the same shape.
std::string CEditorModel::CopyText(const CellRange& range) const {
    std::string out;
    for (int row = range.top; row <= range.bottom; ++row) {
        for (int column = range.left; column <= range.right; ++column) {
            if (column > range.left) out += '\t';
            out += CellText(row, column);
        }
        out += '\n';
    }
    return out;
}

// Text is laid out from the given cell. Fields beyond the grid or left empty are skipped rather
// than treated as errors, and text with no non-blank lines is NotAValue.
EditOutcome CEditorModel::Paste(int row, int column, const std::string& text) {
    return Run("Paste", [&]() -> EditOutcome {
        const std::vector<std::string> lines = SplitLines(text);
        if (lines.empty()) return {WriteResult::NotAValue, false};
        bool clamped = false;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const std::vector<std::string> fields = SplitFields(lines[l]);
            for (std::size_t f = 0; f < fields.size(); ++f) {
                const std::int64_t cell = CellIndex(row + static_cast<int>(l),
                                                    column + static_cast<int>(f));
                if (cell < 0 || fields[f].empty()) continue;
                const auto c = static_cast<std::uint64_t>(cell);
                bool cc = false;
                const WriteResult r =
                    m_path->Stage({&m_parameter, CellSpan{c, c}, fields[f]}, &cc);
                if (r != WriteResult::Done) return {r, false};
                clamped = clamped || cc;
            }
        }
        return {WriteResult::Done, clamped};
    });
}

// Each record puts its old or new bytes back at its first cell. Redo walks forwards, and any
// failed stage stops the walk.
EditOutcome CEditorModel::Apply(const EditCommand& command, bool undo) {
    // Undo walks the records backwards so that overlapping spans end as they began.
    const std::size_t n = command.records.size();
    for (std::size_t k = 0; k < n; ++k) {
        const ChangeRecord& r = command.records[undo ? n - 1 - k : k];
        const WriteResult w =
            m_path->StageBytes(*r.parameter, r.firstCell, undo ? r.oldBytes : r.newBytes);
        if (w != WriteResult::Done) return {w, false};
    }
    UpdateMarks();
    Changed();
    return {WriteResult::Done, false};
}

// The top command moves to the other stack whatever Apply returns.
EditOutcome CEditorModel::Undo() {
    if (m_undo.empty() || !m_loaded) return {WriteResult::Unchanged, false};
    EditCommand command = std::move(m_undo.back());
    m_undo.pop_back();
    const EditOutcome outcome = Apply(command, true);
    m_redo.push_back(std::move(command));
    return outcome;
}

EditOutcome CEditorModel::Redo() {
    if (m_redo.empty() || !m_loaded) return {WriteResult::Unchanged, false};
    EditCommand command = std::move(m_redo.back());
    m_redo.pop_back();
    const EditOutcome outcome = Apply(command, false);
    m_undo.push_back(std::move(command));
    return outcome;
}

// Only member 0, the map itself, is compared; break-point changes are reported by IndexingChanged.
bool CEditorModel::Modified() const {
    if (!m_path || !m_loaded) return false;
    const std::vector<std::uint8_t>* staged = m_path->Staged(m_parameter);
    const CORVData_RawBlob* blob = m_path->Cells(m_parameter);
    if (!staged || !blob) return false;
    std::lock_guard lock(blob->lock);
    return *staged != blob->data;
}

bool CEditorModel::IndexingChanged() const {
    if (!m_path || !m_loaded) return false;
    for (std::size_t i = 1; i < m_members.size(); ++i) {
        const std::vector<std::uint8_t>* staged = m_path->Staged(*m_members[i]);
        const CORVData_RawBlob* blob = m_path->Cells(*m_members[i]);
        if (!staged || !blob) continue;
        std::lock_guard lock(blob->lock);
        if (*staged != blob->data) return true;
    }
    return false;
}

// Without index maps the break points are first reset to the device's copy, so only the cells go
// out. To this device the path commits directly; a failure restores the staged bytes so the send
// can be retried. Another device gets its own path, loaded with the map and optionally the break
// points, and is given the current staged bytes. transferCode is 0 on success and falls back to 2
// when no device result is given.
SendOutcome CEditorModel::Send(const std::string& target, bool withIndexMaps) {
    SendOutcome outcome;
    if (!m_loaded) {
        outcome.transferCode = static_cast<int>(DeviceTransferResult::Failed);
        return outcome;
    }
    const auto staged = Stage();
    if (!withIndexMaps) {
        // The break points go back to the device's: only the cells are written.
        for (std::size_t i = 1; i < m_members.size(); ++i) {
            const CORVData_RawBlob* blob = m_path->Cells(*m_members[i]);
            if (!blob) continue;
            std::vector<std::uint8_t> current;
            {
                std::lock_guard lock(blob->lock);
                current = blob->data;
            }
            m_path->StageBytes(*m_members[i], 0, current);
        }
    }
    auto judge = [&](const std::vector<ChangeRecord>& records, int deviceResult) {
        outcome.records = records;
        outcome.ok = true;
        for (const ChangeRecord& r : records)
            if (r.result != WriteResult::Done && r.result != WriteResult::Unchanged)
                outcome.ok = false;
        if (!outcome.ok) outcome.transferCode = deviceResult ? deviceResult : 2;
    };
    if (target == m_device) {
        // On success without index maps the break points stay at the device's values, so the
        // editor's break-point edits are dropped.
        judge(m_path->Commit(), 0);
        if (!outcome.ok) outcome.transferCode = m_path->DeviceResult();
        m_deviceResult = m_path->DeviceResult();
        // A failed commit puts the device's cells back in place of the staged ones: keep the
        // person's edits so that the send can be tried again.
        if (!outcome.ok) Restore(staged);
    } else {
        CWritePath other(m_ecu, target);
        std::vector<const CORVData_Parameter*> members;
        for (std::size_t i = 0; i < m_members.size(); ++i)
            if (i == 0 || withIndexMaps) members.push_back(m_members[i]);
        const WriteResult loaded = other.Load(members);
        if (loaded != WriteResult::Done) {
            outcome.transferCode = other.DeviceResult() ? other.DeviceResult() : 2;
            if (loaded == WriteResult::FeatureDisabled)
                outcome.transferCode = static_cast<int>(DeviceTransferResult::FeatureDisabled);
            if (loaded == WriteResult::NoDevice)
                outcome.transferCode = static_cast<int>(DeviceTransferResult::NoDevice);
        } else {
            // members holds either every member or only member 0, so now[i] always belongs to
            // members[i].
            const auto now = Stage();
            for (std::size_t i = 0; i < members.size(); ++i)
                other.StageBytes(*members[i], 0, now[i]);
            judge(other.Commit(), 0);
            if (!outcome.ok) outcome.transferCode = other.DeviceResult();
        }
        if (!withIndexMaps) Restore(staged);
    }
    if (outcome.ok) outcome.transferCode = 0;
    Changed();
    return outcome;
}

void CEditorModel::Changed() {
    if (onChanged) onChanged();
}

// For each break-point member, finds the group records holding it in a main buffer and sets the
// AxisMark bit of each cell whose staged bytes differ from the device copy. clear removes the bit
// everywhere, and all other mark bits are kept.
void CEditorModel::UpdateMarks(bool clear) {
    CORVData_ParameterGroup* group = m_path ? m_path->Group() : nullptr;
    if (!group) return;
    for (std::size_t i = 1; i < m_members.size(); ++i) {
        const CORVData_Parameter* index = m_members[i];
        const std::vector<std::uint8_t>* staged = m_path->Staged(*index);
        if (!staged) continue;
        for (const auto& record : group->Records()) {
            if (record->parameter != index || !record->mainBuffer) continue;
            // Break points without a marks image (not held as a map) carry no marks.
            CORVData_RawBlob& blob = *record->mainBuffer->blob;
            std::lock_guard lock(blob.lock);
            const std::uint64_t cells = blob.bytesPerCell ? blob.marks.size() / blob.bytesPerCell : 0;
            for (std::uint64_t c = 0; c < cells; ++c) {
                std::uint64_t now = 0, before = 0, mark = 0;
                const bool changed = !clear && ReadRaw(*staged, blob.bytesPerCell, c, now) &&
                                     ReadRaw(blob.data, blob.bytesPerCell, c, before) &&
                                     now != before;
                if (!blob.GetMark(c, mark)) continue;
                mark &= ~static_cast<std::uint64_t>(CellFlag::AxisMark);
                blob.SetMark(c, changed ? mark | CellFlag::AxisMark : mark);
            }
        }
    }
}

}  // namespace calvora
