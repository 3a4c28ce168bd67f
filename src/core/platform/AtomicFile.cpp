/*
 * Writes a file by creating a uniquely named hidden temporary beside the target, writing the bytes
 * into it, syncing, closing and renaming it over the target, then syncing the folder.
 * AtomicFileWriter holds the descriptor, the target and temporary paths and the first errno. open
 * must come before write and commit, and abandon, which the destructor also runs, closes and
 * deletes an uncommitted temporary. WriteFileAtomically chains the three calls, and ReadWholeFile
 * reads a file back into a string.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace calvora {

namespace {

// "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".", so the temporary lands in the
// target's own folder and the rename stays on one file system.
std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() {
    abandon();
}

// Only the first errno is kept; a zero errno is stored as EIO so that a failure never reads as
// success.
bool AtomicFileWriter::fail(int err) {
    if (m_error == 0) m_error = err ? err : EIO;
    return false;
}

bool AtomicFileWriter::open(const std::string& path, mode_t mode) {
    abandon();
    m_error = 0;
    m_path = path;
    std::string folder = FolderOf(path);
    // For "cfg/main.ini" the template is "cfg/.main.ini.tmpXXXXXX"; mkostemp rewrites the six X's
    // in place, which is why the string's own buffer is passed.
    m_tempPath = folder + "/." + NameOf(path) + ".tmpXXXXXX";
    m_fd = ::mkostemp(m_tempPath.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_tempPath.clear();
        return fail(errno);
    }
    // Keep the permissions of a file being replaced only if they are tighter; otherwise use mode.
    struct stat st {};
    mode_t finalMode = mode;
    // Masking the requested mode with the old bits: 0644 over an existing 0600 file gives 0600,
    // over 0664 gives 0644.
    if (::stat(path.c_str(), &st) == 0) finalMode = mode & (st.st_mode & 07777);
    if (::fchmod(m_fd, finalMode) != 0) return fail(errno);
    return true;
}

bool AtomicFileWriter::write(std::string_view bytes) {
    if (m_fd < 0) return fail(EBADF);
    if (m_error) return false;
    // write may accept fewer bytes than asked, so the loop keeps going on the remainder, and an
    // EINTR retries the same bytes.
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (m_fd < 0) return fail(EBADF);
    // A remembered write failure makes commit discard the temporary instead of renaming a partial
    // file.
    if (m_error) {
        abandon();
        return false;
    }
    if (::fsync(m_fd) != 0) {
        fail(errno);
        abandon();
        return false;
    }
    if (::close(m_fd) != 0) {
        // After a failed close the descriptor is no longer usable, so it is cleared before
        // abandon, which then only unlinks.
        m_fd = -1;
        fail(errno);
        abandon();
        return false;
    }
    m_fd = -1;
    if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        fail(errno);
        abandon();
        return false;
    }
    // Cleared so that abandon and the destructor find nothing left to remove.
    m_tempPath.clear();
    // Make the rename itself durable.
    int dir = ::open(FolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is ignored; commit still reports success.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void AtomicFileWriter::abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

std::string AtomicFileWriter::errorText() const {
    return m_error ? std::string(std::strerror(m_error)) : std::string();
}

bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode, int* err) {
    AtomicFileWriter w;
    // The && chain runs no later step after a failure, and the writer's destructor abandons any
    // temporary left behind.
    bool ok = w.open(path, mode) && w.write(content) && w.commit();
    if (!ok && err) *err = w.error();
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out, int* err) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errno;
        return false;
    }
    struct stat st {};
    // When fstat fails the read still goes ahead; st stays zeroed, so no reserve happens.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (err) *err = EISDIR;
        return false;
    }
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (err) *err = errno;
            ::close(fd);
            return false;
        }
        // A zero-byte read marks end of file.
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace calvora
