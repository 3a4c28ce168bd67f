#pragma once
// The older registration style: realtime entries built on shared realtime variables. A variable
// is one run of ECU bytes read for every entry that needs it; an entry is one caller's wish made
// of variables, delivered into its container only when all of its variables are fresh. Requests
// in this style are assembled variable by variable into CIORealtimeFrame objects.
//
// Threads: the structure (users, dividers, the lists) is changed only while realtime is
// stopped. A variable's bytes, ticks and history are written by the worker under the
// variable's lock and may be read from any thread through the accessors, which take it too.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "comms/Blob.h"
#include "comms/IOWatcher.h"
#include "comms/AddressRange.h"

namespace calvora {

struct CIORealtimeVariable_record {
    std::uint32_t tick = 0;
    std::vector<std::uint8_t> bytes;
};

class CIORealtimeVariable {
  public:
    // A variable for exactly this run of bytes (at least one byte).
    CIORealtimeVariable(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
                        std::uint32_t count);
    CIORealtimeVariable(const CIORealtimeVariable&) = delete;
    CIORealtimeVariable& operator=(const CIORealtimeVariable&) = delete;

    // Users and their dividers. Adding a user with a smaller divider than any makes it the
    // smallest and restarts the countdown; removing one recomputes the smallest.
    void AddUser(bool second, std::uint16_t divider);
    void RemoveUser(bool second, std::uint16_t divider);
    // True when the countdown is 0 (it is then reloaded with the smallest divider); otherwise
    // the countdown is decreased.
    bool IsDue();

    // Stores a reply (count must equal the byte count) in reverse order; true when a byte
    // differed or the variable had never been read. Takes the lock.
    bool Store(const std::uint8_t* reply, std::size_t count, std::uint32_t tick);
    // Collects part of a reply that came in pieces (offset into the reply); the last piece
    // stores the whole with Store. Worker thread only; answers what Store answered, else false.
    bool Receive(std::uint32_t offset, const std::uint8_t* bytes, std::size_t count,
                 std::uint32_t tick);

    // True when the variable holds every byte of range (same data class and segment).
    bool Covers(const CIOAddressRange& range) const;
    // Order of the variable list: data class, segment, start address.
    bool LiesBefore(const CIORealtimeVariable& other) const;

    std::uint8_t GetDataClass() const { return m_dataClass; }
    std::uint16_t GetSegment() const { return m_segment; }
    std::uint16_t GetStart() const { return std::uint16_t(m_page << 8 | m_addressLow); }
    std::uint8_t GetPage() const { return m_page; }
    std::uint8_t GetAddressLow() const { return m_addressLow; }
    std::uint32_t GetByteCount() const { return m_count; }
    std::uint32_t GetUsers() const { return m_users; }
    std::uint32_t GetSecondUsers() const { return m_secondUsers; }
    std::uint16_t GetSmallestDivider() const { return m_smallestDivider; }
    std::uint16_t GetCountdown() const { return m_countdown; }

    // Under the lock: the bytes (last ECU byte first), the read state and the ticks.
    std::vector<std::uint8_t> GetBytes() const;
    bool CopyBytes(std::uint32_t from, std::uint32_t count, std::uint8_t* out) const;
    bool IsNeverRead() const;
    std::uint32_t GetFirstReadTick() const;
    std::uint32_t GetLastChangeTick() const;
    // The state entry delivery needs, read together.
    void GetState(bool& neverRead, std::uint32_t& lastChange) const;

    void SetKeepHistory(bool keep);
    std::vector<CIORealtimeVariable_record> GetHistory() const;  // newest first
    void ClearHistory();

    // Waits for a Store in progress; called before the variable is deleted.
    void Quiesce() const { std::lock_guard lock(m_lock); }

