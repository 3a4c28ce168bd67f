#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pages/ConnectorGeometry.h"
#include "pages/Connectors.h"
#include "pages/HotKeys.h"
#include "pages/OpenPages.h"
#include "pages/PanelDrag.h"
#include "pages/PlugIns.h"
#include "pages/Watches.h"
#include "platform/FileTokeniser.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

TEST(Watches, DescribeAndTheCommandsADisplayGets) {
    CORVData_Watch w;
    w.insideRange = false;
    w.rangeMinimum = 10;
    w.rangeMaximum = 20;
    EXPECT_EQ(Describe(w), "Alert when value is outside of (exclusive) 10.000000 and 20.000000");
    w.insideRange = true;
    EXPECT_EQ(Describe(w), "Alert when value is between (inclusive) 10.000000 and 20.000000");

    std::vector<CORVData_Watch> three(3);
    three[1].message = "HOT";
    three[2].repeatInterval = 0.25f;
    const auto commands = WatchCommands(three);
    ASSERT_EQ(commands.size(), 1u + 3u * 13u);
    EXPECT_EQ(commands[0], (DisplayCommand{"clear watches", ""}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(commands[1 + 13 * i].first, "start watch");
        EXPECT_EQ(commands[13 + 13 * i].first, "stop watch");
    }
    EXPECT_EQ(commands[1 + 13 + 11], (DisplayCommand{"watch:message", "HOT"}));
    EXPECT_EQ(commands[1 + 26 + 9], (DisplayCommand{"watch:repeat interval", "0.250000"}));
    EXPECT_EQ(commands[1 + 4], (DisplayCommand{"watch:primary back", "15790320"}));
}

TEST(Watches, TheFirstWatchThatHoldsDecides) {
    CORVData_Watch inside;  // 10 … 20 inclusive, secondary colours with a message
    inside.rangeMinimum = 10;
    inside.rangeMaximum = 20;
    inside.mode = CORVData_Watch::Secondary;
    inside.secondaryBack = 0xFF;
    inside.doMessage = true;
    inside.message = "IN";
    CORVData_Watch outside;  // outside 0 … 30, alternating every 2 s
    outside.insideRange = false;
    outside.rangeMaximum = 30;
    outside.mode = CORVData_Watch::Alternate;
    outside.repeatInterval = 2;
    outside.primaryBack = 0x1;
    outside.secondaryBack = 0x2;
    const std::vector<CORVData_Watch> watches{inside, outside};
    struct Case {
        float value;
        double seconds;
        bool triggered;
        Colour back;
        bool message;
    };
    const Case cases[] = {
        {10, 0, true, 0xFF, true},   // the limits are inside
        {20, 0, true, 0xFF, true},
        {25, 0, false, 0xAA, false},
        {30, 0, false, 0xAA, false},  // outside excludes the limit
        {31, 0, true, 0x1, false},    // alternating: primary first …
        {31, 2.5, true, 0x2, false},  // … secondary in the second interval
        {-1, 4.0, true, 0x1, false},
        {std::nanf(""), 0, false, 0xAA, false},
    };
    for (const Case& c : cases) {
        const WatchLook look = EvaluateWatches(watches, c.value, c.seconds, 0xAA, 0xBB);
        EXPECT_EQ(look.triggered, c.triggered) << c.value << " at " << c.seconds;
        EXPECT_EQ(look.back, c.back) << c.value << " at " << c.seconds;
        EXPECT_EQ(look.showMessage, c.message) << c.value;
    }
}

TEST(PlugIns, ViewTypesByDimensionCount) {
    EXPECT_EQ(ViewTypes(0), (std::vector<std::string>{"Alphanumeric Display", "Bar Graph Meter",
                                                      "Full Circular Dial Display",
                                                      "Pen Plotter Graph", "Realtime Switch"}));
    EXPECT_EQ(ViewTypes(1), std::vector<std::string>{"Parameter Matrix Editor"});
    for (std::uint16_t d : {2, 3, 4})
        EXPECT_EQ(ViewTypes(d), std::vector<std::string>{"Spreadsheet and Graph Interface"});
    EXPECT_TRUE(ViewTypes(5).empty());
    // The default is the first record in order, not the first in the list shown.
    ASSERT_NE(DefaultViewType(0), nullptr);
    EXPECT_STREQ(DefaultViewType(0)->displayName, "Bar Graph Meter");
    EXPECT_STREQ(FindPlugInByDisplayName("Realtime Switch")->name, "ORVAXSwitch");
}

TEST(PanelDrag, MovesAndResizesInWholeCellsWithinTheGrid) {
    const GridRect r{10, 10, 30, 20};
    struct Case {
        const char* what;
        int dx, dy;
        bool resize;
        int edges;
        GridRect want;
    };
    const Case cases[] = {
        {"move", 5, -3, false, 0, {15, 7, 35, 17}},
        {"move past the left keeps x", -11, 2, false, 0, {10, 12, 30, 22}},
        {"move to the right edge", 70, 0, false, 0, {80, 10, 100, 20}},
        {"move past the bottom keeps y", 0, 31, false, 0, {10, 10, 30, 20}},
        {"resize right", 4, 0, true, PanelEdge::Right, {10, 10, 34, 20}},
        {"resize left and top", -2, -5, true, PanelEdge::Left | PanelEdge::Top, {8, 5, 30, 20}},
        {"too narrow keeps x", 0, 0, true, PanelEdge::Right, {10, 10, 30, 20}},
        {"width 5 refused", -15, 0, true, PanelEdge::Right, {10, 10, 30, 20}},
        {"width 6 taken", -14, 0, true, PanelEdge::Right, {10, 10, 16, 20}},
        {"height below 6 refused", 0, -5, true, PanelEdge::Bottom, {10, 10, 30, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragPanel(r, c.dx, c.dy, c.resize, c.edges, 100, 50), c.want) << c.what;
}

TEST(Connectors, ArrowOutlineForEachTypeAndWidth) {
    // Width 2 along +x: shaft ±1, head ±3 and 6 long.
    const FloatPoint a{0, 0}, b{100, 0};
    EXPECT_EQ(ArrowOutline(a, b, 0, 2),
              (std::vector<PixelPoint>{{0, -1}, {94, -1}, {94, -3}, {100, 0}, {94, 3}, {94, 1},
                                       {0, 1}}));
    EXPECT_EQ(ArrowOutline(a, b, 1, 2),
              (std::vector<PixelPoint>{{100, 1}, {6, 1}, {6, 3}, {0, 0}, {6, -3}, {6, -1},
                                       {100, -1}}));
    const auto both = ArrowOutline(a, b, 2, 4);
    ASSERT_EQ(both.size(), 10u);
    EXPECT_EQ(both[0], (PixelPoint{0, 0}));
    EXPECT_EQ(both[1], (PixelPoint{12, -6}));
    EXPECT_EQ(both[5], (PixelPoint{100, 0}));
    EXPECT_TRUE(ArrowOutline(a, b, 3, 2).empty());
    EXPECT_TRUE(ArrowOutline(a, a, 0, 2).empty());
    EXPECT_EQ(LabelBox(a, b, 20, 10, true), (PixelRect{38, -6, 62, 6}));
    EXPECT_EQ(LabelBox(a, b, 20, 10, false), (PixelRect{50, 0, 50, 0}));
}

TEST(Connectors, RunBorderToBorderAndVanishWhenTheEndsMeet) {
    CORVPageManager page;  // 100 × 100 grid on 1000 × 1000 pixels: ten pixels a cell
    const PixelRect client{0, 0, 1000, 1000};
    auto* left = page.AddPanel(std::make_unique<CORVData_View>());
    left->rect = {0, 0, 20, 20};  // pixels 0…200, centre 100,100
    auto* right = page.AddPanel(std::make_unique<CORVData_View>());
    right->rect = {50, 0, 70, 20};  // pixels 500…700, centre 600,100
    CORVData_ShortcutArc arc;
    arc.start = {ConnectorEnd::Panel, left, nullptr, {}};
    arc.end = {ConnectorEnd::Panel, right, nullptr, {}};
    arc.label = "x";
    const TextMeasure measure = [](const std::string& s) {
        return TextExtent{static_cast<std::int32_t>(s.size()) * 6, 12};
    };
    const auto shape = ShapeConnector(page, arc, client, measure);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->a.x, 200);
    EXPECT_EQ(shape->b.x, 500);
    EXPECT_EQ(shape->a.y, 100);
    EXPECT_EQ(shape->labelBox, (PixelRect{345, 93, 355, 107}));
    arc.end.panel = left;
    EXPECT_FALSE(ShapeConnector(page, arc, client, measure));
    arc.end = {};
    EXPECT_FALSE(ShapeConnector(page, arc, client, measure));

    // A 60-pixel legend is centred under the 38-pixel picture: it starts 11 pixels left of it.
    CORVData_ShortCut s;
    s.gridX = 10;
    s.gridY = 10;
    s.legend = "Fuel map";
    const auto place = PlaceShortcut(page, s, client, {60, 14});
    ASSERT_TRUE(place);
    EXPECT_EQ(place->picture, (PixelRect{100, 100, 138, 133}));
    EXPECT_EQ(place->label.left, 89);
    EXPECT_EQ(place->anchor, (PixelPoint{119, 124}));
    s.legend.clear();
    EXPECT_EQ(PlaceShortcut(page, s, client, {})->anchor, (PixelPoint{119, 107}));
}

TEST(HotKeys, FileRoundTripAndMenuBindings) {
    CORVFileTokeniser in;
    in.ReadText(
        "[12]\r\nTag = MAP_FUEL\r\nDevice = ASK\r\nControl = Spreadsheet and Graph Interface\r\n"
        "Grouped = FALSE\r\nClass = x\r\n[End]\r\n"
        "[3]\r\nMenu = File|Open\r\n[4]\r\nTag = LOST\r\n[End]\r\n"
        "[5]\r\nmenu = Tools|Erase\r\n[End]\r\n",
        true);
    const auto keys = ReadHotKeys(in.Tokens());
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].name, "12");
    EXPECT_EQ(keys[0].device, "ASK");
    EXPECT_FALSE(keys[0].grouped);
    EXPECT_EQ(keys[1].name, "4");  // "3" had no End before the next binding
    EXPECT_TRUE(keys[1].grouped);
    EXPECT_TRUE(keys[2].IsMenuBinding());
    EXPECT_TRUE(HotKeyCandidates(keys, "5").empty());
    ASSERT_EQ(HotKeyCandidates(keys, "12").size(), 1u);

    CORVFileTokeniser out;
    WriteHotKeys(keys, out);
    EXPECT_EQ(out.Render("hotkeys"),
              "[12]\r\nTag = MAP_FUEL\r\nDevice = ASK\r\nControl = Spreadsheet and Graph "
              "Interface\r\nGrouped = FALSE\r\n[End]\r\n[4]\r\nTag = LOST\r\nDevice = \r\n"
              "Control = \r\nGrouped = TRUE\r\n[End]\r\n[5]\r\nMenu = Tools|Erase\r\n[End]\r\n");
}

