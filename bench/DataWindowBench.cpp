// A 64 x 64 map of two-byte cells (8 KB) in a data window on a chipfile device, against the raw
// transfer of the same bytes measured in the same run, iteration by iteration:
//   open  / raw load: the window list opens the map (plug-in choice, load of the map and its two
//           index maps through the write path, the view shown) against one record of element
//           size 1 over the map's 8 KB loaded with TransferData
//   send  / raw send: every cell changed, then Send (through the write path, with the
//           modification stamp) against one record over the same 8 KB sent with TransferData
//   edit  / stage: one keystroke's edit in the window (a cell typed, staged, the undo command
//           recorded, the window's flags and title refreshed, the cell's text read back for the
//           repaint) against staging the same text through the write path alone
//   insert / stage map: a column inserted (every cell and break point after it moved, the new
//           column interpolated, one undo command) against staging all of the map's bytes
//           through the write path alone
// Both the ratio of the totals and the ratio of the fastest iterations (less sensitive to other
// work on the machine) are reported. The chipfile lives in a fresh folder under $TMPDIR.
//
// Run: cmake --preset release && cmake --build build/release --target bench_data_window
//      build/release/bench/bench_data_window

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/DataWindowTexts.h"
#include "datawindows/EditorModel.h"
#include "devices/ChipfileDevice.h"
#include "devices/RecordBinding.h"
#include "devices/VirtualECU.h"
#include "devices/WritePath.h"
#include "platform/AtomicFile.h"

