// Throughput of the code download (the send-code step, after the flash erase) against the
// simulated ECUs, each beside a model of its protocol measured or computed in the same run.
// Every run reports the measured bytes per second, the model's bytes per second and their
// ratio (model time / measured time; 1.0 means the program adds nothing to the protocol's cost).
//
// RS232 (simulator with --pace: every byte takes ten bit times at the speed in force). A
// character is c(b) = 10 / b seconds. The code goes out as the file's lines, one at a time, each
// answered by a handshake character before the next:
//   speed change     0x06, 'B', code at 4800 baud and the 30 ms pause     = 3 c(4800) + 30 ms
//   each line        the line with CR LF out, the handshake back           = (chars + 2 + 1) c(b)
//   end record       ":00000001FF" CR LF, then the fixed 250 ms pause     = 13 c(b) + 250 ms
// A data line of 16 bytes is 43 characters: 2.88 characters per data byte.
//
// USB (simulated USB ECU on its socket): one Write Code transaction per record of 16 bytes and a
// Terminate Code Write; the model is that many bare round trips of a Write Code request,
// measured on a raw socket to the same simulator in the same run.
//
// CAN (simulated USB-CAN interface with one CAN ECU, unpaced): the send-code step of the CAN ECU
// system, after an untimed erase. The records are gathered into runs that stay below the
// interface buffer (b = 256: runs of 240 bytes of 16-byte records, the last shorter); a run is
// Set Buffer Pointer, ceil(n / 61) Write Data To Buffer, Start Buffered Code Download, the
// protocol's sleep of max(20, n / 7) ms and one Get Code Download Progress; the device's open is
// two Setup CAN Message and a Get Buffer Size; the end is End Code Download: start, its 150 ms
// wait and the read. With t the bare round trip of one interface request on a raw socket to the
// same simulator (Get Buffer Size):
//   round trips  R = (3 + sum (3 + ceil(n / 61)) + 2) t
//   waits        W = sum max(20, n / 7) ms + 150 ms
// ratio is (R + W) / measured (1.0: the program adds nothing to the protocol's cost);
// ratio_round_trips is R / measured, the baseline of bare requests alone.
//
// Run: cmake --preset release && cmake --build build/release --target bench_code_download
//      build/release/bench/bench_code_download

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "SimBench.h"
#include "SimulatedEcu.h"
#include "comms/IOCANDevice.h"
#include "comms/IOCANECUSystem.h"
#include "comms/IOResult.h"
#include "comms/IOUSBDevice.h"
#include "comms/IOSerialECUSystem.h"
#include "comms/USBServices.h"
#include "platform/Prompts.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace {

using calvora::CIOSerialECUDevice;
using calvora::CIOSerialECUSystem;
using calvora::e2e::SimulatedEcu;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCodeBytes = 0x2000;
constexpr std::uint32_t kRecordBytes = 16;

std::uint8_t CodeByte(std::uint32_t i) {
    return static_cast<std::uint8_t>((i * 37u + (i >> 7) * 11u + 0x21u) & 0xFF);
}

std::string Record(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    Bytes b = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
               static_cast<std::uint8_t>(address), type};
    b.insert(b.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t x : b) sum = static_cast<std::uint8_t>(sum + x);
    b.push_back(static_cast<std::uint8_t>(0x100 - sum));
    std::string line = ":";
    for (std::uint8_t x : b) {
        line += kDigits[x >> 4];
        line += kDigits[x & 15];
    }
    return line;
}

// kCodeBytes at linear 10000h: a segment record and 16-byte data records.
std::vector<std::string> CodeLines() {
    std::vector<std::string> lines = {Record(2, 0, {0x10, 0x00})};
    for (std::uint32_t offset = 0; offset < kCodeBytes; offset += kRecordBytes) {
        Bytes data;
        for (std::uint32_t i = 0; i < kRecordBytes; ++i) data.push_back(CodeByte(offset + i));
        lines.push_back(Record(0, static_cast<std::uint16_t>(offset), data));
    }
    return lines;
}

std::string CodeFile(const calvora::test::TempDir& dir) {
    std::string text;
    for (const std::string& line : CodeLines()) text += line + "\r\n";
    return dir.write("910dm01a.h86", text + ":00000001FF\r\n");
}

std::string ExpectedHex() {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint32_t i = 0; i < kCodeBytes; ++i) {
        hex += kDigits[CodeByte(i) >> 4];
        hex += kDigits[CodeByte(i) & 15];
    }
    return hex;
}

double SerialModelSeconds(double baud) {
    const double c = 10.0 / baud;
    double characters = 13;
    for (const std::string& line : CodeLines()) characters += static_cast<double>(line.size()) + 3;
    return 3 * 10.0 / 4800 + 0.030 + characters * c + 0.250;
}

void Report(benchmark::State& state, double seconds, double modelSeconds) {
    state.SetIterationTime(seconds);
    state.counters["bytes_per_s"] = kCodeBytes / seconds;
    state.counters["model_bytes_per_s"] = kCodeBytes / modelSeconds;
    state.counters["ratio"] = modelSeconds / seconds;
}

