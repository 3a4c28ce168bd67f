/*
 * Turns an editor's map into CSV text and reads such text back as staged edits. MapToCsv walks the
 * model row by row: the column break points form the header row, each row's break point opens its
 * line, and every cell is its engineering text converted from Windows-1252 to UTF-8 and quoted
 * where needed. ApplyCsv parses the text and checks that it has one more row and one more column
 * than the map. It then stages the changed break points, then the changed cells, through the
 * editor's own edit calls, each one undo command. On the first refused value it undoes back to the
 * depth it started at.
 */
#include "datawindows/MapCsv.h"

#include <string_view>

#include "datawindows/EditorModel.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// A field as CSV writes it: quoted when it holds a separator, a quote or a line break.
std::string Field(const std::string& cp1252) {
    std::string text = Cp1252ToUtf8(cp1252);
    // A field is quoted only when it holds a comma, a quote, CR or LF; for example `1,5` becomes
    // `"1,5"`.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        // Inside the quotes each quote is doubled, so `a"b` is written as `"a""b"`.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The rows of a CSV text; quoted fields may hold separators and doubled quotes.
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& rows) {
    // `any` tells whether the current line has content yet, so that a last line without a line
    // break still becomes a row.
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                // A lone quote closes the quoting; any characters after it are added to the same
                // field.
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            // Fields pass through TrimBlank when pushed, quoted content included.
            row.push_back(std::string(TrimBlank(field)));
            field.clear();
            any = true;
        } else if (c == '\n') {
            row.push_back(std::string(TrimBlank(field)));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            any = false;
        } else if (c != '\r') {
            field += c;
            any = true;
        }
    }
    // An unclosed quote fails the whole parse and leaves `rows` partly filled.
    if (quoted) return false;
    // Adds the last line when the text does not end in a line break.
    if (any || !field.empty()) {
        row.push_back(std::string(TrimBlank(field)));
        rows.push_back(std::move(row));
    }
    // Trailing empty lines are no rows.
    while (!rows.empty() && rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return true;
}

}  // namespace

// Each column is written as a comma and then its text, so the header opens with an empty corner
// cell. Without a column axis the header is commas only: three columns give ",,,".
std::string MapToCsv(const CEditorModel& model) {
    std::string out;
    const bool columnAxis = model.HasAxis(EditorAxis::Columns);
    const bool rowAxis = model.HasAxis(EditorAxis::Rows);
    for (int c = 0; c < model.Columns(); ++c)
        out += "," + (columnAxis ? Field(model.AxisText(EditorAxis::Columns, c)) : std::string());
    out += "\n";
    for (int r = 0; r < model.Rows(); ++r) {
        // Without a row axis each line starts with an empty field before the first comma.
        if (rowAxis) out += Field(model.AxisText(EditorAxis::Rows, r));
        for (int c = 0; c < model.Columns(); ++c) out += "," + Field(model.CellText(r, c));
        out += "\n";
    }
    return out;
}

CsvApplied ApplyCsv(CEditorModel& model, const std::string& csv) {
    CsvApplied result;
    std::vector<std::vector<std::string>> rows;
    if (!ParseCsv(csv, rows)) {
        result.error = "a quoted field is not closed";
        return result;
    }
    // One extra row for the header and one extra column for the break points; a map of 4 rows and
    // 3 columns needs 5 lines of 4 fields.
    const auto wantRows = static_cast<std::size_t>(model.Rows()) + 1;
    const auto wantColumns = static_cast<std::size_t>(model.Columns()) + 1;
    if (rows.size() != wantRows) {
        result.error = Format("%zu rows where the map has %zu (with the break point row)",
                              rows.size(), wantRows);
        return result;
    }
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].size() != wantColumns) {
            result.error = Format("row %zu has %zu fields where the map has %zu", r + 1,
                                  rows[r].size(), wantColumns);
            return result;
        }

    // The undo depth at the start marks where `fail` stops: it calls Undo until the stack is that
    // deep again. The changed count and the clamped list are cleared with it.
    const std::size_t undoBefore = model.UndoCommands().size();
    auto fail = [&](const std::string& why) {
        while (model.UndoCommands().size() > undoBefore) model.Undo();
        result.error = why;
        result.changedCells = 0;
        result.clamped.clear();
        return result;
    };
    // Every accepted value counts as success, but only a Done result counts as a changed value. A
    // clamped value is still accepted and is listed with its place.
    auto stage = [&](EditOutcome o, const std::string& where, const std::string& text) {
        if (o.clamped) result.clamped.push_back(where + ": " + text);
        if (o.result == WriteResult::Done) ++result.changedCells;
        return o.Ok();
    };
    // Break points first: only those an index map holds can change.
    for (EditorAxis axis : {EditorAxis::Columns, EditorAxis::Rows}) {
        if (!model.AxisEditable(axis)) continue;
        const int count = axis == EditorAxis::Columns ? model.Columns() : model.Rows();
        for (int i = 0; i < count; ++i) {
            const std::string& text = axis == EditorAxis::Columns
                                          ? rows[0][static_cast<std::size_t>(i) + 1]
                                          : rows[static_cast<std::size_t>(i) + 1][0];
            // The editor's texts are Windows-1252, so the comparison and the staging use the
            // converted text.
            const std::string value = Utf8ToCp1252(text);
            // An empty header field keeps its break point; so does a text equal to the current
            // one.
            if (value.empty() || value == model.AxisText(axis, i)) continue;
            const std::string where = axis == EditorAxis::Columns ? Format("axis column %d", i + 1)
                                                                  : Format("axis row %d", i + 1);
            if (!stage(model.SetAxisText(axis, i, value), where, text))
                return fail(Format("%s: '%s' is not a value", where.c_str(), text.c_str()));
        }
    }
    // Unlike break points, an empty cell text is not skipped; it goes to SetCellText like any
    // other text.
    for (int r = 0; r < model.Rows(); ++r)
        for (int c = 0; c < model.Columns(); ++c) {
            const std::string& text =
                rows[static_cast<std::size_t>(r) + 1][static_cast<std::size_t>(c) + 1];
            const std::string value = Utf8ToCp1252(text);
            // An unchanged text leaves the cell's raw value alone (rounding of the text).
            if (value == model.CellText(r, c)) continue;
            const std::string where = Format("row %d column %d", r + 1, c + 1);
            if (!stage(model.SetCellText(r, c, value), where, text))
                return fail(Format("%s: '%s' is not a value", where.c_str(), text.c_str()));
        }
    // Succeeds only when every value was accepted; values clamped to their scale still count as
    // success.
    result.ok = true;
    return result;
}

}  // namespace calvora
