#pragma once
// The in-memory recording of the PC logger: time packets oldest first in two circular stores
// (packet heads and samples). Appending allocates only when a store has to grow, which happens a
// bounded number of times (the size bound caps both stores); trimming drops whole packets from
// the front.
//
// Trimming never lets a channel vanish: the value of every channel in a dropped packet is held
// and stands at the front of the recording as the channel's value before its first kept sample.
// Held values count 7 bytes each in the log size, like the samples they stand for.
//
// Not thread-safe: the logging session guards it.

#include <cstdint>
#include <span>
#include <vector>

#include "logging/LogRecords.h"

namespace calvora::logging {

class CPacketRing {
  public:
    // channels: how many channel ids may appear (held values are kept per id).
    void Reset(std::size_t channels);
    void Clear();

    // Appends a packet (samples must not be empty) and trims while the log size reaches
    // maxLogSize.
    void Append(std::uint32_t tick, std::span<const CORVData_Sample> samples,
                std::uint64_t maxLogSize = kMaxLogSize);

    std::size_t PacketCount() const { return m_packetCount; }
    std::uint64_t LogSize() const { return kSampleBytes * (m_sampleCount + m_heldCount); }
    // The tick and samples of packet i (0 the oldest kept).
    std::uint32_t Tick(std::size_t i) const { return Head(i).tick; }
    std::size_t SampleCount(std::size_t i) const { return Head(i).count; }
    CORVData_Sample Sample(std::size_t packet, std::size_t k) const;
    // Packets dropped by trimming since the last Clear.
    std::uint64_t Dropped() const { return m_dropped; }

    // The recording as it is saved: when values are held, first a packet at the oldest kept
    // tick with the held value of each such channel (in id order), then every kept packet.
    void CopyTo(PacketList& out) const;

  private:
    struct PacketHead {
        std::uint32_t tick = 0;
        std::uint32_t first = 0;  // position in the sample store
        std::uint32_t count = 0;
    };
    struct Held {
        bool valid = false;
        std::uint32_t value = 0;
    };

    const PacketHead& Head(std::size_t i) const {
        return m_heads[(m_headFirst + i) % m_heads.size()];
    }
    void DropOldest();
    void GrowSamples(std::size_t need);
    void GrowHeads();

    std::vector<PacketHead> m_heads;
    std::size_t m_headFirst = 0, m_packetCount = 0;
    std::vector<CORVData_Sample> m_samples;
    std::size_t m_sampleFirst = 0, m_sampleCount = 0;
    std::vector<Held> m_held;
    std::size_t m_heldCount = 0;
    std::uint64_t m_dropped = 0;
};

}  // namespace calvora::logging
