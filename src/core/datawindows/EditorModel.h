#pragma once
// What a data window edits: one parameter (a map, a table or a setting) of one device, with the
// break points of its axes. Cells are shown and entered in engineering units through the
// parameter's scales. Every change (a typed value, a nudge, a fill, an interpolation, a paste, an
// axis edit, an undo) is staged through the one write path and sent only by Send; each change
// is one command of the undo stack holding the write path's change records.
//
// Layout: a map of two axes has the first axis across (columns) and the second down (rows), its
// cells in that order (cell = row * columns + column); a table has one row over its axis; a
// setting without axes is one column of cells.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datawindows/Reformat.h"
#include "devices/WritePath.h"

namespace calvora {

class CORVData_Parameter;
class CORVData_ParameterGroup;
class CORVData_ScaleInfo;
class CORVVirtualECU;

// Per-cell flags the editor shows (the marks of a map's cells).
namespace CellFlag {
inline constexpr std::uint8_t AxisMark = 0x10;  // a break point edited: the indexing changed
inline constexpr std::uint8_t Raised = 0x40;    // shaded as raised
inline constexpr std::uint8_t Lowered = 0x80;   // shaded as lowered
}  // namespace CellFlag

enum class EditorAxis { Columns, Rows };

// A rectangle of cells, both corners included.
struct CellRange {
    int top = 0, left = 0, bottom = 0, right = 0;
    static CellRange Cell(int row, int column) { return {row, column, row, column}; }
};

struct EditOutcome {
    WriteResult result = WriteResult::Unchanged;
    bool clamped = false;  // a value lay outside its scale and was clamped
    bool Ok() const { return result == WriteResult::Done || result == WriteResult::Unchanged; }
};

// One undoable change: the staged change records of every parameter it touched, and the format
// operation it reports when it inserted or deleted a row or column (until that is sent).
struct EditCommand {
    std::string label;
    std::vector<ChangeRecord> records;
    std::optional<reformat::FormatOperation> format;
};

// What a send did: the device transfer's result (DeviceTransferResult as an integer) and the
// records of the parameters it wrote.
struct SendOutcome {
    bool ok = false;
    int transferCode = 0;  // 0 done, 3 the device answered read-only, 4 feature disabled ...
    std::vector<ChangeRecord> records;
};

// Nudge sizes in raw counts of the cell: a plain step, and the page keys' steps by their two
// modifier flags ("00", "10", "01", "11").
inline constexpr std::int64_t kNudgeStep = 1;
std::int64_t PageNudgeSteps(const std::string& flags);

class CEditorModel {
  public:
    CEditorModel(CORVVirtualECU& ecu, const CORVData_Parameter& parameter, std::string device);
    ~CEditorModel();
    CEditorModel(const CEditorModel&) = delete;
    CEditorModel& operator=(const CEditorModel&) = delete;

    // Loads the parameter and its index maps from the device (load flags 0x0404). Forgets every
    // staged change and the undo history.
    WriteResult Load();
    bool Loaded() const { return m_loaded; }
    // The device transfer's own result of the last load or send.
    int DeviceResult() const;

    const CORVData_Parameter& Parameter() const { return m_parameter; }
    const std::string& Device() const { return m_device; }
    // The parameters the editor loads: the parameter first, then its index maps.
    const std::vector<const CORVData_Parameter*>& Members() const { return m_members; }

    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }
    bool HasAxis(EditorAxis axis) const;
    // Break points can be edited only where an index map holds them.
    bool AxisEditable(EditorAxis axis) const;
    std::optional<float> AxisValue(EditorAxis axis, int index) const;
    std::string AxisText(EditorAxis axis, int index) const;
    std::string AxisUnits(EditorAxis axis) const;
    std::uint8_t AxisFlags(EditorAxis axis, int index) const;

    std::optional<std::uint64_t> CellRaw(int row, int column) const;
    std::optional<float> CellValue(int row, int column) const;
    // The cell in engineering units with the scale's precision, or its state's text.
    std::string CellText(int row, int column) const;
    // Raised / lowered against the device's cells, plus the flags given with SetCellFlags.
    std::uint8_t CellFlags(int row, int column) const;
    // Extra shading (map programs' "upload map and shade"): one byte per cell, cell order.
    void SetCellFlags(std::vector<std::uint8_t> flags);
    // The texts of the string scale, empty for a numeric cell.
    std::vector<std::string> StateTexts() const;
    std::string Units() const;
    // The smallest and largest engineering value of the cells (for the graph).
    std::optional<std::pair<float, float>> ValueRange() const;

