/*
 * Replaces a file in one step. The data goes into a fresh temporary file beside the target, is
 * flushed to disk and is then renamed over the target. Every failure removes the temporary file
 * and returns a message.
 */
#include "FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace calvora::sim {

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& data,
                         std::string& error) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a temporary file next to " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // Loops because write may store fewer bytes than asked or be interrupted. A return of zero
    // counts as failure, so the loop cannot spin forever.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("write failed: ") + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner only, so the mode is widened before the
    // rename. fsync puts the data on disk before the name points at it.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
        error = std::string("sync failed: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::string("cannot replace ") + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace calvora::sim
