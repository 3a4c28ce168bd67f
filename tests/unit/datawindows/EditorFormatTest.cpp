#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Scales.h"
#include "datawindows/EditorModel.h"
#include "datawindows/OpenDataWindow.h"
#include "datawindows/Reformat.h"
#include "datawindows/ReformatWindows.h"
#include "devices/BufferPool.h"
#include "devices/ParameterGroup.h"
#include "support/ScriptedPrompts.h"
#include "unit/datawindows/DataWindowFixture.h"

namespace calvora::test {
namespace {

using reformat::FormatOperation;

// The mark of a break point in the buffers the editor holds.
std::uint64_t MarkOf(const CEditorModel& model, const CORVData_Parameter* index, std::uint64_t cell) {
    std::uint64_t mark = 0;
    for (const auto& r : model.Group()->Records())
        if (r->parameter == index) r->mainBuffer->blob->GetMark(cell, mark);
    return mark;
}

bool SameOperations(const std::vector<FormatOperation>& a, const std::vector<FormatOperation>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].axis != b[i].axis || a[i].second != b[i].second || a[i].third != b[i].third ||
            a[i].value != b[i].value)
            return false;
    return true;
}

using EditorFormatTest = DataWindowTest;

TEST_F(EditorFormatTest, InsertAndDeleteMoveTheLinesAndBreakPointsAsOneUndoCommandEach) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    const CORVData_Parameter* rpm = ecu.FindParameter("MAP_RPM_BP");
    ASSERT_TRUE(model.CanFormat(EditorAxis::Columns));
    ASSERT_TRUE(model.CanFormat(EditorAxis::Rows));

    // A column before the third: its break point midway, the last column dropped.
    ASSERT_EQ(model.InsertLine(EditorAxis::Columns, 2).result, WriteResult::Done);
    EXPECT_EQ(model.UndoLabel(), "Insert Column");
    EXPECT_EQ(model.AxisText(EditorAxis::Columns, 1), "1000");
    EXPECT_EQ(model.AxisText(EditorAxis::Columns, 2), "1250");
    EXPECT_EQ(model.AxisText(EditorAxis::Columns, 3), "1500");
    EXPECT_EQ(model.AxisText(EditorAxis::Columns, 15), "7500");
    for (int row = 0; row < 16; ++row) {
        const std::uint64_t base = 10000 + 100 * row;
        EXPECT_EQ(model.CellRaw(row, 1), base + 1);
        // Between its neighbours by the break points: halfway.
        EXPECT_NEAR(static_cast<double>(*model.CellRaw(row, 2)), base + 1.5, 0.51);
        EXPECT_EQ(model.CellRaw(row, 3), base + 2);
        EXPECT_EQ(model.CellRaw(row, 15), base + 14);
    }
    EXPECT_TRUE(SameOperations(model.FormatOperations(), {{1, 2, 1, 1250.0f}}));
    // The moved break points carry the mark in the group's buffers; the ones before do not.
    EXPECT_EQ(MarkOf(model, rpm, 1), 0u);
    EXPECT_EQ(MarkOf(model, rpm, 2), CellFlag::AxisMark);
    EXPECT_EQ(MarkOf(model, rpm, 15), CellFlag::AxisMark);
    EXPECT_EQ(model.AxisFlags(EditorAxis::Columns, 2), CellFlag::AxisMark);

    ASSERT_TRUE(model.Undo().Ok());
    EXPECT_EQ(model.AxisText(EditorAxis::Columns, 2), "1500");
    EXPECT_EQ(model.AxisText(EditorAxis::Columns, 15), "8000");
    EXPECT_EQ(model.CellRaw(3, 15), 10315u);
    EXPECT_TRUE(model.FormatOperations().empty());
    EXPECT_EQ(MarkOf(model, rpm, 2), 0u);
    EXPECT_FALSE(model.Modified());
    EXPECT_FALSE(model.IndexingChanged());
    ASSERT_TRUE(model.Redo().Ok());
    EXPECT_EQ(model.AxisText(EditorAxis::Columns, 2), "1250");
    EXPECT_EQ(model.FormatOperations().size(), 1u);

    // The first row deleted: the rows move up, the last one repeats, and the last throttle
    // break point lies a step beyond the one before it, where the scale ends here.
    ASSERT_EQ(model.DeleteLine(EditorAxis::Rows, 0).result, WriteResult::Done);
    EXPECT_EQ(model.UndoLabel(), "Delete Row");
    EXPECT_EQ(model.CellRaw(0, 0), 10100u);
    EXPECT_EQ(model.CellRaw(14, 0), 11500u);
    EXPECT_EQ(model.CellRaw(15, 0), 11500u);
    EXPECT_EQ(model.AxisText(EditorAxis::Rows, 0), "6.7");
    EXPECT_EQ(model.AxisText(EditorAxis::Rows, 14), "100.0");
    EXPECT_EQ(model.AxisText(EditorAxis::Rows, 15), "100.0");
    ASSERT_EQ(model.FormatOperations().size(), 2u);
    EXPECT_EQ(model.FormatOperations()[1].axis, 0);
    EXPECT_EQ(model.FormatOperations()[1].third, reformat::kFormatDelete);
    EXPECT_FLOAT_EQ(model.FormatOperations()[1].value, 0.0f);

    // Sent with the index maps, the file holds the new shape.
    ASSERT_TRUE(model.Send("Tune A", true).ok);
    EXPECT_EQ(FileCell(chipA, kRpmAxis + 2 * 2, 2), 1250u);
    EXPECT_EQ(FileCell(chipA, kRpmAxis + 2 * 15, 2), 7500u);
    EXPECT_EQ(FileCell(chipA, kBoostMap + 2 * 3, 2), 10102u);
    // Sending does not take the marks: the reformat after the send reads them.
    EXPECT_EQ(MarkOf(model, rpm, 2), CellFlag::AxisMark);
    model.ForgetFormatOperations();
    EXPECT_TRUE(model.FormatOperations().empty());
    EXPECT_EQ(MarkOf(model, rpm, 2), 0u);
}

