/*
 * Turns the progress of a long operation into text for a sink, and formats byte counts. Begin
 * resets the counters and records the start time. Bytes only stores numbers; Step stores the count
 * and stage and emits output; End emits the closing output and deactivates. Step and End do
 * nothing unless Begin came first. In terminal mode Step redraws one line each time; in pipe mode
 * it writes a line only when the stage changes, and End adds a line only if it differs from the
 * last one. Quiet mode emits nothing.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "CommandLine.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora::cli {

ProgressMode RunProgressMode() {
    if (QuietRun()) return ProgressMode::Quiet;
    return ::isatty(STDERR_FILENO) ? ProgressMode::Terminal : ProgressMode::Pipe;
}

std::string HumanBytes(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    // Divides by 1024 until under 1024 or the unit is GiB. Example: 12800 becomes 12.5 and prints
    // as "12.5 KiB"; anything larger stays in GiB.
    while (bytes >= 1024 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    // The decimal point does not follow the locale.
    return unit == 0 ? Format("%.0f B", bytes) : FormatFixed(bytes, 1) + " " + kUnits[unit];
}

ProgressRenderer::ProgressRenderer(ProgressMode mode, Sink sink, Clock clock)
    : m_mode(mode), m_sink(std::move(sink)), m_clock(std::move(clock)) {
    // Without a sink, text goes to stderr and is flushed right away, so a partial line appears at
    // once.
    if (!m_sink)
        m_sink = [](const std::string& text) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        };
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
}

void ProgressRenderer::Emit(const std::string& text) {
    if (m_mode != ProgressMode::Quiet) m_sink(text);
}

void ProgressRenderer::Begin(const std::string& title, std::uint32_t total) {
    m_active = true;
    m_title = Cp1252ToUtf8(title);
    m_stage.clear();
    m_lastPrinted.clear();
    m_total = total;
    m_done = 0;
    m_bytes = m_bytesTotal = 0;
    m_start = m_clock();
}

void ProgressRenderer::Bytes(std::uint64_t done, std::uint64_t total) {
    m_bytes = done;
    m_bytesTotal = total;
}

std::string ProgressRenderer::Line() const {
    const std::string& text = m_stage.empty() ? m_title : m_stage;
    const double fraction =
        m_total > 0 ? std::min(1.0, static_cast<double>(m_done) / m_total) : 0.0;
    std::string line = text + Format(" %3.0f%%", fraction * 100.0);
    const double elapsed = m_clock() - m_start;
    if (m_bytesTotal > 0) {
        line += "  " + HumanBytes(static_cast<double>(m_bytes)) + "/" +
                HumanBytes(static_cast<double>(m_bytesTotal));
        if (elapsed > 0 && m_bytes > 0)
            line += "  " + HumanBytes(static_cast<double>(m_bytes) / elapsed) + "/s";
    }
    // Time left from the pace so far; none before there is a pace to go by.
    if (elapsed > 0 && fraction > 0 && fraction < 1) {
        // Example: 30 s elapsed at fraction 0.25 gives 30*0.75/0.25 = 90 s, printed as "1:30
        // left".
        const long left = std::lround(elapsed * (1 - fraction) / fraction);
        line += Format("  %ld:%02ld left", left / 60, left % 60);
    }
    return line;
}

void ProgressRenderer::Step(std::uint32_t done, const std::string& stage) {
    if (!m_active) return;
    m_done = done;
    const std::string text = Cp1252ToUtf8(stage);
    // In pipe mode only a stage change triggers a line.
    const bool newStage = text != m_stage;
    m_stage = text;
    if (m_mode == ProgressMode::Terminal) {
        // Back to the start of the line, the new text, and the rest of the old one erased.
        Emit("\r" + Line() + "\033[K");
    } else if (newStage) {
        m_lastPrinted = Line();
        Emit(m_lastPrinted + "\n");
    }
}

void ProgressRenderer::End() {
    if (!m_active) return;
    m_active = false;
    if (m_mode == ProgressMode::Terminal) {
        Emit("\r" + Line() + "\033[K\n");
    } else {
        const std::string last = Line();
        // This avoids repeating the final line when it matches the last one printed.
        if (last != m_lastPrinted) Emit(last + "\n");
    }
}

}  // namespace calvora::cli
