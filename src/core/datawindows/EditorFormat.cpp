// Inserting and deleting rows and columns of a map with their break points, and replaying such
// an operation of another editor on a map that shares the break points.

#include <algorithm>

#include "config/Parameter.h"
#include "datawindows/EditorModel.h"

namespace calvora {

namespace {

// Columns is slot 0 and Rows slot 1, the same order EditorModel uses for indexMaps and axisScales
// and that ReplayFormatOperation reads back from FormatAxisNumber.
constexpr std::size_t AxisIndex(EditorAxis axis) {
    return axis == EditorAxis::Columns ? 0 : 1;
}

// The text becomes the undo command's label through RunEdit, e.g. an insert on the Rows axis gives
// "Insert Row".
std::string LineLabel(bool insert, EditorAxis axis) {
    return std::string(insert ? "Insert " : "Delete ") +
           (axis == EditorAxis::Columns ? "Column" : "Row");
}

}  // namespace

// Formatting needs a loaded model, an axis that matches the grid, an index map with a nonzero cell
// width, and staged break points for every line. For example, 8 columns with 2-byte break points
// need at least 16 staged bytes.
bool CEditorModel::CanFormat(EditorAxis axis) const {
    const CORVData_Parameter* index = IndexMap(axis);
    if (!index || !m_loaded || !HasAxis(axis) || index->bytesPerCell == 0) return false;
    const std::vector<std::uint8_t>* points = m_path->Staged(*index);
    const int lines = AxisCount(axis);
    // Two lines at least, each with its break point in the index map.
    return points && lines >= 2 &&
           points->size() / index->bytesPerCell >= static_cast<std::size_t>(lines);
}

// The new break point comes from the neighbours. Inside the axis it is the midpoint of the
// previous and current points; at index 0 it is extrapolated below the first. With points 1000 and
// 1500, an insert at 1 gives 1250 and an insert at 0 gives 2*1000-1500 = 500. Index 0 can read
// index 1 because CanFormat requires two lines.
EditOutcome CEditorModel::InsertLine(EditorAxis axis, int index) {
    if (!CanFormat(axis)) return {WriteResult::NotLoaded, false};
    if (index < 0 || index >= AxisCount(axis)) return {WriteResult::CellOutside, false};
    const std::optional<float> at = AxisValue(axis, index);
    const std::optional<float> neighbour = AxisValue(axis, index > 0 ? index - 1 : index + 1);
    if (!at || !neighbour) return {WriteResult::NotAValue, false};
    const double value = index > 0 ? (static_cast<double>(*neighbour) + *at) / 2
                                   : 2.0 * *at - *neighbour;
    return InsertLine(axis, index, value);
}

// The line count stays fixed, so inserting pushes the last line off the map. The operation is
// recorded only after the move succeeds, so Run attaches it to this command. The value recorded is
// the break point read back after staging, which the map's scale may have rounded or clamped, and
// falls back to the requested one if unreadable.
EditOutcome CEditorModel::InsertLine(EditorAxis axis, int index, double breakPoint) {
    if (!CanFormat(axis)) return {WriteResult::NotLoaded, false};
    return RunEdit(LineLabel(true, axis), [&]() -> EditOutcome {
        const EditOutcome moved = MoveLines(axis, index, true, breakPoint, true);
        if (moved.result != WriteResult::Done) return moved;
        const float value = AxisValue(axis, index).value_or(static_cast<float>(breakPoint));
        m_pendingFormat = reformat::FormatOperation{reformat::FormatAxisNumber(AxisIndex(axis)),
                                                    index, reformat::kFormatInsert, value};
        return moved;
    });
}

// The deleted break point is read before the move, because afterwards index holds the next line's
// point; an unreadable one is recorded as 0.
EditOutcome CEditorModel::DeleteLine(EditorAxis axis, int index) {
    if (!CanFormat(axis)) return {WriteResult::NotLoaded, false};
    if (index < 0 || index >= AxisCount(axis)) return {WriteResult::CellOutside, false};
    const float deleted = AxisValue(axis, index).value_or(0.0f);
    return RunEdit(LineLabel(false, axis), [&]() -> EditOutcome {
        const EditOutcome moved = MoveLines(axis, index, false, std::nullopt, true);
        if (moved.result != WriteResult::Done) return moved;
        m_pendingFormat = reformat::FormatOperation{reformat::FormatAxisNumber(AxisIndex(axis)),
                                                    index, reformat::kFormatDelete, deleted};
        return moved;
    });
}

// A replay moves only this map's cells (withBreakPoints false), because the other editor has
// already moved the shared break points. It sets no pending operation, so the replayed command
// never shows up in FormatOperations.
EditOutcome CEditorModel::ReplayFormatOperation(const reformat::FormatOperation& op) {
    EditorAxis axis;
    if (op.axis == reformat::FormatAxisNumber(0))
        axis = EditorAxis::Columns;
    else if (op.axis == reformat::FormatAxisNumber(1))
        axis = EditorAxis::Rows;
    else
        return {WriteResult::NotAValue, false};
    if (op.third != reformat::kFormatInsert && op.third != reformat::kFormatDelete)
        return {WriteResult::NotAValue, false};
    // CanFormat is not used here because the break points are not touched; only the axis and at
    // least two lines are needed.
    if (!HasAxis(axis) || AxisCount(axis) < 2) return {WriteResult::CellOutside, false};
    const bool insert = op.third == reformat::kFormatInsert;
    return RunEdit(LineLabel(insert, axis), [&]() -> EditOutcome {
        return MoveLines(axis, op.second, insert, std::nullopt, false);
    });
}

// Only commands still on the undo stack count, oldest first; an undone insert or delete sits on
// m_redo and is left out.
std::vector<reformat::FormatOperation> CEditorModel::FormatOperations() const {
    std::vector<reformat::FormatOperation> out;
    for (const EditCommand& command : m_undo)
        if (command.format) out.push_back(*command.format);
    return out;
}

// Clearing the operations on both stacks stops them from being reported again; UpdateMarks(true)
// also strips the axis marks from the break points.
void CEditorModel::ForgetFormatOperations() {
    for (EditCommand& command : m_undo) command.format.reset();
    for (EditCommand& command : m_redo) command.format.reset();
    UpdateMarks(true);
}

// Lines are shifted in a copy of the staged cells, and the whole buffer is then staged at once. On
// insert every line after index takes its predecessor, the last line is dropped, and index keeps a
// duplicate until FillInsertedLine. On delete every line from index takes its successor, and the
// last line keeps its old cells. With four columns a b c d, insert at 1 gives a b b c; delete at 1
// gives a c d d.
EditOutcome CEditorModel::MoveLines(EditorAxis axis, int index, bool insert,
                                    std::optional<double> breakPoint, bool withBreakPoints) {
    const bool columns = axis == EditorAxis::Columns;
    const int lines = columns ? m_columns : m_rows;
    const int across = columns ? m_rows : m_columns;
    if (index < 0 || index >= lines) return {WriteResult::CellOutside, false};
    const std::vector<std::uint8_t>* staged = m_path->Staged(m_parameter);
    const std::size_t width = m_parameter.bytesPerCell;
    if (!staged || width == 0) return {WriteResult::NotLoaded, false};
    // Every line and cross position must be present before offsets are computed, so the copies
    // below stay inside the buffer.
    if (staged->size() < static_cast<std::size_t>(lines) * across * width)
        return {WriteResult::CellOutside, false};

    // The map's cells: line `line`, cell k along it.
    std::vector<std::uint8_t> cells = *staged;
    // Cells are row-major with m_columns per row. For the Columns axis a line is a column and k
    // runs down the rows. With 3 columns and width 2, column 2 of row 1 is at (1*3+2)*2 = 10.
    auto offset = [&](int line, int k) {
        const int row = columns ? k : line;
        const int column = columns ? line : k;
        return (static_cast<std::size_t>(row) * m_columns + column) * width;
    };
    auto copyLine = [&](int to, int from) {
        for (int k = 0; k < across; ++k)
            std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(offset(from, k)), width,
                        cells.begin() + static_cast<std::ptrdiff_t>(offset(to, k)));
    };
    // Insert walks down from the end and delete walks up, so each source line is read before it is
    // overwritten.
    if (insert)
        for (int l = lines - 1; l > index; --l) copyLine(l, l - 1);
    else
        for (int l = index; l + 1 < lines; ++l) copyLine(l, l + 1);
    if (WriteResult r = m_path->StageBytes(m_parameter, 0, cells); r != WriteResult::Done)
        return {r, false};

