/*
 * Runs the mapping commands. Start checks the ECU, the windows and the session, can set up knob
 * LiveMap, then marks enabled windows in progress and opens the recorder. Hit counts and flashes
 * each hit, and Stop flushes queued cell writes, closes the recorder and restores the saved
 * strategy. These calls share the strategy, run state, hit count, knob state and the queue of
 * pending cell writes. A plug-in's cell edits either drive the knob or are queued until the host
 * runs FlushCellWrites. Realtime pauses around each ECU step and restarts only if it was running
 * before.
 */
#include "mapping/MappingController.h"

#include <algorithm>
#include <cmath>

#include "config/Parameter.h"
#include "platform/Text.h"

namespace calvora::mapping {

namespace {

// The cell-number word pair of the cell-changed callback.
std::uint64_t CellNumber(std::uint32_t high, std::uint32_t low) {
    // The high word fills the upper 32 bits: high 1 and low 5 give 4294967301.
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Gives the word used in window titles; an enum value outside the four cases gives an empty
// string.
std::string ModeWord(MappingStrategy s) {
    switch (s) {
        case MappingStrategy::LiveMap:
            return "Live Mapping";
        case MappingStrategy::ZarIru:
            return "Pro Mapping";
        case MappingStrategy::ZarirEde:
            return "Quick Mapping";
        case MappingStrategy::ZazuzoZoz:
            return "Direct Mapping";
    }
    return {};
}

// The raw cell at this index of a cell image, most significant byte first.
std::optional<std::uint64_t> CellFrom(const std::vector<std::uint8_t>& bytes,
                                      const CORVData_Parameter& map, std::uint64_t cell) {
    const std::uint64_t size = map.bytesPerCell;
    // Rejects a zero or oversized cell width and an index past the map's cell count.
    if (size == 0 || size > kMaxBytesPerCell || cell >= map.numberOfCells) return std::nullopt;
    // Cells lie back to back: with 2 bytes per cell, cell 3 starts at offset 6, and bytes 0x12 and
    // 0x34 there build raw 0x1234.
    const std::uint64_t offset = cell * size;
    // A short image yields no value rather than a read past its end.
    if (offset + size > bytes.size()) return std::nullopt;
    std::uint64_t raw = 0;
    for (std::uint64_t i = 0; i < size; ++i) raw = (raw << 8) | bytes[offset + i];
    return raw;
}

// Engineering value of a raw cell as mapping uses it: signed, not prescaled.
std::optional<double> MappingValue(const CORVData_Parameter& map, std::uint64_t raw) {
    float v = 0;
    map.ToSigned(raw);  // false only for an unsigned cell, which stays as it is
    // A failed scaling or a NaN or infinite result gives no value, and KnobCellChanged then
    // ignores the cell.
    if (!map.ScaleRaw(raw, v) || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

// Holds the one window of a knob LiveMap run, its map parameter and the ECU's knob vector for that
// map.
struct CMappingController::KnobState {
    IMappingWindow* window = nullptr;
    const CORVData_Parameter* map = nullptr;
    KnobVector vector;
    // Empty when RuleOfType has no rule for the vector's type, and KnobCellChanged then ignores
    // every change.
    std::optional<KnobRule> rule;
    // Snapshot of the PC cells taken by EnterKnob; KnobCellChanged reads each cell's old value
    // from it.
    std::vector<std::uint8_t> startCopy;
};

// Off and Paused add their word and no count. Only a Running run of a strategy other than LiveMap
// shows hits, so a running LiveMap reads just the name and Mode.
std::string StatusText(MappingStrategy strategy, RunState state, std::uint32_t hits) {
    std::string text = std::string(StrategyName(strategy)) + " Mode";
    if (state == RunState::Off) text += " OFF";
    if (state == RunState::Paused) text += " Paused";
    if (state == RunState::Running && strategy != MappingStrategy::LiveMap)
        text += Format(" - %u hits", static_cast<unsigned>(hits));
    return text;
}

std::string TitleSuffix(MappingStrategy strategy, std::uint32_t hits) {
    // Four leading spaces keep the suffix apart from the rest of the title; LiveMap never shows a
    // hit count.
    std::string text = "    " + ModeWord(strategy);
    if (strategy != MappingStrategy::LiveMap)
        text += Format(" - Hit Count: %u", static_cast<unsigned>(hits));
    return text;
}

CMappingController::CMappingController(IMappingHost& host, IMappingEcu& ecu,
                                       IMappingRecorder* recorder)
    : m_host(host), m_ecu(ecu), m_recorder(recorder) {}

CMappingController::~CMappingController() = default;

void CMappingController::LoadStrategy(std::uint32_t code) {
    // Sets both strategies from the stored code without saving it back through the host.
    m_strategy = m_savedStrategy = StrategyFromCode(code);
    RefreshStatus();
}

void CMappingController::ChooseStrategy(MappingStrategy strategy) {
    // The strategy changes only with no run at all, so a paused run refuses too.
    if (m_state != RunState::Off) return;
    m_strategy = m_savedStrategy = strategy;
    m_host.SaveStrategy(strategy);
    RefreshStatus();
}

std::string CMappingController::StrategyArgument() const {
    // The enum's number in decimal, passed to windows with StartMapping, MappingHit and
    // StopMapping.
    return std::to_string(static_cast<int>(m_strategy));
}

bool CMappingController::IsMap(const IMappingWindow& window) const {
    const CORVData_Parameter* p = window.Parameter();
    // A window with no parameter is never a map.
    return p && (p->isMap || p->numberOfDimensions >= 2);
}

bool CMappingController::IsMapping(const IMappingWindow& window) const {
    // All five conditions must hold; the LiveMap keys are ignored on any other window.
    return IsMap(window) && window.LoadedFromEcu() && window.AxesReal() &&
           window.MappingEnabled() && window.MappingInProgress();
}

void CMappingController::RefreshStatus() {
    // Nothing is written while the host refuses status text.
    if (!m_host.AllowsStatus()) return;
    m_host.SetStatus(StatusText(m_strategy, m_state, m_hits));
}

void CMappingController::RefreshTitles() {
    // Disabled windows, and every window once the run ends, get an empty suffix, which clears an
    // earlier one.
    for (IMappingWindow* w : m_host.Windows())
        w->SetMappingTitle(m_active && w->MappingEnabled() ? TitleSuffix(m_strategy, m_hits)
                                                           : std::string());
}

void CMappingController::RefreshTexts() {
    RefreshStatus();
    RefreshTitles();
}

void CMappingController::FocusFirst() {
    const std::vector<IMappingWindow*> windows = m_host.Windows();
    if (windows.empty()) return;
    // Only the first window in the host's list gets focus, through the host and through its
    // plug-in command.
    windows.front()->Focus();
    windows.front()->Command(RunCommand::SetFocus, "");
}

void CMappingController::Toggle(IMappingWindow& window) {
    // Axes are checked before the ECU load, so a window failing both shows only the axes message.
    if (!window.AxesReal()) {
        m_host.Message(std::string(kToggleAxesText));
        return;
    }
    if (!window.LoadedFromEcu()) {
        m_host.Message(std::string(kToggleNotEcuText));
        return;
    }
    window.SetMappingEnabled(!window.MappingEnabled());
}

void CMappingController::Register(IMappingWindow& window) {
    const CORVData_Parameter* map = window.Parameter();
    // Without a recorder, or for a map of fewer than two dimensions, nothing is registered.
    if (!m_recorder || !map || map->numberOfDimensions < 2) return;
    m_recorder->AddMap(map->group, map->name);
    const std::string device = window.Device();
    // One axis input per dimension beyond the first, cut short by a shorter axisParameters: 3
    // dimensions with 2 entries register j = 0 and 1. Null entries are skipped.
    for (std::size_t j = 0; j + 1 < map->numberOfDimensions && j < map->axisParameters.size(); ++j)
        if (const CORVData_Parameter* input = map->axisParameters[j])
            m_recorder->RegisterParameter(device, input->group, input->name, kTemplateMapping);
    // The map's own record: the live value it is trimmed by.
    if (const CORVData_Parameter* trim = map->trimParameter)
        m_recorder->RegisterParameter(device, trim->group, trim->name, kTemplateMapping);
}

void CMappingController::Unregister(IMappingWindow& window) {
    const CORVData_Parameter* map = window.Parameter();
    // Same guard as Register, so a window registered there is unregistered with the same names.
    if (!m_recorder || !map || map->numberOfDimensions < 2) return;
    const std::string device = window.Device();
    for (std::size_t j = 0; j + 1 < map->numberOfDimensions && j < map->axisParameters.size(); ++j)
        if (const CORVData_Parameter* input = map->axisParameters[j])
            m_recorder->UnregisterParameter(device, input->group, input->name, kTemplateMapping);
    if (const CORVData_Parameter* trim = map->trimParameter)
        m_recorder->UnregisterParameter(device, trim->group, trim->name, kTemplateMapping);
    // The map goes last here, after its parameters, while Register adds it first.
    m_recorder->RemoveMap(map->group, map->name);
}

bool CMappingController::Start() {
    // Each refusal ends Start with false before realtime is touched. The order is feature lock,
    // ECU connection, ZazuzoZoz on an ECU with a mapping box, at least one enabled window, and,
    // for any strategy but LiveMap, a session the person did not cancel.
    if (m_host.FeatureLocked(kMappingFeatureSet)) {
        m_host.ShowFeatureDisabled();
        return false;
    }
    if (!m_ecu.Connected()) {
        m_host.Message(std::string(kNoEcuText));
        return false;
    }
    const std::optional<std::uint8_t> status = m_ecu.StatusByte();
    // No status parameter gives no byte, which counts as no mapping box.
    const bool mappingBox = status && (*status & kMappingBoxFlag) != 0;
    if (mappingBox && m_strategy == MappingStrategy::ZazuzoZoz) {
        m_host.ErrorBox(std::string(kNoZazuzoZozTitle), "", std::string(kNoZazuzoZozText));
        return false;
    }
    std::vector<IMappingWindow*> enabled;
    for (IMappingWindow* w : m_host.Windows())
        if (w->MappingEnabled()) enabled.push_back(w);
    if (enabled.empty()) {
        m_host.ErrorBox(std::string(kNoMapsTitle), std::string(kNoMapsHeader),
                        std::string(kNoMapsText));
        return false;
    }
    std::optional<MappingSessionChoice> session;
    if (m_strategy != MappingStrategy::LiveMap) {
        session = m_host.ChooseSession(m_strategy);
        if (!session) return false;
    }

    // Realtime stops for the start and runs again afterwards, whatever the outcome.
    const bool live = m_host.RealtimeRunning();
    if (live) m_host.StopRealtime();
    // Restart's destructor runs on every return below, the successful one included. It starts
    // realtime again only if it ran before and nothing restarted it meanwhile.
    struct Restart {
        IMappingHost& host;
        bool live;
        ~Restart() {
            if (live && !host.RealtimeRunning()) host.StartRealtime();
        }
    } restart{m_host, live};

    // Knob LiveMap needs a mapping box, exactly one enabled window, an ECU knob vector for that
    // window's map and the person's yes.
    if (mappingBox && m_strategy == MappingStrategy::LiveMap) {
        if (enabled.size() > 1) {
            m_host.ErrorBox(std::string(kTooManyMapsTitle), "", std::string(kTooManyMapsText));
            return false;
        }
        IMappingWindow& window = *enabled.front();
        const CORVData_Parameter* map = window.Parameter();
        const std::optional<KnobVector> vector =
            map ? m_ecu.FindKnobVector(map->name) : std::nullopt;
        if (!vector) {
            m_host.ErrorBox(std::string(kCannotLiveMapTitle), "", std::string(kCannotLiveMapText));
            return false;
        }
        if (!m_host.AskYesNo(std::string(kLiveMapTitle), std::string(kLiveMapQuestion),
                             std::string(kLiveMapHint)))
            return false;
        m_knobState = std::make_unique<KnobState>();
        m_knobState->window = &window;
        m_knobState->map = map;
        m_knobState->vector = *vector;
        m_knobState->rule = RuleOfType(vector->type);
        // If routing or EnterKnob fails, LeaveKnob undoes what was begun before the error shows.
        if (!m_ecu.RouteVectorToKnob(map->name) || !EnterKnob(window)) {
            LeaveKnob();
            m_host.ErrorBox(std::string(kCannotLiveMapTitle), "", std::string(kCannotLiveMapText));
            return false;
        }
    }

    // From here the run always starts, with hits and status colour fresh.
    m_active = true;
    m_hits = 0;
    m_statusColour.reset();
    m_host.SetStatusColour(std::nullopt);
    for (IMappingWindow* w : m_host.Windows()) {
        if (!w->MappingEnabled()) continue;
        // Each enabled window is registered, told the strategy and marked in progress; disabled
        // windows take no part in this run.
        Register(*w);
        w->Command(RunCommand::StartMapping, StrategyArgument());
        w->SetMappingInProgress(true);
    }
    RefreshTitles();
    FocusFirst();
    m_host.RunStarted();
    // State becomes Running only after the windows and the host know of the run, so the
    // RefreshStatus below shows the running text.
    m_state = RunState::Running;
    RefreshStatus();
    if (m_strategy != MappingStrategy::LiveMap && m_recorder && session) {
        m_recorder->SetStartTime();
        std::string error;
        // A header that cannot be written is reported, but recording begins anyway.
        if (!m_recorder->WriteHeader(session->file, session->description,
                                     std::string(StrategyName(m_strategy)), kTemplateAllKinds,
                                     error))
            m_host.Message(error);
        m_recorder->BeginRecording();
    }
    // Stop decides from this value whether to close the recorder, since F4 may change m_strategy
    // during the run.
    m_strategyAtStart = m_strategy;
    // KeyDown sets quick mode only after Start returns true.
    m_quick = false;
    m_host.CommandsChanged();
    return true;
}

bool CMappingController::EnterKnob(IMappingWindow& window) {
    const std::vector<std::uint8_t>* cells = window.PcCells();
    // Without a PC copy of the cells, knob LiveMap cannot start.
    if (!cells) return false;
    m_knobState->startCopy = *cells;
    // The pot starts centred, then duplex streaming is enabled and the centred value sent; if
    // either fails, Start undoes.
    m_knobValue = kKnobCentred;
    if (!m_ecu.DuplexStream(true)) return false;
    return m_ecu.StreamKnob(m_knobValue);
}

void CMappingController::LeaveKnob() {
    // Does nothing without a knob run, so both Start's undo path and Stop can call it.
    if (!m_knobState) return;
    // The current value goes out first, centred when Stop called; the results of these ECU calls
    // are not checked.
    m_ecu.WriteKnob(m_knobValue);
    m_ecu.StopKnob();
    m_ecu.DuplexStream(false);
    m_knobState.reset();
}

void CMappingController::Hit() {
    // Hits count only while a recorder records a Running run that is not LiveMap, so a paused run
    // or an F4 switch to LiveMap ignores them.
    if (!m_recorder || !m_recorder->IsRecording() || m_state != RunState::Running ||
        m_strategy == MappingStrategy::LiveMap)
        return;
    std::string error;
    // A hit whose record fails still counts and shows, along with the error message.
    if (!m_recorder->RecordHit(error)) m_host.Message(error);
    ++m_hits;
    m_hitFlash = true;
    // The colour in place before the hit is restored after the flash, so a colour set earlier
    // survives.
    const std::optional<std::uint32_t> previous = m_statusColour;
    m_statusColour = kHitColour;
    m_host.SetStatusColour(m_statusColour);
    RefreshStatus();
    const std::vector<IMappingWindow*> windows = m_host.Windows();
    std::size_t minimised = 0;
    // Every enabled window gets the hit, its flash and its new count title; every window, enabled
    // or not, counts toward the minimised total.
    for (IMappingWindow* w : windows) {
        if (w->MappingEnabled()) {
            w->Command(RunCommand::MappingHit, StrategyArgument());
            w->Command(RunCommand::FlashOn, "");
            w->SetMappingTitle(TitleSuffix(m_strategy, m_hits));
            w->Command(RunCommand::FlashOff, "");
        }
        if (w->Minimised()) ++minimised;
    }
    // With every window minimised the green pane is all the person sees of the hit.
    if (!windows.empty() && minimised == windows.size()) m_host.Wait(kHitFlashMs);
    m_statusColour = previous;
    m_host.SetStatusColour(m_statusColour);
    m_hitFlash = false;
    RefreshStatus();
}

void CMappingController::Stop() {
    // A knob run is re-centred so LeaveKnob below sends the centred value.
    if (m_knobState) {
        m_knobValue = kKnobCentred;
        m_host.InfoBox(std::string(kLiveMapStoppedTitle), std::string(kLiveMapStoppedHeader),
                       std::string(kLiveMapStoppedText));
    }
    const bool live = m_host.RealtimeRunning();
    // Realtime stays paused through the flush and teardown and starts again at the end only if it
    // ran.
    if (live) m_host.StopRealtime();
    // Cells still queued go now, before the run lets go of its windows.
    FlushCellWrites();
    m_hits = 0;
    LeaveKnob();
    // Uses the strategy at start, not the current one, so a ZarIru run switched to LiveMap by F4
    // still closes its file.
    const bool recording = m_strategyAtStart != MappingStrategy::LiveMap;
    if (recording && m_recorder) {
        m_recorder->StopRecording();
        m_recorder->CloseFile();
        m_recorder->DropRecords();
        m_recorder->DropParameters();
    }
    m_active = false;
    m_quick = false;
    for (IMappingWindow* w : m_host.Windows()) {
        // Unregister follows in-progress, StopMapping follows enabled, and every window leaves the
        // in-progress state.
        if (w->MappingInProgress()) Unregister(*w);
        if (w->MappingEnabled()) w->Command(RunCommand::StopMapping, StrategyArgument());
        w->SetMappingInProgress(false);
    }
    RefreshTitles();
    FocusFirst();
    m_host.RunStopped();
    // The saved strategy comes back, which undoes an F4 switch to LiveMap, quick or mid-run.
    m_strategy = m_savedStrategy;
    m_state = RunState::Off;
    m_statusColour.reset();
    m_host.SetStatusColour(std::nullopt);
    RefreshStatus();
    if (live && !m_host.RealtimeRunning()) m_host.StartRealtime();
    m_host.CommandsChanged();
}

void CMappingController::Pause() {
    // Only a Running run pauses; the recorder, if any, pauses with it.
    if (m_state != RunState::Running) return;
    m_state = RunState::Paused;
    RefreshStatus();
    if (m_recorder) m_recorder->SetPaused(true);
    m_host.CommandsChanged();
}

// The third modifier flag is ignored.
bool CMappingController::KeyDown(IMappingWindow& window, bool first, bool second, bool,
                                 int key) {
    if (key == Key::F4) {
        // F4 on a window that is not a map is left to others.
        if (!IsMap(window)) return false;
        if (!m_active) {
            if (!window.AxesReal()) {
                m_host.Message(std::string(kQuickAxesText));
                return true;
            }
            if (!window.LoadedFromEcu()) {
                m_host.Message(std::string(kQuickNotEcuText));
                return true;
            }
            // Quick LiveMap moves the current strategy into m_savedStrategy for Stop to restore:
            // with ZarIru chosen the run is LiveMap, and Stop brings back ZarIru. before keeps the
            // old saved value for a refused start.
            const MappingStrategy before = m_savedStrategy;
            m_savedStrategy = m_strategy;
            m_strategy = MappingStrategy::LiveMap;
            // Enabling the window lets Start find at least one map; a refused start leaves it
            // enabled.
            if (!window.MappingEnabled()) window.SetMappingEnabled(true);
            if (!Start()) {
                // A refused start leaves the person's strategy as it was.
                m_strategy = m_savedStrategy;
                m_savedStrategy = before;
                RefreshStatus();
                return true;
            }
            m_quick = true;
            return true;
        }
        // F4 during a quick run ends it.
        if (m_quick) {
            Stop();
            return true;
        }
        // F4 during a normal run swaps between LiveMap and the saved strategy: ZarIru running goes
        // to LiveMap with ZarIru saved, and the next F4 returns to ZarIru.
        if (m_strategy != MappingStrategy::LiveMap) {
            m_savedStrategy = m_strategy;
            m_strategy = MappingStrategy::LiveMap;
        } else {
            m_strategy = m_savedStrategy;
        }
        // Windows already mapping restart with the new strategy argument while the run and
        // recorder go on.
        for (IMappingWindow* w : m_host.Windows())
            if (IsMapping(*w)) w->Command(RunCommand::StartMapping, StrategyArgument());
        RefreshTexts();
        m_host.CommandsChanged();
        return true;
    }
    // Every other key acts only in an active LiveMap run on a mapping window.
    if (!m_active || m_strategy != MappingStrategy::LiveMap || !IsMapping(window)) return false;
    // Two characters for the first two modifier flags: first held and second not gives 10.
    const std::string flags = {first ? '1' : '0', second ? '1' : '0'};
    // F11 works as PageUp and F12 as PageDown.
    if (key == Key::PageUp || key == Key::F11) {
        window.Command(RunCommand::PageUp, flags);
        return true;
    }
    if (key == Key::PageDown || key == Key::F12) {
        window.Command(RunCommand::PageDown, flags);
        return true;
    }
    return false;
}

bool CMappingController::KeyUp(IMappingWindow& window, bool first, bool second, bool, int key) {
    // Same guards and keys as KeyDown, sending the release commands.
    if (!m_active || m_strategy != MappingStrategy::LiveMap || !IsMapping(window)) return false;
    const std::string flags = {first ? '1' : '0', second ? '1' : '0'};
    if (key == Key::PageUp || key == Key::F11) {
        window.Command(RunCommand::PageUpRelease, flags);
        return true;
    }
    if (key == Key::PageDown || key == Key::F12) {
        window.Command(RunCommand::PageDownRelease, flags);
        return true;
    }
    return false;
}

void CMappingController::CellChanged(IMappingWindow& window, std::int32_t request,
                                     std::uint32_t cellHigh, std::uint32_t cellLow) {
    const std::uint64_t cell = CellNumber(cellHigh, cellLow);
    // While knob LiveMap runs, only its window's changes move the pot, and no window's cells are
    // queued for writing.
    if (m_knobState) {
        if (m_knobState->window == &window) KnobCellChanged(cell);
        return;
    }
    // A negative request flag leaves the cell unwritten.
    if (request < 0) return;
    // One write per cell: a later change of a queued cell is carried by the queued write, which
    // reads the PC copy when it goes.
    for (const PendingCell& p : m_pending)
        if (p.window == &window && p.cell == cell) return;
    // The host schedules a flush only when the queue goes from empty to one entry, so a burst of
    // changes makes one scheduled flush.
    const bool first = m_pending.empty();
    m_pending.push_back({&window, cell});
    if (first) m_host.ScheduleCellWrites();
}

bool CMappingController::StillOpen(const IMappingWindow* window) {
    // Compares the pointer with the host's current windows, so a queued pointer to a closed window
    // is never followed.
    const std::vector<IMappingWindow*> windows = m_host.Windows();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

bool CMappingController::WriteCell(IMappingWindow& window, std::uint64_t cell) {
    // Reads the raw value from the PC copy at write time, so the newest edit is sent; a missing
    // parameter or copy, or a cell out of range, gives false.
    const CORVData_Parameter* map = window.Parameter();
    const std::vector<std::uint8_t>* cells = window.PcCells();
    if (!map || !cells) return false;
    const std::optional<std::uint64_t> raw = CellFrom(*cells, *map, cell);
    if (!raw) return false;
    return m_ecu.WriteCell(window.Device(), *map, cell, *raw);
}

void CMappingController::FlushCellWrites() {
    if (m_pending.empty()) return;
    std::vector<PendingCell> pending;
    // The queue moves out first, so changes made during the writes start a fresh queue and a fresh
    // schedule.
    pending.swap(m_pending);
    const bool live = m_host.RealtimeRunning();
    if (live) m_host.StopRealtime();
    // failed gathers every write, so a single message covers any number of failed cells.
    bool failed = false;
    for (const PendingCell& p : pending) {
        // Closed windows are skipped and do not count as failures.
        if (!StillOpen(p.window)) continue;
        if (!WriteCell(*p.window, p.cell)) failed = true;
    }
    // From Stop, realtime is already stopped here, so live is false and nothing restarts.
    if (live && !m_host.RealtimeRunning()) m_host.StartRealtime();
    // The run goes on; the PC copy keeps its value.
    if (failed) m_host.Message(std::string(kCellWriteFailedText));
}

void CMappingController::KnobCellChanged(std::uint64_t cell) {
    KnobState& k = *m_knobState;
    // Without a rule or map the change is ignored and the pot stays.
    if (!k.rule || !k.map) return;
    const std::vector<std::uint8_t>* cells = k.window->PcCells();
    if (!cells) return;
    // The old value comes from the start snapshot and the new one from the current PC copy. Both
    // the raw and the engineering forms go to KnobForCell with the vector's limits.
    const std::optional<std::uint64_t> o = CellFrom(k.startCopy, *k.map, cell);
    const std::optional<std::uint64_t> n = CellFrom(*cells, *k.map, cell);
    if (!o || !n) return;
    const std::optional<double> eo = MappingValue(*k.map, *o);
    const std::optional<double> en = MappingValue(*k.map, *n);
    if (!eo || !en) return;
    const KnobCell input{static_cast<double>(*o), static_cast<double>(*n), *eo, *en};
    const std::optional<KnobStep> step =
        KnobForCell(*k.rule, {k.vector.minimum, k.vector.maximum, k.vector.range}, input);
    if (!step) return;
    // The pot moves whether or not the step was clipped; only a clipped step rewrites the cell.
    m_knobValue = PackKnob(step->position);
    m_ecu.WriteKnob(m_knobValue);
    if (!step->clipped) return;
    std::uint64_t raw = 0;
    // A raw write-back is rounded and floored at zero, so 12.6 gives 13 and -3 gives 0. An
    // engineering one goes through ValueToRaw, and a failed conversion leaves the cell as the
    // person set it.
    if (step->writeBackIsRaw) {
        raw = static_cast<std::uint64_t>(std::llround(std::max(0.0, step->writeBack)));
    } else if (!k.map->ValueToRaw(static_cast<float>(step->writeBack), raw)) {
        return;
    }
    // The window's PC copy takes the limited value.
    k.window->SetPcCell(cell, raw);
}

void CMappingController::Forget(const IMappingWindow& window) {
    // Drops the window's queued writes and ends knob LiveMap when this is the knob window; the run
    // itself stays active.
    std::erase_if(m_pending, [&](const PendingCell& p) { return p.window == &window; });
    if (m_knobState && m_knobState->window == &window) LeaveKnob();
}

}  // namespace calvora::mapping
