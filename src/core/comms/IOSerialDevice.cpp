/*
 * Drives a POSIX serial device as a CIODevice. A port name resolves to a device path, and
 * OpenAtBaud opens it non-blocking and locked and sets it to raw mode at one speed. Every read
 * goes through waitForByte, which sleeps in poll() until a deadline, and every write goes through
 * writeAll, which bounds its own time. writeAll moves m_lineFreeAt forward to when the written
 * bytes will have left the line, and waitForByte starts its time-out window from there. Byte and
 * summary log lines are masked while IsSecret holds. Read and write errors are each logged once
 * per open.
 */
#include "comms/IOSerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "comms/AccessHint.h"
#include "comms/IntelHexLine.h"
#include "comms/SerialLine.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::uint64_t ElapsedMs(SteadyClock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

// Error 0 stands for a read of zero bytes or POLLHUP, which carry no errno. strerrorname_np is the
// glibc name lookup and gives null for an unknown number.
const char* ErrorName(int err) {
    if (err == 0) return "hung up";
    const char* name = ::strerrorname_np(err);
    return name ? name : "error";
}

// The bytes as characters, '.' for control bytes.
std::string Printable(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Only bytes below 0x20 are replaced. Bytes from 0x7F upward are copied as they are.
    for (std::uint8_t b : bytes) out += b < 0x20 ? '.' : static_cast<char>(b);
    return out;
}

std::string HexPairs(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    // Example: {0x3A, 0x0D} gives "3A 0D ", with a trailing space after every pair.
    for (std::uint8_t b : bytes) out += Format("%02X ", b);
    return out;
}

// "** " for every byte, so a secret's bytes show neither value nor character.
std::string MaskedPairs(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "** ";
    return out;
}

}  // namespace

CIOSerialDevice::CIOSerialDevice(PortResolver resolver) : m_resolver(std::move(resolver)) {}

CIOSerialDevice::~CIOSerialDevice() {
    // SetLog(nullptr) comes before Close because Close writes a "closed" line.
    SetLog(nullptr);  // the logger may already be gone
    Close();
}

std::string CIOSerialDevice::DefaultPortPath(const std::string& comName) {
    if (!StartsWith(comName, "COM")) return {};
    // Example: "COM3" gives 3 and then "/dev/ttyS2". "COM0" gives an empty path.
    const long n = ParseLeadingInt32(std::string_view(comName).substr(3));
    if (n < 1) return {};
    return Format("/dev/ttyS%ld", n - 1);
}

void CIOSerialDevice::SetPortResolver(PortResolver resolver) {
    m_resolver = std::move(resolver);
}

bool CIOSerialDevice::SetPortName(const std::string& name) {
    if (IsOpen()) return false;
    // A path is used as given and needs no resolver, so a pseudo-terminal path works directly.
    if (!name.empty() && name.front() == '/') {
        m_portName = name;
        m_path = name;
        return true;
    }
    std::uint32_t n = 0;
    const auto at = name.find("COM");
    if (at != std::string::npos) {
        // Only the first "COM" and the digits right after it count. "\\.\COM12" gives "COM12", and
        // a name without "COM" gives "COM0".
        for (std::size_t i = at + 3; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
            // Stopping before n passes 99999999 keeps n * 10 + 9 at or below 999999999, so the
            // uint32 never wraps.
            if (n > 99999999) break;  // far beyond any real slot
            n = n * 10 + static_cast<std::uint32_t>(name[i] - '0');
        }
    }
    m_portName = Format("COM%u", n);
    // An empty resolver falls back to DefaultPortPath. For "COM0" that gives an empty path, which
    // OpenAtBaud then refuses.
    m_path = m_resolver ? m_resolver(m_portName) : DefaultPortPath(m_portName);
    return true;
}

std::string CIOSerialDevice::lead() const {
    return Format("%s@%u", m_path.c_str(), m_baud);
}

void CIOSerialDevice::logByte(const char* direction, std::uint8_t byte, std::uint8_t level) {
    // While a secret is being sent, only "**" is logged, never the value or character. A control
    // byte is shown as hex only.
    if (IsSecret()) {
        Log(LogBytes, level, lead() + direction + "**");
    } else if (byte < 0x20) {
        Log(LogBytes, level, lead() + direction + Format("%02X", byte));
    } else {
        Log(LogBytes, level, lead() + direction + Format("%02X '%c'", byte, byte));
    }
}

void CIOSerialDevice::noteReadError(int err) {
    // The flag stops a dead adapter from flooding the log with one line per poll. OpenAtBaud
    // clears it again.
    if (m_readErrorLogged) return;
    m_readErrorLogged = true;
    Log(LogPort, LogError, Format("COM port %s read failed (%s)", m_path.c_str(), ErrorName(err)));
}

