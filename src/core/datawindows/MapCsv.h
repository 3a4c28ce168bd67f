#pragma once
// A whole map, table or setting as comma-separated text in engineering units: the first row holds
// the break points of the columns' axis after an empty corner cell, each further row begins with
// the break point of its row. Where there is no axis the header cells are empty. Numbers use '.'
// whatever the locale; texts are UTF-8 (the editor's texts are Windows-1252).

#include <string>
#include <vector>

namespace calvora {

class CEditorModel;

std::string MapToCsv(const CEditorModel& model);

// What reading a CSV into an editor did.
struct CsvApplied {
    bool ok = false;
    std::string error;               // why nothing was staged
    std::vector<std::string> clamped;  // "row,column: text" of each value clamped to the scale
    int changedCells = 0;            // cells and break points whose value changed
};

// Stages every cell (and every break point an index map holds) of the CSV in the editor; nothing
// is sent. The CSV must have the editor's shape. On any error what was staged is undone.
CsvApplied ApplyCsv(CEditorModel& model, const std::string& csv);

}  // namespace calvora
