#pragma once
// The logged data chart without widgets: the spans of continuous logging joined end to end, the
// events, one trace per channel, the view fractions with their zoom and pan steps, the axis
// ticks, and the trace properties (solo, hide, styles, colours). Times are milliseconds from the
// session's start tick (int64).

#include <cstdint>
#include <string>
#include <vector>

#include "logging/LoadedSession.h"

namespace calvora::logging {

struct ChartEvent {
    std::int64_t timeMs = 0;
    std::uint16_t type = 0;
    std::string label;
};

// A run of continuous logging.
struct ChartSpan {
    std::int64_t startMs = 0, endMs = 0;
    std::vector<ChartEvent> events;
    // Index range of this span's points in each trace: [first, end).
    std::vector<std::size_t> firstPoint, endPoint;
    std::int64_t Duration() const { return endMs - startMs; }
};

struct TracePoint {
    std::int64_t timeMs = 0;
    std::uint32_t raw = 0;
};

enum class LineStyle { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4 };
const char* LineStyleName(LineStyle style);

struct ChartTrace {
    const CORVData_Parameter* parameter = nullptr;
    std::string name;
    std::uint32_t colour = 0;  // 0xRRGGBB
    LineStyle style = LineStyle::Solid;
    int width = 1;             // 1..4, only for solid lines
    bool displayed = true;
    std::vector<TracePoint> points;  // in time order
};

struct ChartData {
    std::vector<ChartSpan> spans;
    std::vector<ChartTrace> traces;
    bool unknownParameters = false;

    // The sum of the spans' durations: the width of the time axis.
    std::int64_t TotalMs() const;
    bool Empty() const { return spans.empty(); }
    // Position on the joined axis (0 .. TotalMs) of a time inside span i.
    std::int64_t AxisOf(std::size_t span, std::int64_t timeMs) const;
    // The span and time at an axis position (clamped to the axis).
    std::size_t SpanAt(std::int64_t axisMs, std::int64_t* timeMs) const;
    // The raw value trace t holds at a time of span s: its last point at or before the time
    // within that span; false when it has none yet.
    bool ValueAt(std::size_t t, std::size_t s, std::int64_t timeMs, std::uint32_t& raw) const;
};

// Name of a channel whose parameter the configuration does not know.
inline constexpr const char* kUnknownTraceName = "?Wrong EC2?";
inline constexpr const char* kUnknownParametersMessage =
    "Some or all of the parameters in this logged data set could not be found in the current "
    "configuration.\nThe current configuration should be the same as the one used to log the "
    "data.\nUnknown parameters will be displayed as a decimal scale and named '?Wrong EC2?'.";

ChartData BuildChart(const LoadedSession& session);

// Solo shows only this trace; Un-Solo shows every trace.
void SoloTrace(ChartData& chart, std::size_t trace);
void UnsoloTraces(ChartData& chart);
// Sets a trace's colour. When another trace has it, swap=true gives that trace the old colour;
// the index of that other trace is returned (or -1).
int OtherTraceWithColour(const ChartData& chart, std::size_t trace, std::uint32_t colour);
void SetTraceColour(ChartData& chart, std::size_t trace, std::uint32_t colour, bool swap);
// Style and width: widths other than 1 only for solid lines.
void SetTraceLine(ChartTrace& trace, LineStyle style, int width);

// The visible part as fractions of the time axis (x) and of each value axis (y).
struct ChartView {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;

    void ZoomInX() { ZoomIn(x0, x1); }
    void ZoomInY() { ZoomIn(y0, y1); }
    void ZoomOutX() { ZoomOut(x0, x1); }
    void ZoomOutY() { ZoomOut(y0, y1); }
    void PanX(double d) { Pan(x0, x1, d); }
    void PanY(double d) { Pan(y0, y1, d); }

    bool CanZoomInX() const { return x1 - x0 > 0.02; }
    bool CanZoomInY() const { return y1 - y0 > 0.02; }
    bool CanZoomOutX() const { return x0 != 0 || x1 != 1; }
    bool CanZoomOutY() const { return y0 != 0 || y1 != 1; }
    bool CanPanLeft() const { return x0 > 0; }
    bool CanPanRight() const { return x1 < 1; }
    bool CanPanDown() const { return y0 > 0; }
    bool CanPanUp() const { return y1 < 1; }

    static void ZoomIn(double& lo, double& hi);
    static void ZoomOut(double& lo, double& hi);
    static void Pan(double& lo, double& hi, double d);
};
inline constexpr double kZoomStep = 0.02;
inline constexpr double kPanStep = 0.01;

// The chart's keys without the widget: what a key does to the view, cursor and base ruler.
enum class ChartKey { Left, Right, Up, Down };
struct ChartKeyState {
    double factor = 1.0;  // ×1.05 per auto-repeat, 1.0 again on release
};
// Applies an arrow key with Shift / Ctrl+Shift / none (Alt: nothing). plotWidth/plotHeight in
// pixels move the cursor and the base ruler by the factor over the size.
void ApplyChartKey(ChartView& view, double& cursor, double& baseRuler, ChartKeyState& keys,
                   ChartKey key, bool shift, bool ctrl, bool alt, bool autoRepeat, int plotWidth,
                   int plotHeight);

// Axis ticks of a visible range: the step, its decimals and the first tick inside the range.
struct AxisTicks {
    double step = 1;
    int decimals = 0;
    double first = 0;
};
AxisTicks ComputeAxisTicks(double lo, double hi);

// The value range of a trace's axis: the scale range (display limits when asked), 0 .. states-1
// for a string scale, 0..255 or 0..65535 without a parameter (by the largest raw value).
struct AxisRange {
    double lo = 0, hi = 255;
};
AxisRange TraceAxisRange(const ChartTrace& trace, bool displayLimits);
// A raw value in the trace's axis units (engineering value, state index, or the raw value).
double TraceValue(const ChartTrace& trace, std::uint32_t raw);

}  // namespace calvora::logging