TEST(HotKeys, CtrlDigitsCtrlGivesTheWholeNumber) {
    HotKeyCollector keys;
    EXPECT_EQ(keys.KeyUp(HotKeyCollector::kControl), "");
    keys.KeyDown('1');  // not armed: ignored
    keys.KeyDown(HotKeyCollector::kControl);
    keys.KeyDown('1');
    keys.KeyDown(96 + 5);  // keypad 5 is not collected
    keys.KeyDown('2');
    EXPECT_EQ(keys.KeyUp('2'), "");
    EXPECT_EQ(keys.KeyUp(HotKeyCollector::kControl), "12");
    EXPECT_FALSE(keys.Armed());
    // Ctrl released with nothing typed keeps it armed.
    keys.KeyDown(HotKeyCollector::kControl);
    EXPECT_EQ(keys.KeyUp(HotKeyCollector::kControl), "");
    EXPECT_TRUE(keys.Armed());
}

TEST(OpenPages, FileFormAndEntries) {
    OpenPageList list{{"engine.pge", "../shared/fuel.pge"}, "engine.pge"};
    EXPECT_EQ(RenderOpenPages(list),
              "# --------------------------------------\r\n"
              "# Calvora 5 Open Page Configuration file\r\n"
              "# Version 5.100\r\n"
              "#  \r\n"
              "# Created automatically - Do not edit\r\n"
              "# --------------------------------------\r\n"
              " \r\n"
              "Page = engine.pge\r\n"
              "Page = ../shared/fuel.pge\r\n"
              " \r\n"
              "Current = engine.pge\r\n");
    test::TempDir dir;
    ASSERT_TRUE(SaveOpenPages(list, dir.file("default.opc"), nullptr));
    OpenPageList back;
    ASSERT_TRUE(LoadOpenPages(dir.file("default.opc"), back));
    EXPECT_EQ(back.pages, list.pages);
    EXPECT_EQ(back.current, list.current);
    EXPECT_FALSE(LoadOpenPages(dir.file("none.opc"), back));

    EXPECT_EQ(OpenPageEntry("/cfg", "/cfg/engine.pge"), "engine.pge");
    EXPECT_EQ(OpenPageEntry("/cfg", "/home/me/pages/fuel.pge"), "../home/me/pages/fuel.pge");
    std::string folder, name;
    ResolveOpenPageEntry("/cfg", "engine.pge", folder, name);
    EXPECT_EQ(folder, "/cfg");
    EXPECT_EQ(name, "engine.pge");
    ResolveOpenPageEntry("/cfg", "../home/me/pages/fuel.pge", folder, name);
    EXPECT_EQ(folder, "/home/me/pages");
    EXPECT_EQ(name, "fuel.pge");
}

}  // namespace
}  // namespace calvora

