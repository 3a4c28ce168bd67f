/*
 * Marks running copies of the program with flock locks on per-user lock files. LockDirectory
 * chooses and checks the folder. Each Acquire call first releases any lock the object holds, then
 * opens or creates name.lock and keeps the descriptor in m_fd until Release or the destructor
 * closes it.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace calvora {

namespace {

// A folder of ours that nobody else can write: created 0700 when missing, never a link.
bool PrivateFolder(const std::string& path) {
    // EEXIST is accepted, so an existing path is checked below rather than assumed. lstat sees a
    // symlink as itself, which fails S_ISDIR.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Rejects a folder owned by another user and one with group or other write permission (mode
    // bits 0022).
    return st.st_uid == ::getuid() && (st.st_mode & 0022) == 0;
}

}  // namespace

std::string LockDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? std::string(runtime) + "/calvora"
                                          : "/tmp/calvora-" + std::to_string(::getuid());
    return PrivateFolder(dir) ? dir : std::string();
}

InstanceLock::InstanceLock(std::string directory) : m_directory(std::move(directory)) {}

InstanceLock::~InstanceLock() {
    Release();
}

std::string InstanceLock::fileFor(std::string_view name) const {
    return m_directory + "/" + std::string(name) + ".lock";
}

bool InstanceLock::AcquireShared(std::string_view name, bool& alreadyHeld) {
    alreadyHeld = false;
    Release();
    if (m_directory.empty()) return false;
    int fd = ::open(fileFor(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Alone when the exclusive lock is free; then keep it shared so later copies can join.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_SH);
    } else {
        // The non-blocking exclusive try fails when any process holds a shared or an exclusive
        // lock; the blocking LOCK_SH then waits only while someone holds it exclusively.
        alreadyHeld = true;
        if (::flock(fd, LOCK_SH) != 0) {
            ::close(fd);
            return false;
        }
    }
    m_fd = fd;
    return true;
}

bool InstanceLock::AcquireExclusive(std::string_view name) {
    Release();
    if (m_directory.empty()) return false;
    int fd = ::open(fileFor(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool InstanceLock::IsHeldElsewhere(std::string_view name) const {
    if (m_directory.empty()) return false;
    int fd = ::open(fileFor(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // A shared request fails only against an exclusive holder, so copies sharing the marker
    // through AcquireShared give false here, and so does a missing file.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

void InstanceLock::Release() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace calvora