TEST_F(EditorFormatTest, RefusedOperationsAndTheirTexts) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    struct Case {
        const char* text;
        bool parses;
        WriteResult replay;
    };
    const Case cases[] = {
        {"1,3,1,2500.000000, ", true, WriteResult::Done},
        {"0,14,0,7.5", true, WriteResult::Done},
        {"0,15,0,7.5", true, WriteResult::Unchanged},  // the last row deleted repeats itself
        {"2,3,1,0.0, ", true, WriteResult::NotAValue},     // no third axis
        {"1,3,7,0.0, ", true, WriteResult::NotAValue},     // neither insert nor delete
        {"1,16,1,0.0, ", true, WriteResult::CellOutside},  // beyond the last column
        {"1,-1,0,0.0, ", true, WriteResult::CellOutside},
        {"1,3,1", false, WriteResult::NotAValue},
        {"1,3,1,2.5,9", false, WriteResult::NotAValue},
        {"1,x,1,2.5, ", false, WriteResult::NotAValue},
        {"1,3,1,inf, ", false, WriteResult::NotAValue},
        {"99999999999,3,1,2.5, ", false, WriteResult::NotAValue},
        {"", false, WriteResult::NotAValue},
    };
    for (const Case& c : cases) {
        const std::optional<FormatOperation> op = reformat::ParseFormatOperation(c.text);
        EXPECT_EQ(op.has_value(), c.parses) << c.text;
        if (!op) continue;
        EXPECT_EQ(model.ReplayFormatOperation(*op).result, c.replay) << c.text;
        EXPECT_EQ(reformat::ParseFormatOperation(reformat::FormatOperationText(*op))->second,
                  op->second);
    }
    // Replays are no operations of this editor's own: nothing to report, the axes untouched.
    EXPECT_TRUE(model.FormatOperations().empty());
    EXPECT_FALSE(model.IndexingChanged());
    EXPECT_TRUE(model.Modified());

    // Break points held outside an index map cannot be inserted or deleted.
    CEditorModel table(ecu, *ecu.FindParameter("CAL_COOLANT_CORR"), "Tune A");
    ASSERT_EQ(table.Load(), WriteResult::Done);
    EXPECT_FALSE(table.CanFormat(EditorAxis::Columns));
    EXPECT_EQ(table.InsertLine(EditorAxis::Columns, 1).result, WriteResult::NotLoaded);
    EXPECT_EQ(table.ReplayFormatOperation({0, 1, 1, 0.0f}).result, WriteResult::CellOutside);
}

// The demo with a table over the speed break points, a map at the fuel map's address, and one
// whose speed axis has fewer sites, on chipfile "Tune C" whose maps hold known cells.
class ReformatWindowsTest : public DataWindowTest {
  protected:
    static constexpr std::uint32_t kFuel = 0x8400, kIgnition = 0x8600, kFuelAlt = 0x8800;
    static constexpr std::uint32_t kTable = 0x8D00, kSmall = 0x8E00, kLoadAxis = 0x8220;

