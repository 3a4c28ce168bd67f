/*
 * Runs a line-based control server on a Unix stream socket, driven by the caller's poll loop.
 * addPollFds adds the listening socket and every client, and the caller passes the polled entries
 * back to onPoll. onPoll accepts new connections and serves each readable client: its bytes build
 * up in Client::input, and each complete non-empty line goes to the handler, whose answer is
 * written back in full. A client is dropped on end of stream, a receive or write error, or when
 * too much input builds up. close, which the destructor also calls, closes every socket and
 * removes the socket file.
 */
#include "Control.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SocketPublish.h"

namespace calvora::sim {

namespace {
// The check runs after each receive of up to 4096 bytes, so a client is dropped once about 1 MiB
// of text without a newline has built up.
constexpr size_t kMaxLine = 1 << 20;

// The sockets are non-blocking, so when the socket is full this waits up to a second for room and
// retries. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

ControlServer::~ControlServer() {
    close();
}

bool ControlServer::open(const std::string& path, Handler handler, std::string& error) {
    sockaddr_un address{};
    // sun_path also needs room for the terminating zero, so the path must be shorter than the
    // array.
    if (path.size() >= sizeof address.sun_path) {
        error = "control path too long: " + path;
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symlink counts as "not a socket" and is refused. Only an
    // existing socket file is removed before binding.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket";
            return false;
        }
        ::unlink(path.c_str());
    }
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Only the owner may drive the simulator.
    mode_t old = umask(0077);
    const bool listening = ListenAtPath(m_listen, path, 8, error);
    umask(old);
    if (!listening) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_path = path;
    m_handler = std::move(handler);
    return true;
}

void ControlServer::close() {
    for (Client& c : m_clients) ::close(c.fd);
    m_clients.clear();
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    // Resetting m_listen keeps a second call from closing or unlinking again, and makes addPollFds
    // add nothing.
    m_listen = -1;
}

void ControlServer::addPollFds(std::vector<pollfd>& fds) const {
    if (m_listen < 0) return;
    fds.push_back({m_listen, POLLIN, 0});
    for (const Client& c : m_clients) fds.push_back({c.fd, POLLIN, 0});
}

void ControlServer::onPoll(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        // revents also reports POLLHUP and POLLERR; serve then sees end of stream or an error and
        // the client is dropped.
        if (!p.revents) continue;
        if (p.fd == m_listen) {
            accept();
            continue;
        }
        for (size_t i = 0; i < m_clients.size(); ++i) {
            if (m_clients[i].fd != p.fd) continue;
            if (!serve(m_clients[i])) {
                ::close(m_clients[i].fd);
                m_clients.erase(m_clients.begin() + static_cast<long>(i));
            }
            // Each fd appears only once among the clients, so the search stops after the match;
            // this also keeps it from running on past an erased entry.
            break;
        }
    }
}

void ControlServer::accept() {
    for (;;) {
        // The listener is non-blocking, so this takes every pending connection and stops at the
        // first failure, usually EAGAIN.
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        m_clients.push_back({fd, {}});
    }
}

bool ControlServer::serve(Client& client) {
    char buffer[4096];
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    // Only one receive is done per readiness; poll reports any bytes still waiting on the next
    // round.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    client.input.append(buffer, static_cast<size_t>(n));
    if (client.input.size() > kMaxLine) return false;
    size_t end;
    while ((end = client.input.find('\n')) != std::string::npos) {
        std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        // A trailing CR is stripped so CRLF lines work; blank lines get no answer.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!writeAll(client.fd, m_handler(line))) return false;
    }
    return true;
}

}  // namespace calvora::sim
