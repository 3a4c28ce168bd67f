#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "config/Scales.h"
#include "datawindows/Reformat.h"
#include "devices/BufferPool.h"
#include "devices/VirtualECU.h"
#include "support/ScriptedPrompts.h"
#include "unit/tools/FakeEcuDevice.h"

namespace calvora::reformat {
namespace {

// Editors that record what the replay asked of them, opened by a document that records which
// windows came and went.
class RecordingEditor : public IReformatEditor {
  public:
    explicit RecordingEditor(std::string map) : map(std::move(map)) {}
    void SendCommand(std::string_view command, const std::string& text) override {
        commands.push_back(std::string(command) + ": " + text);
    }
    void SetModified() override { ++modified; }
    bool SendWithAxes() override {
        ++sends;
        return sendWorks;
    }
    std::string map;
    std::vector<std::string> commands;
    int modified = 0, sends = 0;
    bool sendWorks = true;
};

class RecordingWindows : public IReformatWindows {
  public:
    IReformatEditor* OpenReformatWindow(const CORVData_Parameter& map,
                                        const std::string& device) override {
        EXPECT_EQ(device, "Tune");
        if (map.name == refuse) return nullptr;
        editors.push_back(std::make_unique<RecordingEditor>(map.name));
        editors.back()->sendWorks = map.name != failSend;
        return editors.back().get();
    }
    void CloseReformatWindow(IReformatEditor* window) override {
        closed.push_back(static_cast<RecordingEditor*>(window)->map);
    }
    const RecordingEditor* Editor(const std::string& map) const {
        for (const auto& e : editors)
            if (e->map == map) return e.get();
        return nullptr;
    }
    std::vector<std::string> Opened() const {
        std::vector<std::string> names;
        for (const auto& e : editors) names.push_back(e->map);
        return names;
    }
    std::string refuse, failSend;
    std::vector<std::unique_ptr<RecordingEditor>> editors;
    std::vector<std::string> closed;
};

std::vector<std::string> Names(const std::vector<const CORVData_Parameter*>& maps) {
    std::vector<std::string> names;
    for (const auto* p : maps) names.push_back(p->name);
    return names;
}

// The edited map EDIT over the break points RPM_BP (axis 0, 4 points) and LOAD_BP (axis 1, 3
// points, two-byte cells), and maps around it that share them or not.
class ReformatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        four.scalePoints = 4;
        three.scalePoints = 3;
        two.scalePoints = 2;
        rpm = Add("RPM_BP", 2, 0x100, {});
        load = Add("LOAD_BP", 2, 0x110, {});
        load->bytesPerCell = 2;
        other = Add("OTHER_BP", 2, 0x120, {});
        edited = Add("EDIT", 3, 0x200, {{rpm, &four}, {load, &three}});
        Add("BOTH", 3, 0x300, {{rpm, &four}, {load, &three}});
        Add("ALIAS", 3, 0x200, {{rpm, &four}, {load, &three}});
        Add("SWAPPED", 3, 0x400, {{other, &four}, {rpm, &four}});
        Add("SMALL", 3, 0x500, {{rpm, &two}, {load, &three}});
        Add("TABLE", 2, 0x600, {{rpm, &four}});
        Add("IN_RAM", 3, 0x700, {{rpm, &four}, {load, &three}})->location = 0x0001;
        Add("OFF", 3, 0x800, {{rpm, &four}, {load, &three}});
        Add("UNRELATED", 3, 0x900, {{other, &four}, {other, &four}});
        auto off = std::make_unique<CORVData_Prototype>();
        off->name = "OFF";
        off->disabled = true;
        ecu.AppendPrototype(std::move(off));
        ecu.AddDevice(std::make_unique<test::FakeEcuDevice>("Tune"));

        // The edited window's group: the map and its break points.
        group = ecu.CreateParameterGroup();
        for (const char* name : {"EDIT", "RPM_BP", "LOAD_BP"})
            ASSERT_EQ(ecu.AddToGroupByName(group, "Tune", name, 1, MemberLookup::ParametersOnly,
                                           MemberBuffer::Private),
                      0);
        ecu.BindGroup(group, nullptr, nullptr, nullptr);
    }