    bool clamped = false;
    if (withBreakPoints) {
        const CORVData_Parameter* map = IndexMap(axis);
        const std::vector<std::uint8_t>* stagedPoints = map ? m_path->Staged(*map) : nullptr;
        const std::size_t pw = map ? map->bytesPerCell : 0;
        if (!stagedPoints || pw == 0) return {WriteResult::NotLoaded, false};
        std::vector<std::uint8_t> points = *stagedPoints;
        const std::size_t count = points.size() / pw;
        if (static_cast<std::size_t>(index) >= count) return {WriteResult::CellOutside, false};
        // After a delete the last break point lies one step beyond the one before it.
        std::optional<double> last;
        // The new last point is extrapolated from the old last two points before they are shifted:
        // with 1000, 2000, 3000 it is 2*3000-2000 = 4000, so deleting at 0 leaves 2000, 3000, 4000
        // rather than a repeated 3000.
        if (!insert && count >= 2) {
            std::uint64_t ra = 0, rb = 0;
            float va = 0, vb = 0;
            if (ReadCell(*map, count - 2, ra, true) && ReadCell(*map, count - 1, rb, true) &&
                map->RawToValue(ra, va) && map->RawToValue(rb, vb))
                last = 2.0 * vb - va;
        }
        auto copyPoint = [&](std::size_t to, std::size_t from) {
            std::copy_n(points.begin() + static_cast<std::ptrdiff_t>(from * pw), pw,
                        points.begin() + static_cast<std::ptrdiff_t>(to * pw));
        };
        // Break points shift in the same order as the lines. After an insert, index holds a copy
        // of its old point until the given break point is staged over it.
        if (insert)
            for (std::size_t p = count - 1; p > static_cast<std::size_t>(index); --p)
                copyPoint(p, p - 1);
        else
            for (std::size_t p = static_cast<std::size_t>(index); p + 1 < count; ++p)
                copyPoint(p, p + 1);
        if (WriteResult r = m_path->StageBytes(*map, 0, points); r != WriteResult::Done)
            return {r, false};
        if (insert && breakPoint) {
            const auto c = static_cast<std::uint64_t>(index);
            // Staging a value runs through the map's scale; clamped reports that the requested
            // break point had to be limited.
            if (WriteResult r = m_path->Stage({map, CellSpan{c, c}, *breakPoint}, &clamped);
                r != WriteResult::Done)
                return {r, false};
        }
        if (last) {
            // Beyond the scale it stays where the scale ends: no clamping to report.
            const std::uint64_t c = count - 1;
            bool ignored = false;
            m_path->Stage({map, CellSpan{c, c}, *last}, &ignored);
        }
    }
    // This runs after the break points are staged, so the interpolation reads the new axis values.
    if (insert) FillInsertedLine(axis, index, clamped);
    return {WriteResult::Done, clamped};
}