void CIOSerialDevice::noteWriteError(int err) {
    if (m_writeErrorLogged) return;
    m_writeErrorLogged = true;
    Log(LogPort, LogError, Format("COM port %s write failed (%s)", m_path.c_str(), ErrorName(err)));
}

void CIOSerialDevice::Clear() {
    Close();
    CIODevice::Clear();
}

bool CIOSerialDevice::OpenAtBaud(std::uint32_t baud) {
    // Closing first lets OpenAtBaud serve as a reopen at a new speed. It also means a failed
    // reopen leaves the port closed.
    Close();
    if (m_path.empty() || baud == 0) return false;
    // O_NONBLOCK makes read() return EAGAIN instead of blocking, which waitForByte relies on.
    // O_NOCTTY keeps the device from becoming the process's controlling terminal.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    m_openError = fd < 0 ? errno : 0;
    if (fd < 0) {
        // Only access errors are logged, with the hint attached. Other errors are kept only in
        // m_openError.
        if (IsAccessError(m_openError))
            Log(LogPort, LogError, Format("COM port %s failed to open (%s). %s", m_path.c_str(),
                                          ErrorName(m_openError), SerialAccessHint.data()));
        return false;
    }
    // The file lock keeps out other openers even when we run as root, which the terminal's
    // exclusive mode would let through.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !serial_line::ConfigureRaw(fd, baud)) {
        ::close(fd);
        // When the lock or the configuration fails, the descriptor is closed at once. m_fd stays
        // -1, so IsOpen stays false.
        return false;
    }
    serial_line::SetExclusive(fd, true);
    serial_line::RaiseModemLines(fd);  // a pseudo-terminal refuses; that is fine
    m_fd = fd;
    m_baud = baud;
    // The error flags are reset so that the first failure on this new open is logged again.
    m_readErrorLogged = false;
    m_writeErrorLogged = false;
    Log(LogPort, LogEvent, Format("COM port %s opened @ %u baud", m_path.c_str(), baud));
    return true;
}

void CIOSerialDevice::Close() {
    if (m_fd >= 0) {
        serial_line::SetExclusive(m_fd, false);
        ::close(m_fd);  // also drops the file lock
        m_fd = -1;
        Log(LogPort, LogEvent, Format("COM port %s closed", m_path.c_str()));
        // Every close of an open port costs 50 ms, so repeated OpenAtBaud calls pay this delay
        // each time.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // m_baud is cleared even when nothing was open, so GetBaudRate reads 0 after any Close.
    m_baud = 0;
}

bool CIOSerialDevice::SetBaudRate(std::uint32_t baud) {
    if (!IsOpen() || !serial_line::SetSpeed(m_fd, baud)) return false;
    // m_baud changes only when the driver accepted the speed. writeAll uses it to time the line.
    m_baud = baud;
    Log(LogPort, LogInfo, Format("COM port %s baud rate reset @ %u", m_path.c_str(), baud));
    return true;
}

std::uint32_t CIOSerialDevice::ReadLineSpeed() const {
    return IsOpen() ? serial_line::ReadSpeed(m_fd) : 0;
}

CIOSerialDevice::Wait CIOSerialDevice::waitForByte(std::uint8_t& byte, std::uint32_t timeoutMs) {
    // An answer cannot come before the bytes we wrote have left on the line, so a waiting window
    // opens only then; a look without waiting stays a look.
    auto start = SteadyClock::now();
    // Example: 10 bytes written at 9600 baud keep the line busy for about 10.4 ms. A 50 ms read
    // then lasts until about 60.4 ms after the write. With timeoutMs 0, start and deadline are
    // both now, so one read attempt is made and then TimedOut returns.
    if (timeoutMs > 0 && m_lineFreeAt > start) start = m_lineFreeAt;
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t n = ::read(m_fd, &byte, 1);
        if (n == 1) {
            // The peer has answered, so whatever we wrote before has reached it.
            const auto now = SteadyClock::now();
            // m_lineFreeAt is pulled back to now, so later windows do not keep waiting on an
            // estimate the peer has already beaten.
            if (m_lineFreeAt > now) m_lineFreeAt = now;
            return Wait::Byte;
        }
        // An interrupted read is retried with the same deadline.
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // Hang-up or an unplugged adapter: no byte, and no point in waiting for one.
            noteReadError(n == 0 ? 0 : errno);
            return Wait::Failed;
        }
        // EAGAIN reaches this point, meaning no byte yet, and the deadline decides whether to wait
        // more.
        const auto now = SteadyClock::now();
        if (now >= deadline) return Wait::TimedOut;
        // Rounding up keeps poll from waking just before the deadline and spinning through
        // zero-length waits.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        // An interrupted poll simply loops back to read again with the remaining time recomputed.
        if (r < 0 && errno != EINTR) {
            noteReadError(errno);
            return Wait::Failed;
        }
        // An error flag together with POLLIN still loops back to read, so bytes already buffered
        // are taken before the failure shows.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) {
            noteReadError(p.revents & POLLHUP ? 0 : EIO);
            return Wait::Failed;
        }
    }
}

