/*
 * Publishes a listening Unix socket at a path only once listen has succeeded. It binds under a
 * hidden per-process name in the same folder and then renames that name onto the path.
 */
#include "SocketPublish.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace calvora::sim {

namespace {

// ".<file>.<pid>.plugging" beside path: hidden from listings of the folder.
std::string HiddenName(const std::string& path) {
    // Example: "/run/ecu.sock" in process 4321 gives "/run/.ecu.sock.4321.plugging"; a path with
    // no slash stays in the current folder.
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + file + "." + std::to_string(::getpid()) + ".plugging";
}

}  // namespace

bool ListenAtPath(int fd, const std::string& path, int backlog, std::string& error) {
    const std::string hidden = HiddenName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must leave room for a terminating zero in sun_path.
    if (hidden.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    // sun_path stays zero-terminated because address was zero-filled. A leftover hidden name with
    // this process id is then removed, so bind does not fail on it.
    std::memcpy(address.sun_path, hidden.data(), hidden.size());
    ::unlink(hidden.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot bind " + path + ": " + std::strerror(errno);
        return false;
    }
    // rename replaces any file already at path, swapping it out in one step.
    if (::listen(fd, backlog) != 0 || std::rename(hidden.c_str(), path.c_str()) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::unlink(hidden.c_str());
        return false;
    }
    return true;
}

}  // namespace calvora::sim
