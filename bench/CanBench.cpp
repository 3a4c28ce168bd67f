// Throughput of the CAN comms services against the simulated USB-CAN interface (calvora-ecusim
// usbcan --pace on a socket bus): realtime values per second, and whole-image load and send
// bytes per second, each with the figure of a model of the CAN ECU system's exchange and their
// ratio (measured / model).
//
// Model. The CAN ECU system's own costs are fixed sleeps, waits that grow with the byte count,
// and transaction counts; the interface's are the bus times the simulator models with --pace
// (bus(b) = ceil(ceil(b / 8) x 131 bits / bit rate), in whole ms, at least one frame) and one
// round trip t_tx per interface command, measured on a raw socket to the same simulator
// (BM_BareTransaction: Get Buffer Size).
//   Realtime: a request names one page and at most 47 address low bytes. With N one-byte values
//   in pages of exactly 47 each, every request is full and a pass is N / 47 requests. A request
//   is Start Single Frame Transaction, the wait w = 2 (ceil(47 / 8) + 1) = 14 ms, and Read
//   Single Frame Transaction, repeated after w while the bus is still busy; the reply is ready
//   bus(6 + 47) + bus(47 + 1) after the start, so k = max(1, ceil(bus / w)) reads:
//                     values/s = 47 / (k w + (1 + k) t_tx)
//   Load of n bytes in sections of the interface buffer (s = 256 bytes): per section Start
//   Buffered Data Upload, a sleep of max(20, s / 11) ms, Get Data Transfer Progress (again
//   every 30 ms while the job's bus time bus(s) + bus(8) is not over), Set Buffer Pointer,
//   ceil(s / 61) Read Data From Buffer and a 2 ms pause:
//                     T = sum (max(20, s / 11) + 30 p + 2 ms + (3 + p + ceil(s / 61)) t_tx)
//   Send of n bytes: per section Set Buffer Pointer, ceil(s / 61) Write Data To Buffer, Start
//   Buffered Data Download, a sleep of max(20, s / 3) ms and the progress polls as above; then
//   one Terminate Data Download: start, 30 ms, read, and a Receive CAN Message for its
//   completion (due 20 ms after the request, so already there):
//                     T = sum (max(20, s / 3) + 30 p + (3 + p + ceil(s / 61)) t_tx)
//                         + 30 ms + 3 t_tx
//   where p is the number of extra polls a job needs (0 at 500 kbit/s: its bus time is shorter
//   than the sleep).
//
// Measurement. Realtime: value 0 is the simulator's counter (0044h, incremented by every read),
// so the frame holding it changes once a pass; the other values are RAM that nothing changes.
// The updates the services' owner hears with the counter's tick are the passes:
// values/s = N x (passes - 1) / (time between the first and the last of them). Load and send: one
// record over the whole 32 KB image through TransferData; the loaded bytes must equal the image
// the simulator was started with, and a send of changed bytes must read back.
//
// Run: cmake --preset release && cmake --build build/release --target bench_can
//      build/release/bench/bench_can

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimBench.h"
#include "comms/CANServices.h"
#include "support/RecordBuffer.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace {

using calvora::CCANServices;
using calvora::CommsRecordBinding;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kImageStart = calvora::test::kSimImageStart;
constexpr std::uint32_t kImageLength = calvora::test::kSimImageLength;
constexpr std::uint32_t kBitRate = 500000;
constexpr std::uint32_t kBufferSize = 256;
constexpr std::uint32_t kBytesPerRequest = 47;
constexpr std::uint32_t kPiece = 61;
constexpr auto kRunWindow = std::chrono::seconds(3);

// The bus time of b bytes as the paced simulator counts it, in ms.
double BusMs(std::uint32_t bytes) {
    const std::uint64_t frames = std::max<std::uint32_t>(1, (bytes + 7) / 8);
    return static_cast<double>((frames * 131 * 1000 + kBitRate - 1) / kBitRate);
}

// The simulator on a bus folder of its own, paced, with an image of known bytes.
class CanSim {
  public:
    CanSim() : m_sim(CALVORA_ECUSIM, "usbcan", m_bus.path(), Options(m_bus)) {}

    bool Started() const { return m_sim.started(); }
    const std::string& socketFile() const { return m_sim.socketFile(); }
    // Channel 1 of the interface.
    std::string Connection() const { return m_sim.path() + "+ORVCAN,0,1,0CBE1101,0,2,0CBE0111"; }

    const Bytes image = calvora::test::SimImage();

  private:
    static std::vector<std::string> Options(const calvora::test::TempDir& bus) {
        std::vector<std::string> options = calvora::test::SimImageOptions(bus);
        options.insert(options.end(),
                       {"--pace", "--bitrate", std::to_string(kBitRate), "--channels", "1"});
        return options;
    }

    calvora::test::TempDir m_bus;
    calvora::test::SimBusEcu m_sim;
};

// A caller's buffer as a parameter's data buffer offers it.
using Buffer = calvora::test::TestBuffer;

using calvora::bench::UpdateStamps;

// Mean round trip of Get Buffer Size on a raw socket to the simulator; negative on failure.
double BareRoundTrip(const CanSim& sim, std::size_t count) {
    return calvora::bench::BareRoundTrip(sim.socketFile(), {0x03, 0x00}, count);
}

void BM_BareTransaction(benchmark::State& state) {
    for (auto _ : state) {
        CanSim sim;
        const double t = sim.Started() ? BareRoundTrip(sim, 2000) : -1;
        if (t < 0) {
            state.SkipWithError("bare exchange failed");
            return;
        }
        state.SetIterationTime(t);
        state.counters["tx_us"] = t * 1e6;
    }
}

