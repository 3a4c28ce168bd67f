#pragma once
// The document's mapping state and the commands of a mapping run: the strategy, Start (its
// checks in order), Hit, Stop, Pause, the F4 quick LiveMap, the LiveMap keys, the single-cell
// writes to the ECU and knob LiveMap, the data windows' mapping toggle, and the texts of the
// status pane and the window titles. It talks to windows, person and ECU only through the
// interfaces of MappingHost.h; the session recorder is optional (a LiveMap run needs none).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapping/KnobLiveMap.h"
#include "mapping/MappingHost.h"

namespace calvora::mapping {

// "LiveMap Mode", "ZarIru Mode - 3 hits", "ZarirEde Mode OFF" ...
std::string StatusText(MappingStrategy strategy, RunState state, std::uint32_t hits);
// The run's part of a mapping window's title: "    Live Mapping", "    Pro Mapping - Hit Count: 2".
std::string TitleSuffix(MappingStrategy strategy, std::uint32_t hits);

class CMappingController {
  public:
    CMappingController(IMappingHost& host, IMappingEcu& ecu, IMappingRecorder* recorder = nullptr);
    ~CMappingController();
    CMappingController(const CMappingController&) = delete;
    CMappingController& operator=(const CMappingController&) = delete;

    void SetRecorder(IMappingRecorder* recorder) { m_recorder = recorder; }

    // The stored "MappingCode": strategy and saved strategy.
    void LoadStrategy(std::uint32_t code);
    // The strategy dialog's OK: strategy and saved strategy, stored, status refreshed.
    void ChooseStrategy(MappingStrategy strategy);

    MappingStrategy Strategy() const { return m_strategy; }
    MappingStrategy SavedStrategy() const { return m_savedStrategy; }
    MappingStrategy StrategyAtStart() const { return m_strategyAtStart; }
    RunState State() const { return m_state; }
    bool Active() const { return m_active; }
    bool QuickLiveMap() const { return m_quick; }
    bool KnobActive() const { return m_knobState != nullptr; }
    std::uint32_t Hits() const { return m_hits; }
    bool HitShowing() const { return m_hitFlash; }
    // Knob value as it is streamed.
    const KnobBytes& Knob() const { return m_knobValue; }

    // Enabled rules of the menu commands.
    bool CanChooseStrategy() const { return m_state == RunState::Off; }
    bool CanStart() const { return m_state != RunState::Running; }
    bool CanStop() const { return m_state != RunState::Off; }
    bool CanHit() const { return m_state == RunState::Running; }

    // The commands; Start is true when the run began.
    bool Start();
    void Hit();
    void Stop();
    void Pause();

    // A window's mapping toggle (its menu command).
    void Toggle(IMappingWindow& window);
    // Key callbacks of a window's plug-in; true when the run took the key.
    bool KeyDown(IMappingWindow& window, bool first, bool second, bool third, int key);
    bool KeyUp(IMappingWindow& window, bool first, bool second, bool third, int key);
    // The plug-in changed a cell: knob LiveMap moves the pot, otherwise a request flag of 0 or
    // more queues the cell for writing to the ECU.
    void CellChanged(IMappingWindow& window, std::int32_t request, std::uint32_t cellHigh,
                     std::uint32_t cellLow);
    // Writes the queued cells, each once with its newest value in the PC copy.
    void FlushCellWrites();
    bool CellWritesPending() const { return !m_pending.empty(); }

    // A window is going: nothing of the run keeps it.
    void Forget(const IMappingWindow& window);
    // Status and titles again (after a window opened, a language change ...).
    void RefreshTexts();

  private:
    struct KnobState;
    struct PendingCell {
        IMappingWindow* window;
        std::uint64_t cell;
    };

    bool IsMap(const IMappingWindow& window) const;
    bool IsMapping(const IMappingWindow& window) const;
    std::string StrategyArgument() const;
    void RefreshStatus();
    void RefreshTitles();
    bool EnterKnob(IMappingWindow& window);
    void LeaveKnob();
    void KnobCellChanged(std::uint64_t cell);
    void Register(IMappingWindow& window);
    void Unregister(IMappingWindow& window);
    void FocusFirst();
    bool StillOpen(const IMappingWindow* window);
    bool WriteCell(IMappingWindow& window, std::uint64_t cell);

    IMappingHost& m_host;
    IMappingEcu& m_ecu;
    IMappingRecorder* m_recorder;
    MappingStrategy m_strategy = MappingStrategy::LiveMap;
    MappingStrategy m_savedStrategy = MappingStrategy::LiveMap;
    MappingStrategy m_strategyAtStart = MappingStrategy::LiveMap;
    RunState m_state = RunState::Off;
    bool m_active = false;
    bool m_quick = false;
    bool m_hitFlash = false;
    std::uint32_t m_hits = 0;
    std::optional<std::uint32_t> m_statusColour;
    KnobBytes m_knobValue = kKnobCentred;
    std::unique_ptr<KnobState> m_knobState;
    std::vector<PendingCell> m_pending;
};

}  // namespace calvora::mapping
