// Throughput of the RS232 ECU system's block load and block send of a whole 32 KB calibration
// image, against the simulated ECU with line pacing (--pace: every byte takes ten bit times at
// the speed in force, both ways). Each run reports the measured bytes per second, the bytes per
// second of a line-rate model of the protocol, and their ratio (measured / model; 1.0 means the
// program adds nothing to what the wire and the protocol's own pauses cost).
//
// Line-rate model. A character is 10 bit times (start, 8 data, stop): c(b) = 10 / b seconds at b
// baud. Each operation opens the port at 4800 baud and negotiates the transfer speed b first.
//
//   Speed change (both):   0x06 out, 'B' back, speed code out: 3 c(4800); then the fixed 30 ms
//                          pause before the port follows.                      = 3 c(4800) + 30 ms
//
//   Load of N bytes (ECU sends lines of L = 16 data bytes, the simulator's default):
//     request              0x16, PIN (2), two 8-digit addresses, CR = 20 characters; the program
//                          waits twice for 12 ms for a refusal, and the characters before CR are
//                          on the wire during those waits.                     = 24 ms + 1 c(b)
//     data lines           ':' + count 2 + address 4 + type 2 + 2 per byte + checksum 2 + CR LF
//                          = 13 + 2 L characters per line, ceil(N / L) lines  = (13 + 2L) c(b) each
//     end record           ":00000001FF" CR LF                                 = 13 c(b)
//     pause after the load (fixed)                                             = 500 ms
//     2.81 characters per data byte at L = 16.
//
//   Send of N bytes (program sends lines of S = 32 data bytes), per download session:
//     speed change         as above
//     download request     0x08 and PIN (3 characters), then a 30 ms wait for a refusal during
//                          which they travel.                                  = 30 ms
//     data lines           13 + 2 S characters per line, ceil(n / S) lines for the n bytes of the
//                          session                                          = (13 + 2S) c(b) each
//     end record and 'E'   13 characters out, 1 back                           = 14 c(b)
//     pause after the confirmation (1250 ms by default; 0 in the split runs)
//     2.41 characters per data byte at S = 32.
//
// Port opening and closing, the streaming checks (which wait only when bytes are waiting) and
// the polls between lines are taken as free: that is the program's share, which the ratio shows.
//
// Run: cmake --preset release && cmake --build build/release --target bench_serial_transfer
//      build/release/bench/bench_serial_transfer

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "SimulatedEcu.h"
#include "comms/IOSerialECUSystem.h"
#include "comms/AddressRangeList.h"

namespace {

using calvora::CIOAddressRange;
using calvora::CIOAddressRangeList;
using calvora::CIOSerialECUDevice;
using calvora::CIOSerialECUSystem;
using calvora::e2e::SimulatedEcu;

constexpr std::uint32_t kImageBytes = 0x8000;
constexpr std::uint32_t kUploadLineBytes = 16;
constexpr std::uint32_t kSendLineBytes = 32;

double CharSeconds(double baud) {
    return 10.0 / baud;
}

double SpeedChangeSeconds() {
    return 3 * CharSeconds(4800) + 0.030;
}

double LoadModelSeconds(std::uint32_t bytes, double baud) {
    const double lines = (bytes + kUploadLineBytes - 1) / kUploadLineBytes;
    const double characters = 1 + lines * (13 + 2 * kUploadLineBytes) + 13;
    return SpeedChangeSeconds() + 0.024 + characters * CharSeconds(baud) + 0.500;
}

// bytes in sessions equal ranges, each with its own speed change, download request, end
// record, confirmation and pause.
double SendModelSeconds(std::uint32_t bytes, double baud, std::uint32_t sessions,
                        double pauseSeconds) {
    const std::uint32_t perSession = bytes / sessions;
    const double lines = (perSession + kSendLineBytes - 1) / kSendLineBytes;
    const double characters = lines * (13 + 2 * kSendLineBytes) + 14;
    return sessions *
           (SpeedChangeSeconds() + 0.030 + characters * CharSeconds(baud) + pauseSeconds);
}

std::vector<std::uint8_t> Image(std::uint32_t seed) {
    std::vector<std::uint8_t> out(kImageBytes);
    for (std::uint32_t i = 0; i < kImageBytes; ++i) {
        out[i] = static_cast<std::uint8_t>((i * 131u + (i >> 8) * 17u + seed * 29u + 0x5Bu) % 251u);
    }
    return out;
}

// The image as pieces equal ranges.
CIOAddressRangeList WholeImage(std::uint16_t segment, std::uint32_t pieces = 1) {
    CIOAddressRangeList list;
    const std::uint32_t length = kImageBytes / pieces;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        CIOAddressRange range;
        range.SetByLength(calvora::DataClass::Chipfile, segment,
                          static_cast<std::uint16_t>(i * length), length, false);
        list.Add(&range, 0);
    }
    return list;
}

