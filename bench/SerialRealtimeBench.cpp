// Realtime throughput of the RS232 ECU system against the simulated ECU with line pacing
// (--pace: every byte takes ten bit times at the ECU's speed, both ways). N values of one or two
// bytes are registered as realtime clients, as the serial services do for records in realtime
// mode, and the loop streams them; the benchmark reports values per second, the values per
// second of a line-rate model of the exchange, and their ratio (measured / model).
//
// Speed. Realtime runs at the base rate, and the loop never asks for a baud increase, so the
// ECU talks at 4800 baud. Opening the port at 19200 on the program's side changes nothing on a
// pseudo-terminal without --strict-baud (the simulator still paces at its own 4800), and with
// --strict-baud every byte would be garbled, so only 4800 is measured.
//
// Layout. Value 0 is the simulator's read counter (0x44, incremented after every read of it),
// so that every pass delivers it and its client's watcher ticks once a pass; values 1..N-1 lie
// at 0x60 + 4 i. All are in page 0, so after the first pass no page select goes out again (the
// page selected last is remembered across passes). Two-byte values name their odd byte with the
// substitution character '#', one character as well.
//
// Line-rate model. c = 10 / baud seconds per character (start, 8 data, stop).
//   Request bytes a pass          W = N k  (k bytes a value; '#' replaces a byte one for one;
//                                           no page selects in the steady state)
//   Requests a pass               R = ceil(W / 15)  (at most 15 bytes named per request)
//   Reply bytes a pass            W  (one for every byte named)
//   The ECU answers each byte as it arrives, so on a full-duplex line a request of w bytes and
//   its w replies take (w + 1) c from its first byte leaving to its last reply arriving; the
//   program waits for all replies before the next request, so requests do not overlap.
//                                 T_pass = (W + R) c
//   Fixed pauses in the loop: none. The frame loop reads replies with poll() (the pause argument
//   of the polled read is not used), sleeps only after a pass with nothing to ask, and sends no
//   knob frame here.
//   Model rate = N / T_pass values per second. For comparison the half-duplex figure (request
//   first, then replies: T_pass = 2 W c) is reported as half_duplex_ratio.
//
// The simulator's pacing is kinder than the wire by up to one character a request: a byte
// queued while the line's schedule is less than one character behind is written at once (it
// arrives with the request byte it answers), and only a byte queued later than that waits a
// full character. Requests that follow replies closely therefore often get their first reply
// free, a pass costs between W c and (W + R) c against the simulator, and measured / model can
// exceed 1. sim_pacing_ratio compares with W c, and overhead_ms_per_request = (measured pass
// time - W c) / R is what the program, the pseudo-terminal and both processes' wake-ups add
// to each request.
//
// BM_BareExchange runs the same requests from a bare client (write, poll, read on the same
// pseudo-terminal, no ECU system): its per-request overhead is the floor the pseudo-terminal
// and the simulator set, so BM_Realtime minus BM_BareExchange is the program's own share. The
// unpaced runs (paced:0) show the cost of a request when the line takes no time at all.
//
// Measurement: the time between the first and the last pass delivered in the run window (the
// first pass, with its page select and the port opening, is left out), divided into the passes
// delivered. After the run the containers must hold the bytes set into the simulator and the
// simulator's counter must agree with the number of passes seen.
//
// Run: cmake --preset release && cmake --build build/release --target bench_serial_realtime
//      build/release/bench/bench_serial_realtime

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedEcu.h"
#include "comms/Blob.h"
#include "comms/IOSerialECUSystem.h"
#include "comms/IOWatcher.h"
#include "comms/SerialLine.h"
#include "comms/AddressRangeList.h"

