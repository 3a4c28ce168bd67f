/*
 * Keeps realtime variables, each one a run of ECU bytes together with its users' dividers, its
 * stored bytes, its ticks and an optional history. Delivers an older-style entry into its
 * container once all its variables are fresh, and assembles variable-style requests. Add records
 * which reply bytes belong to which variable. HandOver passes each piece to Receive, which stores
 * a completed reply through Store under the variable's lock. DeliverIfFresh reads each variable's
 * state under that lock and compares it with the pass's tick.
 */
#include "comms/IORealtimeVariable.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace calvora {

namespace {

// a is later than b on a tick counter that wraps round.
bool TickAfter(std::uint32_t a, std::uint32_t b) {
    // Takes the difference as a signed number so that wrapping works. For example, a = 5 and b =
    // 0xFFFFFFFE give 7, which is later. Equal ticks are not later.
    return static_cast<std::int32_t>(a - b) > 0;
}

}  // namespace

// ---- variables ----

CIORealtimeVariable::CIORealtimeVariable(std::uint8_t dataClass, std::uint16_t segment,
                                         std::uint16_t start, std::uint32_t count)
    : m_addressLow(static_cast<std::uint8_t>(start & 0xFF)),
      m_page(static_cast<std::uint8_t>(start >> 8)),
      m_dataClass(dataClass),
      m_segment(segment),
      m_count(count),
      m_bytes(count, 0) {}

void CIORealtimeVariable::AddUser(bool second, std::uint16_t divider) {
    const bool first = m_users == 0;
    ++m_users;
    if (second) ++m_secondUsers;
    ++m_dividerUsers[divider];
    // For example, a variable read with divider 4 that gains a user with divider 1 switches to
    // divider 1. With the countdown at 0 it is due on the next IsDue.
    if (first || divider < m_smallestDivider) {
        m_smallestDivider = divider;
        m_countdown = 0;
    }
}

void CIORealtimeVariable::RemoveUser(bool second, std::uint16_t divider) {
    auto it = m_dividerUsers.find(divider);
    // An unknown divider or a variable without users leaves everything unchanged.
    if (m_users == 0 || it == m_dividerUsers.end()) return;
    --m_users;
    if (second && m_secondUsers > 0) --m_secondUsers;
    if (--it->second == 0) m_dividerUsers.erase(it);
    // The map is sorted by divider, so its first key is the smallest. When no user is left, the
    // smallest divider is 0.
    m_smallestDivider = m_dividerUsers.empty() ? 0 : m_dividerUsers.begin()->first;
    // For example, a countdown of 7 with a new smallest divider of 3 becomes 3, so the variable
    // does not wait longer than the divider allows.
    if (m_countdown > m_smallestDivider) m_countdown = m_smallestDivider;
}

bool CIORealtimeVariable::IsDue() {
    if (m_countdown == 0) {
        m_countdown = m_smallestDivider;
        return true;
    }
    --m_countdown;
    return false;
}

bool CIORealtimeVariable::Store(const std::uint8_t* reply, std::size_t count, std::uint32_t tick) {
    // Partial replies go through Receive instead.
    if (reply == nullptr || count != m_count) return false;
    std::lock_guard lock(m_lock);
    bool changed = m_neverRead;
    for (std::size_t i = 0; i < count; ++i) {
        // The first reply byte goes to the last slot. For example, a reply 11 22 33 is stored as
        // 33 22 11.
        std::uint8_t& slot = m_bytes[count - 1 - i];
        if (slot != reply[i]) {
            slot = reply[i];
            changed = true;
        }
    }
    // When nothing changed, the last-change tick keeps its older value, and DeliverIfFresh relies
    // on that.
    if (!changed) return false;
    m_lastChangeTick = tick;
    if (m_neverRead) {
        m_firstReadTick = tick;
        m_neverRead = false;
    }
    // Each history record holds a full copy of the bytes, and the newest is at the front.
    if (m_keepHistory) m_history.push_front({tick, m_bytes});
    return true;
}

bool CIORealtimeVariable::Receive(std::uint32_t offset, const std::uint8_t* bytes,
                                  std::size_t count, std::uint32_t tick) {
    // The second test is written as a subtraction so that offset + count cannot overflow.
    if (bytes == nullptr || offset > m_count || count > m_count - offset) return false;
    if (offset == 0 && count == m_count) return Store(bytes, count, tick);
    // The collecting buffers are set up when the first piece of a reply arrives.
    if (m_pending.size() != m_count) {
        m_pending.assign(m_count, 0);
        m_pendingHave.assign(m_count, false);
        m_pendingCount = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        m_pending[offset + i] = bytes[i];
        // A byte received twice is counted once, and its later value wins.
        if (!m_pendingHave[offset + i]) {
            m_pendingHave[offset + i] = true;
            ++m_pendingCount;
        }
    }
    // For example, with 4 bytes, the pieces (0, 2) and then (2, 2) complete the reply on the
    // second piece, which then goes to Store.
    if (m_pendingCount < m_count) return false;
    const bool changed = Store(m_pending.data(), m_pending.size(), tick);
    // Cleared after storing so that the next reply starts empty.
    m_pending.clear();
    m_pendingHave.clear();
    m_pendingCount = 0;
    return changed;
}

bool CIORealtimeVariable::Covers(const CIOAddressRange& range) const {
    if (range.GetDataClass() != m_dataClass || range.GetSegment() != m_segment) return false;
    const std::uint32_t start = GetStart();
    // The end is inclusive. For example, start 0x100 with 4 bytes ends at 0x103, so the range
    // 0x102 to 0x103 is covered.
    return range.GetStart() >= start && std::uint32_t{range.GetEnd()} <= start + m_count - 1;
}