void CEditorModel::FillInsertedLine(EditorAxis axis, int index, bool& clamped) {
    const bool columns = axis == EditorAxis::Columns;
    const int lines = columns ? m_columns : m_rows;
    const int across = columns ? m_rows : m_columns;
    // The neighbours: the line before and the one that was at `index`.
    int before = index - 1, after = index + 1;
    if (before < 0) before = after;
    if (after >= lines) after = before;
    // Only a one-line axis reaches this, with both neighbours out of range, and then nothing is
    // filled.
    if (before < 0 || before >= lines) return;
    float t = 0.0f;
    if (before != after) {
        const std::optional<float> a = AxisValue(axis, before);
        const std::optional<float> b = AxisValue(axis, after);
        const std::optional<float> x = AxisValue(axis, index);
        t = 0.5f;
        // Equal or unreadable break points keep t at 0.5, the midpoint of the two cells.
        if (a && b && x && *b != *a) t = std::clamp((*x - *a) / (*b - *a), 0.0f, 1.0f);
    }
    for (int k = 0; k < across; ++k) {
        const int row = columns ? k : index, column = columns ? index : k;
        const int rowA = columns ? k : before, columnA = columns ? before : k;
        const int rowB = columns ? k : after, columnB = columns ? after : k;
        const auto cell = static_cast<std::uint64_t>(CellIndex(row, column));
        const std::optional<float> va = CellValue(rowA, columnA);
        const std::optional<float> vb = CellValue(rowB, columnB);
        // Interpolation needs a numeric scale and t strictly between 0 and 1. With a single
        // neighbour t is 0, so the cell is copied as raw bytes.
        if (t > 0.0f && t < 1.0f && va && vb && m_parameter.numericScale) {
            bool c = false;
            const double v = *va + (static_cast<double>(*vb) - *va) * t;
            if (m_path->Stage({&m_parameter, CellSpan{cell, cell}, v}, &c) == WriteResult::Done) {
                clamped = clamped || c;
                continue;
            }
        }
        // At an edge, or a cell without a number: the nearer neighbour's cell as it is.
        const std::optional<std::uint64_t> raw =
            t < 1.0f ? CellRaw(rowA, columnA) : CellRaw(rowB, columnB);
        if (raw) m_path->Stage({&m_parameter, CellSpan{cell, cell}, *raw});
    }
}

}  // namespace calvora