namespace {

using namespace calvora;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kImageBytes = 0x8000;
constexpr std::uint32_t kMapOffset = 0x1000;  // linear 0x9000
constexpr std::uint32_t kMapBytes = 64 * 64 * 2;
constexpr const char* kDevice = "ChipFile Device [bench]";
constexpr std::uint32_t kRecordKey = 7;
constexpr std::uint8_t kPriority = 1;

const char* const kConfig =
    "[PROPERTIES]\r\nChip Start = 8000\r\nChip Length = 8000\r\n[end PROPERTIES]\r\n"
    "[PARAMETER PROTOTYPES]\r\n[English|Maps]\r\n"
    "MAP_BIG, Big Map, , A 64 by 64 map\r\n"
    "BP_X, Speed Points, , Speed axis\r\nBP_Y, Load Points, , Load axis\r\n"
    "[end PARAMETER PROTOTYPES]\r\n"
    "[NUMERIC SCALES]\r\n[WIDE]\r\nUnits = ms\r\nScale Minimum = 0\r\nScale Maximum = 65.535\r\n"
    "Precision = 3\r\n"
    "[AXIS64]\r\nUnits = rpm\r\nScale Minimum = 0\r\nScale Maximum = 65535\r\nScale Points = 64\r\n"
    "[end NUMERIC SCALES]\r\n"
    "[PARAMETER DEFINITIONS]\r\n"
    "[RT_X]\r\npage = 0\r\naddress = 0040\r\nbytes per cell = 2\r\n0 = AXIS64\r\n"
    "[RT_Y]\r\npage = 0\r\naddress = 0042\r\nbytes per cell = 2\r\n0 = AXIS64\r\n"
    "[BP_X]\r\nnumber of dimensions = 1\r\npage = 0\r\naddress = 8100\r\nnumber of cells = 64\r\n"
    "bytes per cell = 2\r\n0 = AXIS64\r\n"
    "[BP_Y]\r\nnumber of dimensions = 1\r\npage = 0\r\naddress = 8200\r\nnumber of cells = 64\r\n"
    "bytes per cell = 2\r\n0 = AXIS64\r\n"
    "[MAP_BIG]\r\nnumber of dimensions = 3\r\npage = 0\r\naddress = 9000\r\n"
    "number of cells = 4096\r\nbytes per cell = 2\r\n0 = WIDE\r\n"
    "1 = AXIS64\r\nparameter 1 = RT_X\r\nindex 1 = BP_X\r\n"
    "2 = AXIS64\r\nparameter 2 = RT_Y\r\nindex 2 = BP_Y\r\n"
    "[end PARAMETER DEFINITIONS]\r\n";

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class NullView : public IDataWindowView {
  public:
    bool ExecuteCommand(const std::string&, const std::string&) override { return true; }
    std::string GetStateText() const override { return {}; }
    void SetStateText(const std::string&) override {}
    void SetTitle(const std::string& t) override { title = t; }
    void EnableCommands(std::uint32_t) override {}
    void SetAlwaysOnTop(bool) override {}
    void SetWindowList(const std::vector<std::string>&) override {}
    void Show() override { shown = true; }
    void BringToFront() override {}
    void Minimise() override {}
    void ShowNormal() override {}
    std::optional<WindowRect> PreferredRect() const override { return std::nullopt; }
    void MoveTo(const WindowRect&) override {}
    WindowRect Geometry() const override { return {}; }
    void Repaint() override {}
    std::string title;
    bool shown = false;
};

// The window list's host: nothing asks, every send goes to the window's own device.
class BenchHost : public IDataWindowHost {
  public:
    std::optional<DataWindowPlugIn> FindPlugIn(std::string_view name) const override {
        if (name != kMapEditorName) return std::nullopt;
        return DataWindowPlugIn{std::string(kMapEditorClass), std::string(name), 511, {}};
    }
    std::unique_ptr<IDataWindowView> CreateView(CORVDataWindow&, std::string&) override {
        return std::make_unique<NullView>();
    }
    bool AskOpenAnotherCopy() override { return true; }
    SaveChangesAnswer AskSendChanges() override { return SaveChangesAnswer::No; }
    std::optional<int> AskIndexingChanged(const std::vector<std::string>&) override { return 0; }
    std::optional<int> AskReformatted(const std::vector<std::string>&) override { return 2; }
    std::vector<std::string> ChooseDevices(const DataWindowDeviceChoice& c) override {
        return {c.preselected};
    }
    void OfferBackup(const std::string&) override {}
    void Message(const std::string&) override {}
    void PauseRealtime() override {}
    void ResumeRealtime() override {}
    WindowRect PageViewRect() const override { return {}; }
    WindowRect DesktopRect() const override { return {}; }
};

// The configuration, a chipfile device over a 32 KB file and a raw record over the map's bytes.
class Rig {
  public:
    Rig() {
        const char* base = ::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/calvora-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        m_dir = pattern;
        path = m_dir + "/bench.ecc";
        std::string image(kImageBytes, '\0');
        for (std::uint32_t i = 0; i < 64; ++i) {
            image[0x100 + 2 * i] = static_cast<char>((i * 100) & 0xFF);
            image[0x101 + 2 * i] = static_cast<char>((i * 100) >> 8);
            image[0x200 + 2 * i] = static_cast<char>((i * 4) & 0xFF);
        }
        if (!WriteFileAtomically(path, image)) return;
        if (!ecu.LoadConfigurationText(kConfig, "bench.ec2", "English")) return;
        if (ecu.OpenChipfileDevice(kDevice, path) != 0) return;
        device = dynamic_cast<CChipfileDevice*>(ecu.FindDevice(kDevice));
        map = ecu.FindParameter("MAP_BIG");
        if (!device || !map) return;
        blob.size = kMapBytes;
        blob.data.assign(kMapBytes, 0);
        blob.bytesPerCell = 1;
        blob.address = 0x9000;
        blob.location = 0x0100;  // chipfile data, segment 0
        ok = device->CreateRecord(kRecordKey, BindRecord(blob)) == 0;
    }
    ~Rig() {
        if (device) device->DeleteRecord(kRecordKey);
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    // The raw transfer of the map's bytes in one direction.
    bool Raw(RecordDirection direction) {
        if (device->ActivateRecord(kRecordKey, 0, kMapBytes - 1, static_cast<int>(direction),
                                   kPriority, RecordMode::Transfer) != 0)
            return false;
        const int r = device->TransferData(50, 4096);
        device->ReleaseRecord(kRecordKey, kPriority);
        return r == ChipfileTransfer::Done;
    }

    CORVVirtualECU ecu;
    CChipfileDevice* device = nullptr;
    const CORVData_Parameter* map = nullptr;
    CORVData_RawBlob blob;
    std::string path;
    bool ok = false;

  private:
    std::string m_dir;
};

struct Pair {
    double measured = 0, baseline = 0;
    double fastestMeasured = 1e9, fastestBaseline = 1e9;
    void Add(double m, double b) {
        measured += m;
        baseline += b;
        fastestMeasured = std::min(fastestMeasured, m);
        fastestBaseline = std::min(fastestBaseline, b);
    }
    void Report(benchmark::State& state, const char* unit, double scale) const {
        const double n = static_cast<double>(state.iterations());
        state.counters[std::string("window_") + unit] = measured / n * scale;
        state.counters[std::string("baseline_") + unit] = baseline / n * scale;
        state.counters["ratio"] = measured / baseline;
        state.counters["ratio_fastest"] = fastestMeasured / fastestBaseline;
    }
};

void BM_OpenMap(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    BenchHost host;
    CDataWindowList list(rig.ecu, host, {});
    Pair pair;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        CORVDataWindow* w = list.OpenDataWindow("Maps", "Big Map", kDevice, "", false);
        const auto t1 = Clock::now();
        const bool raw = rig.Raw(RecordDirection::Load);
        const auto t2 = Clock::now();
        if (!w || !static_cast<NullView*>(w->View())->shown || !raw) {
            state.SkipWithError("open failed");
            return;
        }
        pair.Add(Seconds(t0, t1), Seconds(t1, t2));
        list.Close(*w);
    }
    pair.Report(state, "ms", 1000.0);
}

void BM_SendMap(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    BenchHost host;
    CDataWindowList list(rig.ecu, host, {});
    CORVDataWindow* w = list.OpenDataWindow("Maps", "Big Map", kDevice, "", false);
    if (!w) {
        state.SkipWithError("open failed");
        return;
    }
    Pair pair;
    int round = 0;
    for (auto _ : state) {
        // Every cell changes before each send (not timed).
        state.PauseTiming();
        const std::string value = (++round % 2) ? "12.345" : "23.456";
        if (!w->Model()->Fill({0, 0, 63, 63}, value).Ok()) {
            state.SkipWithError("fill failed");
            return;
        }
        std::fill(rig.blob.data.begin(), rig.blob.data.end(), static_cast<std::uint8_t>(round));
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const bool sent = w->Send();
        const auto t1 = Clock::now();
        const bool raw = rig.Raw(RecordDirection::Send);
        const auto t2 = Clock::now();
        if (!sent || !raw) {
            state.SkipWithError("send failed");
            return;
        }
        pair.Add(Seconds(t0, t1), Seconds(t1, t2));
    }
    pair.Report(state, "ms", 1000.0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMapBytes);
}

void BM_EditKeystroke(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    BenchHost host;
    CDataWindowList list(rig.ecu, host, {});
    CORVDataWindow* w = list.OpenDataWindow("Maps", "Big Map", kDevice, "", false);
    CWritePath path(rig.ecu, kDevice);
    const CORVData_Parameter* one[] = {rig.map};
    if (!w || path.Load(one) != WriteResult::Done) {
        state.SkipWithError("open failed");
        return;
    }
    Pair pair;
    int i = 0;
    for (auto _ : state) {
        const int row = (i / 64) % 64, column = i % 64;
        const std::string text = (i % 2) ? "1.234" : "2.345";
        ++i;
        const auto t0 = Clock::now();
        const EditOutcome o = w->Model()->SetCellText(row, column, text);
        const std::string shown = w->Model()->CellText(row, column);
        const auto t1 = Clock::now();
        const auto cell = static_cast<std::uint64_t>(row * 64 + column);
        const WriteResult staged = path.Stage({rig.map, CellSpan{cell, cell}, text});
        const auto t2 = Clock::now();
        if (!o.Ok() || staged != WriteResult::Done || shown != text) {
            state.SkipWithError("edit failed");
            return;
        }
        benchmark::DoNotOptimize(shown);
        pair.Add(Seconds(t0, t1), Seconds(t1, t2));
    }
    pair.Report(state, "us", 1e6);
}

void BM_InsertColumn(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    BenchHost host;
    CDataWindowList list(rig.ecu, host, {});
    CORVDataWindow* w = list.OpenDataWindow("Maps", "Big Map", kDevice, "", false);
    CWritePath path(rig.ecu, kDevice);
    const CORVData_Parameter* one[] = {rig.map};
    if (!w || path.Load(one) != WriteResult::Done) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<std::uint8_t> bytes(kMapBytes);
    Pair pair;
    int i = 0;
    for (auto _ : state) {
        const int column = 1 + i % 62;
        ++i;
        const auto t0 = Clock::now();
        const EditOutcome o = w->Model()->InsertLine(EditorAxis::Columns, column);
        const auto t1 = Clock::now();
        std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(i));
        const auto t2 = Clock::now();
        const WriteResult staged = path.StageBytes(*rig.map, 0, bytes);
        const auto t3 = Clock::now();
        state.PauseTiming();
        const bool undone = w->Model()->Undo().Ok();
        state.ResumeTiming();
        if (!o.Ok() || staged != WriteResult::Done || !undone) {
            state.SkipWithError("insert failed");
            return;
        }
        pair.Add(Seconds(t0, t1), Seconds(t2, t3));
    }
    pair.Report(state, "us", 1e6);
}

}  // namespace

BENCHMARK(BM_OpenMap)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_SendMap)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_EditKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_InsertColumn)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK_MAIN();
