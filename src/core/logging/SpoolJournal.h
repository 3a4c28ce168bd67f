#pragma once
// The spool journal of the PC logger: every packet the session records is also appended, in the
// data file's record format, to a journal in the logging folder, so that a crash loses at most
// the last second. The recording thread only copies the packet into a bounded queue (it never
// waits for the disk); the journal's own thread writes the queue out and syncs the file at least
// once a second. A queue that overflows drops whole packets from the journal (never from the
// recording) and counts them.
//
// The journal is a logging session of its own: a header (".lsn") written when it opens, with the
// channels, and the data file beside it. It is removed when the recording it guards has been
// kept some other way; a journal found at start-up was left by a crash and can be recovered.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "logging/LoggingSession.h"

namespace calvora::logging {

class CSpoolJournal : public PacketSink {
  public:
    // queueBytes: the bound of packets waiting for the disk.
    explicit CSpoolJournal(std::size_t queueBytes = 4u << 20);
    ~CSpoolJournal() override;
    CSpoolJournal(const CSpoolJournal&) = delete;
    CSpoolJournal& operator=(const CSpoolJournal&) = delete;

    // The journal's header path in a logging folder.
    static std::string PathIn(const std::string& folder);

    // Starts a new journal (replacing any earlier one) with the header's channels and times.
    // False when the files cannot be made; the journal then stays closed.
    bool Open(const std::string& headerPath, const SessionHeader& header);
    // Writes out what is queued, syncs and stops the thread; with remove, deletes both files.
    void Close(bool remove);
    bool IsOpen() const;

    // Session's sink (under the session's lock): copies the packet into the queue.
    void OnPacket(std::uint32_t tick, std::span<const CORVData_Sample> samples) override;
    // Waits until everything queued so far is written and synced (tests, session end).
    void Flush();

    std::uint64_t DroppedPackets() const;
    // The first write or sync failure (errno), 0 while none.
    int WriteError() const;

  private:
    void Run();
    // Writes the bytes from the queue; the queue lock is not held while writing.
    bool WriteOut();

    mutable std::mutex m_mutex;  // guards the queue, the counters and the flags below
    std::condition_variable m_wake, m_written;
    std::vector<char> m_queue;     // circular
    std::size_t m_head = 0, m_used = 0;
    std::uint64_t m_queuedTotal = 0, m_writtenTotal = 0;
    std::uint64_t m_dropped = 0;
    int m_error = 0;
    bool m_stop = false;
    int m_fd = -1;
    std::string m_headerPath;
    std::vector<char> m_out;  // the writer thread's copy of the queued bytes
    std::thread m_thread;
};

// A journal left behind by a crash, turned into a saved session: its last tick is taken from
// its data, and both files are renamed to the target. False when there is nothing to recover
// (the journal is then removed) or the rename fails.
bool RecoverJournal(const std::string& journalHeaderPath, const std::string& targetHeaderPath);

}  // namespace calvora::logging
