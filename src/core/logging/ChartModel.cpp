/*
 * Turns a loaded logging session into chart data, with one coloured trace per channel and one span
 * per stretch of recording between a start or resume and a suspend. Packet ticks become offsets
 * from the session's start tick. Spans are laid end to end on one axis, so the gaps between them
 * take no room. Each span stores per-trace point indices, which let the lookups search only that
 * span's points. The remaining functions act on the built chart: trace visibility and colour, zoom
 * and pan of a 0-to-1 view window, arrow-key handling, tick spacing, and value ranges.
 */
#include "logging/ChartModel.h"

#include <algorithm>
#include <cmath>

#include "config/Parameter.h"

namespace calvora::logging {

namespace {

// Distinct trace colours, reused in turn.
constexpr std::uint32_t kPalette[] = {0x1F77B4, 0xD62728, 0x2CA02C, 0xFF7F0E, 0x9467BD, 0x8C564B,
                                      0xE377C2, 0x17BECF, 0xBCBD22, 0x7F7F7F, 0x0000A0, 0xA00000,
                                      0x008000, 0xA0A000, 0x800080, 0x008080};

// firstPoint records each trace's point count when the span opens, and CloseSpan records endPoint,
// so the span owns points [firstPoint, endPoint) of each trace.
void OpenSpan(ChartData& c, std::int64_t t, std::string label, std::uint16_t type) {
    ChartSpan s;
    s.startMs = s.endMs = t;
    s.events.push_back({t, type, std::move(label)});
    for (const ChartTrace& tr : c.traces) s.firstPoint.push_back(tr.points.size());
    c.spans.push_back(std::move(s));
}

void CloseSpan(ChartData& c) {
    ChartSpan& s = c.spans.back();
    s.endPoint.clear();
    for (const ChartTrace& tr : c.traces) s.endPoint.push_back(tr.points.size());
}

}  // namespace

// Indexed directly by the enum's value.
const char* LineStyleName(LineStyle style) {
    static const char* const kNames[] = {"Solid", "Dash", "Dot", "Dash Dot", "Dash Dot Dot"};
    return kNames[static_cast<int>(style)];
}

ChartData BuildChart(const LoadedSession& session) {
    ChartData c;
    for (std::size_t i = 0; i < session.header.channels.size(); ++i) {
        ChartTrace t;
        // Channels beyond the session's parameter list get no parameter, take the unknown name,
        // and set unknownParameters.
        t.parameter = i < session.parameters.size() ? session.parameters[i] : nullptr;
        t.name = t.parameter ? t.parameter->title : kUnknownTraceName;
        c.unknownParameters = c.unknownParameters || !t.parameter;
        // Colours cycle: with 16 colours, trace 17 gets colour 1.
        t.colour = kPalette[i % std::size(kPalette)];
        c.traces.push_back(std::move(t));
    }
    const PacketList& list = session.packets;
    bool open = false;
    int count = 0;  // resumes and resets so far
    for (const CORVData_TimePacket& p : list.packets) {
        // A tick below the start has wrapped through 2^32.
        const std::int64_t t = static_cast<std::uint32_t>(p.tick - session.header.startTick);
        // The first span is labelled Start, and each later one Resume n. Resets share the counter,
        // so labels run in one sequence, such as Reset 1 then Resume 2.
        if (!open) {
            if (c.spans.empty()) OpenSpan(c, t, "Start", static_cast<std::uint16_t>(SampleType::Start));
            else OpenSpan(c, t, "Resume " + std::to_string(++count),
                          static_cast<std::uint16_t>(SampleType::ResumeAfterSuspend));
            open = true;
        }
        ChartSpan& span = c.spans.back();
        span.endMs = std::max(span.endMs, t);
        for (const CORVData_Sample* s = list.Begin(p); s != list.Begin(p) + p.count; ++s) {
            if (!s->IsEvent()) {
                // Samples for a channel with no trace are dropped.
                if (s->channel < c.traces.size()) c.traces[s->channel].points.push_back({t, s->value});
                continue;
            }
            switch (static_cast<SampleType>(s->type)) {
                case SampleType::Suspend:
                    // The span is closed only after the whole packet, so samples after a Suspend
                    // in the same packet still belong to it.
                    open = false;
                    break;
                case SampleType::Reset:
                    span.events.push_back({t, s->type, "Reset " + std::to_string(++count)});
                    break;
                case SampleType::Stop:
                    span.events.push_back({t, s->type, "Stop"});
                    break;
                case SampleType::StartLap:
                    span.events.push_back({t, s->type, "Start Lap"});
                    break;
                default:
                    break;
            }
        }
        if (!open) CloseSpan(c);
    }
    if (open) CloseSpan(c);
    return c;
}

// Gaps between spans are not counted.
std::int64_t ChartData::TotalMs() const {
    std::int64_t total = 0;
    for (const ChartSpan& s : spans) total += s.Duration();
    return total;
}

// Adds the durations of the spans before span to the offset within it. A span index past the end
// gives the total length.
std::int64_t ChartData::AxisOf(std::size_t span, std::int64_t timeMs) const {
    std::int64_t before = 0;
    for (std::size_t i = 0; i < span && i < spans.size(); ++i) before += spans[i].Duration();
    return span < spans.size() ? before + (timeMs - spans[span].startMs) : before;
}

// Takes the first span whose end on the axis reaches axisMs, and the last span takes anything
// beyond. Example: durations 100 and 50 with axisMs 120 give span 1 at startMs + 20. With no
// spans, the result is 0 and the time is 0.
std::size_t ChartData::SpanAt(std::int64_t axisMs, std::int64_t* timeMs) const {
    std::int64_t before = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::int64_t d = spans[i].Duration();
        if (axisMs <= before + d || i + 1 == spans.size()) {
            if (timeMs)
                *timeMs = spans[i].startMs + std::clamp<std::int64_t>(axisMs - before, 0, d);
            return i;
        }
        before += d;
    }
    if (timeMs) *timeMs = 0;
    return 0;
}

