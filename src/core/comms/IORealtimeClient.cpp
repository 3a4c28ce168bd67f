/*
 * Builds realtime frames from clients' address ranges, tests whether a frame covers a client or is
 * covered by it, and orders frames. A cursor made of range index and byte index walks the frame
 * byte by byte for First and Next. Deliver consumes a reply in the frame's range order and reports
 * a change. DeliverToClients then copies each client's share into its container. BuildFrom and
 * AddClient keep the frame's active bits, smallest divider and byte total in step through
 * recompute, and CountDown uses the divider to skip passes.
 */
#include "comms/IORealtimeClient.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace calvora {

CIORealtimeClient::CIORealtimeClient(CBlob* container, const CIOAddressRangeList& ranges,
                                     std::uint16_t divider, std::uint8_t active,
                                     const std::vector<CIORealtimeWatcher*>& watchers)
    : m_container(container),
      m_ranges(ranges),
      m_active(active),
      m_divider(divider),
      m_watchers(watchers) {}

// ---- building ----

void CIORealtimeData::BuildFrom(CIORealtimeClient* client, int wordOption) {
    m_ranges.RemoveAll();
    m_clients.clear();
    m_rangeIndex = 0;
    m_byteIndex = 0;
    m_countdown = 0;
    // A countdown of 0 makes the first CountDown after a build return true. The first-delivery
    // flag makes the first Deliver report a change.
    m_firstDelivery = true;
    if (client == nullptr) {
        // A null client leaves an empty frame, with active 0, divider 0 and no bytes.
        recompute();
        return;
    }
    const unsigned flags = AddFlags::WithData | AddFlags::Merge | AddFlags::MergeCoveredOnly;
    std::size_t position = 0;
    while (const CIOAddressRange* range = client->GetRanges().GetNext(position)) {
        if (wordOption == 0) {
            m_ranges.Add(range, flags);
            continue;
        }
        // Word-aligned, then in 2-byte pieces: each piece is one word for the protocol.
        CIOAddressRange aligned(*range);
        aligned.WordAlign();
        CIOAddressRangeList pieces;
        // When the aligned range is 2 bytes or shorter, or Split does not succeed, the aligned
        // range is added whole.
        if (aligned.GetLength() > 2 && aligned.Split(2, &pieces)) {
            m_ranges.AddList(&pieces, flags | AddFlags::WordAlign);
        } else {
            m_ranges.Add(&aligned, flags | AddFlags::WordAlign);
        }
    }
    // The client is added after its ranges so that recompute sees both.
    m_clients.push_back(client);
    recompute();
}

void CIORealtimeData::AddClient(CIORealtimeClient* client) {
    if (client == nullptr) return;
    if (std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end()) return;
    m_clients.push_back(client);
    recompute();
}

void CIORealtimeData::recompute() {
    m_active = 0;
    bool anyActive = false;
    std::uint16_t smallest = 0;
    for (const auto* client : m_clients) {
        // An inactive client adds no bits to the OR and takes no part in the divider.
        m_active |= client->GetActive();
        if (client->GetActive() == 0) continue;
        // For example, active clients with dividers 5 and 3 and an inactive one with 2 give a
        // frame divider of 3. With no active client the divider is 0.
        if (!anyActive || client->GetDivider() < smallest) smallest = client->GetDivider();
        anyActive = true;
    }
    m_divider = smallest;
    // Deliver uses this total to reject replies that are too short.
    m_totalBytes = static_cast<std::uint32_t>(m_ranges.TotalBytes());
}

bool CIORealtimeData::CoversClient(const CIORealtimeClient& client, int wordOption) const {
    // An empty frame covers nothing, not even a client without ranges.
    if (m_ranges.IsEmpty()) return false;
    std::size_t position = 0;
    while (const CIOAddressRange* range = client.GetRanges().GetNext(position)) {
        // A single range that is not covered decides the answer.
        if (!m_ranges.Covers(range, wordOption != 0)) return false;
    }
    return true;
}

bool CIORealtimeData::IsCoveredBy(const CIORealtimeClient& client, int wordOption) const {
    if (m_ranges.IsEmpty()) return false;
    CIOAddressRangeList wanted;
    wanted.AddList(&client.GetRanges(), wordOption != 0 ? AddFlags::WordAlign : 0);
    // The check runs the other way round from CoversClient: the client's list, aligned when the
    // option is set, must cover the frame's list.
    return wanted.CoversList(&m_ranges);
}

