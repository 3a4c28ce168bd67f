// A mapping session read into a map: hits land on the site nearest their axis inputs, several
// hits on one site are averaged, and the whole import is one undoable edit.

#include <gtest/gtest.h>

#include "app/SessionImport.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/DataWindowTexts.h"
#include "datawindows/EditorModel.h"
#include "mapping/SessionFile.h"
#include "platform/Numbers.h"
#include "unit/datawindows/DataWindowFixture.h"

namespace calvora::test {
namespace {

class MappingSessionImportTest : public DataWindowTest {
  protected:
    // Builds a hit from optional axis inputs and an optional value, each written with four
    // decimals. A Lambda line is always added, so a hit with every input left out still has a
    // line.
    MappingSessionHit Hit(std::optional<float> rpm, std::optional<float> throttle,
                          std::optional<double> kpa) {
        MappingSessionHit h;
        if (rpm) h.lines.push_back({"Engine Speed", FormatFixed(*rpm, 4)});
        if (throttle) h.lines.push_back({"Throttle Position", FormatFixed(*throttle, 4)});
        h.lines.push_back({"Lambda", "1.0000"});
        if (kpa) h.lines.push_back({"Manifold Pressure", FormatFixed(*kpa, 4)});
        return h;
    }
};

TEST_F(MappingSessionImportTest, HitsLandOnTheirSitesAsOneEdit) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    // Axis values are read from the map so the hits fall on known sites: columns 1 and 5 by engine
    // speed, and rows 3 and 9 by throttle.
    const float rpm1 = *model.AxisValue(EditorAxis::Columns, 1);
    const float rpm5 = *model.AxisValue(EditorAxis::Columns, 5);
    const float tps3 = *model.AxisValue(EditorAxis::Rows, 3);
    const float tps9 = *model.AxisValue(EditorAxis::Rows, 9);
    const float before = *model.CellValue(9, 5);

    const std::vector<MappingSessionHit> hits = {
        // Two hits near (row 3, column 1): averaged.
        Hit(rpm1 + 20, tps3 - 0.5f, 120.0),
        Hit(rpm1 - 30, tps3 + 0.4f, 130.0),
        Hit(rpm5, tps9, 150.25),
        // No value, or no input of an axis the map has: left out.
        Hit(rpm5, tps9, std::nullopt),
        Hit(std::nullopt, tps9, 99.0),
    };
    // The names give the column input, the row input and the value, in that order.
    const SessionImportOutcome outcome = PlaceSessionHits(
        model, hits, {"Engine Speed", "Throttle Position", "Manifold Pressure"});
    // All five hits are counted; three have both inputs and a value, and those three fall on two
    // sites.
    EXPECT_EQ(outcome.hits, 5);
    EXPECT_EQ(outcome.placed, 3);
    EXPECT_EQ(outcome.sites, 2);
    ASSERT_TRUE(outcome.edit.Ok());
    // The two hits at the shared site average to (120 + 130) / 2 = 125.
    EXPECT_FLOAT_EQ(*model.CellValue(3, 1), 125.0f);
    EXPECT_FLOAT_EQ(*model.CellValue(9, 5), 150.25f);
    // Its neighbours keep their values.
    EXPECT_FLOAT_EQ(*model.CellValue(3, 2), 100.0f + 3 + 0.02f);

    // All the placed values form one undo command, so a single Undo restores both sites.
    ASSERT_EQ(model.UndoCommands().size(), 1u);
    model.Undo();
    EXPECT_FLOAT_EQ(*model.CellValue(9, 5), before);
    // The cell returns to the fixture's starting value, which at row 3, column 1 is 103.01.
    EXPECT_FLOAT_EQ(*model.CellValue(3, 1), 100.0f + 3 + 0.01f);
}

TEST_F(MappingSessionImportTest, AValueBeyondTheScaleIsClampedAndAFileIsRead) {
    CEditorModel model(ecu, *boost, "Tune A");
    ASSERT_EQ(model.Load(), WriteResult::Done);
    MappingSessionHeader header;
    header.description = "Boost";
    header.strategy = "ZarIru";
    const float rpm = *model.AxisValue(EditorAxis::Columns, 0);
    const float tps = *model.AxisValue(EditorAxis::Rows, 0);
    const std::string text =
        RenderMappingHeader(header) +
        RenderMappingBlock(5200, {{"Engine Speed", FormatFixed(rpm, 4)},
                                  {"Throttle Position", FormatFixed(tps, 4)},
                                  {"Manifold Pressure", "99999.0000"}});
    const std::string path = dir.write("CV_1.log", text);
    const SessionImportOutcome outcome = PlaceSessionHits(
        model, ReadMappingSessionHits(text),
        {"Engine Speed", "Throttle Position", "Manifold Pressure"});
    EXPECT_EQ(outcome.sites, 1);
    EXPECT_TRUE(outcome.edit.clamped);

    // The file path reads the names from the map: this map has no trim parameter to give values.
    const SessionImportOutcome fromFile = ImportSessionIntoMap(model, path);
    // read is true because the file was parsed, even though no hit supplied a value.
    EXPECT_TRUE(fromFile.read);
    EXPECT_EQ(fromFile.sites, 0);
    // A file holding only [General] is not a session, so it is not read.
    EXPECT_FALSE(ImportSessionIntoMap(model, dir.write("x.log", "[General]\r\n")).read);
}

// A host whose "Select Mapping Session" answers with a path.
class SessionHost : public FakeHost {
  public:
    // Logs each request so the test can see how often the window asked for a session.
    std::optional<std::string> ChooseMappingSession() override {
        log.push_back("choose session");
        return session;
    }
    std::optional<std::string> session;
};

TEST_F(MappingSessionImportTest, TheWindowsImportHandsTheSessionToTheEditor) {
    SessionHost host;
    CDataWindowList list(ecu, host, Session());
    CORVDataWindow* w = list.OpenDataWindow("Boost|Maps", "Boost Target", "Tune A", "", false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->CommandEnabled(DataWindowCommand::Import));
    host.log.clear();
    host.session = "";  // OK with nothing selected
    // An empty path is taken to mean nothing was chosen: the command still succeeds and nothing is
    // imported.
    EXPECT_TRUE(w->RunCommand(DataWindowCommand::Import));
    host.session = "/data/CV_1A.log";
    EXPECT_TRUE(w->RunCommand(DataWindowCommand::Import));
    // Only the second choice reached the editor, as one import carrying the chosen path.
    EXPECT_EQ(host.log, (std::vector<std::string>{"choose session", "choose session",
                                                  "import data=/data/CV_1A.log"}));
}

TEST_F(MappingSessionImportTest, NamesComeFromTheMapsDefinition) {
    const CORVData_Parameter* fuel = ecu.FindParameter("MAP_FUEL");
    ASSERT_NE(fuel, nullptr);
    // The map's definition names its column input, its row input and the value to place.
    const SessionImportNames names = ImportNamesFor(*fuel);
    EXPECT_EQ(names.columnInput, "Engine Speed");
    EXPECT_EQ(names.rowInput, "Manifold Pressure");
    EXPECT_EQ(names.value, "Fuel Trim");
}

}  // namespace
}  // namespace calvora::test
