/*
 * Turns chart data into comma-separated lines: a header line of labels, then one row per grid time
 * for each span. Grid times are k × interval, from the first multiple at or after the span's start
 * to the last at or before its end. When enabled, events off the grid are inserted as extra rows
 * in time order. EmitRows produces the lines through a sink; RenderSpreadsheet appends them to a
 * string, and WriteSpreadsheet batches them into an atomic file writer with progress and cancel.
 * CountExport reaches the same row total without producing text, so progress can be shown as done
 * of total.
 */
#include "logging/SpreadsheetExport.h"

#include <cmath>

#include "config/Parameter.h"
#include "platform/AtomicFile.h"
#include "platform/Numbers.h"

namespace calvora::logging {

namespace {

// Row times of a span: k × I for k from first to last.
struct RowRange {
    // first 0 with last -1 is an empty range, whose Count is 0.
    std::int64_t first = 0, last = -1;
    std::uint64_t Count() const { return last >= first ? static_cast<std::uint64_t>(last - first + 1) : 0; }
};

RowRange RowsOf(const ChartSpan& s, double interval) {
    RowRange r;
    // For a span from 250 to 1000 ms at interval 300: first = ceil(0.83) = 1 and last =
    // floor(3.33) = 3, giving rows at 300, 600 and 900. The 1e-9 terms keep a quotient a hair off
    // an exact multiple from losing that row.
    r.first = static_cast<std::int64_t>(std::ceil(static_cast<double>(s.startMs) / interval - 1e-9));
    r.last = static_cast<std::int64_t>(std::floor(static_cast<double>(s.endMs) / interval + 1e-9));
    return r;
}

bool OnGrid(std::int64_t t, double interval) {
    const double k = static_cast<double>(t) / interval;
    // An event counts as on the grid when t / interval is within 1e-9 of an integer; such an event
    // labels that grid row and gets no row of its own.
    return std::fabs(k - std::round(k)) < 1e-9;
}

std::int64_t RowTime(std::int64_t k, double interval) {
    // The product is rounded down: interval 2.5 and k 3 give row time 7.
    return static_cast<std::int64_t>(std::floor(static_cast<double>(k) * interval + 1e-9));
}

std::string ValueText(const ChartTrace& trace, std::uint32_t raw) {
    const CORVData_Parameter* p = trace.parameter;
    // A string-scaled parameter shows the last matching text, or an empty cell when none matches.
    if (p && p->stringScale) {
        const int i = p->stringScale->LastMatch(raw);
        return i >= 0 ? p->stringScale->texts[static_cast<std::size_t>(i)] : std::string();
    }
    if (p && p->numericScale) {
        float v = 0;
        p->RawToValue(raw, v);
        return FormatFixed(v, p->numericScale->precision);
    }
    // Without a parameter or a scale, the raw value is written as an integer.
    return FormatFixed(raw, 0);
}

std::string Label(const ChartTrace& trace, const ExportOptions& o) {
    const CORVData_Parameter* p = trace.parameter;
    std::string out;
    // Each part ends with a space so the parts join; a trace without a parameter is titled
    // "<unknown>".
    if (o.title) out += (p ? p->title : std::string("<unknown>")) + " ";
    const CORVData_ScaleInfo* s = p ? p->numericScale : nullptr;
    if (o.unitsLabel && s) out += "(" + s->units + ") ";
    if (o.range && s)
        out += FormatFixed(s->scaleMinimum, s->precision) + " to " +
               FormatFixed(s->scaleMaximum, s->precision);
    return out;
}

// Writes rows to a sink in order; the sink returns false to stop.
template <typename Sink>
bool EmitRows(const ChartData& chart, const ExportOptions& o, Sink&& sink) {
    std::string line;
    for (std::size_t si = 0; si < chart.spans.size(); ++si) {
        const ChartSpan& span = chart.spans[si];
        const RowRange rows = RowsOf(span, o.intervalMs);
        // next is shared by both lambdas, so each event of the span is visited once, in its stored
        // order, across all rows.
        std::size_t next = 0;  // the span's next event
        auto row = [&](std::int64_t t, const std::string* label) {
            line.clear();
            // The event column holds the event's label, or a single space on rows without one.
            if (o.markEvents) line += (label ? *label : std::string(" ")) + ",";
            line += ExportTimeText(t, o.units) + ",";
            for (std::size_t ti = 0; ti < chart.traces.size(); ++ti) {
                if (ti) line += ",";
                std::uint32_t raw = 0;
                // A cell stays empty when ValueAt reports no value for this trace at t.
                if (chart.ValueAt(ti, si, t, raw)) line += ValueText(chart.traces[ti], raw);
            }
            line += "\n";
            return sink(line);
        };
        // Events off the grid before the row time t get rows of their own.
        auto eventsBefore = [&](std::int64_t t) {
            // Takes only events strictly before t; an event exactly at t is left for the caller to
            // use as that row's label.
            for (; o.markEvents && next < span.events.size() && span.events[next].timeMs < t; ++next)
                if (!OnGrid(span.events[next].timeMs, o.intervalMs) &&
                    !row(span.events[next].timeMs, &span.events[next].label))
                    return false;
            return true;
        };
        for (std::int64_t k = rows.first; k <= rows.last; ++k) {
            const std::int64_t t = RowTime(k, o.intervalMs);
            if (!eventsBefore(t)) return false;
            const std::string* label = nullptr;
            // When several events fall on the same grid time, only the first one's label is shown;
            // the rest are consumed without rows.
            for (; o.markEvents && next < span.events.size() && span.events[next].timeMs == t; ++next)
                if (!label) label = &span.events[next].label;
            if (!row(t, label)) return false;
        }
        // INT64_MAX flushes the span's remaining off-grid events after its last grid row.
        if (!eventsBefore(INT64_MAX)) return false;
    }
    return true;
}

}  // namespace

const char* TimeUnitsName(TimeUnits units) {
    switch (units) {
        case TimeUnits::Seconds: return "s";
        case TimeUnits::MinutesSeconds: return "m:s";
        case TimeUnits::HoursMinutesSeconds: return "h:m:s";
        // Milliseconds and any value outside the enum both give "ms".
        default: return "ms";
    }
}

bool ParseTimeUnits(std::string_view text, TimeUnits& out) {
    // Only the exact, case-sensitive names that TimeUnitsName returns are accepted.
    for (TimeUnits u : {TimeUnits::Milliseconds, TimeUnits::Seconds, TimeUnits::MinutesSeconds,
                        TimeUnits::HoursMinutesSeconds})
        if (text == TimeUnitsName(u)) {
            out = u;
            return true;
        }
    return false;
}

ExportCounts CountExport(const ChartData& chart, const ExportOptions& o) {
    ExportCounts c;
    // Written as a negation, the test also rejects a NaN interval.
    if (chart.spans.empty() || chart.traces.empty() || !(o.intervalMs >= 1)) return c;
    c.shown = true;
    // One column per trace, plus the time column, plus the event column when events are marked.
    c.columns = chart.traces.size() + (o.markEvents ? 2 : 1);
    // The count starts at 1 for the header line.
    c.rows = 1;
    for (const ChartSpan& s : chart.spans) {
        c.rows += RowsOf(s, o.intervalMs).Count();
        if (o.markEvents)
            for (const ChartEvent& e : s.events) c.rows += OnGrid(e.timeMs, o.intervalMs) ? 0 : 1;
    }
    return c;
}

std::string ExportTimeText(std::int64_t t, TimeUnits units) {
    // t = 3723456 gives 1h:2m:3s.456 in h:m:s and 62m:3s.456 in m:s. Only the milliseconds are
    // zero-padded, and the leading field is not bounded.
    const std::int64_t ms = t % 1000;
    auto three = [](std::int64_t v) {
        std::string s = std::to_string(v);
        return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
    };
    switch (units) {
        case TimeUnits::Seconds:
            return FormatFixed(static_cast<double>(t) / 1000.0, 3);
        case TimeUnits::MinutesSeconds:
            return std::to_string(t / 60000) + "m:" + std::to_string(t / 1000 % 60) + "s." +
                   three(ms);
        case TimeUnits::HoursMinutesSeconds:
            return std::to_string(t / 3600000) + "h:" + std::to_string(t / 60000 % 60) + "m:" +
                   std::to_string(t / 1000 % 60) + "s." + three(ms);
        default:
            return std::to_string(t);
    }
}

std::string ExportHeaderLine(const ChartData& chart, const ExportOptions& o) {
    std::string line = o.markEvents ? "Event," : "";
    // The header reads, for example, "Time (m:s)," after the optional "Event," column.
    line += std::string("Time (") + TimeUnitsName(o.units) + "),";
    for (const ChartTrace& t : chart.traces) line += Label(t, o) + ",";
    return line + "\n";
}

std::string RenderSpreadsheet(const ChartData& chart, const ExportOptions& o) {
    std::string out = ExportHeaderLine(chart, o);
    // This sink never stops the emission, so every row is appended.
    EmitRows(chart, o, [&](const std::string& line) {
        out += line;
        return true;
    });
    return out;
}

ExportResult WriteSpreadsheet(const std::string& path, const ChartData& chart,
                              const ExportOptions& o, const ExportProgress& progress,
                              int* errorCode) {
    if (errorCode) *errorCode = 0;
    // The interval is checked before the file is opened, so a bad interval creates no temporary
    // file and leaves errorCode at 0.
    if (!(o.intervalMs >= 1)) return ExportResult::Failed;
    AtomicFileWriter file;
    if (!file.open(path)) {
        if (errorCode) *errorCode = file.error();
        return ExportResult::Failed;
    }
    const std::uint64_t total = CountExport(chart, o).rows;
    // done starts at 1 for the header line, matching CountExport's total.
    std::uint64_t done = 1;
    std::string buffer = ExportHeaderLine(chart, o);
    bool cancelled = false;
    const bool complete = EmitRows(chart, o, [&](const std::string& line) {
        buffer += line;
        // The buffer is written and progress reported once every 4096 lines, so writes are batched
        // and a cancel takes effect at most that many lines late.
        if (++done % 4096 != 0) return true;
        if (!file.write(buffer)) return false;
        buffer.clear();
        if (progress && !progress(done, total)) {
            // The flag lets the path below report Cancelled rather than Failed, since both stop
            // EmitRows the same way.
            cancelled = true;
            return false;
        }
        return true;
    });
    // The rest of the buffer is written before commit, and the final progress call reports total
    // of total.
    if (complete && file.write(buffer) && file.commit()) {
        if (progress) progress(total, total);
        return ExportResult::Done;
    }
    if (errorCode) *errorCode = file.error();
    file.abandon();
    return cancelled ? ExportResult::Cancelled : ExportResult::Failed;
}

}  // namespace calvora::logging
