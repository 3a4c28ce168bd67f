// The map editor's part of a run on the demo boost map (16 x 16, break points from a chipfile):
// the site nearest the operating point, LiveMap page steps on it, and what a hit does to the PC
// copy per strategy, each change an undoable edit of the editor model.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "datawindows/EditorMapping.h"
#include "datawindows/MapSite.h"
#include "unit/datawindows/DataWindowFixture.h"

namespace calvora::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class MappingEditorTest : public DataWindowTest {
  protected:
    void SetUp() override {
        DataWindowTest::SetUp();
        model = std::make_unique<CEditorModel>(ecu, *boost, "Tune A");
        ASSERT_EQ(model->Load(), WriteResult::Done);
    }
    double Row(int i) const { return *model->AxisValue(EditorAxis::Rows, i); }
    double Column(int i) const { return *model->AxisValue(EditorAxis::Columns, i); }

    std::unique_ptr<CEditorModel> model;
};

TEST_F(MappingEditorTest, SiteIsTheNearestBreakPointOnEachAxis) {
    ASSERT_EQ(Column(1), 1000.0);
    ASSERT_EQ(Column(2), 1500.0);
    EXPECT_EQ(NearestSite(*model, 1240, Row(7)), (MapSite{7, 1}));
    // Half way between two break points: the lower one.
    EXPECT_EQ(NearestSite(*model, 1250, Row(7)), (MapSite{7, 1}));
    EXPECT_EQ(NearestSite(*model, 1251, Row(7) + 0.4), (MapSite{7, 2}));
    // Beyond the ends: the end break points.
    EXPECT_EQ(NearestSite(*model, -5000, 1e9), (MapSite{15, 0}));
    EXPECT_EQ(NearestBreakPoint(*model, EditorAxis::Columns, 99999), 15);
    EXPECT_FALSE(NearestSite(*model, kNaN, Row(3)));
    EXPECT_FALSE(NearestBreakPoint(*model, EditorAxis::Rows, kNaN));

    // A one-dimensional setting has its only site on the missing axis.
    CEditorModel axis(ecu, *ecu.FindParameter("MAP_RPM_BP"), "Tune A");
    ASSERT_EQ(axis.Load(), WriteResult::Done);
    EXPECT_EQ(NearestBreakPoint(axis, EditorAxis::Columns, 123), 0);
}

TEST_F(MappingEditorTest, LiveMapPageKeysNudgeTheSiteAndReportItsCell) {
    CEditorMapping mapping(*model);
    // Not running: the keys do nothing.
    mapping.SetLiveValues(Column(2), Row(7), kNaN);
    EXPECT_FALSE(mapping.Page(true, "00"));
    mapping.Start(0);
    const std::uint64_t before = *model->CellRaw(7, 2);
    const std::uint64_t neighbour = *model->CellRaw(7, 3);
    EXPECT_EQ(mapping.Page(true, "00"), 7u * 16 + 2);
    EXPECT_EQ(*model->CellRaw(7, 2), before + 1);
    EXPECT_EQ(mapping.Page(false, "10"), 7u * 16 + 2);
    EXPECT_EQ(*model->CellRaw(7, 2), before + 1 - 10);
    EXPECT_EQ(*model->CellRaw(7, 3), neighbour);
    // Each step is an edit that can be undone.
    ASSERT_EQ(model->UndoCommands().size(), 2u);
    model->Undo();
    model->Undo();
    EXPECT_EQ(*model->CellRaw(7, 2), before);
    // Another strategy's run leaves the page keys alone.
    mapping.Start(1);
    EXPECT_FALSE(mapping.Page(true, "00"));
}

TEST_F(MappingEditorTest, HitsWriteTheTrimValueIntoTheSitePerStrategy) {
    CEditorMapping mapping(*model);
    mapping.SetLiveValues(Column(4), Row(3), 123.456);
    const std::uint64_t before = *model->CellRaw(3, 4);
    mapping.Start(1);
    EXPECT_FALSE(mapping.Hit(1));  // ZarIru: the PC copy stays as it is
    EXPECT_EQ(*model->CellRaw(3, 4), before);
    mapping.Start(2);
    EXPECT_TRUE(mapping.Hit(2));
    EXPECT_EQ(*model->CellRaw(3, 4), 12346u);  // rounded to the scale's 0.01 kPa
    // Above the scale: clamped.
    mapping.SetLiveValues(Column(4), Row(3), 900);
    EXPECT_TRUE(mapping.Hit(2));
    EXPECT_EQ(*model->CellRaw(3, 4), 65535u);
    // No trim value known: nothing.
    mapping.SetLiveValues(Column(5), Row(3), kNaN);
    EXPECT_FALSE(mapping.Hit(2));
    EXPECT_TRUE(model->CanUndo());
}

TEST_F(MappingEditorTest, ZazuzoZozReportsTheSiteItHitWhenThePointMovesOn) {
    CEditorMapping mapping(*model);
    mapping.Start(3);
    mapping.SetLiveValues(Column(4), Row(3), 150);
    EXPECT_TRUE(mapping.Hit(3));
    // Still on the same site: nothing to send yet.
    EXPECT_FALSE(mapping.SetLiveValues(Column(4) + 10, Row(3), 150));
    EXPECT_EQ(mapping.SetLiveValues(Column(9), Row(3), 150), 3u * 16 + 4);
    // Reported once; a site without a hit is not reported.
    EXPECT_FALSE(mapping.SetLiveValues(Column(10), Row(3), 150));
    // ZarirEde never reports.
    mapping.Start(2);
    mapping.Hit(2);
    EXPECT_FALSE(mapping.SetLiveValues(Column(1), Row(1), 150));
}

}  // namespace
}  // namespace calvora::test
