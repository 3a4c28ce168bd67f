/*
 * Each fake answers from public fields that a test sets before a run and reads back afterwards, so
 * a test can script a case and then check what the code under test did. A FakeMap builds the
 * parameter records that a FakeWindow and the controller look at, and a FakeWindow keeps that
 * parameter's cells as raw bytes. A FakeHost collects dialog titles and messages in one list and
 * realtime start and stop in another. A FakeEcu only offers a knob vector for the map named in
 * vectorMap. A FakeRecorder turns every call into one string in call order.
 */
#pragma once
// Scripted stand-ins for what a mapping run talks to: windows that log the commands their
// plug-in got, a host that records every message and answers questions from a script, an ECU
// that records cell and knob writes, and a recorder that logs its calls.

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "config/Scales.h"
#include "mapping/MappingHost.h"

namespace calvora::mapping::test {

// A map of rows x columns two-byte cells over two live axis inputs, trimmed by a live value.
struct FakeMap {
    // The only scale the map uses, from 0 to 655.35; map.numericScale points here.
    CORVData_ScaleInfo scale;
    CORVData_Parameter map{nullptr}, rpm{nullptr}, load{nullptr}, trim{nullptr};

    // cells counts cells, not bytes; with bytesPerCell at 2 the default 12 cells take 24 bytes in
    // a FakeWindow.
    explicit FakeMap(const std::string& name = "MAP_FUEL", int cells = 12) {
        scale.scaleMinimum = 0;
        scale.scaleMaximum = 655.35f;
        // The three live inputs go in the "Live" group and the map in "Maps", so a name plus a
        // group picks out each one.
        for (auto* p : {&rpm, &load, &trim}) p->group = "Live";
        rpm.name = "RT_RPM";
        load.name = "RT_LOAD";
        trim.name = "RT_TRIM";
        map.group = "Maps";
        map.name = name;
        map.numberOfDimensions = 3;
        map.isMap = true;
        map.numberOfCells = static_cast<std::uint64_t>(cells);
        map.bytesPerCell = 2;
        map.numericScale = &scale;
        // Only two axes are set and the third slot stays null. These pointers refer to this
        // object's own members, so a FakeMap must stay where it was built for as long as a window
        // or run uses it.
        map.axisParameters = {&rpm, &load, nullptr};
        map.trimParameter = &trim;
    }
};

class FakeWindow : public IMappingWindow {
  public:
    explicit FakeWindow(const CORVData_Parameter* p, std::string device = "ECU")
        : parameter(p), device(std::move(device)) {
        // One byte per raw byte of the parameter, all zero at first; with no parameter the copy
        // stays empty and PcCells returns null.
        if (p) cells.assign(p->numberOfCells * p->bytesPerCell, 0);
    }

    const CORVData_Parameter* Parameter() const override { return parameter; }
    std::string Device() const override { return device; }
    bool LoadedFromEcu() const override { return fromEcu; }
    bool AxesReal() const override { return axesReal; }
    bool MappingEnabled() const override { return enabled; }
    void SetMappingEnabled(bool on) override { enabled = on; }
    bool MappingInProgress() const override { return inProgress; }
    void SetMappingInProgress(bool on) override { inProgress = on; }
    bool Minimised() const override { return minimised; }
    // Logs "command|argument", or just the command when the argument is empty, so Saw needs that
    // same joined string.
    void Command(std::string_view c, const std::string& a) override {
        commands.push_back(std::string(c) + (a.empty() ? "" : "|" + a));
    }
    void SetMappingTitle(const std::string& s) override { title = s; }
    void Focus() override { ++focused; }
    const std::vector<std::uint8_t>* PcCells() const override {
        return parameter ? &cells : nullptr;
    }
    // Writes made by the code under test land in written as well as in the cells, which tells them
    // apart from the test's own SetCell.
    bool SetPcCell(std::uint64_t cell, std::uint64_t raw) override {
        written.push_back({cell, raw});
        SetCell(cell, raw);
        return true;
    }
    // Cells are stored high byte first at index 2 × cell. For example 10500 is 0x2904, so cell 4
    // gets bytes 8 and 9 equal to 0x29 and 0x04. The cell index is not checked and must be below
    // numberOfCells.
    void SetCell(std::uint64_t cell, std::uint64_t raw) {
        cells[cell * 2] = static_cast<std::uint8_t>(raw >> 8);
        cells[cell * 2 + 1] = static_cast<std::uint8_t>(raw);
    }
    bool Saw(const std::string& command) const {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    const CORVData_Parameter* parameter;
    std::string device;
    // By default the window holds a copy loaded from the ECU with real axes, with mapping switched
    // off, not in progress and not minimised.
    bool fromEcu = true, axesReal = true, enabled = false, inProgress = false, minimised = false;
    int focused = 0;
    std::string title;
    std::vector<std::string> commands;
    std::vector<std::uint8_t> cells;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> written;
};

class FakeHost : public IMappingHost {
  public:
    std::vector<IMappingWindow*> Windows() override { return windows; }
    bool FeatureLocked(std::string_view set) const override {
        return std::find(locked.begin(), locked.end(), std::string(set)) != locked.end();
    }
    void ShowFeatureDisabled() override { shown.push_back("Feature Disabled"); }
    void Message(const std::string& text) override { shown.push_back(text); }
    // Only the title is kept, so tests match dialogs by title alone.
    void ErrorBox(const std::string& title, const std::string&, const std::string&) override {
        shown.push_back(title);
    }
    void InfoBox(const std::string& title, const std::string&, const std::string&) override {
        shown.push_back(title);
    }
    // Answers every question the same way, from yes.
    bool AskYesNo(const std::string& title, const std::string&, const std::string&) override {
        shown.push_back(title);
        return yes;
    }
    // Counts the questions and returns session as it stands; an empty optional there gives the
    // code under test no session.
    std::optional<MappingSessionChoice> ChooseSession(MappingStrategy) override {
        ++sessionAsked;
        return session;
    }
    bool RealtimeRunning() override { return realtime; }
    void StopRealtime() override {
        realtime = false;
        log.push_back("realtime stop");
    }
    void StartRealtime() override {
        realtime = true;
        log.push_back("realtime start");
    }
    void SetStatus(const std::string& text) override { status = text; }
    // colour holds the latest value, including an empty one, while colours keeps only the colours
    // actually set, in order.
    void SetStatusColour(std::optional<std::uint32_t> c) override {
        colour = c;
        if (c) colours.push_back(*c);
    }
    // Nothing sleeps; the waits just add up, so a test can check the total time asked for.
    void Wait(int ms) override { waited += ms; }
    void CommandsChanged() override {}
    void SaveStrategy(MappingStrategy s) override { saved = s; }
    void ScheduleCellWrites() override { ++scheduled; }

