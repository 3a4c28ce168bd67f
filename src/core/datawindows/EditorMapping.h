#pragma once
// The map editor's part of a mapping run. The host tells the editor when a run starts and stops,
// sends it the LiveMap page keys and the hits, and the editor follows the operating point; what
// it does with them is the editor's own choice, made here:
//
// - The site is the map's cell under the operating point: on each axis the break point nearest
//   to the axis input's live value (NearestSite).
// - LiveMap: "page up" / "page down" nudge the site's cell by one raw count, or by the page
//   steps of the two modifier flags (PageNudgeSteps: "10" ten counts, "01" a hundred), and the
//   cell is reported changed so that the host writes it to the ECU.
// - "mapping hit": ZarIru changes nothing in the PC copy (the session file holds the hit);
//   ZarirEde writes the live value of the map's own record (its trim parameter) into the site,
//   rounded and clamped by the map's scale; ZazuzoZoz does the same and, when the operating
//   point moves on to another site, reports the site it hit as a changed cell so that its value
//   goes to the ECU.
// Every change of the PC copy is an edit of the editor model: the one write path, and undoable.

#include <cstdint>
#include <optional>
#include <string>

#include "datawindows/EditorModel.h"
#include "datawindows/MapSite.h"

namespace calvora {

class CEditorMapping {
  public:
    explicit CEditorMapping(CEditorModel& model) : m_model(model) {}

    // Strategy numbers as the run sends them (0 LiveMap, 1 ZarIru, 2 ZarirEde, 3 ZazuzoZoz).
    void Start(int strategy);
    void Stop();
    bool Running() const { return m_running; }
    int Strategy() const { return m_strategy; }

    // New live values: the axis inputs' and the trim parameter's (NaN when unknown). Answers the
    // cell to report changed (ZazuzoZoz leaving a site it hit).
    std::optional<std::uint64_t> SetLiveValues(double columnInput, double rowInput, double trim);
    std::optional<MapSite> Site() const { return m_site; }
    // The cell number of a site (row * columns + column).
    std::uint64_t CellOf(const MapSite& site) const;

    // LiveMap page keys: the site's cell nudged; answers the cell changed.
    std::optional<std::uint64_t> Page(bool up, const std::string& flags);
    // A hit of the strategy; answers whether the PC copy changed.
    bool Hit(int strategy);

  private:
    CEditorModel& m_model;
    bool m_running = false;
    int m_strategy = 0;
    std::optional<MapSite> m_site;
    double m_trim = 0;
    bool m_haveTrim = false;
    // ZazuzoZoz: the site a hit wrote and that is still to go to the ECU.
    std::optional<MapSite> m_hitSite;
};

}  // namespace calvora
