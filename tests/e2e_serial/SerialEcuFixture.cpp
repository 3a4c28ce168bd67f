/*
 * Implements the end-to-end fixture: Start launches a fresh simulator and wires the serial device,
 * logger and system to it. Load, Send, Loaded and Dump drive transfers and read back both sides.
 * After a failed transfer, the helpers wait for the simulator to return to 4800 baud so the next
 * step starts from the base speed.
 */
#include "SerialEcuFixture.h"

#include <cstdio>
#include <thread>

namespace calvora::e2e {

std::string HexRecordText(std::uint16_t address, std::uint8_t type,
                          const std::vector<std::uint8_t>& data) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                  address, type);
    std::string line = buffer;
    // The checksum covers the count, both address bytes, the type and the data. For example, an
    // end record at 0000 sums to 1, giving ":00000001FF".
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (std::uint8_t b : data) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        line += buffer;
        sum += b;
    }
    std::snprintf(buffer, sizeof buffer, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + buffer;
}

bool SerialEcuTest::Start(std::vector<std::string> options, std::vector<std::uint8_t> image) {
    device.Close();
    options.insert(options.begin(), "--strict-baud");
    // The old simulator is released before the new one is made, so two never run at once.
    ecu.reset();
    ecu = std::make_unique<SimulatedEcu>(CALVORA_ECUSIM, options, image);
    if (!ecu->Started()) return false;
    if (!device.SetPortName(ecu->Port())) return false;
    device.SetState(DeviceState::Ready);
    log.Reset();
    log.Start(LogStep);
    device.SetLog(&log);
    system.SetLog(&log);
    // Because of short-circuit evaluation, SetTimings runs only when SetDevice succeeds.
    return system.SetDevice(&device) && system.SetTimings(0, 2000, 8000);
}

void SerialEcuTest::TearDown() {
    system.ResetSystem();
    device.Close();
}

IOSystemResult SerialEcuTest::Load(const std::vector<Span>& spans) {
    if (!system.ClearLoadList() || !system.AddLoadRanges(MakeList(spans))) {
        ADD_FAILURE() << "load list refused";
        // ~0u marks a refused list, which is reported as a test failure instead of a transfer
        // result.
        return ~0u;
    }
    const IOSystemResult result = system.RunLoadData();
    if (result != 0) WaitForBaseSpeed();
    return result;
}

std::vector<std::uint8_t> SerialEcuTest::Loaded(const std::vector<Span>& spans) {
    std::size_t total = 0;
    // Spans are inclusive, so 0x0000 to 0x00FF counts 256 bytes.
    for (const Span& s : spans) total += s.Length();
    std::vector<std::uint8_t> out(total);
    if (!system.CopyLoadedData(MakeList(spans), out.data(), out.size())) {
        ADD_FAILURE() << "loaded bytes not in the load list";
        out.clear();
    }
    return out;
}

IOSystemResult SerialEcuTest::Send(const std::vector<Span>& spans,
                                   const std::vector<std::uint8_t>& data) {
    if (!system.ClearSendList() ||
        !system.AddSendRanges(MakeList(spans), data.data(), data.size())) {
        ADD_FAILURE() << "send list refused";
        return ~0u;
    }
    const IOSystemResult result = system.RunSendData();
    if (result != 0) WaitForBaseSpeed();
    return result;
}

bool SerialEcuTest::WaitForBaseSpeed() {
    for (int i = 0; i < 200; ++i) {
        // The spaces around the value keep, say, 48000 from matching; 200 polls of 10 ms give the
        // 2 s limit.
        if (ecu->Status().find(" baud=4800 ") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the simulator stays at " << ecu->Status();
    return false;
}

std::vector<std::uint8_t> SerialEcuTest::Dump(std::uint32_t linear, std::size_t length) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(ecu->Dump(linear, length, out)) << "dump " << std::hex << linear;
    return out;
}

bool SerialEcuTest::LogHas(const std::string& text) const {
    return LogCount(text) > 0;
}

std::size_t SerialEcuTest::LogCount(const std::string& text) const {
    std::size_t n = 0;
    // Each event counts once, however often text appears in it.
    for (const auto& e : log.Events()) {
        if (e.text.find(text) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace calvora::e2e
