// The logged data chart's model (spans, view steps, ticks, traces) and the spreadsheet export
// built on it.

#include <gtest/gtest.h>

#include <cmath>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "logging/ChartModel.h"
#include "logging/SpreadsheetExport.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace calvora::logging {
namespace {

// A value sample for channel ch with type 0.
CORVData_Sample V(std::uint16_t ch, std::uint32_t v) {
    return {ch, 0, v};
}
// An event sample of type t, on channel 0 with value 0.
CORVData_Sample E(SampleType t) {
    return {0, static_cast<std::uint8_t>(t), 0};
}

// A session of the given channels (tags) whose start tick is 1000.
LoadedSession Session(const CORVConfiguration* config, std::vector<std::string> tags) {
    LoadedSession s;
    s.header.startTick = 1000;
    for (const std::string& t : tags) {
        // Each channel uses its tag as both first and last field; without a config every parameter
        // is null.
        s.header.channels.push_back({t, "g", t});
        s.parameters.push_back(config ? config->FindParameter(t) : nullptr);
    }
    return s;
}

class DemoConfig : public ::testing::Test {
  protected:
    // The demo configuration is loaded once and shared by every test of the suite; a failed load
    // stops the suite's setup.
    static void SetUpTestSuite() {
        config = new CORVConfiguration();
        ASSERT_TRUE(config->LoadConfiguration(
            std::string(CALVORA_SOURCE_DIR) + "/resources/demo/510dm01a.ec2", "English"));
    }
    static void TearDownTestSuite() {
        delete config;
        config = nullptr;
    }
    static CORVConfiguration* config;
};
CORVConfiguration* DemoConfig::config = nullptr;

TEST(ChartModel, SpansJoinEndToEndWithTheirEvents) {
    LoadedSession s = Session(nullptr, {"A"});
    s.packets.AddPacket(1000, V(0, 1));
    s.packets.AddPacket(3000, V(0, 2));
    s.packets.AddPacket(3000, E(SampleType::Suspend));
    s.packets.AddPacket(9000, E(SampleType::ResumeAfterSuspend));
    s.packets.AddPacket(9000, V(0, 3));
    s.packets.AddPacket(9500, E(SampleType::Reset));
    s.packets.AddPacket(10000, V(0, 4));
    // Ticks become milliseconds from the start tick 1000. Span 0 runs from 0 to the suspend at
    // 2000, and span 1 from the resume at 8000 to the last packet at 9000. The reset at 9500 does
    // not split span 1.
    const ChartData c = BuildChart(s);
    ASSERT_EQ(c.spans.size(), 2u);
    EXPECT_EQ(c.spans[0].startMs, 0);
    EXPECT_EQ(c.spans[0].endMs, 2000);
    EXPECT_EQ(c.spans[1].startMs, 8000);
    EXPECT_EQ(c.spans[1].endMs, 9000);
    EXPECT_EQ(c.TotalMs(), 3000);  // the suspended six seconds take no width
    ASSERT_EQ(c.spans[1].events.size(), 2u);
    EXPECT_EQ(c.spans[0].events[0].label, "Start");
    EXPECT_EQ(c.spans[1].events[0].label, "Resume 1");
    EXPECT_EQ(c.spans[1].events[1].label, "Reset 2");
    // Span 1 starts on the axis where span 0 ends, at 2000, so 8500 − 8000 + 2000 = 2500.
    EXPECT_EQ(c.AxisOf(1, 8500), 2500);
    std::int64_t t = 0;
    // SpanAt is the inverse of AxisOf: axis position 2500 maps back to span 1 and time 8500.
    EXPECT_EQ(c.SpanAt(2500, &t), 1u);
    EXPECT_EQ(t, 8500);
    std::uint32_t raw = 0;
    EXPECT_FALSE(c.ValueAt(0, 1, 7999, raw));  // held values do not cross a suspension
    // The value 3 logged at 8000 is held until the value 4 arrives at 9000.
    ASSERT_TRUE(c.ValueAt(0, 1, 8999, raw));
    EXPECT_EQ(raw, 3u);
    ASSERT_TRUE(c.ValueAt(0, 1, 9000, raw));
    EXPECT_EQ(raw, 4u);
    // With no configuration no channel resolves to a parameter, so the traces get a placeholder
    // name.
    EXPECT_TRUE(c.unknownParameters);
    EXPECT_EQ(c.traces[0].name, "?Wrong EC2?");

    LoadedSession wrapped = Session(nullptr, {"A"});
    wrapped.header.startTick = 0xFFFFFF00;
    wrapped.packets.AddPacket(0xFFFFFF00, V(0, 1));
    wrapped.packets.AddPacket(0x00000100, V(0, 2));
    // The tick wrapped between the packets: 0x100 ticks up to the wrap plus 0x100 after it give
    // 0x200 ms.
    EXPECT_EQ(BuildChart(wrapped).TotalMs(), 0x200);
}

TEST(ChartModel, EmptySessionHasNoSpansAndNoTime) {
    const ChartData c = BuildChart(Session(nullptr, {"A", "B"}));
    EXPECT_TRUE(c.Empty());
    EXPECT_EQ(c.TotalMs(), 0);
    std::int64_t t = 5;
    // With no spans, SpanAt returns index 0.
    EXPECT_EQ(c.SpanAt(100, &t), 0u);
    std::uint32_t raw = 0;
    EXPECT_FALSE(c.ValueAt(0, 0, 0, raw));
}

TEST(ChartView, ZoomAndPanSteps) {
    ChartView v;
    EXPECT_FALSE(v.CanPanLeft());
    EXPECT_FALSE(v.CanZoomOutX());
    // Ten zoom steps leave a window 0.6 wide, still centred at 0.5.
    for (int i = 0; i < 10; ++i) v.ZoomInX();
    EXPECT_NEAR(v.x0, 0.2, 1e-9);
    EXPECT_NEAR(v.x1, 0.8, 1e-9);
    v.PanX(-kPanStep);
    EXPECT_NEAR(v.x0, 0.19, 1e-9);
    EXPECT_NEAR(v.x1, 0.79, 1e-9);
    EXPECT_TRUE(v.CanZoomOutX());

    ChartView narrow{0.49, 0.52, 0, 1};
    EXPECT_TRUE(narrow.CanZoomInX());
    // The 0.03-wide window is left as it is by a zoom step, although CanZoomInX reports true.
    narrow.ZoomInX();
    EXPECT_DOUBLE_EQ(narrow.x0, 0.49);
    EXPECT_DOUBLE_EQ(narrow.x1, 0.52);

    ChartView edge{0.005, 0.505, 0.7, 0.995};
    edge.PanX(-kPanStep);  // the window moves to start at 0, keeping its width
    EXPECT_DOUBLE_EQ(edge.x0, 0);
    EXPECT_DOUBLE_EQ(edge.x1, 0.5);
    // The top end stops at 1, and the bottom moves by the same 0.005 so the height stays 0.295.
    edge.PanY(kPanStep);
    EXPECT_DOUBLE_EQ(edge.y1, 1);
    EXPECT_NEAR(edge.y0, 0.705, 1e-12);
    // At the top edge, zooming out moves only the bottom end, by 0.02.
    edge.ZoomOutY();
    EXPECT_NEAR(edge.y0, 0.685, 1e-12);
    EXPECT_DOUBLE_EQ(edge.y1, 1);
}

TEST(ChartView, KeysPanZoomAndMoveTheCursorFasterWhileRepeating) {
    ChartView v;
    double cursor = 0.5, ruler = 0.5;
    ChartKeyState keys;
    ApplyChartKey(v, cursor, ruler, keys, ChartKey::Left, true, true, false, false, 100, 100);
    EXPECT_NEAR(v.x0, 0.02, 1e-12);
    ApplyChartKey(v, cursor, ruler, keys, ChartKey::Right, true, false, false, false, 100, 100);
    EXPECT_NEAR(v.x0, 0.03, 1e-12);
    ApplyChartKey(v, cursor, ruler, keys, ChartKey::Up, true, false, true, false, 100, 100);
    EXPECT_DOUBLE_EQ(v.y1, 1);  // Alt: nothing
    // Without modifier flags the cursor moves one pixel of the 200-pixel width: 0.5 + 1/200 =
    // 0.505.
    ApplyChartKey(v, cursor, ruler, keys, ChartKey::Right, false, false, false, false, 200, 100);
    EXPECT_DOUBLE_EQ(cursor, 0.505);
    // The last flag marks a repeated key, which raises the step factor to 1.05.
    ApplyChartKey(v, cursor, ruler, keys, ChartKey::Right, false, false, false, true, 200, 100);
    EXPECT_DOUBLE_EQ(keys.factor, 1.05);
    EXPECT_NEAR(cursor, 0.505 + 1.05 / 200, 1e-12);
    // Down moves the ruler by the factor over the 10-pixel height.
    ApplyChartKey(v, cursor, ruler, keys, ChartKey::Down, false, false, false, false, 200, 10);
    EXPECT_NEAR(ruler, 0.5 - 1.05 / 10, 1e-12);
}

TEST(ChartModel, AxisTicks) {
    struct Case {
        double lo, hi, step;
        int decimals;
        double first;
    };
    // Each case gives a range, then the step, decimals and first tick expected for it; for example
    // 0..3 gets ticks every 0.25 with 2 decimals.
    const std::vector<Case> cases = {
        {0, 1000, 100, 0, 0},    {0, 3, 0.25, 2, 0},    {-40, 215, 25, 1, -25},
        {0.5, 1.5, 0.1, 1, 0.5}, {13, 17, 0.25, 2, 13}, {0, 0.0001, 0.0001, 4, 0},
        {0, 1e9, 1000000 * 5, 0, 0},
    };
    for (const Case& c : cases) {
        const AxisTicks t = ComputeAxisTicks(c.lo, c.hi);
        EXPECT_DOUBLE_EQ(t.step, c.step) << c.lo << ".." << c.hi;
        EXPECT_EQ(t.decimals, c.decimals) << c.lo << ".." << c.hi;
        EXPECT_NEAR(t.first, c.first, 1e-9) << c.lo << ".." << c.hi;
    }
    // A NaN bound or an empty range falls back to a step of 1.
    const AxisTicks nan = ComputeAxisTicks(NAN, 1);
    EXPECT_DOUBLE_EQ(nan.step, 1);
    EXPECT_DOUBLE_EQ(ComputeAxisTicks(5, 5).step, 1);
}

TEST(ChartModel, SoloUnsoloAndColourSwap) {
    LoadedSession s = Session(nullptr, {"A", "B", "C"});
    ChartData c = BuildChart(s);
    c.traces[2].displayed = false;
    // Solo shows only trace 0 and hides the others.
    SoloTrace(c, 0);
    EXPECT_TRUE(c.traces[0].displayed);
    EXPECT_FALSE(c.traces[1].displayed);
    // Unsolo shows every trace again, including trace 2 that was hidden before the solo.
    UnsoloTraces(c);
    for (const ChartTrace& t : c.traces) EXPECT_TRUE(t.displayed);

    const std::uint32_t a = c.traces[0].colour, b = c.traces[1].colour;
    EXPECT_EQ(OtherTraceWithColour(c, 0, b), 1);
    // With the last argument true, trace 1, which held colour b, takes trace 0's old colour a, so
    // the two swap.
    SetTraceColour(c, 0, b, true);
    EXPECT_EQ(c.traces[0].colour, b);
    EXPECT_EQ(c.traces[1].colour, a);
    // A dashed line is forced to width 1, and a solid width of 9 is clamped to 4.
    SetTraceLine(c.traces[0], LineStyle::Dash, 3);
    EXPECT_EQ(c.traces[0].width, 1);
    SetTraceLine(c.traces[0], LineStyle::Solid, 9);
    EXPECT_EQ(c.traces[0].width, 4);
}

TEST(SpreadsheetExport, TimeTexts) {
    // 3725042 ms is 3725.042 s, or 62 min 5.042 s, or 1 h 2 min 5.042 s.
    EXPECT_EQ(ExportTimeText(3725042, TimeUnits::Milliseconds), "3725042");
    EXPECT_EQ(ExportTimeText(3725042, TimeUnits::Seconds), "3725.042");
    EXPECT_EQ(ExportTimeText(3725042, TimeUnits::MinutesSeconds), "62m:5s.042");
    EXPECT_EQ(ExportTimeText(3725042, TimeUnits::HoursMinutesSeconds), "1h:2m:5s.042");
    EXPECT_EQ(ExportTimeText(7, TimeUnits::Seconds), "0.007");
}

TEST_F(DemoConfig, ExportWritesLabelsHeldValuesAndEventsOffTheGrid) {
    LoadedSession s = Session(config, {"RT_ENGINESPEED", "RT_IDLE_SWITCH", "NO_SUCH"});
    s.packets.BeginPacket(1000);
    s.packets.Add(V(0, 800));
    s.packets.Add(V(1, 1));
    s.packets.AddPacket(2200, V(0, 1200));
    s.packets.AddPacket(2500, E(SampleType::StartLap));
    s.packets.AddPacket(3000, V(2, 77));
    const ChartData c = BuildChart(s);
    ExportOptions o;
    o.intervalMs = 1000;
    const std::string csv = RenderSpreadsheet(c, o);
    // Rows fall every 1000 ms from span start, and the lap event at tick 2500 adds a row at 1500.
    // Each row shows held values: 1200 from 1200 on, and 77 only from 2000. The idle switch's raw
    // 1 is shown as On.
    EXPECT_EQ(csv,
              "Event,Time (ms),Engine Speed (rpm) 0 to 65535,Idle Switch ,<unknown> ,\n"
              "Start,0,800,On,\n"
              " ,1000,800,On,\n"
              "Start Lap,1500,1200,On,\n"
              " ,2000,1200,On,77\n");
    // Five columns are the event, the time and the three channels; five rows are the header plus
    // four data rows.
    const ExportCounts n = CountExport(c, o);
    EXPECT_TRUE(n.shown);
    EXPECT_EQ(n.columns, 5u);
    EXPECT_EQ(n.rows, 5u);

    o.markEvents = false;
    o.title = false;
    o.range = false;
    o.units = TimeUnits::Seconds;
    // Without event marks the event column and the lap row are dropped, and seconds are shown with
    // three decimals.
    EXPECT_TRUE(RenderSpreadsheet(c, o).starts_with(
        "Time (s),(rpm) ,,,\n0.000,800,On,\n1.000,800,On,\n2.000,1200,On,77\n"));
}

TEST(SpreadsheetExport, OneMillisecondRowsOfASpanAndNoCountsWithoutData) {
    LoadedSession s = Session(nullptr, {"A"});
    s.packets.AddPacket(1000, V(0, 1));
    s.packets.AddPacket(3000, V(0, 2));
    const ChartData c = BuildChart(s);
    ExportOptions o;
    o.markEvents = false;
    // The default interval gives one row per millisecond: 0 through 2000 makes 2001 rows, plus the
    // header.
    EXPECT_EQ(CountExport(c, o).rows, 1u + 2001u);
    EXPECT_FALSE(CountExport(BuildChart(Session(nullptr, {"A"})), o).shown);
    // An interval below one millisecond is not shown.
    o.intervalMs = 0.5;
    EXPECT_FALSE(CountExport(c, o).shown);
}

TEST(SpreadsheetExport, StreamedFileIsCompleteOrAbsent) {
    LoadedSession s = Session(nullptr, {"A"});
    for (std::uint32_t t = 0; t < 20000; t += 10) s.packets.AddPacket(1000 + t, V(0, t));
    const ChartData c = BuildChart(s);
    test::TempDir dir;
    const std::string path = dir.file("out.csv");
    ExportOptions o;
    std::uint64_t calls = 0;
    // The progress callback returns false on its second call, which cancels the export, and no
    // file is left behind.
    EXPECT_EQ(WriteSpreadsheet(path, c, o, [&](std::uint64_t, std::uint64_t) { return ++calls < 2; }),
              ExportResult::Cancelled);
    std::string bytes;
    EXPECT_FALSE(ReadWholeFile(path, bytes));
    EXPECT_EQ(WriteSpreadsheet(path, c, o), ExportResult::Done);
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, RenderSpreadsheet(c, o));
    // The directory "none" does not exist, so the file cannot be written.
    EXPECT_EQ(WriteSpreadsheet(dir.file("none/out.csv"), c, o), ExportResult::Failed);
}

}  // namespace
}  // namespace calvora::logging