void BM_SerialCode(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    calvora::test::TempDir dir;
    const std::string file = CodeFile(dir);
    for (auto _ : state) {
        SimulatedEcu ecu(CALVORA_ECUSIM, {"--pace", "--code-erase-ms", "100"});
        CIOSerialECUDevice device;
        CIOSerialECUSystem system;
        if (!ecu.Started() || !device.SetPortName(ecu.Port())) {
            state.SkipWithError("simulator did not start");
            return;
        }
        device.SetState(calvora::DeviceState::Ready);
        system.SetDevice(&device);
        system.SetCodeSpeed(baud);
        // The erase puts the ECU into its boot loader; only the send is timed.
        if (system.RunEraseCode() != 0 || !system.LoadCodeFile(file, true)) {
            state.SkipWithError("erase or code file failed");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto result = system.RunSendCode();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0 || ecu.Control("flash 10000 " + std::to_string(kCodeBytes)) !=
                               "OK " + ExpectedHex()) {
            state.SkipWithError(("send failed: " + calvora::SystemResultText(result)).c_str());
            return;
        }
        system.ResetSystem();
        Report(state, seconds, SerialModelSeconds(baud));
    }
}

void BM_UsbCode(benchmark::State& state) {
    calvora::test::TempDir dir;
    const std::string file = CodeFile(dir);
    for (auto _ : state) {
        calvora::test::TempDir bus;
        calvora::test::SimBusEcu sim(CALVORA_ECUSIM, "usb", bus.path(), {"--code-erase-ms", "0"},
                                     true);
        calvora::SilentPrompts prompts;
        calvora::CUSBServices services(nullptr, &prompts);
        if (!sim.started() || services.Connect(sim.path(), 0) != 0) {
            state.SkipWithError("simulator did not start");
            return;
        }
        Bytes write = {0x09, 0x02, 0x00, 0x01, 0x00, 0x00, kRecordBytes};
        write.resize(write.size() + kRecordBytes, 0x5A);
        const double roundTrip = calvora::bench::BareRoundTrip(sim.socketFile(), write, 2000);
        services.DoRequest("code download source file", file);
        const auto start = std::chrono::steady_clock::now();
        const int result = services.DoRequest("code download start", "");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (roundTrip < 0 || result != 1 ||
            sim.control("dump 10000 " + std::to_string(kCodeBytes)) != "OK " + ExpectedHex()) {
            state.SkipWithError("code download failed");
            return;
        }
        const double records = kCodeBytes / kRecordBytes + 1;
        state.counters["write_code_us"] = roundTrip * 1e6;
        Report(state, seconds, records * roundTrip);
    }
}

void BM_CanCode(benchmark::State& state) {
    calvora::test::TempDir dir;
    const std::string file = CodeFile(dir);
    for (auto _ : state) {
        calvora::test::TempDir bus;
        calvora::test::SimBusEcu sim(CALVORA_ECUSIM, "usbcan", bus.path(),
                                     {"--channels", "1", "--code-erase-ms", "0"}, true);
        auto usb = std::make_unique<calvora::CIOUSBDevice>();
        auto owned = std::make_unique<calvora::CIOCANDevice>();
        calvora::CIOCANDevice* can = owned.get();
        usb->SetPath(sim.path());
        if (!sim.started() || !usb->Open() ||
            usb->AttachCanDevice(std::move(owned), 0x0CBE1101, 0x0CBE0111) != 0) {
            state.SkipWithError("simulator did not start");
            return;
        }
        const double roundTrip =
            calvora::bench::BareRoundTrip(sim.socketFile(), Bytes{0x03, 0x00}, 2000);
        const std::uint32_t buffer = can->GetInterfaceBufferSize();
        usb->Close();
        usb->SetState(calvora::DeviceState::Ready);
        can->SetState(calvora::DeviceState::Ready);
        calvora::CIOCANECUSystem system;
        system.SetDevice(can);
        if (roundTrip < 0 || buffer == 0 || system.RunEraseCode() != 0 ||
            !system.LoadCodeFile(file, true)) {
            state.SkipWithError("erase or code file failed");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto result = system.RunSendCode();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0 || sim.control("dump 1 10000 " + std::to_string(kCodeBytes)) !=
                               "OK " + ExpectedHex()) {
            state.SkipWithError(("send failed: " + calvora::SystemResultText(result)).c_str());
            return;
        }
        system.ResetSystem();

        // The runs of the records as the system gathers them.
        double requests = 3 + 2;
        double waitMs = 150;
        std::uint32_t run = 0;
        const auto flush = [&] {
            requests += 3 + (run + 60) / 61;
            waitMs += std::max(20u, run / 7);
            run = 0;
        };
        for (std::uint32_t offset = 0; offset < kCodeBytes; offset += kRecordBytes) {
            if (run + kRecordBytes >= buffer) flush();
            run += kRecordBytes;
        }
        flush();
        const double roundTrips = requests * roundTrip;
        state.counters["round_trip_us"] = roundTrip * 1e6;
        state.counters["ratio_round_trips"] = roundTrips / seconds;
        Report(state, seconds, roundTrips + waitMs / 1000.0);
    }
}

BENCHMARK(BM_SerialCode)
    ->ArgName("baud")
    ->Arg(19200)
    ->Arg(57600)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_UsbCode)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanCode)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
