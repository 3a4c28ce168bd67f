/*
 * Runs map programs, which are lists of named stages, against the maps of MapProgramChipTest on a
 * chipfile device. A CMapProgram holds a working map x, the parameter it came from, per-cell
 * Raised and Lowered flags and a map selection. Each Execute returns a StageResult, and the
 * failing stages shown leave x as it was. RunMapProgram and RunMapProgramByMenuText run whole
 * programs: realtime pauses around the run, stores go through the ECU's write path, and the host
 * records dialogs, windows and messages. Feature checks on the ECU decide whether chipfile reads
 * and writes go ahead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapProgramFixture.h"
#include "profiles/LegacyUserProfile.h"

namespace calvora {
namespace {

using test::MapProgramChipTest;
using test::Stage;
using R = StageResult;
// Short names for the two change flags used in the expected flag vectors.
constexpr std::uint16_t U = MapCellFlag::Raised, D = MapCellFlag::Lowered;

TEST_F(MapProgramChipTest, OperationsOnX) {
    struct Case {
        const char* what;
        std::vector<CORVData_ProcessFunctionStage> stages;
        std::vector<R> results;
        std::vector<float> x;
        std::vector<std::uint16_t> flags;
    };
    // A's cells as loaded; the failing cases expect x to keep them.
    const std::vector<float> a = {10, 20, 100, 200};
    // W's raw 1000, 2000, 0x1234 = 4660 and 0xFFFF = 65535 read as tenths: 100, 200, 466 and
    // 6553.5. Rescaling A from its 0 to 255 scale to 0 to 51 multiplies by 51 / 255 = 0.2.
    // Averaging A with C uses only C's three cells, for example (10 + 3) / 2 = 6.5. Since "X
    // equals" is skipped like a misspelling, operation names are matched with case.
    const Case cases[] = {
        {"load", {Stage("x equals", {"A"})}, {R::Done}, a, {0, 0, 0, 0}},
        {"two-byte cells through the scale", {Stage("x equals", {"W"})}, {R::Done},
         {100, 200, 466, 6553.5f}, {0, 0, 0, 0}},
        {"multiply by a value", {Stage("x equals", {"A"}), Stage("multiply x by value", {"1.1"})},
         {R::Done, R::Done}, {11, 22, 110, 220}, {0, 0, 0, 0}},
        {"add a value flags every cell raised",
         {Stage("x equals", {"A"}), Stage("add value to x", {"5"})}, {R::Done, R::Done},
         {15, 25, 105, 205}, {U, U, U, U}},
        {"adding a negative value flags lowered",
         {Stage("x equals", {"A"}), Stage("add value to x", {"-5"})}, {R::Done, R::Done},
         {5, 15, 95, 195}, {D, D, D, D}},
        {"subtracting sets no flags",
         {Stage("x equals", {"A"}), Stage("subtract value from x", {"5"})}, {R::Done, R::Done},
         {5, 15, 95, 195}, {0, 0, 0, 0}},
        {"dividing by zero changes nothing and the next stage runs",
         {Stage("x equals", {"A"}), Stage("divide x by value", {"0"}),
          Stage("add value to x", {"1"})},
         {R::Done, R::Done, R::Done}, {11, 21, 101, 201}, {U, U, U, U}},
        {"divide", {Stage("x equals", {"A"}), Stage("divide x by value", {"4"})},
         {R::Done, R::Done}, {2.5f, 5, 25, 50}, {0, 0, 0, 0}},
        {"set contents", {Stage("x equals", {"A"}), Stage("set contents of x to", {"7.5"})},
         {R::Done, R::Done}, {7.5f, 7.5f, 7.5f, 7.5f}, {0, 0, 0, 0}},
        // The product is compared with the other map's cell: 0.5 x m lies below m, 1 x m on it.
        {"multiply by a map flags against that map",
         {Stage("x equals", {"B"}), Stage("set contents of x to", {"0.5"}),
          Stage("multiply x by", {"B"}), Stage("set contents of x to", {"1"}),
          Stage("multiply x by", {"B"})},
         {R::Done, R::Done, R::Done, R::Done, R::Done}, {2, 4, 5, 50}, {D, D, D, D}},
        {"multiply by a map raises",
         {Stage("x equals", {"A"}), Stage("multiply x by", {"B"})}, {R::Done, R::Done},
         {20, 80, 500, 10000}, {U, U, U, U}},
        {"a smaller map reaches only its cells",
         {Stage("x equals", {"A"}), Stage("multiply x by", {"C"}), Stage("add to x", {"C"})},
         {R::Done, R::Done, R::Done}, {33, 63, 303, 200}, {U, U, U, 0}},
        {"interpolate", {Stage("x equals", {"A"}), Stage("interpolate x with", {"B", "0.5"})},
         {R::Done, R::Done}, {6, 12, 52.5f, 125}, {0, 0, 0, 0}},
        {"rescale from the scale of x's map",
         {Stage("x equals", {"A"}), Stage("rescale x to", {"0", "51"})}, {R::Done, R::Done},
         {2, 4, 20, 40}, {0, 0, 0, 0}},
        {"average of the maps that exist",
         {Stage("x equals average of", {"A", "NOPE", "B"})}, {R::Done}, {6, 12, 52.5f, 125},
         {0, 0, 0, 0}},
        {"average over the smallest cell count",
         {Stage("x equals average of", {"A", "C"})}, {R::Done}, {6.5f, 11.5f, 51.5f}, {0, 0, 0}},
        {"a misspelt operation is ignored",
         {Stage("x equals", {"A"}), Stage("add valeu to x", {"5"}), Stage("X equals", {"B"}),
          Stage("divide x by value", {"10"})},
         {R::Done, R::Skipped, R::Skipped, R::Done}, {1, 2, 10, 20}, {0, 0, 0, 0}},
        {"a degenerate scale does not rescale",
         {Stage("x equals", {"FLAT"}), Stage("rescale x to", {"0", "1"})}, {R::Done, R::Failed},
         {5, 5, 5, 5}, {0, 0, 0, 0}},
        {"failures leave x as it was",
         {Stage("x equals", {"A"}), Stage("x equals", {"NOPE"}), Stage("add to x", {"NOPE"}),
          Stage("x equals"), Stage("interpolate x with", {"B"}), Stage("rescale x to", {"1"}),
          Stage("store x as", {""}), Stage("x equals average of", {"NOPE"})},
         {R::Done, R::NotFound, R::NotFound, R::ArgumentMissing, R::ArgumentMissing,
          R::ArgumentMissing, R::ArgumentMissing, R::NotFound},
         a, {0, 0, 0, 0}},
        {"nothing loaded into x",
         {Stage("add value to x", {"1"}), Stage("multiply x by", {"A"}),
          Stage("rescale x to", {"0", "1"}), Stage("store x as", {"A"})},
         {R::NotFound, R::NotFound, R::NotFound, R::NotFound}, {}, {}},
    };
    // Each case gets a fresh program reset to the chipfile device, so x, flags and selection start
    // empty.
    for (const Case& c : cases) {
        CMapProgram run(ecu, host);
        run.Reset(kDevice);
        std::vector<R> results;
        // Stages run in order on the same program, so each one sees the x that the earlier stages
        // left.
        for (const auto& stage : c.stages) results.push_back(run.Execute(stage));
        EXPECT_EQ(results, c.results) << c.what;
        ASSERT_EQ(run.X().size(), c.x.size()) << c.what;
        for (std::size_t i = 0; i < c.x.size(); ++i)
            EXPECT_FLOAT_EQ(run.X()[i], c.x[i]) << c.what << " cell " << i;
        EXPECT_EQ(run.Flags(), c.flags) << c.what;
    }
    // None of them wrote anything.
    EXPECT_EQ(FileBytes(kA, 4), (std::vector<std::uint8_t>{10, 20, 100, 200}));
}

TEST_F(MapProgramChipTest, StoresThroughTheWritePathIntoTheChipfile) {
    CORVData_ProcessFunction raise;
    raise.stages = {Stage("x equals", {"A"}), Stage("multiply x by value", {"1.1"}),
                    Stage("store x as", {"A"})};
    // A's 10, 20, 100, 200 times 1.1 reach the file as 11, 22, 110, 220.
    EXPECT_EQ(RunMapProgram(ecu, raise, kDevice, host), (std::vector<R>{R::Done, R::Done, R::Done}));
    EXPECT_EQ(FileBytes(kA, 4), (std::vector<std::uint8_t>{11, 22, 110, 220}));

    // Storing takes the smaller cell count either way; the cells beyond stay.
    CORVData_ProcessFunction copies;
    // A, now 11, 22, 110, 220, is stored into C's three cells. Then C's cells, set to 9, are
    // stored back into A, which leaves A's fourth cell at 220.
    copies.stages = {Stage("x equals", {"A"}), Stage("store x as", {"C"}),
                     Stage("x equals", {"C"}), Stage("set contents of x to", {"9"}),
                     Stage("store x as", {"A"})};
    EXPECT_EQ(RunMapProgram(ecu, copies, kDevice, host),
              (std::vector<R>{R::Done, R::Done, R::Done, R::Done, R::Done}));
    // The byte after C keeps the image's 0xEE fill because C has only three cells.
    EXPECT_EQ(FileBytes(kC, 4), (std::vector<std::uint8_t>{11, 22, 110, 0xEE}));
    EXPECT_EQ(FileBytes(kA, 4), (std::vector<std::uint8_t>{9, 9, 9, 220}));

    // Two-byte cells: the values go back through the scale (clamped at its top) and land in the
    // file least significant byte first.
    CORVData_ProcessFunction tenth;
    // Adding 0.1 is one raw count on the tenths scale: 1000 becomes 1001 = 0x03E9 and 0x1234
    // becomes 0x1235. 0xFFFF would pass 6553.5, so it stays.
    tenth.stages = {Stage("x equals", {"W"}), Stage("add value to x", {"0.1"}),
                    Stage("store x as", {"W"})};
    RunMapProgram(ecu, tenth, kDevice, host);
    EXPECT_EQ(FileBytes(kW, 8),
              (std::vector<std::uint8_t>{0xE9, 0x03, 0xD1, 0x07, 0x35, 0x12, 0xFF, 0xFF}));
}

TEST_F(MapProgramChipTest, AWriteTheProfileRefusesChangesNothingAndTheRunGoesOn) {
    // Only transfers to chipfiles are refused, so the store fails while loading x and the upload
    // still succeed.
    ecu.featureCheck = [](std::string_view set) { return set != "SET_DATATRANSFERTOCHIPFILES"; };
    CORVData_ProcessFunction program;
    program.stages = {Stage("x equals", {"A"}), Stage("add value to x", {"5"}),
                      Stage("store x as", {"A"}), Stage("upload map and shade", {"A"})};
    EXPECT_EQ(RunMapProgram(ecu, program, kDevice, host),
              (std::vector<R>{R::Done, R::Done, R::Failed, R::Done}));
    // The refused store leaves A's bytes untouched.
    EXPECT_EQ(FileBytes(kA, 4), (std::vector<std::uint8_t>{10, 20, 100, 200}));
    ASSERT_EQ(host.windows.size(), 1u);

    // Reading refused as well: nothing reaches x.
    ecu.featureCheck = [](std::string_view set) { return set != "SET_DATATRANSFERFROMCHIPFILES"; };
    CMapProgram run(ecu, host);
    run.Reset(kDevice);
    EXPECT_EQ(run.Execute(Stage("x equals", {"A"})), R::Failed);
    EXPECT_TRUE(run.X().empty());
    // An unknown device fails the load even with every feature allowed.
    run.Reset("no such device");
    ecu.featureCheck = nullptr;
    EXPECT_EQ(run.Execute(Stage("x equals", {"A"})), R::Failed);
}

TEST_F(MapProgramChipTest, UploadsShadeChangedCellsAndRealtimePausesAroundTheRun) {
    host.realtimeRunning = true;
    CORVData_ProcessFunction program;
    // A is uploaded shaded after adding 5, B plainly, C shaded while the flags still hold A's
    // four, and a missing map last.
    program.stages = {Stage("x equals", {"A"}), Stage("add value to x", {"5"}),
                      Stage("upload map and shade", {"A"}), Stage("upload map", {"B"}),
                      Stage("upload map and shade", {"C"}), Stage("upload map", {"NOPE"})};
    EXPECT_EQ(RunMapProgram(ecu, program, kDevice, host),
              (std::vector<R>{R::Done, R::Done, R::Done, R::Done, R::Done, R::NotFound}));
    ASSERT_EQ(host.windows.size(), 3u);
    EXPECT_EQ(host.windows[0].map, "A");
    EXPECT_EQ(host.windows[0].device, kDevice);
    EXPECT_TRUE(host.windows[0].shade);
    // Adding 5 raised every cell, so the shaded window gets four Raised flags.
    EXPECT_EQ(host.windows[0].flags, (std::vector<std::uint16_t>{U, U, U, U}));
    EXPECT_FALSE(host.windows[1].shade);
    // An unshaded upload passes no flags.
    EXPECT_TRUE(host.windows[1].flags.empty());
    // No more flags than the map has cells.
    EXPECT_EQ(host.windows[2].flags, (std::vector<std::uint16_t>{U, U, U}));
    // Realtime is stopped once for the whole run and, because it was running, restarted once at
    // the end.
    EXPECT_EQ(host.stops, 1);
    EXPECT_EQ(host.restarts, 1);

    // Realtime that was not running is not started; a window that cannot open fails its stage.
    host.realtimeRunning = false;
    host.windowsOpen = false;
    CORVData_ProcessFunction upload;
    upload.stages = {Stage("upload map", {"A"})};
    EXPECT_EQ(RunMapProgram(ecu, upload, kDevice, host), (std::vector<R>{R::Failed}));
    // StopRealtime is still called, but it returns false this time, so no restart follows.
    EXPECT_EQ(host.stops, 2);
    EXPECT_EQ(host.restarts, 1);
}

TEST_F(MapProgramChipTest, MapSelection) {
    CMapProgram run(ecu, host);
    run.Reset(kDevice);
    // The answer holds indices into the entries shown, and 7 lies past the three entries, so it is
    // dropped.
    host.selectAnswer = std::vector<std::size_t>{2, 0, 7};
    EXPECT_EQ(run.Execute(Stage("get map selection", {"A", "NOPE", "B", "C"})), R::Done);
    ASSERT_EQ(host.selectEntries.size(), 1u);
    // NOPE gets no entry. Each entry is the group, with '|' shown as a backslash, then " - " and
    // the map name.
    EXPECT_EQ(host.selectEntries[0],
              (std::vector<std::string>{"Fuel\\Maps - A", "Fuel\\Maps - B", "Other - C"}));
    // The selection follows the listed order, A before C, not the order the answer gave.
    ASSERT_EQ(run.Selection().size(), 2u);
    EXPECT_EQ(run.Selection()[0]->name, "A");
    EXPECT_EQ(run.Selection()[1]->name, "C");

    struct Case {
        const char* op;
        std::vector<float> x;
    };
    // Each stage combines A and C cell by cell over C's three cells: the minimum is C's 3s, the
    // maximum is A's values, and the average is (A + 3) / 2.
    const Case cases[] = {{"x equals minimum of map selection", {3, 3, 3}},
                          {"x equals maximum of map selection", {10, 20, 100}},
                          {"x equals average of map selection", {6.5f, 11.5f, 51.5f}}};
    for (const Case& c : cases) {
        EXPECT_EQ(run.Execute(Stage(c.op)), R::Done) << c.op;
        ASSERT_EQ(run.X().size(), c.x.size()) << c.op;
        for (std::size_t i = 0; i < c.x.size(); ++i) EXPECT_FLOAT_EQ(run.X()[i], c.x[i]) << c.op;
        // x stays tied to the first selected map, A.
        EXPECT_EQ(run.XParameter()->name, "A") << c.op;
    }

    // Cancel leaves the selection empty, and so nothing to combine.
    host.selectAnswer.reset();
    // Cancel still returns Done, but it empties the selection.
    EXPECT_EQ(run.Execute(Stage("get map selection", {"B"})), R::Done);
    EXPECT_TRUE(run.Selection().empty());
    EXPECT_EQ(run.Execute(Stage("x equals minimum of map selection")), R::NotFound);
    // No named map exists: no dialog.
    EXPECT_EQ(run.Execute(Stage("get map selection", {"NOPE"})), R::NotFound);
    EXPECT_EQ(run.Execute(Stage("get map selection")), R::ArgumentMissing);
    // Only the first selection and the cancelled one reached the host's dialog.
    EXPECT_EQ(host.selectEntries.size(), 2u);
}

TEST_F(MapProgramChipTest, RunsByMenuTextAndListsTheMenu) {
    auto add = [&](const char* text) {
        auto p = std::make_unique<CORVData_ProcessFunction>();
        p->menuText = text;
        p->stages = {Stage("x equals", {"B"}), Stage("store x as", {"A"})};
        ecu.mapPrograms.push_back(std::move(p));
    };
    add("Copy B to A");
    add("Second");
    // Menu text is matched with case, so the lower-case name runs nothing. The host shows the
    // failure message, realtime is never stopped and A is unchanged.
    EXPECT_FALSE(RunMapProgramByMenuText(ecu, "copy B to A", kDevice, host));
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Function failed.\nPlease try again."}));
    EXPECT_EQ(host.stops, 0);
    EXPECT_EQ(FileBytes(kA, 4), (std::vector<std::uint8_t>{10, 20, 100, 200}));
    // The exact text runs the program, which copies B's 2, 4, 5, 50 into A.
    EXPECT_TRUE(RunMapProgramByMenuText(ecu, "Copy B to A", kDevice, host));
    EXPECT_EQ(FileBytes(kA, 4), (std::vector<std::uint8_t>{2, 4, 5, 50}));

    // With no profile, every program's menu text is listed in the order the programs were added.
    EXPECT_EQ(MapProgramMenuTexts(ecu, nullptr), (std::vector<std::string>{"Copy B to A", "Second"}));
    CLegacyUserProfile hides(kProfileNegative);
    // A profile that locks SET_EC2FUNCTIONS hides every map program, while locking another set
    // hides none.
    hides.Lock(kItemFeatureSet, "SET_EC2FUNCTIONS");
    EXPECT_TRUE(MapProgramMenuTexts(ecu, &hides).empty());
    CLegacyUserProfile other(kProfileNegative);
    other.Lock(kItemFeatureSet, "SET_ECUFUNCTIONS");
    EXPECT_EQ(MapProgramMenuTexts(ecu, &other).size(), 2u);
}

}  // namespace
}  // namespace calvora
