// The simulator's backend: one SOCK_SEQPACKET datagram per bulk transfer. Removing the socket
// file is unplugging the interface, so every transfer first checks that the file it connected
// to is still there (same inode); once it is not, or the peer has closed, the link is gone.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "comms/USBLink.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// A connected socket, plus the device and inode that the socket file had at open time.
// stillPlugged compares these with the file as it is now to notice an unplug.
class SocketLink : public CIOUSBLink {
  public:
    SocketLink(std::string path, std::string file, int fd, dev_t device, ino_t inode)
        : CIOUSBLink(std::move(path)),
          m_file(std::move(file)),
          m_fd(fd),
          m_device(device),
          m_inode(inode) {}
    ~SocketLink() override { ::close(m_fd); }

    bool Write(std::span<const std::uint8_t> packet, bool /*special*/) override {
        // A write on an unplugged link fails at once. Waiting packets are drained first, so the
        // read that follows sees only this write's answer.
        if (!stillPlugged()) return false;
        discardStale();
        ssize_t sent;
        do {
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the call is repeated when a
            // signal interrupts it.
            sent = ::send(m_fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            // A full buffer (EAGAIN, ENOBUFS) fails only this write, while any other error marks
            // the link gone for good. A short send also returns false but leaves the link alive.
            if (errno != EAGAIN && errno != ENOBUFS) m_alive = false;
            return false;
        }
        return static_cast<std::size_t>(sent) == packet.size();
    }

    USBReadResult Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                       bool /*special*/) override {
        USBReadResult result;
        // Longer waits are cut to USBReadTimeoutMs; for example, 5000 ms becomes 1000.
        if (timeoutMs > USBReadTimeoutMs) timeoutMs = USBReadTimeoutMs;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_alive) {
            // The time left is worked out again each round, so a 250 ms wait polls in slices of
            // about 100, 100 and 50 ms.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left < 0) return result;
            // Wake now and then to notice an unplug while the peer keeps quiet.
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                m_alive = false;
                return result;
            }
            if (ready == 0) {
                // A quiet slice only checks for an unplug and then keeps waiting.
                if (!stillPlugged()) return result;
                continue;
            }
            // MSG_TRUNC makes recv return the datagram's real length even when it did not fit. An
            // 80-byte packet read into a 64-byte buffer gives 80, so oversized is set and length
            // is 64.
            const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), MSG_TRUNC);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                m_alive = false;
                return result;
            }
            // A zero-length read with a hangup or an error means the peer closed. A zero-length
            // packet without them is returned as length 0.
            if (got == 0 && (p.revents & (POLLHUP | POLLERR))) {
                m_alive = false;  // peer closed
                return result;
            }
            // A packet that arrives after the socket file was removed is not delivered.
            if (!stillPlugged()) return result;
            result.oversized = static_cast<std::size_t>(got) > buffer.size();
            result.length = result.oversized ? buffer.size() : static_cast<std::size_t>(got);
            return result;
        }
        return result;
    }

    bool IsAlive() const override { return m_alive && stillPlugged(); }

  private:
    // This is const because IsAlive calls it; m_alive is mutable, so a failed check can still mark
    // the link gone. m_alive is only ever set to false, never back to true.
    bool stillPlugged() const {
        if (!m_alive) return false;
        struct stat st {};
        if (::stat(m_file.c_str(), &st) != 0 || st.st_dev != m_device || st.st_ino != m_inode) {
            m_alive = false;
            return false;
        }
        return true;
    }

    // A late answer to an earlier transaction that timed out must not be taken for this one's.
    void discardStale() {
        std::uint8_t scratch[USBMaxPacket];
        // Non-blocking reads run until nothing is waiting; MSG_TRUNC lets a packet longer than
        // scratch go in a single call.
        while (::recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT | MSG_TRUNC) > 0) {
        }
    }

    std::string m_file;
    int m_fd;
    dev_t m_device;
    ino_t m_inode;
    mutable std::atomic<bool> m_alive{true};
};

}  // namespace

std::unique_ptr<CIOUSBLink> OpenSocketUSBLink(const std::string& path, USBOpenError& error) {
    // Main is set first so that every early return reports it; only a connected socket resets the
    // error to None.
    error = USBOpenError::Main;
    if (!StartsWith(path, USBSimPrefix)) return nullptr;
    const std::string file = path.substr(USBSimPrefix.size());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for the terminating zero that the zero-initialised address supplies.
    if (file.empty() || file.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, file.data(), file.size());
    struct stat st {};
    // The file must exist and be a socket. The device and inode recorded here are what
    // stillPlugged later compares against.
    if (::stat(file.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // A failed connect closes the new descriptor before returning.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    error = USBOpenError::None;
    return std::make_unique<SocketLink>(path, file, fd, st.st_dev, st.st_ino);
}

}  // namespace calvora
