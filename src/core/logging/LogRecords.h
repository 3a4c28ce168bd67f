#pragma once
// The records of a logging session: samples, events and time packets, and the sizes they count.

#include <cstdint>
#include <string_view>
#include <vector>

namespace calvora::logging {

// Sample types: 0 a value of a channel, anything else an event (channel and value 0).
enum class SampleType : std::uint8_t {
    Value = 0,
    Suspend = 1,
    Resume = 2,
    Reset = 3,
    ResumeAfterSuspend = 4,  // what the PC logger writes on resuming
    StartLap = 5,
    Stop = 6,
    Start = 7,
};

// The label of an event type ("" for values and unknown types).
std::string_view EventName(std::uint8_t type);

struct CORVData_Sample {
    std::uint16_t channel = 0;
    std::uint8_t type = 0;
    std::uint32_t value = 0;

    bool IsEvent() const { return type != 0; }
    friend bool operator==(const CORVData_Sample&, const CORVData_Sample&) = default;
};

// Bytes of one sample or event as it is stored, and of a packet's head (tick and count).
inline constexpr std::uint32_t kSampleBytes = 7;
inline constexpr std::uint32_t kPacketHeadBytes = 8;
// The bound of a recording, counted as 7 bytes per sample and event.
inline constexpr std::uint32_t kMaxLogSize = 0xA00000;

// A packet as read from a data file: its samples live in the session's flat sample list.
struct CORVData_TimePacket {
    std::uint32_t tick = 0;
    std::uint32_t first = 0;  // index of its first sample
    std::uint32_t count = 0;
};

// A whole recording in recording order, flat: what files, the chart and the export share.
struct PacketList {
    std::vector<CORVData_TimePacket> packets;
    std::vector<CORVData_Sample> samples;

    void Clear() {
        packets.clear();
        samples.clear();
    }
    void BeginPacket(std::uint32_t tick) {
        packets.push_back({tick, static_cast<std::uint32_t>(samples.size()), 0});
    }
    // Adds to the last packet (begun with BeginPacket).
    void Add(const CORVData_Sample& s) {
        samples.push_back(s);
        ++packets.back().count;
    }
    void AddPacket(std::uint32_t tick, const CORVData_Sample& s) {
        BeginPacket(tick);
        Add(s);
    }
    const CORVData_Sample* Begin(const CORVData_TimePacket& p) const {
        return samples.data() + p.first;
    }
    // 7 bytes per sample and event.
    std::uint64_t LogSize() const { return std::uint64_t{kSampleBytes} * samples.size(); }
};

}  // namespace calvora::logging
