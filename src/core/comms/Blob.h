#pragma once
// A data container that the comms worker fills and other threads read. Every access to the
// bytes holds the container's lock, so a reader never sees half of an update; the tick of the
// last realtime update is kept beside the bytes and read with them.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace calvora {

class CBlob {
  public:
    explicit CBlob(std::size_t size = 0) : m_bytes(size, 0) {}

    std::size_t Size() const {
        std::lock_guard lock(m_mutex);
        return m_bytes.size();
    }
    void Resize(std::size_t size, std::uint8_t fill = 0) {
        std::lock_guard lock(m_mutex);
        m_bytes.assign(size, fill);
    }

    // Replaces bytes from `offset`; false (nothing written) when they would pass the end.
    bool Write(std::size_t offset, const std::uint8_t* bytes, std::size_t count) {
        std::lock_guard lock(m_mutex);
        if (offset > m_bytes.size() || count > m_bytes.size() - offset) return false;
        std::copy_n(bytes, count, m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    bool Read(std::size_t offset, std::uint8_t* out, std::size_t count) const {
        std::lock_guard lock(m_mutex);
        if (offset > m_bytes.size() || count > m_bytes.size() - offset) return false;
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, out);
        return true;
    }
    std::vector<std::uint8_t> Snapshot(std::uint32_t* tick = nullptr) const {
        std::lock_guard lock(m_mutex);
        if (tick) *tick = m_tick;
        return m_bytes;
    }
    void Assign(const std::vector<std::uint8_t>& bytes) {
        std::lock_guard lock(m_mutex);
        m_bytes = bytes;
    }

    // The tick of the last realtime update; written together with the bytes it belongs to.
    void SetTick(std::uint32_t tick) {
        std::lock_guard lock(m_mutex);
        m_tick = tick;
    }
    std::uint32_t Tick() const {
        std::lock_guard lock(m_mutex);
        return m_tick;
    }
    // Writes bytes and their tick as one update.
    bool Update(std::size_t offset, const std::uint8_t* bytes, std::size_t count,
                std::uint32_t tick) {
        std::lock_guard lock(m_mutex);
        if (offset > m_bytes.size() || count > m_bytes.size() - offset) return false;
        std::copy_n(bytes, count, m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        m_tick = tick;
        return true;
    }

  private:
    mutable std::mutex m_mutex;  // guards m_bytes and m_tick
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_tick = 0;
};

}  // namespace calvora