namespace {

using calvora::CBlob;
using calvora::CIOAddressRange;
using calvora::CIOAddressRangeList;
using calvora::CIOSerialECUDevice;
using calvora::CIOSerialECUSystem;
using calvora::e2e::SimulatedEcu;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBaud = 4800;
constexpr std::uint32_t kRequestCapacity = 15;
constexpr std::uint16_t kCounterAddress = 0x44;
constexpr std::uint16_t kFirstValueAddress = 0x60;
constexpr std::uint16_t kValueSpacing = 4;
constexpr auto kRunWindow = std::chrono::seconds(5);

double CharSeconds(double baud) {
    return 10.0 / baud;
}

double ModelPassSeconds(std::uint32_t values, std::uint32_t bytesPerValue, double baud) {
    const std::uint32_t wire = values * bytesPerValue;
    const std::uint32_t requests = (wire + kRequestCapacity - 1) / kRequestCapacity;
    return (wire + requests) * CharSeconds(baud);
}

double HalfDuplexPassSeconds(std::uint32_t values, std::uint32_t bytesPerValue, double baud) {
    return 2.0 * values * bytesPerValue * CharSeconds(baud);
}

std::uint16_t ValueAddress(std::uint32_t i) {
    return i == 0 ? kCounterAddress
                  : static_cast<std::uint16_t>(kFirstValueAddress + (i - 1) * kValueSpacing);
}

// Time stamps of the updates of one client.
class PassStamps : public calvora::CIORealtimeWatcher {
  public:
    void OnRealtimeUpdate(std::uint32_t) override {
        const auto now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_stamps.push_back(now);
    }
    std::vector<Clock::time_point> Stamps() const {
        std::lock_guard lock(m_mutex);
        return m_stamps;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_stamps;
};

std::uint32_t Requests(std::uint32_t values, std::uint32_t bytesPerValue) {
    return (values * bytesPerValue + kRequestCapacity - 1) / kRequestCapacity;
}

void ReportPasses(benchmark::State& state, std::uint32_t values, std::uint32_t bytesPerValue,
                  bool paced, double passSeconds) {
    const std::uint32_t requests = Requests(values, bytesPerValue);
    state.SetIterationTime(passSeconds);
    state.counters["values_per_s"] = values / passSeconds;
    state.counters["ms_per_request"] = passSeconds / requests * 1000.0;
    if (!paced) return;
    const double model = values / ModelPassSeconds(values, bytesPerValue, kBaud);
    const double halfDuplex = values / HalfDuplexPassSeconds(values, bytesPerValue, kBaud);
    const double simPass = values * bytesPerValue * CharSeconds(kBaud);
    state.counters["model_values_per_s"] = model;
    state.counters["ratio"] = values / passSeconds / model;
    state.counters["half_duplex_ratio"] = values / passSeconds / halfDuplex;
    state.counters["sim_pacing_ratio"] = simPass / passSeconds;
    state.counters["overhead_ms_per_request"] = (passSeconds - simPass) / requests * 1000.0;
}

// The requests of one steady-state pass as a bare client would send them (page 0 selected
// already): every byte named by its address low byte, the second byte of a value by '#'.
std::vector<std::vector<std::uint8_t>> BareRequests(std::uint32_t values,
                                                    std::uint32_t bytesPerValue) {
    std::vector<std::vector<std::uint8_t>> requests(1);
    for (std::uint32_t i = 0; i < values; ++i) {
        for (std::uint32_t b = 0; b < bytesPerValue; ++b) {
            if (requests.back().size() == kRequestCapacity) requests.emplace_back();
            const bool follows = b > 0 && !requests.back().empty();
            requests.back().push_back(follows ? '#'
                                              : static_cast<std::uint8_t>(ValueAddress(i) + b));
        }
    }
    return requests;
}

// Reads count bytes, each within timeoutMs; false when one does not come.
bool ReadReplies(int fd, std::size_t count, int timeoutMs) {
    std::uint8_t buffer[64];
    std::size_t got = 0;
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got));
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The same exchange from a bare client on the same pseudo-terminal (plain write, poll and read;
// no ECU system, no frames, no notifications): the floor the pseudo-terminal and the simulator
// set. Compared with BM_Realtime it shows the program's own share of the time per request.
void BM_BareExchange(benchmark::State& state) {
    const auto values = static_cast<std::uint32_t>(state.range(0));
    const auto bytesPerValue = static_cast<std::uint32_t>(state.range(1));
    const bool paced = state.range(2) != 0;
    const auto requests = BareRequests(values, bytesPerValue);
    for (auto _ : state) {
        SimulatedEcu ecu(CALVORA_ECUSIM,
                         paced ? std::vector<std::string>{"--pace"} : std::vector<std::string>{});
        const int fd =
            ecu.Started() ? ::open(ecu.Port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        if (fd < 0 || !calvora::serial_line::ConfigureRaw(fd, kBaud)) {
            if (fd >= 0) ::close(fd);
            state.SkipWithError("port did not open");
            return;
        }
        // Page 0 selected in the same write as a first read, as the loop's first request does.
        const std::uint8_t select[] = {0x15, 0x00, 0x00,
                                       static_cast<std::uint8_t>(kCounterAddress)};
        bool ok = ::write(fd, select, sizeof select) == sizeof select && ReadReplies(fd, 1, 500);
        std::uint32_t passes = 0;
        const auto start = Clock::now();
        auto end = start;
        while (ok && end - start < kRunWindow) {
            for (const auto& request : requests) {
                ok = ok &&
                     ::write(fd, request.data(), request.size()) ==
                         static_cast<ssize_t>(request.size()) &&
                     ReadReplies(fd, request.size(), 500);
            }
            ++passes;
            end = Clock::now();
        }
        ::close(fd);
        std::vector<std::uint8_t> counter;
        // The counter was read once at the start and once a pass.
        if (!ok || !ecu.Dump(kCounterAddress, 1, counter) ||
            counter[0] != static_cast<std::uint8_t>(passes + 1)) {
            state.SkipWithError("exchange failed");
            return;
        }
        ReportPasses(state, values, bytesPerValue, paced,
                     std::chrono::duration<double>(end - start).count() / passes);
    }
}

void BM_Realtime(benchmark::State& state) {
    const auto values = static_cast<std::uint32_t>(state.range(0));
    const auto bytesPerValue = static_cast<std::uint32_t>(state.range(1));
    const bool paced = state.range(2) != 0;
    for (auto _ : state) {
        SimulatedEcu ecu(CALVORA_ECUSIM,
                         paced ? std::vector<std::string>{"--pace"} : std::vector<std::string>{});
        CIOSerialECUDevice device;
        CIOSerialECUSystem system;
        if (!ecu.Started() || !device.SetPortName(ecu.Port())) {
            state.SkipWithError("simulator did not start");
            return;
        }
        device.SetState(calvora::DeviceState::Ready);

        // Known bytes in the simulator's RAM for every value but the counter.
        std::vector<std::vector<std::uint8_t>> expected(values);
        for (std::uint32_t i = 1; i < values; ++i) {
            for (std::uint32_t b = 0; b < bytesPerValue; ++b) {
                expected[i].push_back(static_cast<std::uint8_t>(0x31 + i * 3 + b * 0x50));
            }
            if (!ecu.Set(ValueAddress(i), expected[i])) {
                state.SkipWithError("set failed");
                return;
            }
        }

        std::vector<std::unique_ptr<CBlob>> containers;
        PassStamps passes;
        system.SetBaseBaud(kBaud);
        bool ok = system.SetDevice(&device) && system.SetSubstitution(bytesPerValue > 1, '#');
        for (std::uint32_t i = 0; ok && i < values; ++i) {
            CIOAddressRangeList ranges;
            ok = ranges.AddSpan(calvora::DataClass::Ram, 0, ValueAddress(i), bytesPerValue);
            containers.push_back(std::make_unique<CBlob>(bytesPerValue));
            std::vector<calvora::CIORealtimeWatcher*> watchers;
            if (i == 0) watchers.push_back(&passes);
            ok = ok && system.AddRealtimeClient(containers.back().get(), ranges, 0, 1, watchers);
        }
        system.SetNotifyPerFrame(true);
        if (!ok || !system.StartRealtime()) {
            state.SkipWithError("realtime set-up failed");
            return;
        }
        std::this_thread::sleep_for(kRunWindow);
        system.StopRealtime();
        const auto result = system.GetOperationResult();
        const auto stamps = passes.Stamps();
        if (result != 0 || stamps.size() < 3) {
            state.SkipWithError(("realtime failed: " + calvora::SystemResultText(result)).c_str());
            return;
        }

        // Every value must hold the simulator's bytes (the container holds them last byte
        // first), and the counter must have been read once for every pass seen.
        for (std::uint32_t i = 1; i < values; ++i) {
            std::vector<std::uint8_t> got = containers[i]->Snapshot();
            std::reverse(got.begin(), got.end());
            if (got != expected[i]) {
                state.SkipWithError(("wrong bytes for value " + std::to_string(i)).c_str());
                return;
            }
        }
        std::vector<std::uint8_t> counter;
        if (!ecu.Dump(kCounterAddress, 1, counter) ||
            counter[0] != static_cast<std::uint8_t>(stamps.size())) {
            state.SkipWithError("counter reads and passes disagree");
            return;
        }

        const double seconds =
            std::chrono::duration<double>(stamps.back() - stamps.front()).count();
        const double passCount = static_cast<double>(stamps.size() - 1);
        ReportPasses(state, values, bytesPerValue, paced, seconds / passCount);
    }
}

// Arguments: values, bytes a value, paced (1) or not (0). The iteration time is one pass.
// Unpaced, a request costs only what the processes and the pseudo-terminal add to it.
void RealtimeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"values", "bytes", "paced"});
    for (int paced : {1, 0}) {
        for (int bytes : {1, 2}) {
            for (int values : {10, 40}) b->Args({values, bytes, paced});
        }
    }
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Realtime)->Apply(RealtimeArgs);
BENCHMARK(BM_BareExchange)->Apply(RealtimeArgs);

}  // namespace

BENCHMARK_MAIN();
