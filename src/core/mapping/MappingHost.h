#pragma once
// What a mapping run needs from the program around it: the data windows it maps, the person
// (messages, questions, the session choice), realtime control, the status pane, and the ECU. The
// desktop application adapts its data windows and devices to these; tests use scripted fakes.
// Everything is called on the user-interface thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/MappingRecorder.h"
#include "mapping/MappingTexts.h"

namespace calvora {
class CORVData_Parameter;
}

namespace calvora::mapping {

// One open data window as the run sees it.
class IMappingWindow {
  public:
    virtual ~IMappingWindow() = default;
    // The window's parameter; null for a window without one (a setting group).
    virtual const CORVData_Parameter* Parameter() const = 0;
    virtual std::string Device() const = 0;
    virtual bool LoadedFromEcu() const = 0;
    // Every axis of the map has a real input parameter.
    virtual bool AxesReal() const = 0;
    virtual bool MappingEnabled() const = 0;
    // Flips the toggle's menu text and highlight as well.
    virtual void SetMappingEnabled(bool enabled) = 0;
    virtual bool MappingInProgress() const = 0;
    // While in progress the window's Send, Send/Close, Reload, Import, Exit and toggle are off.
    virtual void SetMappingInProgress(bool inProgress) = 0;
    virtual bool Minimised() const = 0;
    // A command to the window's plug-in.
    virtual void Command(std::string_view command, const std::string& argument) = 0;
    // The run's part of the window title (empty outside a run); the title is refreshed.
    virtual void SetMappingTitle(const std::string& suffix) = 0;
    // The keyboard focus to the window's plug-in.
    virtual void Focus() = 0;
    // The PC copy of the map's cells, most significant byte first; null when there is none.
    virtual const std::vector<std::uint8_t>* PcCells() const = 0;
    // Rewrites one cell of the PC copy (through the editor, so it can be undone), marks it
    // changed and repaints; false when the editor refused it.
    virtual bool SetPcCell(std::uint64_t cell, std::uint64_t raw) = 0;
};

// The mapping vector a knob LiveMap drives (from the configuration's mapping vectors).
struct KnobVector {
    std::string name;
    std::string type;  // the trim rule: "PERCENTAGE", "ABSOLUTEMIDOFFSET" ...
    float minimum = 0, maximum = 0, range = 0;
};

// The ECU side of a run.
class IMappingEcu {
  public:
    virtual ~IMappingEcu() = default;
    // A current ECU device exists and is connected.
    virtual bool Connected() const = 0;
    // The first byte of the ECU's status variable; nothing when the configuration has none.
    virtual std::optional<std::uint8_t> StatusByte() = 0;
    // One cell of a map written to the ECU device of that name: false when the device is not an
    // ECU or the write failed.
    virtual bool WriteCell(const std::string& device, const CORVData_Parameter& map,
                           std::uint64_t cell, std::uint64_t raw) = 0;
    // Knob LiveMap: the first mapping vector naming the map; the vector routed to the virtual
    // knob (the mapping box setup sent to the ECU); the "duplex stream" request; the knob value
    // registered for streaming (and written once), written, and unregistered.
    virtual std::optional<KnobVector> FindKnobVector(const std::string& mapName) const = 0;
    virtual bool RouteVectorToKnob(const std::string& mapName) = 0;
    virtual bool DuplexStream(bool enable) = 0;
    virtual bool StreamKnob(const std::array<std::uint8_t, 3>& value) = 0;
    virtual bool WriteKnob(const std::array<std::uint8_t, 3>& value) = 0;
    virtual void StopKnob() = 0;
};

class IMappingHost {
  public:
    virtual ~IMappingHost() = default;
    // The open data windows in opening order.
    virtual std::vector<IMappingWindow*> Windows() = 0;
    // Whether the current profile locks a feature set (asked quietly) and the "Feature Disabled"
    // dialog.
    virtual bool FeatureLocked(std::string_view featureSet) const = 0;
    virtual void ShowFeatureDisabled() = 0;
    virtual void Message(const std::string& text) = 0;
    // A titled box; header (may be empty) above text.
    virtual void ErrorBox(const std::string& title, const std::string& header,
                          const std::string& text) = 0;
    virtual void InfoBox(const std::string& title, const std::string& header,
                         const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& title, const std::string& question,
                          const std::string& note) = 0;
    // The session file and description of a recording run; nothing when cancelled.
    virtual std::optional<MappingSessionChoice> ChooseSession(MappingStrategy strategy) = 0;
    virtual bool RealtimeRunning() = 0;
    virtual void StopRealtime() = 0;
    virtual void StartRealtime() = 0;
    // The mapping pane: its text, and its colour (0x00BBGGRR, nothing for the normal one).
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetStatusColour(std::optional<std::uint32_t> colour) = 0;
    virtual bool AllowsStatus() const { return true; }
    virtual void Wait(int milliseconds) = 0;
    // The commands' enabled state changed.
    virtual void CommandsChanged() = 0;
    // The "MappingCode" setting.
    virtual void SaveStrategy(MappingStrategy strategy) = 0;
    // Single-cell writes are queued; the host calls FlushCellWrites soon on its own loop.
    virtual void ScheduleCellWrites() = 0;
    // The run has begun (windows marked, realtime still stopped) and has ended (realtime still
    // stopped): what follows the operating point joins and leaves realtime here.
    virtual void RunStarted() {}
    virtual void RunStopped() {}
};

}  // namespace calvora::mapping