    void SetUp() override {
        DataWindowTest::SetUp();
        fuel = ecu.FindParameter("MAP_FUEL");
        ASSERT_NE(fuel, nullptr);
        small = *fuel->axisScales[0];
        small.scalePoints = 8;

        CORVData_Parameter* table = Add("RPM_TRIM", kTable);
        table->numberOfDimensions = 2;
        table->numberOfCells = 16;
        table->indexMaps = {fuel->indexMaps[0]};
        table->axisScales = {fuel->axisScales[0], fuel->numericScale};
        table->axisParameters.resize(3);
        Add("FUEL_ALIAS", kFuel);
        CORVData_Parameter* few = Add("SMALL_MAP", kSmall);
        few->numberOfCells = 96;
        few->bytesPerCell = 1;
        few->axisScales[0] = &small;

        for (int row = 0; row < 12; ++row) {
            PutCell(kLoadAxis + row, 20 + 15 * row, 1);
            for (int column = 0; column < 16; ++column) {
                const int cell = row * 16 + column;
                PutCell(kFuel + 2 * cell, 1000 + cell, 2);
                PutCell(kFuelAlt + 2 * cell, 3000 + cell, 2);
                PutCell(kIgnition + cell, cell % 100, 1);
                if (column < 8) PutCell(kSmall + row * 8 + column, 10 + cell % 100, 1);
            }
        }
        for (int column = 0; column < 16; ++column) PutCell(kTable + 2 * column, 500 + column, 2);
        chipC = dir.write("c.ecc", std::string(image.begin(), image.end()));
        ASSERT_EQ(ecu.OpenChipfileDevice("Tune C", chipC), 0);
        host.targets = std::vector<std::string>{"Tune C"};
        list = std::make_unique<CDataWindowList>(ecu, host, Session());
        JoinReformat(*list, &prompts);
    }

    CORVData_Parameter* Add(const char* name, std::uint32_t address) {
        auto p = std::make_unique<CORVData_Parameter>(*fuel);
        p->name = name;
        p->title = std::string(name) + " title";
        p->address = address;
        auto proto = std::make_unique<CORVData_Prototype>();
        proto->name = name;
        proto->group = "Test";
        proto->title = p->title;
        ecu.AppendPrototype(std::move(proto));
        return ecu.AppendParameter(std::move(p));
    }

    // A cell of a map of `columns` columns in chipfile C.
    std::uint32_t Cell(std::uint32_t map, int bytes, int columns, int row, int column) const {
        return FileCell(chipC, map + static_cast<std::uint32_t>(bytes * (row * columns + column)),
                        bytes);
    }

    // The maps the data windows were opened for, in order.
    std::vector<std::string> Opened() const {
        std::vector<std::string> names;
        const std::string select = "select parameter=";
        for (const std::string& line : host.log)
            if (line.rfind(select, 0) == 0) names.push_back(line.substr(select.size()));
        return names;
    }

    // Every row of a 16-column map holds its cells with column `at` taken out or put in.
    void ExpectColumns(std::uint32_t map, int bytes, int rows, std::uint32_t first, int at,
                       bool inserted, const char* what) const {
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < 16; ++column) {
                const std::uint32_t got = Cell(map, bytes, 16, row, column);
                int from = column;
                if (inserted && column > at) from = column - 1;
                if (!inserted && column >= at) from = std::min(column + 1, 15);
                const std::uint32_t wrap = bytes == 1 ? 100 : 0x10000;
                if (inserted && column == at) {
                    // Between the neighbours.
                    EXPECT_GE(got, (first + row * 16 + at - 1) % wrap) << what << " " << row;
                    EXPECT_LE(got, (first + row * 16 + at) % wrap) << what << " " << row;
                    continue;
                }
                EXPECT_EQ(got, (first + row * 16 + from) % wrap)
                    << what << " row " << row << " column " << column;
            }
    }

    CORVData_Parameter* fuel = nullptr;
    CORVData_ScaleInfo small;
    std::string chipC;
    FakeHost host;
    ScriptedPrompts prompts;
    std::unique_ptr<CDataWindowList> list;
};

