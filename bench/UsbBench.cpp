// Throughput of the USB comms services against the simulated USB ECU (calvora-ecusim usb on a
// socket bus): realtime words per second, and whole-image load and send bytes per second, each
// with the figure of a model of the USB ECU system's exchange and their ratio (measured / model).
//
// Model. The USB ECU system's own costs are fixed sleeps and transaction counts; what one
// transaction (request packet out, answer packet in) costs is the link's, so the model takes it
// from a bare client: t_rt and t_rd, t_wr are the mean round trips of a Read 16-bit Realtime of
// 29 words, a Read Data and a Write Data of 56 bytes, measured on a raw socket to the same
// simulator (BM_BareTransaction).
//   Realtime: a request carries at most 29 words (a frame joins while count + its words < 30)
//   and every request is followed by a 10 ms sleep. With N one-word frames and N a multiple of
//   29, every request is full and a pass is N / 29 requests:
//                               words/s = 29 / (10 ms + t_rt)
//   (the sleep alone bounds it at 2900 words/s).
//   Load of n bytes: ceil(n / 56) Read Data, no sleeps:       T = ceil(n / 56) t_rd
//   Send of n bytes: ceil(n / 56) Write Data, one Terminate Data Write and one Get Memory Status
//   (the simulator's writes settle at once, so the first status poll shows C0h and the 10 ms
//   poll sleep is never taken):                                T = (ceil(n / 56) + 2) t_wr
//
// Measurement. Realtime: value 0 is the simulator's counter (0044h, incremented by every read),
// so the frame holding it changes once a pass; the other values are RAM that nothing changes.
// The updates the services' owner hears with the counter's tick are the passes:
// words/s = N × (passes - 1) / (time between the first and the last of them). Load and send: one
// record over the whole 32 KB image through TransferData (the services' own path: records, lists,
// worker thread, copy back); afterwards the loaded bytes must equal the image the simulator was
// started with, and a send of changed bytes must read back. The round trips are measured just
// before and just after each transfer, and the ratio is that of the totals over ten transfers:
// the link's round trip on this kind of machine moves between about 25 and 80 us from minute
// to minute, so a model from another moment says little.
//
// Run: cmake --preset release && cmake --build build/release --target bench_usb
//      build/release/bench/bench_usb

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimBench.h"
#include "comms/USBServices.h"
#include "support/RecordBuffer.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace {

using calvora::CommsRecordBinding;
using calvora::CUSBServices;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kImageStart = calvora::test::kSimImageStart;
constexpr std::uint32_t kImageLength = calvora::test::kSimImageLength;
constexpr std::uint32_t kWordsPerRequest = 29;
constexpr double kRealtimeSleep = 0.010;
constexpr std::uint32_t kChunk = 56;
constexpr auto kRunWindow = std::chrono::seconds(3);

// The simulator on a bus folder of its own, with an image of known bytes.
class UsbSim {
  public:
    UsbSim() : m_sim(CALVORA_ECUSIM, "usb", m_bus.path(), calvora::test::SimImageOptions(m_bus)) {}

    bool Started() const { return m_sim.started(); }
    const std::string& socketFile() const { return m_sim.socketFile(); }
    std::string Path() const { return m_sim.path(); }

    const Bytes image = calvora::test::SimImage();

  private:
    calvora::test::TempDir m_bus;
    calvora::test::SimBusEcu m_sim;
};

// A caller's buffer as a parameter's data buffer offers it.
using Buffer = calvora::test::TestBuffer;

using calvora::bench::UpdateStamps;

double BareRoundTrip(const UsbSim& sim, const Bytes& request, std::size_t count) {
    return calvora::bench::BareRoundTrip(sim.socketFile(), request, count);
}

struct RoundTrips {
    double realtime = -1, read = -1, write = -1;
};

RoundTrips MeasureRoundTrips(const UsbSim& sim) {
    RoundTrips t;
    Bytes realtime = {0x08, 0x04, kWordsPerRequest};
    for (std::uint32_t i = 0; i < kWordsPerRequest; ++i) {
        const std::uint16_t a = static_cast<std::uint16_t>(0x60 + 4 * i);
        realtime.push_back(static_cast<std::uint8_t>(a >> 8));
        realtime.push_back(static_cast<std::uint8_t>(a & 0xFF));
    }
    const Bytes read = {0x08, 0x01, 0, 0, 0, 0x80, 0x00, kChunk};
    Bytes write = {0x08, 0x00, 0, 0, 0, 0x02, 0x00, kChunk};
    write.resize(write.size() + kChunk, 0x5A);  // RAM at 0200h
    t.realtime = BareRoundTrip(sim, realtime, 2000);
    t.read = BareRoundTrip(sim, read, 2000);
    t.write = BareRoundTrip(sim, write, 2000);
    return t;
}

