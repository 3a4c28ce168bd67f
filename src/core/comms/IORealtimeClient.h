#pragma once
// Realtime clients and the frames they are grouped into. A client is one caller's wish: the
// address ranges it wants read over and over and the container that receives the bytes. Clients
// that want the same or nested ranges share one frame, which is read as one run of bytes and
// then copied out to each of its clients.
//
// Threads: clients and frames are built while realtime is stopped. While the loop runs the
// worker alone touches them; the callers' containers are written through CBlob::Update, whose
// lock carries the bytes and the tick together.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comms/Blob.h"
#include "comms/IOWatcher.h"
#include "comms/AddressRangeList.h"

namespace calvora {

class CIORealtimeClient {
  public:
    CIORealtimeClient(CBlob* container, const CIOAddressRangeList& ranges, std::uint16_t divider,
                      std::uint8_t active, const std::vector<CIORealtimeWatcher*>& watchers);

    CBlob* GetContainer() const { return m_container; }
    const CIOAddressRangeList& GetRanges() const { return m_ranges; }
    std::uint16_t GetDivider() const { return m_divider; }
    std::uint8_t GetActive() const { return m_active; }
    std::uint32_t GetLastTick() const { return m_lastTick; }
    void SetLastTick(std::uint32_t tick) { m_lastTick = tick; }
    // Set when the client's container was written and its watchers have not heard of it yet;
    // TakeUpdate answers it and clears it.
    void MarkUpdated() { m_updated = true; }
    bool TakeUpdate() {
        const bool updated = m_updated;
        m_updated = false;
        return updated;
    }
    const std::vector<CIORealtimeWatcher*>& GetWatchers() const { return m_watchers; }

  private:
    CBlob* m_container;  // not owned
    CIOAddressRangeList m_ranges;
    std::uint8_t m_active;
    std::uint16_t m_divider;
    std::uint32_t m_lastTick = 0;
    bool m_updated = false;
    std::vector<CIORealtimeWatcher*> m_watchers;  // not owned
};

// A realtime frame: the ranges read together and the clients they serve.
class CIORealtimeData {
  public:
    CIORealtimeData() = default;

    // Empties the frame, then takes the client's ranges (merging equal and covered ones; with
    // the word option word-aligned and cut into 2-byte pieces) and the client itself.
    void BuildFrom(CIORealtimeClient* client, int wordOption);
    // Adds a client whose ranges the frame already holds.
    void AddClient(CIORealtimeClient* client);
    // The frame already holds every byte of the client's ranges (word-aligned with the option).
    bool CoversClient(const CIORealtimeClient& client, int wordOption) const;
    // The client's ranges hold every byte of the frame's ranges.
    bool IsCoveredBy(const CIORealtimeClient& client, int wordOption) const;
    // True when this frame's first range lies after other's (device, data class, segment,
    // start address).
    bool LiesAfter(const CIORealtimeData& other) const;

    // Iteration over the frame's bytes in order: First gives the location of the first byte,
    // Next of the following one (false after the last). The address offset is added to every
    // address handed out.
    bool First(std::uint16_t& device, std::uint8_t& dataClass, std::uint16_t& segment,
               std::uint32_t& address);
    bool Next(std::uint16_t& device, std::uint8_t& dataClass, std::uint16_t& segment,
              std::uint32_t& address);

    // Stores the frame's bytes (count must hold all of them); true when anything changed or
    // on the first delivery. A short reply stores nothing and answers false.
    bool Deliver(const std::uint8_t* reply, std::size_t count);
    // Copies each client's bytes out of the frame into its container, reversed (the byte the
    // ECU sends first ends up last), with the tick.
    void DeliverToClients(std::uint32_t tick);

    // Scheduling by the divider: true when the countdown is 0 (it is then reloaded with the
    // divider); otherwise the countdown is decreased.
    bool CountDown();

    const CIOAddressRangeList& GetRanges() const { return m_ranges; }
    const std::vector<CIORealtimeClient*>& GetClients() const { return m_clients; }
    std::uint8_t GetActive() const { return m_active; }
    std::uint16_t GetDivider() const { return m_divider; }
    std::uint16_t GetCountdown() const { return m_countdown; }
    std::uint32_t GetTotalBytes() const { return m_totalBytes; }
    void SetAddressOffset(std::uint32_t offset) { m_addressOffset = offset; }

  private:
    void recompute();
    bool locate(std::uint16_t& device, std::uint8_t& dataClass, std::uint16_t& segment,
                std::uint32_t& address) const;

    CIOAddressRangeList m_ranges;
    std::vector<CIORealtimeClient*> m_clients;  // not owned
    std::uint8_t m_active = 0;
    std::uint16_t m_divider = 0;
    std::uint16_t m_countdown = 0;
    std::uint32_t m_totalBytes = 0;
    std::size_t m_rangeIndex = 0;
    std::uint32_t m_byteIndex = 0;
    std::uint32_t m_addressOffset = 0;
    bool m_firstDelivery = true;
};

}  // namespace calvora
