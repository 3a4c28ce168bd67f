#pragma once
// Shared set-up of the end-to-end tests: a simulated ECU per test (always with --strict-baud, so a
// port at the wrong speed garbles every byte) and an RS232 ECU system on its pseudo-terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedEcu.h"
#include "comms/IOCommsLogger.h"
#include "comms/IOSerialECUSystem.h"
#include "comms/AddressRangeList.h"

namespace calvora::e2e {

// An address span in ECU terms: segment and inclusive 16-bit addresses.
struct Span {
    std::uint16_t segment = 0;
    std::uint16_t start = 0;
    std::uint16_t end = 0;
    std::uint32_t Length() const { return std::uint32_t{end} - start + 1; }
    std::uint32_t Linear() const { return std::uint32_t{segment} << 16 | start; }
};

inline CIOAddressRangeList MakeList(const std::vector<Span>& spans) {
    CIOAddressRangeList list;
    for (const Span& s : spans) {
        CIOAddressRange range;
        range.Set(DataClass::Chipfile, s.segment, s.start, s.end, false);
        list.Add(&range, 0);
    }
    return list;
}

// Recognisable bytes that are seldom 0xFF, so written memory differs from erased memory.
inline std::vector<std::uint8_t> Pattern(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint32_t>(i * 131u + (i >> 8) * 17u + seed * 29u + 0x5Bu);
        out[i] = static_cast<std::uint8_t>(v % 251u);
    }
    return out;
}

// One Intel HEX data record (type 0) or end record, as a code file line without CR LF.
std::string HexRecordText(std::uint16_t address, std::uint8_t type,
                          const std::vector<std::uint8_t>& data);

class SerialEcuTest : public testing::Test {
  protected:
    static constexpr std::uint32_t kChipStart = 0x10000;
    static constexpr std::uint32_t kChipLength = 0x8000;

    // Starts the simulator with options (after --strict-baud) and an optional image, and points
    // the system at it. The system keeps its defaults except for no pause after a confirmed
    // download.
    bool Start(std::vector<std::string> options = {}, std::vector<std::uint8_t> image = {});
    void TearDown() override;

    // Replaces the load list by spans and runs the load.
    IOSystemResult Load(const std::vector<Span>& spans);
    // The loaded bytes of spans, one span after the other.
    std::vector<std::uint8_t> Loaded(const std::vector<Span>& spans);
    // Replaces the send list by spans filled from data and runs the send.
    IOSystemResult Send(const std::vector<Span>& spans, const std::vector<std::uint8_t>& data);
    // The simulator's bytes at a linear address.
    std::vector<std::uint8_t> Dump(std::uint32_t linear, std::size_t length);
    // Waits (up to 2 s) until the simulator talks at 4800 baud again. An ECU left at a raised
    // speed by an operation that ended early drops back only after 400 ms of quiet line, and the
    // next operation opens at 4800.
    bool WaitForBaseSpeed();
    bool LogHas(const std::string& text) const;
    std::size_t LogCount(const std::string& text) const;

    // Runs op and stores its duration in elapsed.
    template <typename Op>
    static auto Timed(Op op, std::chrono::milliseconds& elapsed) {
        const auto start = std::chrono::steady_clock::now();
        auto result = op();
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return result;
    }

    std::unique_ptr<SimulatedEcu> ecu;
    CIOCommsLogger log;
    CIOSerialECUDevice device;
    CIOSerialECUSystem system;
};

}  // namespace calvora::e2e
