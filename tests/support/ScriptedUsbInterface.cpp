/*
 * Serves a seqpacket Unix socket on a background thread that accepts clients, records each packet
 * received and sends back whatever the answer callback returns for it. The recorded requests and
 * the callback are shared with the test thread under m_mutex. The destructor stops and joins the
 * thread before it closes the descriptors and removes the socket file.
 */
#include "support/ScriptedUsbInterface.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace calvora::test {

ScriptedUsbInterface::ScriptedUsbInterface(std::string socketFile, Answer answer)
    : m_file(std::move(socketFile)), m_answer(std::move(answer)) {
    m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_file.c_str(), sizeof address.sun_path - 1);
    m_listening = m_listen >= 0 &&
                  ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(m_listen, 8) == 0;
    // The thread starts only if socket, bind and listen all succeeded; otherwise nothing is
    // served.
    if (m_listening) m_thread = std::thread([this] { run(); });
}

ScriptedUsbInterface::~ScriptedUsbInterface() {
    // run polls with a 20 ms timeout, so it sees m_stop within about that long and the join
    // returns.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (int fd : m_peers) ::close(fd);
    if (m_listen >= 0) ::close(m_listen);
    if (m_listening) ::unlink(m_file.c_str());
}

// Only the file goes: new connections fail, while peers already connected are still served.
void ScriptedUsbInterface::Unplug() {
    ::unlink(m_file.c_str());
}

void ScriptedUsbInterface::Hangup() {
    std::lock_guard lock(m_mutex);
    // shutdown, not close, keeps the descriptors in m_peers valid for the thread's poll set; the
    // peers see end of stream.
    for (int fd : m_peers) ::shutdown(fd, SHUT_RDWR);
}

std::vector<ScriptedUsbInterface::Bytes> ScriptedUsbInterface::Requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ScriptedUsbInterface::SetAnswer(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

void ScriptedUsbInterface::run() {
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_peers) fds.push_back({fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(m_mutex);
            if (fd >= 0) m_peers.push_back(fd);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            std::uint8_t buffer[256];
            const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) continue;
            const Bytes request(buffer, buffer + got);
            std::optional<Bytes> reply;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                // The callback runs under the lock, so SetAnswer cannot swap it mid-call;
                // returning nullopt sends nothing.
                if (m_answer) reply = m_answer(request);
            }
            if (reply) ::send(fds[i].fd, reply->data(), reply->size(), MSG_NOSIGNAL);
        }
    }
}

}  // namespace calvora::test
