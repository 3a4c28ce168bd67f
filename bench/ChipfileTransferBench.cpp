// A whole 32 KB calibration image loaded from and sent to a chipfile through a chipfile device
// (opened on a configuration whose Chip Start and Chip Length give the 32 KB image; one record
// of element size 1 over all of it, run with TransferData), against the file operations
// underneath measured in the same run, iteration by iteration:
//   load  / plain read of the file
//   send  / plain read of the file + atomic replace of it (temporary file, fsync, rename)
// A send reads the file, puts the record into the image and writes the whole file back, so the
// plain read + atomic replace is the least it can cost; the ratio shows what the device adds.
// Both the ratio of the totals and the ratio of the fastest iterations (less sensitive to other
// work on the machine) are reported. The file lives in a fresh folder under $TMPDIR (or /tmp).
//
// Run: cmake --preset release && cmake --build build/release --target bench_chipfile_transfer
//      build/release/bench/bench_chipfile_transfer

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "devices/ChipfileDevice.h"
#include "devices/RecordBinding.h"
#include "platform/AtomicFile.h"

namespace {

using calvora::CChipfileDevice;
using calvora::CORVData_RawBlob;
using calvora::CORVVirtualECU;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kImageBytes = 0x8000;
constexpr std::uint64_t kChipStart = 0x10000;  // segment 1, address 0000
constexpr std::uint32_t kRecordKey = 1;
constexpr std::uint8_t kPriority = 1;

std::string ImageContent(std::uint32_t seed) {
    std::string out(kImageBytes, '\0');
    for (std::uint32_t i = 0; i < kImageBytes; ++i) {
        out[i] = static_cast<char>((i * 167u + (i >> 7) * 13u + seed * 31u + 0x2Du) % 253u);
    }
    return out;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A chipfile device over a 32 KB file in a folder of its own, with one record over the image.
class Rig {
  public:
    explicit Rig(calvora::RecordDirection direction) {
        const char* base = ::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/calvora-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        m_dir = pattern;
        path = m_dir + "/tune.ecc";
        if (!calvora::WriteFileAtomically(path, ImageContent(0))) return;

        ecu.properties.chipStart = kChipStart;
        ecu.properties.chipLength = kImageBytes;
        if (ecu.OpenChipfileDevice("ChipFile Device [tune]", path) != 0) return;
        device = dynamic_cast<CChipfileDevice*>(ecu.FindDevice("ChipFile Device [tune]"));
        if (device == nullptr) return;

        blob.size = kImageBytes;
        blob.data.assign(kImageBytes, 0);
        blob.bytesPerCell = 1;
        blob.address = 0x0000;
        blob.location = 0x0101;  // chipfile data, segment 1
        if (device->CreateRecord(kRecordKey, calvora::BindRecord(blob)) != 0) return;
        if (device->ActivateRecord(kRecordKey, 0, kImageBytes - 1, static_cast<int>(direction),
                                   kPriority, calvora::RecordMode::Transfer) != 0) {
            return;
        }
        ok = true;
    }
    ~Rig() {
        if (device) {
            device->ReleaseRecord(kRecordKey, kPriority);
            device->DeleteRecord(kRecordKey);
        }
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    CORVVirtualECU ecu;
    CChipfileDevice* device = nullptr;
    CORVData_RawBlob blob;
    std::string path;
    bool ok = false;

  private:
    std::string m_dir;
};

// Totals and fastest iterations of the device operation and of the plain file operations.
struct Pair {
    double device = 0, plain = 0;
    double fastestDevice = 1e9, fastestPlain = 1e9;
    void Add(double d, double p) {
        device += d;
        plain += p;
        fastestDevice = std::min(fastestDevice, d);
        fastestPlain = std::min(fastestPlain, p);
    }
    void Report(benchmark::State& state) const {
        const double n = static_cast<double>(state.iterations());
        state.counters["device_ms"] = device / n * 1000.0;
        state.counters["plain_ms"] = plain / n * 1000.0;
        state.counters["ratio"] = device / plain;
        state.counters["ratio_fastest"] = fastestDevice / fastestPlain;
    }
};

void BM_ChipfileLoad(benchmark::State& state) {
    Rig rig(calvora::RecordDirection::Load);
    if (!rig.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    const std::string content = ImageContent(0);
    const std::vector<std::uint8_t> expected(content.begin(), content.end());
    Pair pair;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int result = rig.device->TransferData(50, 4096);
        const auto t1 = Clock::now();
        std::string plain;
        const bool read = calvora::ReadWholeFile(rig.path, plain);
        const auto t2 = Clock::now();
        if (result != calvora::ChipfileTransfer::Done || !read || rig.blob.data != expected ||
            plain != content) {
            state.SkipWithError("load failed");
            return;
        }
        state.SetIterationTime(Seconds(t0, t1));
        pair.Add(Seconds(t0, t1), Seconds(t1, t2));
        rig.blob.data.assign(kImageBytes, 0);
    }
    pair.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}

void BM_ChipfileSend(benchmark::State& state) {
    Rig rig(calvora::RecordDirection::Send);
    if (!rig.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    Pair pair;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        // A different image every time, so that each send really changes the file.
        const std::string content = ImageContent(seed++);
        rig.blob.data.assign(content.begin(), content.end());
        const auto t0 = Clock::now();
        const int result = rig.device->TransferData(50, 4096);
        const auto t1 = Clock::now();
        std::string plain;
        const bool read = calvora::ReadWholeFile(rig.path, plain);
        const bool written = read && calvora::WriteFileAtomically(rig.path, plain);
        const auto t2 = Clock::now();
        if (result != calvora::ChipfileTransfer::Done || !written || plain != content) {
            state.SkipWithError("send failed");
            return;
        }
        state.SetIterationTime(Seconds(t0, t1));
        pair.Add(Seconds(t0, t1), Seconds(t1, t2));
    }
    pair.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}

BENCHMARK(BM_ChipfileLoad)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChipfileSend)->UseManualTime()->MinTime(3.0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
