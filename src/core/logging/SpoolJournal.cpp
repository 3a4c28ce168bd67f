/*
 * Keeps a crash journal beside the recording. Open writes the header atomically, truncates the
 * data file and starts a writer thread. OnPacket, on the recording thread, encodes each packet
 * into a circular byte queue under m_mutex, or drops it whole when it does not fit. The thread
 * wakes every write period or when Close or Flush signals it. It copies the queue into m_out,
 * releases the lock, writes and fdatasyncs, then publishes m_writtenTotal for Flush waiters. Close
 * must stop and join the thread before the descriptor closes. RecoverJournal turns a leftover
 * journal into a saved session.
 */
#include "logging/SpoolJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/AtomicFile.h"

namespace calvora::logging {

namespace {
// How often the thread writes and syncs what is queued.
constexpr auto kWritePeriod = std::chrono::milliseconds(250);

// Little-endian: byte i holds bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01.
void PutU32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

// The queue is sized once, and m_out reserves the same amount, so WriteOut's copy of a full queue
// never needs to grow it.
CSpoolJournal::CSpoolJournal(std::size_t queueBytes) : m_queue(queueBytes) {
    m_out.reserve(queueBytes);
}

CSpoolJournal::~CSpoolJournal() {
    Close(false);
}

std::string CSpoolJournal::PathIn(const std::string& folder) {
    return folder + "/.unsaved-recording.lsn";
}

bool CSpoolJournal::Open(const std::string& headerPath, const SessionHeader& header) {
    // Any earlier journal is closed and its thread joined first, so at most one writer thread runs
    // and assigning m_thread below never replaces a joinable thread.
    Close(false);
    // The header goes first; if it cannot be written, no data file is made and no thread starts.
    if (!WriteFileAtomically(headerPath, RenderHeader(header))) return false;
    const int fd = ::open(DataPathFor(headerPath).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::lock_guard lock(m_mutex);
    m_fd = fd;
    m_headerPath = headerPath;
    m_head = m_used = 0;
    m_queuedTotal = m_writtenTotal = 0;
    m_dropped = 0;
    m_error = 0;
    m_stop = false;
    // The thread starts only after every counter and flag is reset under the lock, so Run never
    // sees the previous journal's state.
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool CSpoolJournal::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

void CSpoolJournal::Close(bool remove) {
    {
        std::lock_guard lock(m_mutex);
        // A closed journal returns here, which lets the destructor and Open call Close
        // unconditionally.
        if (m_fd < 0) return;
        m_stop = true;
    }
    m_wake.notify_all();
    // m_stop is set before the join, and Run does one last WriteOut before returning, so
    // everything queued is written and synced before the descriptor closes.
    if (m_thread.joinable()) m_thread.join();
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        ::close(m_fd);
        m_fd = -1;
        path.swap(m_headerPath);
    }
    if (remove) {
        ::unlink(DataPathFor(path).c_str());
        ::unlink(path.c_str());
    }
}

void CSpoolJournal::OnPacket(std::uint32_t tick, std::span<const CORVData_Sample> samples) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) return;
    // A packet of 3 samples needs one head (tick and count) plus three sample records.
    const std::size_t need = kPacketHeadBytes + kSampleBytes * samples.size();
    // A packet that does not fit is dropped whole and never partly queued, so overflow never
    // leaves a torn record in the journal.
    if (need > m_queue.size() - m_used) {
        ++m_dropped;
        return;
    }
    // One buffer is reused: first for the head, then overwritten for each sample.
    char record[kPacketHeadBytes + kSampleBytes];
    // Writes at the tail (m_head + m_used) modulo the queue size, wrapping around; with size 10,
    // head 8 and used 1, three bytes go to 9, 0 and 1.
    auto put = [&](const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            m_queue[(m_head + m_used + i) % m_queue.size()] = bytes[i];
        m_used += n;
    };
    PutU32(record, tick);
    PutU32(record + 4, static_cast<std::uint32_t>(samples.size()));
    put(record, kPacketHeadBytes);
    for (const CORVData_Sample& s : samples) {
        // Channel low byte then high byte, one type byte, then the value as four little-endian
        // bytes.
        record[0] = static_cast<char>(s.channel & 0xFF);
        record[1] = static_cast<char>(s.channel >> 8);
        record[2] = static_cast<char>(s.type);
        PutU32(record + 3, s.value);
        put(record, kSampleBytes);
    }
    // m_queuedTotal counts every byte ever queued; Flush compares it with m_writtenTotal.
    m_queuedTotal += need;
}

bool CSpoolJournal::WriteOut() {
    int fd = -1;
    std::uint64_t upTo = 0;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
        m_out.clear();
        // The queue is copied in order from m_head and then marked empty, so OnPacket can keep
        // filling it while the disk write runs without the lock.
        for (std::size_t i = 0; i < m_used; ++i) m_out.push_back(m_queue[(m_head + i) % m_queue.size()]);
        m_head = (m_head + m_used) % m_queue.size();
        m_used = 0;
        // upTo is the queued total that the bytes now in m_out bring the file up to.
        upTo = m_queuedTotal;
    }
    int error = 0;
    std::size_t done = 0;
    while (done < m_out.size()) {
        // The loop continues after partial writes and retries writes interrupted by a signal.
        const ssize_t n = ::write(fd, m_out.data() + done, m_out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 is treated as ENOSPC, so the loop cannot spin.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The sync is skipped when the copy was empty, so idle periods cost no disk sync.
    if (!error && !m_out.empty() && ::fdatasync(fd) != 0) error = errno;
    {
        std::lock_guard lock(m_mutex);
        if (error && !m_error) m_error = error;
        // m_writtenTotal advances even when the write failed, so Flush returns instead of waiting
        // forever; the failure is visible through WriteError.
        m_writtenTotal = upTo;
    }
    m_written.notify_all();
    return error == 0;
}

void CSpoolJournal::Run() {
    for (;;) {
        bool stop = false;
        {
            std::unique_lock lock(m_mutex);
            // The predicate ends the wait early once m_stop is set; otherwise the wait lasts one
            // write period.
            m_wake.wait_for(lock, kWritePeriod, [&] { return m_stop; });
            stop = m_stop;
        }
        // WriteOut runs after m_stop has been read, so the final pass drains whatever was queued
        // before Close.
        WriteOut();
        if (stop) return;
    }
}

void CSpoolJournal::Flush() {
    std::unique_lock lock(m_mutex);
    if (m_fd < 0) return;
    // The target is the total queued at this moment; notifying m_wake ends Run's wait early
    // instead of waiting out the period.
    const std::uint64_t target = m_queuedTotal;
    m_wake.notify_all();
    m_written.wait(lock, [&] { return m_writtenTotal >= target || m_fd < 0; });
}

std::uint64_t CSpoolJournal::DroppedPackets() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

int CSpoolJournal::WriteError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool RecoverJournal(const std::string& journal, const std::string& target) {
    std::string headerBytes, dataBytes;
    SessionHeader header;
    PacketList packets;
    const bool readable = ReadWholeFile(journal, headerBytes) &&
                          ParseHeader(headerBytes, header) &&
                          ReadWholeFile(DataPathFor(journal), dataBytes);
    // Any failed read or unparsable header leaves packets empty, which leads to the deletion
    // below.
    if (readable) ParseData(dataBytes, packets);
    if (packets.packets.empty()) {
        ::unlink(DataPathFor(journal).c_str());
        ::unlink(journal.c_str());
        return false;
    }
    // The time axis is reset from the recovered data: ticks 5000 to 9000 give startTick 5000 and
    // lastTick 9000.
    header.startTick = packets.packets.front().tick;
    // If the save fails, the function returns before the unlinks, so the journal stays on disk for
    // a later attempt.
    header.lastTick = packets.packets.back().tick;
    // A torn last record is cut off, so the recovered data file reads cleanly.
    if (!WriteSessionFiles(target, RenderHeader(header), RenderData(packets))) return false;
    ::unlink(DataPathFor(journal).c_str());
    ::unlink(journal.c_str());
    return true;
}

}  // namespace calvora::logging
