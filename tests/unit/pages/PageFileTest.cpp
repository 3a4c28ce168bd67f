#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "pages/PageManager.h"
#include "platform/FileTokeniser.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

// The page file as the program writes it: a panel with two watches, a shortcut, a connector from
// the panel to the shortcut, and one whose start names a panel the page does not have.
constexpr const char* kGolden =
    "# --------------------------------\r\n"
    "# Calvora5 Page Description File\r\n"
    "#  \r\n"
    "# Built by Version 5.100\r\n"
    "# Do not edit manually\r\n"
    "# --------------------------------\r\n"
    " \r\n"
    "Page Title = Engine\r\n"
    "Page Description = Speed and fuel\r\n"
    "Grid Width = 100\r\n"
    "Grid Height = 80\r\n"
    "Background = back.bmp\r\n"
    " \r\n"
    "[Start Panel]\r\n"
    "Tag = RT_ENGINESPEED\r\n"
    "Frame = ORVPanelFrame\r\n"
    "Display = ORVAXFullDial\r\n"
    "GridX1 = 5\r\n"
    "GridY1 = 10\r\n"
    "GridX2 = 35\r\n"
    "GridY2 = 40\r\n"
    "Anchored = TRUE\r\n"
    "Auto Device = FALSE\r\n"
    "State = needle=1;ticks=10\r\n"
    " \r\n"
    "[Start Watch]\r\n"
    "Inside Range = TRUE\r\n"
    "Range Minimum = 6000.000000\r\n"
    "Range Maximum = 7500.500000\r\n"
    "Primary Back = F0F0F0\r\n"
    "Primary Fore = 696969\r\n"
    "Secondary Back = FF\r\n"
    "Secondary Fore = FFFFFF\r\n"
    "Mode = 2\r\n"
    "Repeat Interval = 0.500000\r\n"
    "Do Message = TRUE\r\n"
    "Message = OVER REV\r\n"
    "[End Watch]\r\n"
    "[Start Watch]\r\n"
    "Inside Range = FALSE\r\n"
    "Range Minimum = -1.250000\r\n"
    "Range Maximum = 0.000000\r\n"
    "Primary Back = F0F0F0\r\n"
    "Primary Fore = 696969\r\n"
    "Secondary Back = F0F0F0\r\n"
    "Secondary Fore = 696969\r\n"
    "Mode = 0\r\n"
    "Repeat Interval = 1.000000\r\n"
    "Do Message = FALSE\r\n"
    "Message = \r\n"
    "[End Watch]\r\n"
    " \r\n"
    "[End Panel]\r\n"
    " \r\n"
    " \r\n"
    "[Start ShortCut]\r\n"
    "Type = 0\r\n"
    "Tag = MAP_FUEL\r\n"
    "Class = \r\n"
    "Title = \r\n"
    "Legend = Fuel map\r\n"
    "Display = Spreadsheet and Graph Interface\r\n"
    "Grouped = TRUE\r\n"
    "Device = Ask for device\r\n"
    "Bitmap = FUEL\r\n"
    "GridX = 60\r\n"
    "GridY = 20\r\n"
    " \r\n"
    "[End ShortCut]\r\n"
    " \r\n"
    "[Start Line]\r\n"
    "Label = feeds\r\n"
    "StartX1 = 5\r\n"
    "StartY1 = 10\r\n"
    "StartX2 = 35\r\n"
    "StartY2 = 40\r\n"
    "EndX1 = 60\r\n"
    "EndY1 = 20\r\n"
    "Type = 2\r\n"
    "Width = 4\r\n"
    "Colour = 00FF00\r\n"
    " \r\n"
    "[End Line]\r\n"
    " \r\n"
    "[Start Line]\r\n"
    "Label = \r\n"
    "StartX1 = 1\r\n"
    "StartY1 = 2\r\n"
    "StartX2 = 3\r\n"
    "StartY2 = 4\r\n"
    "EndX1 = 60\r\n"
    "EndY1 = 20\r\n"
    "Type = 0\r\n"
    "Width = 2\r\n"
    "Colour = FFFFFF\r\n"
    " \r\n"
    "[End Line]\r\n"
    " \r\n";

std::string Render(const CORVPageManager& page) {
    CORVFileTokeniser out;
    page.WriteTokens(out);
    return out.Render("page");
}

TEST(PageFile, ReadsAndWritesTheFileByteForByte) {
    test::TempDir dir;
    dir.write("engine.pge", kGolden);
    CORVPageManager page;
    std::string missing;
    ASSERT_TRUE(page.Load(dir.path(), "engine.pge", nullptr, missing));
    EXPECT_TRUE(missing.empty());
    EXPECT_FALSE(page.modified);
    ASSERT_EQ(page.panels.size(), 1u);
    const CORVData_View& panel = *page.panels[0];
    EXPECT_EQ(panel.rect, (GridRect{5, 10, 35, 40}));
    EXPECT_TRUE(panel.anchored);
    EXPECT_FALSE(panel.autoDevice);
    ASSERT_EQ(panel.watches.size(), 2u);
    EXPECT_EQ(panel.watches[0].rangeMaximum, 7500.5f);
    EXPECT_EQ(panel.watches[0].secondaryBack, 0xFFu);
    EXPECT_EQ(panel.watches[1].rangeMinimum, -1.25f);
    ASSERT_EQ(page.shortcuts.size(), 1u);
    ASSERT_EQ(page.connectors.size(), 2u);
    EXPECT_EQ(page.connectors[0]->start.panel, &panel);
    EXPECT_EQ(page.connectors[0]->end.shortcut, page.shortcuts[0].get());
    EXPECT_FALSE(page.connectors[1]->start.Resolved());
    EXPECT_EQ(Render(page), kGolden);

    // Saved and read again: the same bytes.
    ASSERT_TRUE(page.Save(dir.path(), "copy.pge", nullptr));
    EXPECT_EQ(dir.read("copy.pge"), kGolden);
    CORVPageManager again;
    ASSERT_TRUE(again.Load(dir.path(), "copy.pge", nullptr, missing));
    EXPECT_EQ(Render(again), kGolden);
}

