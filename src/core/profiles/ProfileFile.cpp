/*
 * Implements the byte layer of profile files: a keyless per-byte scramble and its inverse, the
 * split of restored bytes into marker records, the seal digest, and a bounded read of the raw
 * file. The read returns scrambled bytes, which callers restore before splitting.
 */
#include "profiles/ProfileFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "profiles/PasswordHash.h"

namespace calvora {

std::uint8_t ScrambleProfileByte(std::uint8_t b) {
    std::uint8_t inv = static_cast<std::uint8_t>(~b);
    // 0x01 inverts to 0xFE, and rotating left by three gives 0xF7; RestoreProfileByte(0xF7)
    // rotates right to 0xFE and inverts back to 0x01.
    return static_cast<std::uint8_t>((inv << 3) | (inv >> 5));
}

std::uint8_t RestoreProfileByte(std::uint8_t s) {
    std::uint8_t rot = static_cast<std::uint8_t>((s >> 3) | (s << 5));
    return static_cast<std::uint8_t>(~rot);
}

std::string ScrambleProfileBytes(std::string_view bytes) {
    std::string out(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<char>(ScrambleProfileByte(static_cast<std::uint8_t>(bytes[i])));
    return out;
}

std::string RestoreProfileBytes(std::string_view bytes) {
    std::string out(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<char>(RestoreProfileByte(static_cast<std::uint8_t>(bytes[i])));
    return out;
}

std::vector<ProfileRecord> SplitProfileRecords(std::string_view restored) {
    std::vector<ProfileRecord> records;
    for (char c : restored) {
        auto b = static_cast<std::uint8_t>(c);
        // Any byte of 200 or more opens a record, unknown markers included, so
        // {200,'A','B',202,'1'} gives {200,"AB"} and {202,"1"}.
        if (b >= kFirstMarker) {
            records.push_back({b, {}});
        } else if (!records.empty()) {
            records.back().text.push_back(c);
        }
    }
    return records;
}

std::string ProfileSealText(std::string_view restored) {
    EnsureSodium();
    // The 16-byte unkeyed digest becomes 32 lowercase hex characters; a byte 0xA3 is written "a3".
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(restored.data()), restored.size(),
                       nullptr, 0);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char d : digest) {
        out.push_back(hex[d >> 4]);
        out.push_back(hex[d & 15]);
    }
    return out;
}

bool ReadProfileFileBytes(const std::string& path, std::string& out) {
    out.clear();
    // O_NONBLOCK keeps open from waiting on a FIFO or device; such files are then refused by
    // S_ISREG.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxProfileFileSize) {
        ::close(fd);
        return false;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried; any other error empties out and fails.
            if (errno == EINTR) continue;
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > kMaxProfileFileSize) {  // grew while being read
            ::close(fd);
            out.clear();
            return false;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace calvora