    CORVData_Parameter* Add(const char* name, std::uint16_t dimensions, std::uint64_t address,
                            std::vector<std::pair<CORVData_Parameter*, CORVData_ScaleInfo*>> axes) {
        auto p = std::make_unique<CORVData_Parameter>(&ecu);
        p->name = name;
        p->title = std::string(name) + " title";
        p->location = 0x0101;
        p->address = address;
        p->numberOfDimensions = dimensions;
        p->isMap = true;
        p->layoutCode = 0x0804;
        p->numberOfCells = 4;
        p->numericScale = &main;
        if (!axes.empty()) {
            p->indexMaps.assign(dimensions - 1, nullptr);
            p->axisScales.assign(dimensions, nullptr);
            p->axisParameters.assign(dimensions + 1, nullptr);
            for (std::size_t j = 0; j < axes.size(); ++j) {
                p->indexMaps[j] = axes[j].first;
                p->axisScales[j] = axes[j].second;
            }
            p->axisScales[dimensions - 1] = &main;
        }
        return ecu.AppendParameter(std::move(p));
    }

    // Sets a break point's mark in the edited window's buffer of that index map.
    void Mark(const CORVData_Parameter* index, std::uint64_t cell, std::uint64_t mark) {
        for (const auto& r : group->Records())
            if (r->parameter == index) {
                ASSERT_TRUE(r->mainBuffer->blob->SetMark(cell, mark));
            }
    }

    ReformatResult Run(ReformatSummary* summary = nullptr) {
        return ReformatSharedAxes(ecu, {edited, group, operations}, "Tune", windows, &prompts,
                                  summary);
    }

    CORVData_ScaleInfo four, three, two, main;
    CORVVirtualECU ecu;
    CORVData_Parameter *rpm = nullptr, *load = nullptr, *other = nullptr, *edited = nullptr;
    CORVData_ParameterGroup* group = nullptr;
    // A line along axis 1 deleted (a break point of axis 0), then a line along axis 0 inserted.
    std::vector<FormatOperation> operations = {{1, 3, 0, 0.0f}, {0, 5, 1, 2.5f}};
    RecordingWindows windows;
    test::ScriptedPrompts prompts;
};

const std::string kAlong1 = "format operation: 1,3,0,0.000000, ";
const std::string kAlong0 = "format operation: 0,5,1,2.500000, ";
// The column operation replayed on a map that has the same break points down its rows.
const std::string kAlong1AsRow = "format operation: 0,3,0,0.000000, ";

TEST_F(ReformatTest, ReplaysOnTheMapsSharingTheChangedAxis) {
    Mark(rpm, 2, kChangedBreakPoint);
    ReformatSummary summary;
    EXPECT_EQ(Run(&summary), ReformatResult::Done);

    // Not the alias at the edited map's address, nor data outside the chip image, nor a disabled
    // map, nor one over other break points.
    EXPECT_EQ(windows.Opened(), (std::vector<std::string>{"BOTH", "SWAPPED", "SMALL", "TABLE"}));
    EXPECT_EQ(windows.closed, windows.Opened());
    struct Want {
        const char* map;
        std::vector<std::string> commands;
        int modified;
    };
    const Want wants[] = {
        // Sharing axis 0: the operations on axis 0; the other axis is left alone.
        {"BOTH", {kAlong1}, 1},
        // The same break points on its axis 1: the operations on them, as rows.
        {"SWAPPED", {kAlong1AsRow}, 1},
        // Fewer sites: nothing replayed, still sent.
        {"SMALL", {}, 0},
        // A table over them: the column operations, never the other axis's rows.
        {"TABLE", {kAlong1}, 1},
    };
    for (const Want& w : wants) {
        const RecordingEditor* e = windows.Editor(w.map);
        ASSERT_NE(e, nullptr) << w.map;
        EXPECT_EQ(e->commands, w.commands) << w.map;
        EXPECT_EQ(e->modified, w.modified) << w.map;
        EXPECT_EQ(e->sends, 1) << w.map;
    }
    EXPECT_EQ(Names(summary.reformatted), (std::vector<std::string>{"BOTH", "SWAPPED", "TABLE"}));
    EXPECT_EQ(Names(summary.tooFewSites), (std::vector<std::string>{"SMALL"}));

    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].text,
              "Map SMALL (SMALL title) cannot be automatically reformated because it\ncontains "
              "less sites than the map that you edited. No changes will be made to this "
              "map.\nPlease verify this map manually.");
    EXPECT_EQ(prompts.messages[1].text,
              std::string(kSummaryText) + "\nSMALL (SMALL title): has less sites than the map you "
                                          "edited");
}

