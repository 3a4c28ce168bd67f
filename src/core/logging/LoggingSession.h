#pragma once
// The PC logging session: records the live values of its channels as a time-stamped stream of
// changed values while realtime data runs, suspends on conditions, by the user or when realtime
// stops, and keeps the newest 10 MB (counted 7 bytes per sample and event) in memory.
//
// Threads: Record and MarkChanged run on the comms worker that delivers realtime batches; every
// other call runs on the user-interface thread. One mutex guards the whole session, so Stop,
// Suspend, Save (which copies a snapshot and writes without the lock) and Record never see each
// other half-done. Record allocates nothing once the recording's stores have grown to size and
// never touches a disk: finished packets go to an optional sink (the spool journal) that must not
// block either.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "logging/LogRecords.h"
#include "logging/PacketRing.h"
#include "logging/SessionFiles.h"

namespace calvora {
class Clock;
class CORVData_Parameter;
class CORVData_RawBlob;
}  // namespace calvora

namespace calvora::logging {

// One channel: what is logged and where its live cells are.
struct LogChannelSpec {
    std::string tag, group, name;
    const CORVData_Parameter* parameter = nullptr;  // may be absent (files of another setup)
    const CORVData_RawBlob* blob = nullptr;         // the live cells; null: never sampled
    std::uint32_t setupValue = 0;                   // the setup's rate, kept and not used
};

// One suspend condition on a live value.
struct LogConditionSpec {
    const CORVData_RawBlob* blob = nullptr;
    std::uint8_t code = 0;
    std::uint16_t threshold = 0;
};

// Told of every packet the session appends, under the session's lock (worker or user-interface
// thread): must copy and return at once.
class PacketSink {
  public:
    virtual ~PacketSink() = default;
    virtual void OnPacket(std::uint32_t tick, std::span<const CORVData_Sample> samples) = 0;
};

// A consistent copy of the session for saving and display.
struct SessionSnapshot {
    SessionHeader header;
    PacketList packets;
    std::uint64_t generation = 0;  // changes with every change to the recording
};

class CORVData_LoggingSession {
  public:
    explicit CORVData_LoggingSession(Clock& clock);
    CORVData_LoggingSession(const CORVData_LoggingSession&) = delete;
    CORVData_LoggingSession& operator=(const CORVData_LoggingSession&) = delete;

    // Channels and conditions (not while logging; the caller stops first). The position of a
    // channel is its id.
    void AddChannel(LogChannelSpec channel);
    void AddCondition(LogConditionSpec condition);
    void ClearChannels();
    void ClearConditions();
    std::size_t ChannelCount() const;
    std::vector<HeaderChannel> Channels() const;

    // Clears the recording, logging = true, times reset.
    void Start();
    // Ends logging; a recording of exactly one packet gains a copy of it at the current tick.
    void Stop();
    void Suspend(bool byUser);
    void Resume();
    void ClearRecording();
    void ResetTimes();

    // Worker: a new value of a channel arrived; then one Record per batch.
    void MarkChanged(std::size_t channel);
    void Record(std::uint32_t tick);
    // Worker: marks the channels and conditions whose cells carry this tick, then records.
    void RecordBatch(std::uint32_t tick);

    void SetSink(PacketSink* sink);
    void SetMaxLogSize(std::uint64_t bytes);  // the 10 MB bound; smaller in tests

    bool Logging() const;
    bool Suspended() const;
    bool SuspendedByUser() const;
    std::uint64_t LogSize() const;
    std::size_t PacketCount() const;
    // Milliseconds of the log time pane: last tick (current tick while logging) − start tick.
    std::uint32_t ElapsedMs() const;
    // Whether the recording holds data that no save has written yet.
    bool Unsaved() const;
    SessionSnapshot Snapshot() const;
    // After a successful save of a snapshot: unsaved stays set when the recording changed since.
    void MarkSaved(std::uint64_t generation);

  private:
    struct Channel {
        LogChannelSpec spec;
        bool changed = false;
    };
    struct Condition {
        LogConditionSpec spec;
        bool changed = false;
    };

    void AppendLocked(std::uint32_t tick, std::span<const CORVData_Sample> samples);
    void AppendEventLocked(std::uint32_t tick, SampleType type);
    void RecordLocked(std::uint32_t tick);
    void ResetTimesLocked();
    bool ConditionTrue(const Condition& c) const;
    std::uint32_t ReadValue(const CORVData_RawBlob* blob) const;

    Clock& m_clock;
    mutable std::mutex m_mutex;  // guards everything below
    std::vector<Channel> m_channels;
    std::vector<Condition> m_conditions;
    std::vector<CORVData_Sample> m_scratch;  // the packet being built, sized with the channels
    CPacketRing m_ring;
    PacketSink* m_sink = nullptr;
    std::uint64_t m_maxLogSize = kMaxLogSize;
    std::string m_startDate, m_startTime;
    std::uint16_t m_startMs = 0;
    std::uint32_t m_startTick = 0, m_lastTick = 0;
    bool m_firstPacket = true;
    bool m_logging = false, m_suspended = false, m_suspendedByUser = false;
    std::uint64_t m_generation = 0, m_savedGeneration = 0;
};

}  // namespace calvora::logging