bool CIOSerialDevice::ReadByte(std::uint8_t& byte) {
    if (!IsOpen()) return false;
    // ReadByte never waits, so it returns false whenever no byte is pending.
    if (waitForByte(byte, 0) != Wait::Byte) return false;
    if (WantsByteLines()) logByte(" <R  ", byte, LogEvent);
    return true;
}

bool CIOSerialDevice::ReadBytes(std::span<std::uint8_t> buffer, std::uint32_t& received,
                                std::uint32_t firstMs, std::uint32_t nextMs) {
    received = 0;
    if (!IsOpen()) return false;
    for (auto& slot : buffer) {
        std::uint8_t byte = 0;
        // Each wait runs from the end of the previous one, so nextMs limits the gap between bytes,
        // not the total time. A byte still counts in received before a later byte fails.
        if (waitForByte(byte, received == 0 ? firstMs : nextMs) != Wait::Byte) return false;
        slot = byte;
        ++received;
        if (WantsByteLines()) logByte(" <R  ", byte, LogEvent);
    }
    return true;
}

bool CIOSerialDevice::ReadBytesPolled(std::span<std::uint8_t> buffer, std::uint32_t& received,
                                      std::uint32_t /*pauseMs*/, std::uint32_t firstMs,
                                      std::uint32_t nextMs) {
    // pauseMs is ignored because poll() already wakes as soon as the byte arrives.
    return ReadBytes(buffer, received, firstMs, nextMs);
}

bool CIOSerialDevice::Discard(std::uint32_t maxCount, std::uint32_t& discarded,
                              std::uint32_t firstMs, std::uint32_t nextMs) {
    discarded = 0;
    if (!IsOpen()) return false;
    BulkScope bulk(*this);
    const bool lines = WantsSummaryLines();
    // Reading stops at maxCount or at the first byte that misses its window. Either way the result
    // is true, with the count left in discarded.
    while (discarded < maxCount) {
        std::uint8_t byte = 0;
        if (waitForByte(byte, discarded == 0 ? firstMs : nextMs) != Wait::Byte) break;
        ++discarded;
        // Thrown-away bytes are logged at warning level, and only when summary lines are wanted.
        if (lines) logByte(" <R&DISCARD ", byte, LogWarning);
    }
    return true;
}

std::uint32_t CIOSerialDevice::writeAll(std::span<const std::uint8_t> data) {
    // Bounded by the time the bytes need on the line plus a margin, so a stalled port cannot
    // hold the caller for ever.
    const std::uint64_t bitsMs =
        static_cast<std::uint64_t>(data.size()) * 10000u / (m_baud ? m_baud : 1);
    // Example: 100 bytes at 9600 baud take 100 * 10000 / 9600 = 104 ms, so the limit is 2104 ms. A
    // baud of 0 is treated as 1.
    const std::uint64_t limitMs = 2000 + bitsMs;
    const auto start = SteadyClock::now();
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // An interrupted write is retried at once without counting against the limit.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const std::uint64_t elapsed = ElapsedMs(start);
            // On timeout the loop stops and returns the partial count. WriteBlock then reports
            // false through written being less than the size.
            if (elapsed >= limitMs) break;
            pollfd p{m_fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(limitMs - elapsed));
            if (r < 0 && errno != EINTR) break;
            // A hang-up or error seen while waiting to write is logged once and ends the write.
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                noteWriteError(p.revents & POLLHUP ? 0 : EIO);
                break;
            }
            continue;
        }
        // A zero-byte write is treated like a hang-up.
        noteWriteError(n == 0 ? 0 : errno);
        break;
    }
    // The bytes take ten bit times each on the line, after whatever was still going out.
    const auto now = SteadyClock::now();
    // New bytes queue behind those still going out. If the line is already idle, counting starts
    // from now.
    if (m_lineFreeAt < now) m_lineFreeAt = now;
    // Example: 13 bytes at 9600 baud add 13 * 10000000 / 9600 = 13541 µs.
    m_lineFreeAt += std::chrono::microseconds(static_cast<std::uint64_t>(done) * 10'000'000u /
                                              (m_baud ? m_baud : 1));
    return static_cast<std::uint32_t>(done);
}