// Extra progress polls of a job whose first poll comes after firstWaitMs.
double ExtraPolls(double firstWaitMs, std::uint32_t count) {
    const double busy = BusMs(count) + BusMs(8) - firstWaitMs;
    return busy > 0 ? std::ceil(busy / 30.0) : 0;
}

double ModelImageSeconds(bool send, double tx) {
    double ms = 0;
    for (std::uint32_t done = 0; done < kImageLength;) {
        const std::uint32_t s = std::min(kBufferSize, kImageLength - done);
        const double pieces = std::ceil(s / static_cast<double>(kPiece));
        const double firstWait = std::max(20.0, std::floor(s / (send ? 3.0 : 11.0)));
        const double polls = ExtraPolls(firstWait, s);
        ms += firstWait + 30 * polls + (send ? 0 : 2) + (3 + polls + pieces) * tx * 1e3;
        done += s;
    }
    if (send) ms += 30 + 3 * tx * 1e3;
    return ms / 1e3;
}

void BM_Realtime(benchmark::State& state) {
    const auto values = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        CanSim sim;
        const double tx = sim.Started() ? BareRoundTrip(sim, 2000) : -1;
        std::list<Buffer> buffers;
        UpdateStamps owner(&buffers.emplace_back().tick);
        CCANServices services(&owner, nullptr);
        if (tx < 0 || services.Connect(sim.Connection(), 0) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        for (std::uint32_t i = 0; i < values; ++i) {
            Buffer& b = i == 0 ? buffers.front() : buffers.emplace_back();
            b.data.assign(1, 0);
            // 47 values a page: the counter and plain RAM of page 0, then plain RAM of the next
            // pages that nothing changes.
            const std::uint32_t page = i / kBytesPerRequest;
            const std::uint32_t slot = i % kBytesPerRequest;
            b.address = i == 0 ? 0x44 : (page == 0 ? 0x60 + 2 * slot : page * 0x100 + 2 * slot);
            services.CreateRecord(i + 1, b.Binding());
            services.ActivateRecord(i + 1, 0, 0, 0, 1, calvora::RecordMode::Realtime);
        }
        if (services.StartRealtimeData() != 0) {
            state.SkipWithError("realtime did not start");
            return;
        }
        std::this_thread::sleep_for(kRunWindow);
        services.StopRealtimeData();
        const auto stamps = owner.Stamps();
        if (owner.error.load() != 0 || stamps.size() < 3) {
            state.SkipWithError("realtime failed");
            return;
        }
        const double seconds =
            std::chrono::duration<double>(stamps.back() - stamps.front()).count();
        const double passSeconds = seconds / static_cast<double>(stamps.size() - 1);
        const double measured = values / passSeconds;
        const double waitMs = 2.0 * ((kBytesPerRequest + 7) / 8 + 1);
        const double bus = BusMs(6 + kBytesPerRequest) + BusMs(kBytesPerRequest + 1);
        const double reads = std::max(1.0, std::ceil(bus / waitMs));
        const double model = kBytesPerRequest / (reads * waitMs / 1e3 + (1 + reads) * tx);
        state.SetIterationTime(passSeconds);
        state.counters["values_per_s"] = measured;
        state.counters["model_values_per_s"] = model;
        state.counters["ratio"] = measured / model;
    }
}

void BM_Image(benchmark::State& state) {
    const bool send = state.range(0) != 0;
    for (auto _ : state) {
        CanSim sim;
        const double tx = sim.Started() ? BareRoundTrip(sim, 2000) : -1;
        CCANServices services(nullptr, nullptr);
        if (tx < 0 || services.Connect(sim.Connection(), 0) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        Buffer image;
        image.data.assign(kImageLength, 0);
        image.address = kImageStart;
        services.CreateRecord(1, image.Binding());
        if (send) {
            for (std::size_t i = 0; i < image.data.size(); ++i)
                image.data[i] = static_cast<std::uint8_t>(i ^ 0xA5);
        }
        services.ActivateRecord(1, 0, kImageLength - 1, send ? 1 : 0, 1,
                                calvora::RecordMode::Transfer);
        const auto start = Clock::now();
        const int result = services.TransferData(0, 0);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const Bytes written = image.data;
        services.ReleaseRecord(1, 1);
        // Check what arrived: the load against the simulator's image, the send by a load back.
        if (result == 0 && send) {
            std::fill(image.data.begin(), image.data.end(), 0);
            services.ActivateRecord(1, 0, kImageLength - 1, 0, 1, calvora::RecordMode::Transfer);
            if (services.TransferData(0, 0) != 0 || image.data != written) {
                state.SkipWithError("the sent image did not read back");
                return;
            }
        }
        if (result != 0 || (!send && image.data != sim.image)) {
            state.SkipWithError("transfer failed or gave wrong bytes");
            return;
        }
        const double modelSeconds = ModelImageSeconds(send, tx);
        state.SetIterationTime(seconds);
        state.counters["bytes_per_s"] = kImageLength / seconds;
        state.counters["model_bytes_per_s"] = kImageLength / modelSeconds;
        state.counters["ratio"] = modelSeconds / seconds;
    }
}

BENCHMARK(BM_BareTransaction)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Values: one-byte frames, 47 a page, so that every request is full.
BENCHMARK(BM_Realtime)
    ->ArgName("values")
    ->Arg(47)
    ->Arg(94)
    ->Arg(188)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Image)->ArgName("send")->Arg(0)->Arg(1)->Iterations(2)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