TEST_F(ReformatWindowsTest, AColumnDeletedFromATableReshapesTheMapsOnThatAxisOnly) {
    CORVDataWindow* w = list->OpenDataWindow("Test", "RPM_TRIM title", "Tune C", "", false);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Model()->DeleteLine(EditorAxis::Columns, 3).result, WriteResult::Done);
    EXPECT_TRUE(w->Reformatted());
    EXPECT_FALSE(w->IndexingChanged());
    EXPECT_TRUE(SameOperations(w->FormatOperations(), {{1, 3, 0, 2000.0f}}));
    host.log.clear();
    ASSERT_TRUE(w->Send());

    // Not the break points themselves; the maps over them in configuration order, each sent
    // and closed again.
    // The fuel map's cells under a second name are not moved a second time.
    EXPECT_EQ(Opened(), (std::vector<std::string>{"MAP_FUEL", "MAP_IGNITION", "MAP_BOOST",
                                                  "MAP_FUEL_ALT", "SMALL_MAP"}));
    EXPECT_EQ(list->Windows().size(), 1u);
    EXPECT_FALSE(w->Reformatted());

    EXPECT_EQ(FileCell(chipC, kRpmAxis + 2 * 3, 2), 2500u);
    EXPECT_EQ(FileCell(chipC, kRpmAxis + 2 * 14, 2), 8000u);
    EXPECT_EQ(FileCell(chipC, kRpmAxis + 2 * 15, 2), 8500u);
    EXPECT_EQ(Cell(kTable, 2, 16, 0, 3), 504u);
    // Both axes of the fuel maps and the ignition map: the speed columns move, the load rows and
    // their break points stay.
    ExpectColumns(kFuelAlt, 2, 12, 3000, 3, false, "second fuel");
    ExpectColumns(kIgnition, 1, 12, 0, 3, false, "ignition");
    EXPECT_EQ(FileCell(chipC, kLoadAxis + 11, 1), 185u);
    EXPECT_EQ(Cell(kBoostMap, 2, 16, 5, 3), 10504u);
    ExpectColumns(kFuel, 2, 12, 1000, 3, false, "fuel");

    // Too few sites: the map keeps its shape, the message names it, the summary lists it.
    for (int column = 0; column < 8; ++column)
        EXPECT_EQ(FileCell(chipC, kSmall + column, 1), 10u + column);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].text,
              "Map SMALL_MAP (SMALL_MAP title) cannot be automatically reformated because it\n"
              "contains less sites than the map that you edited. No changes will be made to this "
              "map.\nPlease verify this map manually.");
    EXPECT_EQ(prompts.messages[1].text, std::string(reformat::kSummaryText) +
                                            "\nSMALL_MAP (SMALL_MAP title): has less sites than "
                                            "the map you edited");
}

TEST_F(ReformatWindowsTest, AnInsertedColumnFollowsOnTheMapsSharingItButNotOnAnAlias) {
    CORVDataWindow* w = OpenDataWindow(*list, {"MAP_FUEL", "Tune C", {}});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Model()->InsertLine(EditorAxis::Columns, 2).result, WriteResult::Done);
    host.log.clear();
    ASSERT_TRUE(w->Send());

    EXPECT_EQ(Opened(), (std::vector<std::string>{"MAP_IGNITION", "MAP_BOOST", "MAP_FUEL_ALT",
                                                  "RPM_TRIM", "SMALL_MAP"}));
    EXPECT_EQ(FileCell(chipC, kRpmAxis + 2 * 2, 2), 1250u);
    ExpectColumns(kFuel, 2, 12, 1000, 2, true, "fuel");
    ExpectColumns(kFuelAlt, 2, 12, 3000, 2, true, "second fuel");
    ExpectColumns(kIgnition, 1, 12, 0, 2, true, "ignition");
    // The table takes the map's column on its only axis.
    EXPECT_EQ(Cell(kTable, 2, 16, 0, 3), 502u);
    EXPECT_EQ(Cell(kTable, 2, 16, 0, 15), 514u);
}

TEST_F(ReformatWindowsTest, NoBreakPointMarkedReformatsNothing) {
    CORVDataWindow* w = OpenDataWindow(*list, {"MAP_FUEL", "Tune C", {}});
    ASSERT_NE(w, nullptr);
    // The plug-in reported an operation, but no break point changed.
    w->OnReformat(1, 2, 1, 1250.0f);
    host.log.clear();
    ASSERT_TRUE(w->Send());
    EXPECT_EQ(Opened(), std::vector<std::string>{});
    EXPECT_EQ(Cell(kFuelAlt, 2, 16, 0, 2), 3002u);
    EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace calvora::test