bool CIOSerialDevice::WriteByte(std::uint8_t byte) {
    if (!IsOpen()) return false;
    if (writeAll(std::span<const std::uint8_t>(&byte, 1)) != 1) return false;
    // The byte is logged only after it was fully written.
    if (WantsByteLines()) logByte("  W> ", byte, LogEvent);
    return true;
}

bool CIOSerialDevice::WriteBlock(std::span<const std::uint8_t> data, std::uint32_t& written) {
    written = 0;
    if (!IsOpen()) return false;
    // An empty block needs no write and counts as success, with written left at 0.
    if (data.empty()) return true;
    written = writeAll(data);
    if (WantsByteLines()) {
        // Only the bytes actually sent are shown, together with written/size, so a short write is
        // visible in the log.
        auto sent = data.first(written);
        std::string line = lead() + Format("  W> %u/%zu  ", written, data.size());
        if (IsSecret()) {
            line += MaskedPairs(sent.size()) + "  '**'";
        } else {
            line += HexPairs(sent) + "  '" + Printable(sent) + "'";
        }
        Log(LogBytes, LogEvent, line);
    }
    return written == data.size();
}

bool CIOSerialDevice::WriteString(std::string_view text) {
    if (!IsOpen()) return false;
    BulkScope bulk(*this);
    const auto bytes = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::uint32_t written = 0;
    // WriteBlock may log its own byte line as well. The WSTR line is the summary for the whole
    // string.
    const bool ok = WriteBlock(bytes, written);
    if (WantsSummaryLines()) {
        Log(LogBytes, LogEvent,
            lead() + Format(" WSTR[%zu]  ", text.size()) + (IsSecret() ? "**" : Printable(bytes)));
    }
    return ok;
}

bool CIOSerialDevice::WriteHexEnd() {
    if (!IsOpen()) return false;
    std::uint32_t written = 0;
    const auto bytes = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(kHexEndRecord.data()), kHexEndRecord.size());
    // 13 is ":00000001FF" plus CR LF, so a short write counts as a failure even if WriteBlock's
    // own check passed.
    return WriteBlock(bytes, written) && written == 13;
}

bool CIOSerialDevice::WriteHexRecord(std::uint16_t address, std::span<const std::uint8_t> data) {
    // The limit of 255 comes from the record's count field, which is a single byte.
    if (!IsOpen() || data.empty() || data.size() > 255) return false;
    const std::string record = FormatHexRecord(address, data);
    std::uint32_t written = 0;
    return WriteBlock(std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(record.data()), record.size()),
                      written);
}

std::uint16_t CIOSerialDevice::ReadHexLine(std::uint8_t& recordType, std::uint8_t& count,
                                           std::uint16_t& address, std::span<std::uint8_t> data,
                                           std::uint32_t limit, std::uint8_t& offending,
                                           std::uint32_t firstMs, std::uint32_t nextMs) {
    recordType = 0;
    count = 0;
    address = 0;
    offending = 0;
    std::uint16_t status = 0;
    // Both input problems are gathered before returning, so a closed port with no buffer reports
    // both bits at once.
    if (data.empty() || limit == 0) status |= HexLineStatus::NoBuffer;
    if (!IsOpen()) status |= HexLineStatus::PortClosed;
    if (status) return status;

    BulkScope bulk(*this);
    IntelHexLineReader reader(data, limit);
    std::string chars;
    while (reader.RoomForMore()) {
        std::uint8_t c = 0;
        std::uint32_t got = 0;
        // Only the line's first character may take firstMs. Every later character gets nextMs.
        const std::uint32_t wait = reader.characters() == 0 ? firstMs : nextMs;
        if (!ReadBytes(std::span<std::uint8_t>(&c, 1), got, wait, wait)) {
            // The reader is told about the time-out so that its status shows a line cut short.
            reader.TimedOut();
            break;
        }
        chars += static_cast<char>(c);
        // Feed returning false means the reader has ended the line, either complete or rejected,
        // and reading stops there.
        if (!reader.Feed(static_cast<char>(c))) break;
    }
    recordType = reader.recordType();
    count = reader.count();
    address = reader.address();
    // The reader's offending value is narrowed to the one-byte out-parameter.
    offending = static_cast<std::uint8_t>(reader.offending());

    if (WantsSummaryLines()) {
        const auto bytes = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size());
        // The whole line as received is logged once, masked while a secret is active.
        std::string line = lead() + Format(" RIH[%zu]  ", chars.size());
        if (IsSecret()) {
            line += MaskedPairs(bytes.size()) + "  '**'";
        } else {
            line += HexPairs(bytes) + "  '" + Printable(bytes) + "'";
        }
        Log(LogBytes, LogEvent, line);
    }
    return reader.status();
}

}  // namespace calvora