bool ChartData::ValueAt(std::size_t t, std::size_t s, std::int64_t timeMs,
                        std::uint32_t& raw) const {
    if (t >= traces.size() || s >= spans.size()) return false;
    const ChartSpan& span = spans[s];
    const auto& points = traces[t].points;
    const auto first = points.begin() + static_cast<std::ptrdiff_t>(span.firstPoint[t]);
    const auto end = points.begin() + static_cast<std::ptrdiff_t>(span.endPoint[t]);
    // Finds the last point at or before timeMs within the span, and holds that value without
    // interpolating. No earlier point in the span means no value.
    auto after = std::upper_bound(first, end, timeMs,
                                  [](std::int64_t v, const TracePoint& p) { return v < p.timeMs; });
    if (after == first) return false;
    raw = std::prev(after)->raw;
    return true;
}

// An index past the end hides every trace.
void SoloTrace(ChartData& chart, std::size_t trace) {
    for (std::size_t i = 0; i < chart.traces.size(); ++i) chart.traces[i].displayed = i == trace;
}

void UnsoloTraces(ChartData& chart) {
    for (ChartTrace& t : chart.traces) t.displayed = true;
}

int OtherTraceWithColour(const ChartData& chart, std::size_t trace, std::uint32_t colour) {
    for (std::size_t i = 0; i < chart.traces.size(); ++i)
        if (i != trace && chart.traces[i].colour == colour) return static_cast<int>(i);
    return -1;
}

// With swap, the trace already using the colour takes this trace's old one. Without swap, both
// traces share it.
void SetTraceColour(ChartData& chart, std::size_t trace, std::uint32_t colour, bool swap) {
    if (trace >= chart.traces.size()) return;
    const int other = OtherTraceWithColour(chart, trace, colour);
    if (other >= 0 && swap) chart.traces[static_cast<std::size_t>(other)].colour = chart.traces[trace].colour;
    chart.traces[trace].colour = colour;
}

void SetTraceLine(ChartTrace& trace, LineStyle style, int width) {
    trace.style = style;
    // Only solid lines keep a width, from 1 to 4; every other style is drawn 1 wide.
    trace.width = style == LineStyle::Solid ? std::clamp(width, 1, 4) : 1;
}

// Each edge moves in by kZoomStep only while the window stays at least two steps wide. The low
// edge is checked first, and the high edge is checked against the new low edge.
void ChartView::ZoomIn(double& lo, double& hi) {
    const double oldHi = hi;
    if (hi - kZoomStep >= lo + kZoomStep) lo += kZoomStep;
    if (oldHi - kZoomStep >= lo + kZoomStep) hi -= kZoomStep;
}

void ChartView::ZoomOut(double& lo, double& hi) {
    lo = std::max(0.0, lo - kZoomStep);
    hi = std::min(1.0, hi + kZoomStep);
}

// The window keeps its width. A pan past either end stops it against that end.
void ChartView::Pan(double& lo, double& hi, double d) {
    const double width = hi - lo;
    if (lo + d < 0) {
        lo = 0;
        hi = width;
    } else if (hi + d > 1) {
        hi = 1;
        lo = 1 - width;
    } else {
        lo += d;
        hi += d;
    }
}

