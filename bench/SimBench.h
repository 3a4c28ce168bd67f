#pragma once
// What the USB and CAN benches share: the time stamps of the realtime passes and the round trip
// of one request on a raw socket to a simulator.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "comms/IOWatcher.h"

namespace calvora::bench {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Time stamps of the updates that carried a new counter value.
class UpdateStamps : public calvora::CIORealtimeWatcher {
  public:
    explicit UpdateStamps(const std::atomic<std::uint32_t>* counterTick = nullptr)
        : m_counterTick(counterTick) {}
    void OnRealtimeUpdate(std::uint32_t tick) override {
        if (m_counterTick && m_counterTick->load() != tick) return;
        const auto now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_stamps.push_back(now);
    }
    void OnRealtimeError(calvora::IOSystemResult r) override { error = r; }
    std::vector<Clock::time_point> Stamps() const {
        std::lock_guard lock(m_mutex);
        return m_stamps;
    }
    std::atomic<calvora::IOSystemResult> error{0};

  private:
    const std::atomic<std::uint32_t>* m_counterTick;
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_stamps;
};

// Mean round trip of one request on a raw socket to the simulator; negative on failure.
inline double BareRoundTrip(const std::string& socketFile, const Bytes& request,
                            std::size_t count) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketFile.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    std::uint8_t answer[64];
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()) ||
            ::recv(fd, answer, sizeof answer, 0) < 1 || answer[0] != 0) {
            ::close(fd);
            return -1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return seconds / static_cast<double>(count);
}

}  // namespace calvora::bench
