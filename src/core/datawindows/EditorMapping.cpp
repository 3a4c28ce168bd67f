/*
 * Tracks the map cell under the operating point during a mapping run and turns page keys and hits
 * into edits of the shared CEditorModel, so every change goes through its undo stack. Start and
 * Stop bracket a run. SetLiveValues is fed each new sample, moving the site and keeping the trim
 * value. Page and Hit act only while running with a known site. For strategy 3 a hit remembers its
 * site, and SetLiveValues reports that cell once the operating point reaches a different site.
 */
#include "datawindows/EditorMapping.h"

#include <charconv>
#include <cmath>

namespace calvora {

namespace {
constexpr int kZarirEde = 2;
constexpr int kZazuzoZoz = 3;
constexpr int kLiveMap = 0;
}  // namespace

void CEditorMapping::Start(int strategy) {
    m_running = true;
    m_strategy = strategy;
}

void CEditorMapping::Stop() {
    m_running = false;
    m_hitSite.reset();
}

std::uint64_t CEditorMapping::CellOf(const MapSite& site) const {
    return static_cast<std::uint64_t>(site.row) * static_cast<std::uint64_t>(m_model.Columns()) +
           static_cast<std::uint64_t>(site.column);
}

std::optional<std::uint64_t> CEditorMapping::SetLiveValues(double columnInput, double rowInput,
                                                           double trim) {
    // A NaN or infinite trim marks the value unknown, and Hit then refuses to write; m_trim keeps
    // the last finite value but is not read while m_haveTrim is false.
    m_haveTrim = std::isfinite(trim);
    if (m_haveTrim) m_trim = trim;
    const std::optional<MapSite> site = NearestSite(m_model, columnInput, rowInput);
    if (!site) return std::nullopt;
    std::optional<std::uint64_t> report;
    // The remembered hit site is reported only once: it is cleared here, so later samples report
    // nothing until another hit.
    if (m_running && m_strategy == kZazuzoZoz && m_hitSite && !(*m_hitSite == *site)) {
        report = CellOf(*m_hitSite);
        m_hitSite.reset();
    }
    m_site = site;
    return report;
}

std::optional<std::uint64_t> CEditorMapping::Page(bool up, const std::string& flags) {
    if (!m_running || m_strategy != kLiveMap || !m_site) return std::nullopt;
    const std::int64_t steps = PageNudgeSteps(flags) * (up ? 1 : -1);
    const EditOutcome r = m_model.Nudge(CellRange::Cell(m_site->row, m_site->column), steps);
    if (r.result != WriteResult::Done) return std::nullopt;
    return CellOf(*m_site);
}

bool CEditorMapping::Hit(int strategy) {
    if (!m_running || !m_site || !m_haveTrim) return false;
    if (strategy != kZarirEde && strategy != kZazuzoZoz) return false;
    char text[64];
    // to_chars gives the shortest text that reads back to the same double, and SetCellText then
    // converts it through the map's own scale, rounding and clamping like typed input.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, m_trim);
    if (ec != std::errc()) return false;
    const EditOutcome r = m_model.SetCellText(m_site->row, m_site->column, std::string(text, end));
    if (!r.Ok()) return false;
    // The site is remembered only after the edit is accepted; Ok() may also accept a result other
    // than Done, and then the site is remembered but false is returned.
    if (strategy == kZazuzoZoz) m_hitSite = m_site;
    return r.result == WriteResult::Done;
}

}  // namespace calvora