// One simulated ECU with pacing and a system on it.
struct Rig {
    explicit Rig(const std::vector<std::uint8_t>& image) : ecu(CALVORA_ECUSIM, {"--pace"}, image) {
        ok = ecu.Started() && device.SetPortName(ecu.Port());
        device.SetState(calvora::DeviceState::Ready);
        ok = ok && system.SetDevice(&device);
    }
    ~Rig() { system.ResetSystem(); }
    SimulatedEcu ecu;
    CIOSerialECUDevice device;
    CIOSerialECUSystem system;
    bool ok = false;
};

void Report(benchmark::State& state, double seconds, double modelSeconds) {
    state.SetIterationTime(seconds);
    state.counters["bytes_per_s"] = kImageBytes / seconds;
    state.counters["model_bytes_per_s"] = kImageBytes / modelSeconds;
    state.counters["ratio"] = modelSeconds / seconds;
}

void BM_LoadImage(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> image = Image(1);
    for (auto _ : state) {
        Rig rig(image);
        if (!rig.ok || !rig.system.SetLoadSendSpeeds(baud, baud) ||
            !rig.system.AddLoadRanges(WholeImage(1))) {
            state.SkipWithError("set-up failed");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto result = rig.system.RunLoadData();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<std::uint8_t> loaded(kImageBytes);
        if (result != 0 ||
            !rig.system.CopyLoadedData(WholeImage(1), loaded.data(), loaded.size()) ||
            loaded != image) {
            state.SkipWithError(("load failed: " + calvora::SystemResultText(result)).c_str());
            return;
        }
        Report(state, seconds, LoadModelSeconds(kImageBytes, baud));
    }
}

// pieces: 1 sends the image as one range with the default pause; more split it into that many
// download sessions without the pause (the former workaround, see BM_SendImage's registration).
void BM_SendImage(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    const auto pieces = static_cast<std::uint32_t>(state.range(1));
    const double pause = pieces == 1 ? 1.250 : 0.0;
    const std::vector<std::uint8_t> image = Image(2);
    for (auto _ : state) {
        Rig rig({});
        // Lines carry 16-bit addresses; the simulator puts them into the calibration image.
        if (!rig.ok || !rig.system.SetLoadSendSpeeds(baud, baud) ||
            !rig.system.SetTimings(static_cast<std::uint32_t>(pause * 1000), 2000, 8000) ||
            !rig.system.AddSendRanges(WholeImage(0, pieces), image.data(), image.size())) {
            state.SkipWithError("set-up failed");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto result = rig.system.RunSendData();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<std::uint8_t> written;
        if (result != 0 || !rig.ecu.Dump(0x10000, kImageBytes, written) || written != image) {
            state.SkipWithError(("send failed: " + calvora::SystemResultText(result)).c_str());
            return;
        }
        state.SetLabel(pieces == 1 ? "one session" : "1 KB sessions (former workaround)");
        Report(state, seconds, SendModelSeconds(kImageBytes, baud, pieces, pause));
    }
}

BENCHMARK(BM_LoadImage)
    ->ArgName("baud")
    ->Arg(19200)
    ->Arg(57600)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// sessions:1 is the main figure: the whole image in one download session with the default
// pause. The serial device opens an answer window only once the written bytes have left the
// line, so the wait for the confirmation no longer starts while the paced line still carries
// most of the image. sessions:32 is the former workaround (1 KB sessions without the pause),
// kept for comparison with earlier runs.
BENCHMARK(BM_SendImage)
    ->ArgNames({"baud", "sessions"})
    ->Args({19200, 1})
    ->Args({57600, 1})
    ->Args({19200, 32})
    ->Args({57600, 32})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
