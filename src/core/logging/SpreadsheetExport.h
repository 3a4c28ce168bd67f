#pragma once
// A logging session as a comma-separated spreadsheet file: one column per channel, rows at a
// fixed interval within each span of logging (times k × interval from the session's start),
// optional event rows, and labels with title, units and range. Values are the chart's held
// values. The file is streamed to a temporary file beside the target and renamed over it only
// when complete, so a failed or cancelled export leaves no partial file.

#include <cstdint>
#include <functional>
#include <string>

#include "logging/ChartModel.h"

namespace calvora::logging {

enum class TimeUnits { Milliseconds, Seconds, MinutesSeconds, HoursMinutesSeconds };
const char* TimeUnitsName(TimeUnits units);  // "ms", "s", "m:s", "h:m:s"
bool ParseTimeUnits(std::string_view text, TimeUnits& out);

struct ExportOptions {
    double intervalMs = 1;  // at least 1
    TimeUnits units = TimeUnits::Milliseconds;
    bool markEvents = true;
    bool title = true;
    bool unitsLabel = true;
    bool range = true;
};

inline constexpr const char* kIntervalTooSmall =
    "The fixed time interval must be at least 1 millisecond";
inline constexpr const char* kSpreadsheetFailed = "Failed to generate spreadsheet file.";

// The dialog's counts: none without spans or channels. Rows count every line written.
struct ExportCounts {
    bool shown = false;
    std::uint64_t columns = 0, rows = 0;
};
ExportCounts CountExport(const ChartData& chart, const ExportOptions& options);

// The time text of t milliseconds in the units.
std::string ExportTimeText(std::int64_t t, TimeUnits units);
// The header line (with its line feed).
std::string ExportHeaderLine(const ChartData& chart, const ExportOptions& options);

enum class ExportResult { Done, Failed, Cancelled };
// progress(done rows, total rows) is called now and then; returning false cancels.
using ExportProgress = std::function<bool(std::uint64_t, std::uint64_t)>;
// errorCode receives errno of a failed write.
ExportResult WriteSpreadsheet(const std::string& path, const ChartData& chart,
                              const ExportOptions& options, const ExportProgress& progress = {},
                              int* errorCode = nullptr);
// The same into a string (tests, small exports).
std::string RenderSpreadsheet(const ChartData& chart, const ExportOptions& options);

}  // namespace calvora::logging
