/*
 * Creates a pseudo-terminal pair and keeps both ends open in this process. The slave is set to raw
 * 8N1 at 4800 and published through a symbolic link, while the non-blocking master is the end this
 * side reads and writes. Every failure path of open calls close, so a half-made terminal is not
 * left open. releaseStaleExclusive clears a leftover exclusive-use flag after checking /proc for
 * other holders.
 */
#include "Pty.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace calvora::sim {

Pty::~Pty() {
    close();
}

bool Pty::open(const std::string& linkPath, std::string& error) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        close();
        return false;
    }
    const char* name = ptsname(m_master);
    if (!name) {
        error = "cannot name the pseudo-terminal";
        close();
        return false;
    }
    m_slaveName = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        close();
        return false;
    }
    // Raw 8N1 at 4800 until the program sets its own mode; no echo, no CR translation.
    termios t{};
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    tcsetattr(m_slave, TCSANOW, &t);
    // Non-blocking, so reads and writes on the master return at once when there is no data or no
    // room.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);

    // Only a symbolic link may be replaced; anything else at the path is left alone.
    struct stat st {};
    // lstat examines the link itself, so a dangling link is still replaced.
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link";
            close();
            return false;
        }
        ::unlink(linkPath.c_str());
    }
    if (::symlink(name, linkPath.c_str()) != 0) {
        error = "cannot create " + linkPath + ": " + std::strerror(errno);
        close();
        return false;
    }
    m_link = linkPath;
    return true;
}

void Pty::close() {
    if (!m_link.empty()) {
        // Remove the link only while it still points at this terminal.
        char target[4096];
        // readlink does not terminate the string, hence the spare byte and the explicit zero.
        ssize_t n = ::readlink(m_link.c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            if (m_slaveName == target) ::unlink(m_link.c_str());
        }
        m_link.clear();
    }
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    // Reset to -1 so that a second close, such as the destructor's after an explicit one, closes
    // nothing twice.
    m_slave = m_master = -1;
}

uint32_t Pty::peerBaud() const {
    return m_slave >= 0 ? readTtyBaud(m_slave) : 0;
}

namespace {

// Searches every numeric /proc entry except this process for a descriptor whose target is the
// given character device. fd directories that cannot be opened are skipped and count as not
// holding it.
bool otherProcessHolds(dev_t device) {
    DIR* proc = opendir("/proc");
    if (!proc) return true;  // cannot tell: keep the flag
    const std::string self = std::to_string(getpid());
    bool held = false;
    while (dirent* entry = readdir(proc)) {
        if (held) break;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || self == entry->d_name) continue;
        std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds) continue;
        while (dirent* fd = readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            struct stat st {};
            if (stat((fdDir + "/" + fd->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == device) {
                held = true;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return held;
}

}  // namespace

void Pty::releaseStaleExclusive() const {
    if (m_slave < 0) return;
    int exclusive = 0;
    // Nothing to do when the flag cannot be read or is not set.
    if (ioctl(m_slave, TIOCGEXCL, &exclusive) != 0 || !exclusive) return;
    struct stat st {};
    if (fstat(m_slave, &st) != 0) return;
    if (!otherProcessHolds(st.st_rdev)) ioctl(m_slave, TIOCNXCL);
}

}  // namespace calvora::sim