bool CIORealtimeData::LiesAfter(const CIORealtimeData& other) const {
    const CIOAddressRange* mine = m_ranges.GetAt(0);
    const CIOAddressRange* theirs = other.m_ranges.GetAt(0);
    if (mine == nullptr || theirs == nullptr) return false;
    // The tuples compare element by element, device first. Equal first ranges give false, and so
    // does a frame without ranges.
    return std::make_tuple(mine->GetDevice(), mine->GetDataClass(), mine->GetSegment(),
                           mine->GetStart()) >
           std::make_tuple(theirs->GetDevice(), theirs->GetDataClass(), theirs->GetSegment(),
                           theirs->GetStart());
}

// ---- iteration ----

bool CIORealtimeData::locate(std::uint16_t& device, std::uint8_t& dataClass, std::uint16_t& segment,
                             std::uint32_t& address) const {
    const CIOAddressRange* range = m_ranges.GetAt(m_rangeIndex);
    // False once the cursor has run past the last range.
    if (range == nullptr || m_byteIndex >= range->GetLength()) return false;
    device = range->GetDevice();
    dataClass = range->GetDataClass();
    segment = range->GetSegment();
    // For example, start 0x200, byte index 3 and offset 0x10000 give the address 0x10203.
    address = std::uint32_t{range->GetStart()} + m_byteIndex + m_addressOffset;
    return true;
}

bool CIORealtimeData::First(std::uint16_t& device, std::uint8_t& dataClass, std::uint16_t& segment,
                            std::uint32_t& address) {
    m_rangeIndex = 0;
    m_byteIndex = 0;
    return locate(device, dataClass, segment, address);
}

bool CIORealtimeData::Next(std::uint16_t& device, std::uint8_t& dataClass, std::uint16_t& segment,
                           std::uint32_t& address) {
    const CIOAddressRange* range = m_ranges.GetAt(m_rangeIndex);
    // Past the end, Next stays false and the cursor does not move.
    if (range == nullptr) return false;
    // For a range of length 2, byte indexes 0 and 1 are handed out, and then index 0 of the next
    // range.
    if (++m_byteIndex >= range->GetLength()) {
        ++m_rangeIndex;
        m_byteIndex = 0;
    }
    return locate(device, dataClass, segment, address);
}

// ---- delivery ----

bool CIORealtimeData::Deliver(const std::uint8_t* reply, std::size_t count) {
    // A reply longer than the total is accepted, and its extra bytes are ignored.
    if (reply == nullptr || count < m_totalBytes) return false;
    bool changed = false;
    std::size_t offset = 0;
    std::size_t position = 0;
    while (CIOAddressRange* range = m_ranges.GetNext(position)) {
        const std::uint32_t length = range->GetLength();
        // Range buffers are allocated on the first delivery; that delivery reports a change
        // anyway.
        if (!range->HasData()) range->AllocateData();
        std::uint8_t* data = range->GetData();
        if (std::memcmp(data, reply + offset, length) != 0) {
            std::memcpy(data, reply + offset, length);
            changed = true;
        }
        offset += length;
    }
    // The first delivery counts as a change even when the bytes compare equal.
    if (m_firstDelivery) {
        m_firstDelivery = false;
        changed = true;
    }
    return changed;
}

void CIORealtimeData::DeliverToClients(std::uint32_t tick) {
    for (auto* client : m_clients) {
        CBlob* container = client->GetContainer();
        if (container == nullptr) continue;
        // The container holds the client's bytes last one first; bytes the frame does not
        // hold keep the value they had.
        std::vector<std::uint8_t> bytes = container->Snapshot();
        // A container whose size differs from the client's byte total is skipped.
        if (bytes.size() != client->GetRanges().TotalBytes()) continue;
        // The container keeps the last ECU byte first, so reversing brings the bytes into the
        // client's range order. CopyToCells then overwrites the bytes the frame holds, and
        // reversing again restores the container's order. For example, ECU bytes A B C end up
        // stored as C B A.
        std::reverse(bytes.begin(), bytes.end());
        m_ranges.CopyToCells(client->GetRanges(), bytes.data(), bytes.size(), 1, 0, false);
        std::reverse(bytes.begin(), bytes.end());
        container->Update(0, bytes.data(), bytes.size(), tick);
        client->SetLastTick(tick);
        // The updated flag stays set until TakeUpdate reads it.
        client->MarkUpdated();
    }
}

// With divider 2 the answers are true, false, false, true, so the frame is due every third pass.
// Divider 0 makes it due on every pass.
bool CIORealtimeData::CountDown() {
    if (m_countdown == 0) {
        m_countdown = m_divider;
        return true;
    }
    --m_countdown;
    return false;
}

}  // namespace calvora