TEST(PageFile, PanelsNamedByClassAndTitleAndMissingParameters) {
    CORVConfiguration config;
    auto p = std::make_unique<CORVData_Parameter>(&config);
    p->name = "RT_WATER";
    p->group = "Engine";
    p->title = "Water";
    config.AppendParameter(std::move(p));
    auto proto = std::make_unique<CORVData_Prototype>();
    proto->name = "RT_WATER";
    proto->group = "Engine";
    proto->title = "Water";
    config.AppendPrototype(std::move(proto));

    CORVFileTokeniser in;
    in.ReadText(
        "[Start Panel]\r\nClass = Engine\r\nTitle = Water\r\nAddress = 8010\r\nGridX1 = 1\r\n"
        "[End Panel]\r\n[Start Panel]\r\nTag = RT_GONE\r\n[End Panel]\r\n"
        "[Start Panel]\r\nTag = RT_WATER\r\n[Start Watch]\r\nMode = 1\r\n[End Panel]\r\n"
        "Grid Width = 0\r\nGrid Height = -5\r\n",
        true);
    CORVPageManager page;
    std::string missing;
    page.ReadTokens(in.Tokens(), &config, missing);
    EXPECT_EQ(missing, "RT_GONE\n");
    EXPECT_TRUE(page.modified);
    ASSERT_EQ(page.panels.size(), 2u);
    // Saving names the parameter by its tag.
    EXPECT_EQ(page.panels[0]->tag, "RT_WATER");
    EXPECT_NE(Render(page).find("Tag = RT_WATER\r\n"), std::string::npos);
    // A watch without its end is dropped; a missing "Auto Device" counts as true.
    EXPECT_TRUE(page.panels[1]->watches.empty());
    EXPECT_TRUE(page.panels[1]->autoDevice);
    // A grid of 0 or less would divide by zero: it becomes 1.
    EXPECT_EQ(page.gridWidth, 1);
    EXPECT_EQ(page.gridHeight, 1);
}

TEST(PageFile, AnEmptyOrMissingFileDoesNotLoad) {
    test::TempDir dir;
    dir.write("empty.pge", "");
    CORVPageManager page;
    std::string missing;
    EXPECT_FALSE(page.Load(dir.path(), "empty.pge", nullptr, missing));
    EXPECT_FALSE(page.Load(dir.path(), "none.pge", nullptr, missing));
}

TEST(PageGrid, MapsCellsToPixelsAndBack) {
    CORVPageManager page;
    page.gridWidth = 100;
    page.gridHeight = 50;
    const PixelRect client{0, 0, 640, 400};
    struct Case {
        int gx, gy;
        std::optional<PixelPoint> want;
    };
    const Case cases[] = {
        {33, 0, PixelPoint{211, 0}},   // 33/100 × 640 = 211.2, truncated
        {100, 50, PixelPoint{640, 400}},
        {101, 0, std::nullopt},
        {0, 51, std::nullopt},
        {-1, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(page.GridToClient(c.gx, c.gy, client), c.want) << c.gx;

    const PixelRect shifted{10, 20, 650, 420};
    EXPECT_EQ(page.GridToClient(33, 25, shifted), (PixelPoint{221, 220}));
    EXPECT_EQ(page.ClientToGrid(221, 220, shifted), (PixelPoint{32, 25}));
    EXPECT_EQ(page.ClientToGrid(650, 420, shifted), (PixelPoint{100, 50}));
    EXPECT_EQ(page.ClientToGrid(9, 220, shifted), std::nullopt);
    EXPECT_EQ(page.ClientToGrid(651, 220, shifted), std::nullopt);
}

TEST(PageFile, RemovingAnItemRemovesItsConnectors) {
    CORVPageManager page;
    CORVData_View* a = page.AddPanel(std::make_unique<CORVData_View>());
    CORVData_ShortCut* s = page.AddShortcut(std::make_unique<CORVData_ShortCut>());
    CORVData_View* b = page.AddPanel(std::make_unique<CORVData_View>());
    auto link = [&](ConnectorEnd from, ConnectorEnd to) {
        auto c = std::make_unique<CORVData_ShortcutArc>();
        c->start = from;
        c->end = to;
        page.connectors.push_back(std::move(c));
    };
    ConnectorEnd ea{ConnectorEnd::Panel, a, nullptr, {}};
    ConnectorEnd eb{ConnectorEnd::Panel, b, nullptr, {}};
    ConnectorEnd es{ConnectorEnd::Shortcut, nullptr, s, {}};
    link(ea, es);
    link(es, eb);
    link(eb, ea);
    page.RemoveShortcut(s);
    ASSERT_EQ(page.connectors.size(), 1u);
    EXPECT_EQ(page.connectors[0]->start.panel, b);
    page.RemovePanel(a);
    EXPECT_TRUE(page.connectors.empty());
    EXPECT_EQ(page.panels.size(), 1u);
}

}  // namespace
}  // namespace calvora