// Alt disables every key. Shift with Ctrl zooms, Shift alone pans, and Ctrl alone does nothing.
// Plain arrows move the cursor or base ruler by keys.factor pixels, as a fraction of the plot
// size, clamped to 0 to 1. Each auto-repeat grows factor by 5%, so a held key speeds up. Factor is
// not reset here.
void ApplyChartKey(ChartView& view, double& cursor, double& baseRuler, ChartKeyState& keys,
                   ChartKey key, bool shift, bool ctrl, bool alt, bool autoRepeat, int plotWidth,
                   int plotHeight) {
    if (alt) return;
    if (shift && ctrl) {
        switch (key) {
            case ChartKey::Left: view.ZoomInX(); break;
            case ChartKey::Up: view.ZoomInY(); break;
            case ChartKey::Right: view.ZoomOutX(); break;
            case ChartKey::Down: view.ZoomOutY(); break;
        }
        return;
    }
    if (shift) {
        switch (key) {
            case ChartKey::Left: view.PanX(-kPanStep); break;
            case ChartKey::Right: view.PanX(kPanStep); break;
            case ChartKey::Up: view.PanY(kPanStep); break;
            case ChartKey::Down: view.PanY(-kPanStep); break;
        }
        return;
    }
    if (ctrl) return;
    if (autoRepeat) keys.factor *= 1.05;
    const double dx = keys.factor / std::max(1, plotWidth);
    const double dy = keys.factor / std::max(1, plotHeight);
    switch (key) {
        case ChartKey::Left: cursor = std::clamp(cursor - dx, 0.0, 1.0); break;
        case ChartKey::Right: cursor = std::clamp(cursor + dx, 0.0, 1.0); break;
        case ChartKey::Up: baseRuler = std::clamp(baseRuler + dy, 0.0, 1.0); break;
        case ChartKey::Down: baseRuler = std::clamp(baseRuler - dy, 0.0, 1.0); break;
    }
}

AxisTicks ComputeAxisTicks(double lo, double hi) {
    AxisTicks t;
    // An empty or non-finite range keeps the default step and starts at lo, or at 0 when lo is not
    // finite.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo == hi) {
        t.first = std::isfinite(lo) ? lo : 0;
        return t;
    }
    // Aims at about ten ticks. It picks the largest unit not above a tenth of the range, then the
    // largest of 5, 2.5, 2 or 1 times it. Example: lo 1 and hi 38 give g 3.7, unit 1, step 2.5,
    // one decimal, and a first tick of 2.5.
    const double g = std::fabs(hi - lo) / 10;
    static constexpr double kUnits[] = {0.0001, 0.001, 0.01, 0.1, 1, 10, 100, 1000, 10000, 100000,
                                        1000000};
    static constexpr int kDecimals[] = {4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0};
    // Comparisons allow for the units' binary rounding (0.1 is not exact).
    auto notAbove = [g](double v) { return v <= g * (1 + 1e-9); };
    std::size_t k = 0;
    for (std::size_t i = 0; i < std::size(kUnits); ++i)
        if (notAbove(kUnits[i])) k = i;
    const double u = kUnits[k];
    t.decimals = kDecimals[k];
    if (notAbove(5 * u)) t.step = 5 * u;
    else if (notAbove(2.5 * u)) {
        t.step = 2.5 * u;
        ++t.decimals;
    } else if (notAbove(2 * u)) t.step = 2 * u;
    else t.step = u;
    const double low = std::min(lo, hi);
    // The small offset keeps a low end lying on a tick from being rounded up to the next one.
    t.first = std::ceil(low / t.step - 1e-9) * t.step;
    return t;
}

AxisRange TraceAxisRange(const ChartTrace& trace, bool displayLimits) {
    const CORVData_Parameter* p = trace.parameter;
    if (p && p->stringScale) {
        const int states = p->stringScale->numberOfStates;
        // String states map to their index. A scale with one state or none still gets the range 0
        // to 1.
        return {0, static_cast<double>(states > 1 ? states - 1 : 1)};
    }
    if (p && p->numericScale) {
        const CORVData_ScaleInfo& s = *p->numericScale;
        AxisRange r{displayLimits ? s.displayMinimum : s.scaleMinimum,
                    displayLimits ? s.displayMaximum : s.scaleMaximum};
        // An inverted, empty or non-finite range becomes lo to lo + 1.
        if (!(r.hi > r.lo) || !std::isfinite(r.lo) || !std::isfinite(r.hi)) r = {r.lo, r.lo + 1};
        return r;
    }
    std::uint32_t largest = 0;
    for (const TracePoint& pt : trace.points) largest = std::max(largest, pt.raw);
    // With no scale, the range is 0 to 255 or 0 to 65535, depending on the largest raw value
    // present.
    return {0, largest < 256 ? 255.0 : 65535.0};
}

double TraceValue(const ChartTrace& trace, std::uint32_t raw) {
    const CORVData_Parameter* p = trace.parameter;
    if (p && p->stringScale) {
        // A string-scale trace plots the index of the last matching state, or 0 when none matches.
        const int i = p->stringScale->LastMatch(raw);
        return i < 0 ? 0 : i;
    }
    if (p && p->numericScale) {
        float v = 0;
        // A failed or non-finite conversion plots as 0.
        if (p->RawToValue(raw, v) && std::isfinite(v)) return v;
        return 0;
    }
    return raw;
}

}  // namespace calvora::logging