  private:
    mutable std::mutex m_lock;  // guards the bytes, the read state, the ticks and the history
    std::uint32_t m_users = 0;
    std::uint32_t m_secondUsers = 0;
    std::map<std::uint16_t, std::uint32_t> m_dividerUsers;
    std::uint16_t m_smallestDivider = 0;
    std::uint16_t m_countdown = 0;
    std::uint8_t m_addressLow;
    std::uint8_t m_page;
    std::uint8_t m_dataClass;
    std::uint16_t m_segment;
    std::uint32_t m_count;
    std::vector<std::uint8_t> m_bytes;
    bool m_neverRead = true;
    std::uint32_t m_firstReadTick = 0;
    std::uint32_t m_lastChangeTick = 0;
    bool m_keepHistory = false;
    std::deque<CIORealtimeVariable_record> m_history;

    // Worker only: a reply being collected in pieces.
    std::vector<std::uint8_t> m_pending;
    std::vector<bool> m_pendingHave;
    std::uint32_t m_pendingCount = 0;
};

// One caller's wish in the older style.
class CIOSystem_realtimeentry {
  public:
    // One part of the entry: the variable and where the wanted range lies in it.
    struct Part {
        CIORealtimeVariable* variable = nullptr;  // owned by the system
        std::uint32_t offset = 0;                 // first wanted address - variable start
        std::uint32_t length = 0;                 // bytes wanted
    };

    CIOSystem_realtimeentry(CBlob* container, std::uint8_t active, std::uint16_t divider,
                            const std::vector<CIORealtimeWatcher*>& watchers)
        : m_container(container), m_watchers(watchers), m_divider(divider), m_active(active) {}

    void AddPart(const Part& part) { m_parts.push_back(part); }
    const std::vector<Part>& GetParts() const { return m_parts; }

    // Delivers the entry's bytes for the pass of tick when every variable is fresh (read, with
    // users, changed after the last delivery and not after tick) and one changed at tick.
    // True when delivered; the watchers are then told.
    bool DeliverIfFresh(std::uint32_t tick);

    CBlob* GetContainer() const { return m_container; }
    std::uint8_t GetActive() const { return m_active; }
    std::uint16_t GetDivider() const { return m_divider; }
    std::uint32_t GetLastDelivery() const { return m_lastDelivery; }
    const std::vector<CIORealtimeWatcher*>& GetWatchers() const { return m_watchers; }

  private:
    CBlob* m_container;  // not owned
    std::vector<Part> m_parts;
    std::vector<CIORealtimeWatcher*> m_watchers;  // not owned
    std::uint16_t m_divider;
    std::uint32_t m_lastDelivery = 0;
    bool m_delivered = false;
    std::uint8_t m_active;
};

struct CIORealtimeFrame_variablemap {
    CIORealtimeVariable* variable = nullptr;
    std::uint32_t index = 0;   // first reply byte of this piece
    std::uint32_t offset = 0;  // where the piece starts in the variable's bytes
    std::uint32_t count = 0;   // bytes of the piece
};

// A variable-style request being assembled: the bytes to send, the replies, and which reply
// bytes belong to which variable.
class CIORealtimeFrame {
  public:
    explicit CIORealtimeFrame(std::size_t capacity) : m_capacity(capacity) {}

    // Empties the frame for a request in page (-1: no page selection).
    void Begin(int page);
    // Appends request bytes naming count bytes of variable from offset on; false (nothing
    // added) when they do not fit.
    bool Add(CIORealtimeVariable* variable, std::uint32_t offset, const std::uint8_t* request,
             std::size_t count);
    // Hands the replies to the variables of the map; true when any of them changed.
    bool HandOver(std::uint32_t tick);

    std::size_t GetCapacity() const { return m_capacity; }
    int GetPage() const { return m_page; }
    std::size_t GetLength() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    const std::vector<std::uint8_t>& GetRequest() const { return m_request; }
    std::vector<std::uint8_t>& GetReply() { return m_reply; }
    const std::vector<CIORealtimeFrame_variablemap>& GetMap() const { return m_map; }

  private:
    std::size_t m_capacity;
    int m_page = -1;
    std::vector<std::uint8_t> m_request;
    std::vector<std::uint8_t> m_reply;
    std::size_t m_length = 0;
    std::vector<CIORealtimeFrame_variablemap> m_map;
};

}  // namespace calvora