namespace calvora {
namespace {

TEST(ConnectorSetup, BuildEditDeleteAndTheSwappedEnds) {
    CORVPageManager page;
    CORVData_View* p = page.AddPanel(std::make_unique<CORVData_View>());
    CORVData_ShortCut* s = page.AddShortcut(std::make_unique<CORVData_ShortCut>());
    page.modified = false;
    PendingConnector pending{true, {ConnectorEnd::Panel, p, nullptr, {}},
                             {ConnectorEnd::Shortcut, nullptr, s, {}}};
    CORVData_ShortcutArc props;
    props.label = "   ";
    props.width = 4;
    EXPECT_EQ(ApplyConnectorAction(page, pending, ConnectorAction::Edit, props), kNoConnectorText);
    EXPECT_EQ(ApplyConnectorAction(page, pending, ConnectorAction::Build, props), "");
    ASSERT_EQ(page.connectors.size(), 1u);
    EXPECT_EQ(page.connectors[0]->label, "");  // only spaces: stored empty
    EXPECT_TRUE(page.modified);
    EXPECT_EQ(ApplyConnectorAction(page, pending, ConnectorAction::Build, props),
              kConnectorExistsText);

    // Started on the shortcut and ended on the panel: the same connector.
    PendingConnector swapped{true, pending.end, pending.start};
    EXPECT_EQ(FindConnector(page, swapped.start, swapped.end), page.connectors[0].get());
    props.label = "fuel";
    EXPECT_EQ(ApplyConnectorAction(page, swapped, ConnectorAction::Edit, props), "");
    EXPECT_EQ(page.connectors[0]->label, "fuel");
    EXPECT_EQ(ApplyConnectorAction(page, swapped, ConnectorAction::Delete, props), "");
    EXPECT_TRUE(page.connectors.empty());

    for (int width : {0, -2, 3}) EXPECT_FALSE(ValidArrowWidth(width)) << width;
    EXPECT_TRUE(ValidArrowWidth(2));
}

}  // namespace
}  // namespace calvora
