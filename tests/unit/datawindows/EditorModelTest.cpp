/*
 * Exercises CEditorModel over the fixture's 16 x 16 boost map on the "Tune A" chipfile: loading it
 * as engineering-unit text over its two break-point axes, staging edits in memory with undo
 * records, and writing only changed byte spans when Send is called. Cells are addressed (row,
 * column), and a cell's file offset is kBoostMap + 2 * (row * 16 + column), as the FileCell checks
 * show. The cells checked here hold raw 10000 + 100 * row + column, so (1, 2) is raw 10102, read
 * as 101.02 and shown as "101.0". Ranges are written {firstRow, firstColumn, lastRow, lastColumn}.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datawindows/EditorModel.h"
#include "datawindows/MapCsv.h"
#include "unit/datawindows/DataWindowFixture.h"

namespace calvora::test {
namespace {

using EditorModelTest = DataWindowTest;

TEST_F(EditorModelTest, ShowsTheMapInEngineeringUnitsOverItsBreakPoints) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    EXPECT_EQ(model.Columns(), 16);
    EXPECT_EQ(model.Rows(), 16);
    EXPECT_EQ(model.CellText(0, 0), "100.0");
    // 103.05 is raw 10305 divided by 100; CellValue gives the unrounded value, where CellText
    // rounds to one decimal.
    EXPECT_FLOAT_EQ(*model.CellValue(3, 5), 103.05f);
    EXPECT_EQ(model.AxisText(EditorAxis::Columns, 2), "1500");
    EXPECT_EQ(model.AxisText(EditorAxis::Rows, 15), "100.0");
    EXPECT_TRUE(model.AxisEditable(EditorAxis::Columns));
    EXPECT_EQ(model.Units(), "kPa");
    EXPECT_FALSE(model.Modified());

    // A one-dimensional setting is one column of cells.
    CEditorModel axis(ecu, *ecu.FindParameter("MAP_TPS_BP"), "Tune A");
    ASSERT_EQ(axis.Load(), WriteResult::Done);
    EXPECT_EQ(axis.Rows(), 16);
    EXPECT_EQ(axis.Columns(), 1);
}

TEST_F(EditorModelTest, EditsAreStagedUntilSendAndOnlyTheChangedSpanIsWritten) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    // SetCellText trims the surrounding spaces before parsing. It changes only the in-memory cell,
    // and flags it Raised because 150.5 is above the 101.02 it replaced.
    EditOutcome o = model.SetCellText(1, 2, " 150.5 ");
    EXPECT_EQ(o.result, WriteResult::Done);
    EXPECT_EQ(model.CellText(1, 2), "150.5");
    EXPECT_EQ(model.CellFlags(1, 2), CellFlag::Raised);
    EXPECT_EQ(model.CellFlags(1, 3), 0);
    EXPECT_TRUE(model.Modified());
    // Nothing reached the file yet.
    EXPECT_EQ(FileCell(chipA, kBoostMap + 2 * 18, 2), 10102u);

    o = model.SetCellText(0, 0, "700");  // above the scale's 655.35
    EXPECT_TRUE(o.clamped);
    // 700 is past the top of the scale, so the edit is kept but held at raw 65535, and the outcome
    // reports clamped instead of refusing.
    EXPECT_EQ(model.CellRaw(0, 0), 65535u);
    // A comma is not read as a decimal point, so the text is refused as NotAValue and the cell
    // keeps raw 10001.
    o = model.SetCellText(0, 1, "99,5");
    EXPECT_EQ(o.result, WriteResult::NotAValue);
    EXPECT_EQ(model.CellRaw(0, 1), 10001u);

    const SendOutcome sent = model.Send("Tune A", false);
    ASSERT_TRUE(sent.ok);
    // One record per parameter the editor holds: the map's span, the untouched axes.
    ASSERT_EQ(sent.records.size(), 3u);
    EXPECT_EQ(sent.records[0].parameter, boost);
    EXPECT_EQ(sent.records[0].firstCell, 0u);
    // The record spans from the first to the last changed cell: (0, 0) is cell 0 and (1, 2) is 1 *
    // 16 + 2 = 18. Cells 1 to 17 go out with their unchanged values, while cell 19 beyond the span
    // keeps 10103 in the file.
    EXPECT_EQ(sent.records[0].lastCell, 18u);
    EXPECT_TRUE(sent.records[0].clamped);
    // The axis record reports Unchanged because that axis was not edited.
    EXPECT_EQ(sent.records[1].result, WriteResult::Unchanged);
    EXPECT_EQ(FileCell(chipA, kBoostMap + 2 * 18, 2), 15050u);
    EXPECT_EQ(FileCell(chipA, kBoostMap, 2), 65535u);
    EXPECT_EQ(FileCell(chipA, kBoostMap + 2 * 19, 2), 10103u);
    // A successful Send clears Modified and the Raised and Lowered marks.
    EXPECT_FALSE(model.Modified());
    EXPECT_EQ(model.CellFlags(1, 2), 0);
}

TEST_F(EditorModelTest, UndoAndRedoReplayTheStagedChangeRecords) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    ASSERT_TRUE(model.SetCellText(0, 0, "120").Ok());
    ASSERT_TRUE(model.Fill({0, 0, 1, 3}, "130").Ok());
    ASSERT_EQ(model.UndoCommands().size(), 2u);
    const ChangeRecord& fill = model.UndoCommands()[1].records.at(0);
    EXPECT_EQ(fill.parameter, boost);
    EXPECT_EQ(fill.firstCell, 0u);
    // The fill covers rows 0 to 1 and columns 0 to 3, but its record spans the whole run of cells
    // from 0 to 1 * 16 + 3 = 19. So it keeps 20 cells x 2 bytes = 40 old bytes, including row 0's
    // untouched columns 4 to 15.
    EXPECT_EQ(fill.lastCell, 19u);
    EXPECT_EQ(fill.oldBytes.size(), 40u);

    EXPECT_EQ(model.CellText(1, 3), "130.0");
    // Undo writes back the fill's old bytes: (1, 3) returns to its loaded 101.03, shown as 101.0,
    // while (0, 0) keeps the first command's 120.
    ASSERT_TRUE(model.Undo().Ok());
    EXPECT_EQ(model.CellText(1, 3), "101.0");
    EXPECT_EQ(model.CellText(0, 0), "120.0");
    ASSERT_TRUE(model.Undo().Ok());
    EXPECT_EQ(model.CellText(0, 0), "100.0");
    // Once every command is undone the model holds its loaded bytes again and no longer counts as
    // modified.
    EXPECT_FALSE(model.Modified());
    EXPECT_FALSE(model.CanUndo());
    ASSERT_TRUE(model.Redo().Ok());
    ASSERT_TRUE(model.Redo().Ok());
    EXPECT_EQ(model.CellText(1, 3), "130.0");
    // A new edit forgets what could be redone.
    ASSERT_TRUE(model.Undo().Ok());
    ASSERT_TRUE(model.SetCellText(5, 5, "99").Ok());
    EXPECT_FALSE(model.CanRedo());
}

TEST_F(EditorModelTest, NudgesByRawCountsAndStopsAtTheEndOfTheScale) {
    struct Case {
        std::string flags;
        std::int64_t steps;
    };
    // The two flag characters pick the step: the first multiplies by 10, the second by 100, and
    // both together give 1000.
    const Case cases[] = {{"00", 1}, {"10", 10}, {"01", 100}, {"11", 1000}};
    for (const Case& c : cases) EXPECT_EQ(PageNudgeSteps(c.flags), c.steps) << c.flags;

    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    // Nudge adds raw counts, not engineering units: 10 raw is 0.10 kPa here. Nudging the two cells
    // is recorded as a single undo command.
    ASSERT_TRUE(model.Nudge({0, 0, 0, 1}, 10).Ok());
    EXPECT_EQ(model.CellRaw(0, 0), 10010u);
    EXPECT_EQ(model.CellRaw(0, 1), 10011u);
    EXPECT_EQ(model.UndoCommands().size(), 1u);
    // 10010 - 20000 would go below zero, so the cell stops at raw 0 and is marked Lowered.
    const EditOutcome down = model.Nudge(CellRange::Cell(0, 0), -20000);
    EXPECT_TRUE(down.clamped);
    EXPECT_EQ(model.CellRaw(0, 0), 0u);
    EXPECT_EQ(model.CellFlags(0, 0), CellFlag::Lowered);

    // Signed cells move through zero by value, not by their two's complement bytes.
    CEditorModel ignition(ecu, *ecu.FindParameter("MAP_IGNITION"), "Tune A");
    ASSERT_EQ(ignition.Load(), WriteResult::Done);
    ASSERT_TRUE(ignition.SetCellText(0, 0, "0").Ok());
    // Going 1 raw count below 0 shows as -0.5, so each count of this map is half a unit.
    ASSERT_TRUE(ignition.Nudge(CellRange::Cell(0, 0), -1).Ok());
    EXPECT_EQ(ignition.CellText(0, 0), "-0.5");
}

TEST_F(EditorModelTest, InterpolatesOverTheBreakPointsAndPastesWhatItCopies) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    ASSERT_TRUE(model.SetCellText(0, 0, "100").Ok());
    ASSERT_TRUE(model.SetCellText(0, 4, "200").Ok());
    // Break points 500 .. 2500 rpm evenly spaced: a straight line in steps of 25 kPa.
    ASSERT_TRUE(model.Interpolate({0, 0, 0, 4}).Ok());
    // CopyText separates cells with tabs and ends each row with a newline.
    EXPECT_EQ(model.CopyText({0, 0, 0, 4}), "100.0\t125.0\t150.0\t175.0\t200.0\n");

    const std::string block = model.CopyText({0, 0, 1, 1});
    // The 2 x 2 block is 100.0, 125.0 over 101.00, 101.01. Pasted at (14, 15), only its first
    // column lands, because there is no column 16.
    ASSERT_TRUE(model.Paste(14, 15, block).Ok());
    EXPECT_EQ(model.CellText(14, 15), "100.0");
    EXPECT_EQ(model.CellText(15, 15), "101.0");  // cells beyond the edge are left out

    // One bad field refuses the whole paste.
    const std::string before = model.CopyText({2, 0, 2, 2});
    // The text cannot be read as numbers, so Paste returns NotAValue and row 2 keeps exactly what
    // CopyText read before.
    EXPECT_EQ(model.Paste(2, 0, "1;2;x").result, WriteResult::NotAValue);
    EXPECT_EQ(model.CopyText({2, 0, 2, 2}), before);
}

TEST_F(EditorModelTest, AxisEditsMarkTheBreakPointAndCanBeLeftOutOfTheSend) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    // Column break point 1 loaded as 1000 rpm; editing it sets IndexingChanged and marks only that
    // axis cell.
    ASSERT_TRUE(model.SetAxisText(EditorAxis::Columns, 1, "1200").Ok());
    ASSERT_TRUE(model.SetCellText(0, 0, "111").Ok());
    EXPECT_TRUE(model.IndexingChanged());
    EXPECT_EQ(model.AxisFlags(EditorAxis::Columns, 1), CellFlag::AxisMark);
    EXPECT_EQ(model.AxisFlags(EditorAxis::Columns, 2), 0);

    // With false, Send writes the map cell (111 -> raw 11100) but leaves the axis out. The file
    // keeps 1000 at kRpmAxis + 2, and IndexingChanged is cleared.
    ASSERT_TRUE(model.Send("Tune A", false).ok);
    EXPECT_EQ(FileCell(chipA, kBoostMap, 2), 11100u);
    EXPECT_EQ(FileCell(chipA, kRpmAxis + 2, 2), 1000u);
    EXPECT_FALSE(model.IndexingChanged());

    // The axis edit is made again, because sending with true is what writes break point 1 as 1200.
    ASSERT_TRUE(model.SetAxisText(EditorAxis::Columns, 1, "1200").Ok());
    ASSERT_TRUE(model.Send("Tune A", true).ok);
    EXPECT_EQ(FileCell(chipA, kRpmAxis + 2, 2), 1200u);
}

TEST_F(EditorModelTest, AFailedSendKeepsTheEditsAndAnotherDeviceGetsEveryDifferingCell) {
    CEditorModel model(ecu, *boost, "ECU");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    ASSERT_TRUE(model.SetCellText(0, 0, "42").Ok());
    // When the device's transfer fails, Send reports not ok with a transfer code, and the staged
    // edit stays in place and still counts as modified.
    fake->transferResult = 200;
    const SendOutcome refused = model.Send("ECU", false);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.transferCode, 3);
    EXPECT_EQ(model.CellText(0, 0), "42.0");
    EXPECT_TRUE(model.Modified());

    // Tune B holds zeros: all cells differ, all are written; the window's device keeps its own.
    fake->transferResult = 0;
    CEditorModel fromA(ecu, *boost, "Tune A");
    ASSERT_EQ(fromA.Load(), WriteResult::Done);
    ASSERT_TRUE(fromA.SetCellText(2, 2, "77").Ok());
    // Sending to a device other than the one loaded compares against that device's bytes. Tune B's
    // zeros differ everywhere, so cell 2 * 16 + 2 = 34 gets 7700 and the last cell, 255, gets Tune
    // A's 11515.
    ASSERT_TRUE(fromA.Send("Tune B", false).ok);
    EXPECT_EQ(FileCell(chipB, kBoostMap + 2 * 34, 2), 7700u);
    EXPECT_EQ(FileCell(chipB, kBoostMap + 2 * 255, 2), 11515u);
    // The window's own device, Tune A, is not written.
    EXPECT_EQ(FileCell(chipA, kBoostMap + 2 * 34, 2), 10202u);
}

TEST_F(EditorModelTest, CsvCarriesTheBreakPointsAndRefusesAnotherShape) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    // The first CSV line is an empty corner field followed by the 16 column break points.
    const std::string csv = MapToCsv(model);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              ",500,1000,1500,2000,2500,3000,3500,4000,4500,5000,5500,6000,6500,7000,7500,8000");
    // Each following line starts with its row break point (0.0 for row 0), then that row's cells.
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, 24), "0.0,100.0,100.0,100.0,10");

    // The same text changes nothing; edited cells, axes and clamping come back.
    EXPECT_EQ(ApplyCsv(model, csv).changedCells, 0);
    std::string edited = csv;
    // Column break point 0 moves from 500 to 600 and cell (0, 0) from 100.0 to 999.0. The cell
    // value is above the scale, so it is reported with a one-based row and column and clamped to
    // raw 65535.
    edited.replace(edited.find(",500,"), 5, ",600,");
    edited.replace(edited.find("\n0.0,100.0"), 10, "\n0.0,999.0");
    const CsvApplied applied = ApplyCsv(model, edited);
    ASSERT_TRUE(applied.ok) << applied.error;
    // Two changes are counted: the break point and the cell.
    EXPECT_EQ(applied.changedCells, 2);
    EXPECT_EQ(applied.clamped, std::vector<std::string>{"row 1 column 1: 999.0"});
    EXPECT_TRUE(model.IndexingChanged());
    EXPECT_EQ(model.CellRaw(0, 0), 65535u);

    struct Case {
        const char* what;
        std::string text;
    };
    // Malformed texts: the last row dropped, a header with a single break point, a cell that is
    // not a number, and an unmatched quote.
    const Case bad[] = {
        {"a row short", csv.substr(0, csv.rfind('\n', csv.size() - 2) + 1)},
        {"a field short", ",1\n" + csv.substr(csv.find('\n') + 1)},
        {"not a number", [&] {
             std::string t = csv;
             t.replace(t.find("101.0"), 5, "lots");
             return t;
         }()},
        {"open quote", "\"" + csv},
    };
    // Each case uses a freshly loaded model, so a refused apply can be seen to leave no staged
    // cell or axis change behind.
    for (const Case& c : bad) {
        CEditorModel fresh(ecu, *boost, "Tune A");
        ASSERT_EQ(fresh.Load(), WriteResult::Done);
        const CsvApplied r = ApplyCsv(fresh, c.text);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.empty()) << c.what;
        EXPECT_FALSE(fresh.Modified()) << c.what;
        EXPECT_FALSE(fresh.IndexingChanged()) << c.what;
    }
}

}  // namespace
}  // namespace calvora::test