bool CIORealtimeVariable::LiesBefore(const CIORealtimeVariable& other) const {
    return std::make_tuple(m_dataClass, m_segment, GetStart()) <
           std::make_tuple(other.m_dataClass, other.m_segment, other.GetStart());
}

std::vector<std::uint8_t> CIORealtimeVariable::GetBytes() const {
    std::lock_guard lock(m_lock);
    return m_bytes;
}

bool CIORealtimeVariable::CopyBytes(std::uint32_t from, std::uint32_t count,
                                    std::uint8_t* out) const {
    if (out == nullptr || from > m_count || count > m_count - from) return false;
    std::lock_guard lock(m_lock);
    // Copying under the lock keeps a Store from changing the bytes halfway through the copy.
    std::copy_n(m_bytes.begin() + from, count, out);
    return true;
}

bool CIORealtimeVariable::IsNeverRead() const {
    std::lock_guard lock(m_lock);
    return m_neverRead;
}

std::uint32_t CIORealtimeVariable::GetFirstReadTick() const {
    std::lock_guard lock(m_lock);
    return m_firstReadTick;
}

std::uint32_t CIORealtimeVariable::GetLastChangeTick() const {
    std::lock_guard lock(m_lock);
    return m_lastChangeTick;
}

void CIORealtimeVariable::GetState(bool& neverRead, std::uint32_t& lastChange) const {
    std::lock_guard lock(m_lock);
    // Both values are read under one lock, so they come from the same Store.
    neverRead = m_neverRead;
    lastChange = m_lastChangeTick;
}

void CIORealtimeVariable::SetKeepHistory(bool keep) {
    std::lock_guard lock(m_lock);
    m_keepHistory = keep;
}

std::vector<CIORealtimeVariable_record> CIORealtimeVariable::GetHistory() const {
    std::lock_guard lock(m_lock);
    return {m_history.begin(), m_history.end()};
}

void CIORealtimeVariable::ClearHistory() {
    std::lock_guard lock(m_lock);
    m_history.clear();
}

// ---- entries ----

bool CIOSystem_realtimeentry::DeliverIfFresh(std::uint32_t tick) {
    // An inactive entry, an entry without a container and an entry without parts are never
    // delivered.
    if (m_active == 0 || m_container == nullptr || m_parts.empty()) return false;
    bool changedNow = false;
    for (const auto& part : m_parts) {
        const CIORealtimeVariable* v = part.variable;
        // A part without a variable or whose variable has no users holds the whole entry back.
        if (v == nullptr || v->GetUsers() == 0) return false;
        bool neverRead = true;
        std::uint32_t lastChange = 0;
        v->GetState(neverRead, lastChange);
        if (neverRead) return false;
        // Before the first delivery every read counts as new.
        if (m_delivered && !TickAfter(lastChange, m_lastDelivery)) return false;
        // A change after tick belongs to a later pass.
        if (TickAfter(lastChange, tick)) return false;
        // At least one part must have changed exactly at tick, so the entry is delivered in the
        // pass that completed it and not again in later passes.
        if (lastChange == tick) changedNow = true;
    }
    if (!changedNow) return false;

    // Each part's bytes are its wanted range, last ECU byte first, in the entry's range order.
    std::vector<std::uint8_t> bytes;
    for (const auto& part : m_parts) {
        const std::uint32_t count = part.variable->GetByteCount();
        // A part that does not fit inside its variable stops the delivery.
        if (part.offset > count || part.length > count - part.offset) return false;
        const std::size_t at = bytes.size();
        bytes.resize(at + part.length);
        // The stored bytes run last ECU byte first, so the wanted range starts at count - offset -
        // length. For example, count 8, offset 2 and length 3 give ECU bytes 2 to 4, stored at
        // indexes 3 to 5.
        if (!part.variable->CopyBytes(count - part.offset - part.length, part.length,
                                      bytes.data() + at)) {
            return false;
        }
    }
    // When the update fails, the last-delivery tick stays unchanged and the watchers are not told.
    if (!m_container->Update(0, bytes.data(), bytes.size(), tick)) return false;
    m_lastDelivery = tick;
    m_delivered = true;
    for (auto* watcher : m_watchers) {
        if (watcher) watcher->OnRealtimeUpdate(tick);
    }
    return true;
}

// ---- variable-style requests ----

void CIORealtimeFrame::Begin(int page) {
    m_page = page;
    m_request.clear();
    m_reply.clear();
    m_length = 0;
    m_map.clear();
}

bool CIORealtimeFrame::Add(CIORealtimeVariable* variable, std::uint32_t offset,
                           const std::uint8_t* request, std::size_t count) {
    if (variable == nullptr || request == nullptr || count == 0) return false;
    // count is both the number of request bytes and the number of reply bytes they name, so the
    // capacity limits both.
    if (m_length + count > m_capacity) return false;
    if (offset > variable->GetByteCount() || count > variable->GetByteCount() - offset) {
        return false;
    }
    m_request.insert(m_request.end(), request, request + count);
    m_map.push_back({variable, static_cast<std::uint32_t>(m_length), offset,
                     static_cast<std::uint32_t>(count)});
    m_length += count;
    // The reply is zero-filled again after every Add, so it must be filled only after the last
    // Add.
    m_reply.assign(m_length, 0);
    return true;
}

bool CIORealtimeFrame::HandOver(std::uint32_t tick) {
    // A reply shorter than the request length hands nothing over.
    if (m_reply.size() < m_length) return false;
    bool changed = false;
    for (const auto& piece : m_map) {
        // Because Receive collects pieces, a variable whose bytes are split over several pieces is
        // stored once its last piece arrives.
        if (piece.variable->Receive(piece.offset, m_reply.data() + piece.index, piece.count,
                                    tick)) {
            changed = true;
        }
    }
    return changed;
}

}  // namespace calvora