TEST_F(ReformatTest, AColumnDeletedFromATableReshapesTheMapsOnThatAxisOnly) {
    CORVData_Parameter* table = ecu.FindParameter("TABLE");
    CORVData_ParameterGroup* tableGroup = ecu.CreateParameterGroup();
    for (const char* name : {"TABLE", "RPM_BP"})
        ASSERT_EQ(ecu.AddToGroupByName(tableGroup, "Tune", name, 1, MemberLookup::ParametersOnly,
                                       MemberBuffer::Private),
                  0);
    ecu.BindGroup(tableGroup, nullptr, nullptr, nullptr);
    for (const auto& r : tableGroup->Records())
        if (r->parameter == rpm) r->mainBuffer->blob->SetMark(3, kChangedBreakPoint);
    const std::vector<FormatOperation> column = {{1, 3, 0, 0.0f}};

    ReformatSummary summary;
    EXPECT_EQ(ReformatSharedAxes(ecu, {table, tableGroup, column}, "Tune", windows, &prompts,
                                 &summary),
              ReformatResult::Done);
    // The maps over the break points on their first axis take the column, the one that has them
    // on its second axis takes it as a row; the one with fewer sites keeps its shape. Their
    // other axis is left alone. EDIT's cells under their second name are not moved twice.
    EXPECT_EQ(windows.Opened(), (std::vector<std::string>{"EDIT", "BOTH", "SWAPPED", "SMALL"}));
    for (const char* map : {"EDIT", "BOTH"})
        EXPECT_EQ(windows.Editor(map)->commands, std::vector<std::string>{kAlong1}) << map;
    EXPECT_EQ(windows.Editor("SWAPPED")->commands, std::vector<std::string>{kAlong1AsRow});
    EXPECT_TRUE(windows.Editor("SMALL")->commands.empty());
    EXPECT_EQ(Names(summary.tooFewSites), (std::vector<std::string>{"SMALL"}));
}

TEST_F(ReformatTest, OnlyMarkedBreakPointsChangeAnAxis) {
    struct Case {
        const char* what;
        std::vector<std::pair<CORVData_Parameter*, std::uint64_t>> marks;
        std::vector<std::string> opened;
        std::vector<std::string> bothCommands;
    };
    const Case cases[] = {
        {"no break point marked, although operations were reported", {}, {}, {}},
        {"other mark bits", {{rpm, 0x08}, {load, 0x1000}}, {}, {}},
        {"the second axis", {{load, 0x0010}}, {"BOTH", "SMALL"}, {kAlong0}},
        {"both axes: each replays the operations not numbered after it",
         {{rpm, 0x10}, {load, 0x10}},
         {"BOTH", "SWAPPED", "SMALL", "TABLE"},
         {kAlong1, kAlong0}},
    };
    for (const Case& c : cases) {
        for (auto* index : {rpm, load})
            for (std::uint64_t cell = 0; cell < 4; ++cell) Mark(index, cell, 0);
        for (auto [index, mark] : c.marks) Mark(index, 1, mark);
        windows.editors.clear();
        EXPECT_EQ(Run(), ReformatResult::Done) << c.what;
        EXPECT_EQ(windows.Opened(), c.opened) << c.what;
        if (const RecordingEditor* both = windows.Editor("BOTH")) {
            EXPECT_EQ(both->commands, c.bothCommands) << c.what;
        }
    }
}

TEST_F(ReformatTest, MapsThatCannotBeOpenedOrSentAndBadCalls) {
    Mark(rpm, 0, kChangedBreakPoint);
    windows.refuse = "SWAPPED";
    windows.failSend = "TABLE";
    ReformatSummary summary;
    EXPECT_EQ(Run(&summary), ReformatResult::Done);
    EXPECT_EQ(windows.Opened(), (std::vector<std::string>{"BOTH", "SMALL", "TABLE"}));
    EXPECT_EQ(Names(summary.notOpened), (std::vector<std::string>{"SWAPPED"}));
    EXPECT_EQ(Names(summary.sendFailed), (std::vector<std::string>{"TABLE"}));
    EXPECT_EQ(Names(summary.reformatted), (std::vector<std::string>{"BOTH"}));
    EXPECT_EQ(SummaryLines(summary),
              (std::vector<std::string>{"SWAPPED (SWAPPED title): could not be opened",
                                        "SMALL (SMALL title): has less sites than the map you "
                                        "edited"}));

    windows.editors.clear();
    EXPECT_EQ(ReformatSharedAxes(ecu, {nullptr, group, operations}, "Tune", windows, &prompts),
              ReformatResult::NoParameter);
    EXPECT_EQ(ReformatSharedAxes(ecu, {edited, group, operations}, "Nobody", windows, &prompts),
              ReformatResult::NoDevice);
    EXPECT_TRUE(windows.editors.empty());
}

}  // namespace
}  // namespace calvora::reformat