    // Edits: each is one undo command; a refused edit stages nothing.
    EditOutcome SetCellText(int row, int column, const std::string& text);
    // Several cells as one edit (one undo command under the label), each from its text.
    struct CellEntry {
        int row = 0, column = 0;
        std::string text;
    };
    EditOutcome SetCellTexts(const std::vector<CellEntry>& cells, const std::string& label);
    EditOutcome SetAxisText(EditorAxis axis, int index, const std::string& text);
    // A raw cell value (mapping puts a pot position's value back this way).
    EditOutcome SetCellRaw(int row, int column, std::uint64_t raw);
    EditOutcome Nudge(const CellRange& range, std::int64_t steps);
    EditOutcome Fill(const CellRange& range, const std::string& text);
    // Straight lines between the range's corner cells, over the axes' break points where the
    // map has them (bilinear for a rectangle).
    EditOutcome Interpolate(const CellRange& range);
    // Rows of tab-separated engineering texts.
    std::string CopyText(const CellRange& range) const;
    // Tab-, comma- or semicolon-separated rows placed from (row, column); what lies beyond the
    // map's edge is left out.
    EditOutcome Paste(int row, int column, const std::string& text);

    // Rows and columns with their break points (EditorFormat.cpp). A map keeps its cell count:
    // an insert before line `index` moves that line and the ones after it on by one and drops
    // the last; a delete moves the following lines back by one and repeats the last line at the
    // end. The break points of the axis's index map move the same way over the whole index map
    // (the last one dropped; after a delete a new last one a step beyond the one before it), so
    // every map over the same break points lines up again once it is reformatted. The cells of
    // an inserted line lie between its neighbours by the break points. Each is one undo command
    // and is reported as a format operation until ForgetFormatOperations.
    bool CanFormat(EditorAxis axis) const;
    // A new line before `index` whose break point lies midway between its neighbours (before
    // the first: a step below it).
    EditOutcome InsertLine(EditorAxis axis, int index);
    EditOutcome InsertLine(EditorAxis axis, int index, double breakPoint);
    EditOutcome DeleteLine(EditorAxis axis, int index);
    // Another editor's operation replayed on this map: its cells move, its break points stay,
    // for they are the ones the other editor sent. Not reported as a format operation.
    EditOutcome ReplayFormatOperation(const reformat::FormatOperation& operation);
    // The operations of the undo stack, in the order they were made.
    std::vector<reformat::FormatOperation> FormatOperations() const;
    // They were sent: they are no longer reported, and the break points lose their marks.
    void ForgetFormatOperations();
    // The group whose buffers hold the loaded cells and the break points' marks.
    const CORVData_ParameterGroup* Group() const { return m_path ? m_path->Group() : nullptr; }

    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    std::string UndoLabel() const { return m_undo.empty() ? std::string() : m_undo.back().label; }
    std::string RedoLabel() const { return m_redo.empty() ? std::string() : m_redo.back().label; }
    EditOutcome Undo();
    EditOutcome Redo();
    const std::vector<EditCommand>& UndoCommands() const { return m_undo; }

    // The staged cells differ from the device's: the map's own cells, its break points.
    bool Modified() const;
    bool IndexingChanged() const;

    // Writes the staged cells to a device: the window's own, or another one (which then gets
    // every cell that differs from its own). Without index maps, break point edits are put
    // back to the device's before sending. A failed send keeps the staged edits.
    SendOutcome Send(const std::string& target, bool withIndexMaps);

    // Told after every change of the cells (edit, undo, load, send).
    std::function<void()> onChanged;

  private:
    struct Snapshot;
    const CORVData_Parameter* IndexMap(EditorAxis axis) const;
    const CORVData_ScaleInfo* AxisScale(EditorAxis axis) const;
    int AxisCount(EditorAxis axis) const;
    std::int64_t CellIndex(int row, int column) const;
    bool ReadCell(const CORVData_Parameter& p, std::uint64_t cell, std::uint64_t& raw,
                  bool staged) const;
    // Runs an edit as one undo command: on failure whatever it staged is put back.
    template <typename Edit>
    EditOutcome Run(const std::string& label, Edit edit);
    // The same for edits written in other files.
    EditOutcome RunEdit(const std::string& label, const std::function<EditOutcome()>& edit);
    std::vector<std::vector<std::uint8_t>> Stage() const;
    void Restore(const std::vector<std::vector<std::uint8_t>>& staged);
    std::vector<ChangeRecord> Diff(const std::vector<std::vector<std::uint8_t>>& before) const;
    EditOutcome Apply(const EditCommand& command, bool undo);
    void Changed();
    // The break points of the index maps that differ from the device's carry CellFlag::AxisMark
    // in their buffers' marks; clear sets every mark back to 0.
    void UpdateMarks(bool clear = false);
    // Moves the lines of one axis and, unless replaying, the break points (EditorFormat.cpp).
    EditOutcome MoveLines(EditorAxis axis, int index, bool insert, std::optional<double> breakPoint,
                          bool withBreakPoints);
    void FillInsertedLine(EditorAxis axis, int index, bool& clamped);

    CORVVirtualECU& m_ecu;
    const CORVData_Parameter& m_parameter;
    std::string m_device;
    std::unique_ptr<CWritePath> m_path;
    std::vector<const CORVData_Parameter*> m_members;
    int m_rows = 1, m_columns = 1;
    bool m_loaded = false;
    int m_deviceResult = 0;
    std::vector<std::uint8_t> m_extraFlags;
    std::vector<EditCommand> m_undo, m_redo;
    // The format operation of the edit that Run is doing.
    std::optional<reformat::FormatOperation> m_pendingFormat;
};

}  // namespace calvora
