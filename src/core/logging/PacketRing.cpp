/*
 * Stores the recording as circular arrays of packet heads and of samples; each head points to its
 * run of samples by start position and count. Append grows a store when it is full, writes the
 * packet at the sample tail, then drops packets from the front while the size reaches the bound.
 * DropOldest moves each dropped channel's value into m_held, which CopyTo emits as a leading
 * packet before the kept packets.
 */
#include "logging/PacketRing.h"

#include <algorithm>

namespace calvora::logging {

void CPacketRing::Reset(std::size_t channels) {
    Clear();
    // Entries for every channel id are preallocated, so DropOldest normally needs no resize.
    m_held.assign(channels, Held{});
}

void CPacketRing::Clear() {
    m_headFirst = m_packetCount = 0;
    m_sampleFirst = m_sampleCount = 0;
    std::fill(m_held.begin(), m_held.end(), Held{});
    m_heldCount = 0;
    m_dropped = 0;
}

CORVData_Sample CPacketRing::Sample(std::size_t packet, std::size_t k) const {
    return m_samples[(Head(packet).first + k) % m_samples.size()];
}

void CPacketRing::GrowSamples(std::size_t need) {
    std::size_t size = std::max<std::size_t>(m_samples.size(), 1024);
    while (size < need) size *= 2;
    if (size == m_samples.size()) return;
    std::vector<CORVData_Sample> grown(size);
    for (std::size_t i = 0; i < m_sampleCount; ++i)
        grown[i] = m_samples[(m_sampleFirst + i) % m_samples.size()];
    // Heads refer to sample positions: renumber them from the new start.
    for (std::size_t i = 0; i < m_packetCount; ++i) {
        PacketHead& h = m_heads[(m_headFirst + i) % m_heads.size()];
        // The offset from the old start becomes the new position: in a store of 1024 with start
        // 1000, a head at 10 becomes (10 + 1024 − 1000) % 1024 = 34.
        h.first = static_cast<std::uint32_t>((h.first + m_samples.size() - m_sampleFirst) %
                                             m_samples.size());
    }
    m_samples.swap(grown);
    m_sampleFirst = 0;
}

void CPacketRing::GrowHeads() {
    const std::size_t size = std::max<std::size_t>(m_heads.size() * 2, 256);
    std::vector<PacketHead> grown(size);
    // Head reads the old store here, because the swap comes after the copy.
    for (std::size_t i = 0; i < m_packetCount; ++i) grown[i] = Head(i);
    m_heads.swap(grown);
    m_headFirst = 0;
}

void CPacketRing::Append(std::uint32_t tick, std::span<const CORVData_Sample> samples,
                         std::uint64_t maxLogSize) {
    if (samples.empty()) return;
    if (m_sampleCount + samples.size() > m_samples.size())
        GrowSamples(m_sampleCount + samples.size());
    if (m_packetCount == m_heads.size()) GrowHeads();
    // The tail position is computed after any growth, because GrowSamples moves the start to 0.
    const std::size_t first = (m_sampleFirst + m_sampleCount) % m_samples.size();
    for (std::size_t k = 0; k < samples.size(); ++k)
        m_samples[(first + k) % m_samples.size()] = samples[k];
    m_sampleCount += samples.size();
    m_heads[(m_headFirst + m_packetCount) % m_heads.size()] =
        PacketHead{tick, static_cast<std::uint32_t>(first),
                   static_cast<std::uint32_t>(samples.size())};
    ++m_packetCount;
    // The newest packet always stays.
    while (LogSize() >= maxLogSize && m_packetCount > 1) DropOldest();
}

void CPacketRing::DropOldest() {
    const PacketHead h = Head(0);
    for (std::uint32_t k = 0; k < h.count; ++k) {
        const CORVData_Sample& s = m_samples[(h.first + k) % m_samples.size()];
        if (s.IsEvent()) continue;
        if (s.channel >= m_held.size()) m_held.resize(s.channel + std::size_t{1});
        Held& held = m_held[s.channel];
        if (!held.valid) ++m_heldCount;
        // A later dropped packet overwrites the held value, so the held value is always the newest
        // dropped value of that channel. The first value held for a channel adds to the log size
        // while its sample leaves, so that drop does not shrink the log.
        held = Held{true, s.value};
    }
    m_sampleFirst = (m_sampleFirst + h.count) % m_samples.size();
    m_sampleCount -= h.count;
    m_headFirst = (m_headFirst + 1) % m_heads.size();
    --m_packetCount;
    ++m_dropped;
}

void CPacketRing::CopyTo(PacketList& out) const {
    out.Clear();
    out.packets.reserve(m_packetCount + 1);
    out.samples.reserve(m_sampleCount + m_heldCount);
    if (m_heldCount > 0) {
        // With nothing kept, the held packet gets tick 0.
        const std::uint32_t tick = m_packetCount ? Tick(0) : 0;
        out.BeginPacket(tick);
        for (std::size_t id = 0; id < m_held.size(); ++id)
            if (m_held[id].valid)
                out.Add({static_cast<std::uint16_t>(id), 0, m_held[id].value});
    }
    for (std::size_t i = 0; i < m_packetCount; ++i) {
        const PacketHead& h = Head(i);
        out.BeginPacket(h.tick);
        for (std::uint32_t k = 0; k < h.count; ++k) out.Add(m_samples[(h.first + k) % m_samples.size()]);
    }
}

}  // namespace calvora::logging