    std::vector<IMappingWindow*> windows;
    std::vector<std::string> locked;
    std::vector<std::string> shown;
    std::vector<std::string> log;
    bool yes = true;
    bool realtime = true;
    int sessionAsked = 0;
    std::optional<MappingSessionChoice> session = MappingSessionChoice{"CV_1.log", "run"};
    std::string status;
    std::optional<std::uint32_t> colour;
    std::vector<std::uint32_t> colours;
    int waited = 0;
    std::optional<MappingStrategy> saved;
    int scheduled = 0;
};

class FakeEcu : public IMappingEcu {
  public:
    bool Connected() const override { return connected; }
    std::optional<std::uint8_t> StatusByte() override { return status; }
    // Each attempt is recorded, even when writeOk makes it fail.
    bool WriteCell(const std::string& device, const CORVData_Parameter&, std::uint64_t cell,
                   std::uint64_t raw) override {
        cellWrites.push_back({device, cell, raw});
        return writeOk;
    }
    // No vector comes back unless one is set and the map name equals vectorMap exactly.
    std::optional<KnobVector> FindKnobVector(const std::string& map) const override {
        if (!vector || map != vectorMap) return std::nullopt;
        return vector;
    }
    bool RouteVectorToKnob(const std::string& map) override {
        routed.push_back(map);
        return routeOk;
    }
    bool DuplexStream(bool enable) override {
        duplex.push_back(enable);
        return true;
    }
    // StreamKnob and WriteKnob both append to knobWrites, so only streaming shows which kind of
    // write was the last. StopKnob clears streaming and records nothing.
    bool StreamKnob(const std::array<std::uint8_t, 3>& v) override {
        streaming = true;
        knobWrites.push_back(v);
        return true;
    }
    bool WriteKnob(const std::array<std::uint8_t, 3>& v) override {
        knobWrites.push_back(v);
        return true;
    }
    void StopKnob() override { streaming = false; }

    struct CellWrite {
        std::string device;
        std::uint64_t cell, raw;
    };
    bool connected = true;
    std::optional<std::uint8_t> status;
    bool writeOk = true;
    std::optional<KnobVector> vector;
    std::string vectorMap = "MAP_FUEL";
    bool routeOk = true;
    bool streaming = false;
    std::vector<CellWrite> cellWrites;
    std::vector<std::string> routed;
    std::vector<bool> duplex;
    std::vector<std::array<std::uint8_t, 3>> knobWrites;
};

class FakeRecorder : public IMappingRecorder {
  public:
    // Registration always returns 0, and each call is logged as "register device group|name key".
    int RegisterParameter(const std::string& d, const std::string& g, const std::string& n,
                          std::uint16_t k) override {
        calls.push_back("register " + d + " " + g + "|" + n + " " + std::to_string(k));
        return 0;
    }
    void UnregisterParameter(const std::string& d, const std::string& g, const std::string& n,
                             std::uint16_t k) override {
        calls.push_back("unregister " + d + " " + g + "|" + n + " " + std::to_string(k));
    }
    void AddMap(const std::string& g, const std::string& n) override {
        calls.push_back("add map " + g + "|" + n);
    }
    void RemoveMap(const std::string& g, const std::string& n) override {
        calls.push_back("remove map " + g + "|" + n);
    }
    void SetStartTime() override { calls.push_back("start time"); }
    // The header always succeeds and leaves the error text untouched.
    bool WriteHeader(const std::string& path, const std::string& d, const std::string& s,
                     std::uint16_t k, std::string&) override {
        calls.push_back("header " + path + " " + d + " " + s + " " + std::to_string(k));
        return true;
    }
    void BeginRecording() override {
        recording = true;
        calls.push_back("begin");
    }
    bool RecordHit(std::string&) override {
        calls.push_back("hit");
        return true;
    }
    void StopRecording() override {
        recording = false;
        calls.push_back("stop");
    }
    void CloseFile() override { calls.push_back("close"); }
    void DropRecords() override { calls.push_back("drop records"); }
    void DropParameters() override { calls.push_back("drop parameters"); }
    bool IsRecording() const override { return recording; }
    // Paused is kept apart from recording; SetPaused changes it without adding to calls.
    bool IsPaused() const override { return paused; }
    void SetPaused(bool p) override { paused = p; }

    std::vector<std::string> calls;
    bool recording = false, paused = false;
};

}  // namespace calvora::mapping::test