void BM_BareTransaction(benchmark::State& state) {
    for (auto _ : state) {
        UsbSim sim;
        if (!sim.Started()) {
            state.SkipWithError("simulator did not start");
            return;
        }
        const RoundTrips t = MeasureRoundTrips(sim);
        if (t.realtime < 0 || t.read < 0 || t.write < 0) {
            state.SkipWithError("bare exchange failed");
            return;
        }
        state.SetIterationTime(t.read);
        state.counters["realtime29_us"] = t.realtime * 1e6;
        state.counters["read56_us"] = t.read * 1e6;
        state.counters["write56_us"] = t.write * 1e6;
    }
}

void BM_Realtime(benchmark::State& state) {
    const auto values = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        UsbSim sim;
        if (!sim.Started()) {
            state.SkipWithError("simulator did not start");
            return;
        }
        const RoundTrips t = MeasureRoundTrips(sim);
        std::list<Buffer> buffers;
        UpdateStamps owner(&buffers.emplace_back().tick);
        CUSBServices services(&owner, nullptr);
        if (t.realtime < 0 || services.Connect(sim.Path(), 0) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        for (std::uint32_t i = 0; i < values; ++i) {
            Buffer& b = i == 0 ? buffers.front() : buffers.emplace_back();
            b.data.assign(2, 0);
            // The counter, then plain RAM that nothing changes.
            b.address = i == 0 ? 0x44 : 0x400 + 4 * i;
            services.CreateRecord(i + 1, b.Binding());
            services.ActivateRecord(i + 1, 0, 1, 0, 1, calvora::RecordMode::Realtime);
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
        const double model = kWordsPerRequest / (kRealtimeSleep + t.realtime);
        state.SetIterationTime(passSeconds);
        state.counters["words_per_s"] = measured;
        state.counters["model_words_per_s"] = model;
        state.counters["ratio"] = measured / model;
        state.counters["sleep_bound_ratio"] = measured / (kWordsPerRequest / kRealtimeSleep);
    }
}

void BM_Image(benchmark::State& state) {
    const bool send = state.range(0) != 0;
    // Totals over the iterations: one transfer is a few tens of milliseconds, short enough for
    // the machine's wake-up latencies to move a single figure by a factor of two.
    double totalSeconds = 0;
    double totalModelSeconds = 0;
    for (auto _ : state) {
        UsbSim sim;
        if (!sim.Started()) {
            state.SkipWithError("simulator did not start");
            return;
        }
        const RoundTrips t = MeasureRoundTrips(sim);
        CUSBServices services(nullptr, nullptr);
        if (t.read < 0 || services.Connect(sim.Path(), 0) != 0) {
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
        // The round trips again, right after the transfer: the model takes the mean of both.
        const RoundTrips after = MeasureRoundTrips(sim);
        const double perRequest = send ? (t.write + after.write) / 2 : (t.read + after.read) / 2;
        const std::uint32_t chunks = (kImageLength + kChunk - 1) / kChunk;
        const double modelSeconds = (send ? chunks + 2 : chunks) * perRequest;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        totalModelSeconds += modelSeconds;
    }
    if (totalSeconds <= 0 || totalModelSeconds <= 0) return;
    const double bytes = static_cast<double>(kImageLength) * static_cast<double>(state.iterations());
    state.counters["bytes_per_s"] = bytes / totalSeconds;
    state.counters["model_bytes_per_s"] = bytes / totalModelSeconds;
    state.counters["ratio"] = totalModelSeconds / totalSeconds;
}

BENCHMARK(BM_BareTransaction)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Values: one-word frames, multiples of 29 so that every request is full.
BENCHMARK(BM_Realtime)
    ->ArgName("values")
    ->Arg(29)
    ->Arg(58)
    ->Arg(116)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Image)->ArgName("send")->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
