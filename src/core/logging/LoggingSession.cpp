/*
 * Records the live values of a session's channels into a bounded in-memory recording while
 * realtime data runs, with every call serialised on one mutex. The worker marks channels as
 * changed (MarkChanged, or RecordBatch by the tick carried in each value's cells) and then calls
 * Record, which checks the suspend conditions, adds a Suspend or ResumeAfterSuspend event when the
 * state flips, and appends one packet of the changed channels. The user-interface thread drives
 * Start, Stop, Suspend and Resume, and takes Snapshot copies for saving. m_generation counts every
 * change to the recording and m_savedGeneration records the last one saved; together they decide
 * Unsaved.
 */
#include "logging/LoggingSession.h"

#include <chrono>
#include <ctime>

#include "config/Parameter.h"
#include "logging/LogCondition.h"
#include "platform/Clock.h"

namespace calvora::logging {

CORVData_LoggingSession::CORVData_LoggingSession(Clock& clock) : m_clock(clock) {
    // The start date, time and ticks hold real values before any Start.
    ResetTimesLocked();
}

void CORVData_LoggingSession::AddChannel(LogChannelSpec channel) {
    std::lock_guard lock(m_mutex);
    m_channels.push_back({std::move(channel), false});
    // One more than the channel count, so a packet of every channel, or a single event, fits in
    // m_scratch without growing it during Record.
    m_scratch.reserve(m_channels.size() + 1);
}

void CORVData_LoggingSession::AddCondition(LogConditionSpec condition) {
    std::lock_guard lock(m_mutex);
    m_conditions.push_back({condition, false});
}

void CORVData_LoggingSession::ClearChannels() {
    std::lock_guard lock(m_mutex);
    m_channels.clear();
}

void CORVData_LoggingSession::ClearConditions() {
    std::lock_guard lock(m_mutex);
    m_conditions.clear();
}

std::size_t CORVData_LoggingSession::ChannelCount() const {
    std::lock_guard lock(m_mutex);
    return m_channels.size();
}

std::vector<HeaderChannel> CORVData_LoggingSession::Channels() const {
    std::lock_guard lock(m_mutex);
    std::vector<HeaderChannel> out;
    for (const Channel& c : m_channels) out.push_back({c.spec.tag, c.spec.group, c.spec.name});
    return out;
}

void CORVData_LoggingSession::Start() {
    std::lock_guard lock(m_mutex);
    // The ring keeps held values per channel id, so it is sized to the channels present when
    // logging starts.
    m_ring.Reset(m_channels.size());
    ++m_generation;
    // A freshly started recording counts as saved until the first packet raises m_generation.
    m_savedGeneration = m_generation;
    m_logging = true;
    ResetTimesLocked();
}

void CORVData_LoggingSession::Stop() {
    std::lock_guard lock(m_mutex);
    if (!m_logging) return;
    m_logging = m_suspended = m_suspendedByUser = false;
    // The suspension flags are cleared even when the recording is left as it is.
    if (m_ring.PacketCount() != 1) return;
    // A saved recording always spans two points in time.
    m_lastTick = m_clock.tickMs();
    m_scratch.clear();
    // Copies packet 0 into m_scratch before appending, because AppendLocked writes into the ring
    // that Sample reads from.
    for (std::size_t k = 0; k < m_ring.SampleCount(0); ++k) m_scratch.push_back(m_ring.Sample(0, k));
    AppendLocked(m_lastTick, m_scratch);
}

void CORVData_LoggingSession::Suspend(bool byUser) {
    std::lock_guard lock(m_mutex);
    if (!m_logging) return;
    // Stopping by the user while realtime is stopped makes the suspension the user's, so that
    // realtime starting again does not resume it.
    if (m_suspended) {
        // The OR only ever turns the user flag on: Suspend(false) from realtime stopping never
        // hands a user suspension back to realtime.
        m_suspendedByUser = m_suspendedByUser || byUser;
        return;
    }
    AppendEventLocked(m_clock.tickMs(), SampleType::Suspend);
    m_suspended = true;
    m_suspendedByUser = byUser;
}

void CORVData_LoggingSession::Resume() {
    std::lock_guard lock(m_mutex);
    if (!m_logging || !m_suspended) return;
    AppendEventLocked(m_clock.tickMs(), SampleType::ResumeAfterSuspend);
    m_suspended = m_suspendedByUser = false;
}

void CORVData_LoggingSession::ClearRecording() {
    std::lock_guard lock(m_mutex);
    m_ring.Clear();
    ++m_generation;
    m_savedGeneration = m_generation;
}

void CORVData_LoggingSession::ResetTimes() {
    std::lock_guard lock(m_mutex);
    ResetTimesLocked();
}

void CORVData_LoggingSession::ResetTimesLocked() {
    m_suspended = m_suspendedByUser = false;
    m_firstPacket = true;
    const std::tm now = m_clock.localTime();
    char text[128];
    // strftime returns 0 when the text does not fit in the buffer; the field is then left empty
    // rather than holding partial text.
    m_startDate = std::strftime(text, sizeof text, "%A %d %B, %Y", &now) ? text : "";
    m_startTime = std::strftime(text, sizeof text, "%H:%M:%S", &now) ? text : "";
    m_startTick = m_lastTick = m_clock.tickMs();
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    // Only the millisecond within the current wall-clock second is kept: for example, 1234567 ms
    // since the epoch gives 567.
    m_startMs = static_cast<std::uint16_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() % 1000);
}

void CORVData_LoggingSession::MarkChanged(std::size_t channel) {
    std::lock_guard lock(m_mutex);
    if (channel < m_channels.size()) m_channels[channel].changed = true;
}

void CORVData_LoggingSession::Record(std::uint32_t tick) {
    std::lock_guard lock(m_mutex);
    RecordLocked(tick);
}

void CORVData_LoggingSession::RecordBatch(std::uint32_t tick) {
    std::lock_guard lock(m_mutex);
    if (!m_logging) return;
    for (Channel& c : m_channels)
        if (c.spec.blob && c.spec.blob->tick.load() == tick) c.changed = true;
    for (Condition& c : m_conditions)
        if (c.spec.blob && c.spec.blob->tick.load() == tick) c.changed = true;
    RecordLocked(tick);
}

std::uint32_t CORVData_LoggingSession::ReadValue(const CORVData_RawBlob* blob) const {
    if (!blob) return 0;
    std::lock_guard lock(blob->lock);
    std::uint32_t v = 0;
    const std::size_t n = blob->data.size() < 4 ? blob->data.size() : 4;
    // Big-endian over at most the first four bytes: data {0x01, 0x02} gives 0x0102 = 258. Empty
    // data gives 0.
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | blob->data[i];
    return v;
}

bool CORVData_LoggingSession::ConditionTrue(const Condition& c) const {
    const CORVData_RawBlob* blob = c.spec.blob;
    // A variable that has not delivered a value yet makes no condition true.
    if (!blob || blob->tick.load() == 0) return false;
    std::uint8_t raw[2] = {0, 0};
    std::size_t n = 0;
    {
        std::lock_guard lock(blob->lock);
        n = blob->data.size() > 1 ? 2 : blob->data.size();
        // Only the first two bytes are copied under the blob's lock; the evaluation runs after the
        // lock is released.
        for (std::size_t i = 0; i < n; ++i) raw[i] = blob->data[i];
    }
    return EvaluateLogCondition(c.spec.code, c.spec.threshold, {raw, n});
}

void CORVData_LoggingSession::RecordLocked(std::uint32_t tick) {
    if (!m_logging) return;
    m_lastTick = tick;
    if (m_firstPacket) {
        // The elapsed time is measured from the first recorded batch, not from Start.
        m_startTick = tick;
        m_firstPacket = false;
    }
    for (Condition& c : m_conditions) c.changed = false;
    for (const Condition& c : m_conditions) {
        // The first true condition is enough. While it holds, no packet is recorded, and the
        // changed flags already set on channels stay set.
        if (!ConditionTrue(c)) continue;
        if (!m_suspended) {
            m_suspended = true;
            AppendEventLocked(tick, SampleType::Suspend);
        }
        return;
    }
    if (m_suspended) {
        // Only Resume ends a suspension made by the user; clearing the conditions does not.
        if (m_suspendedByUser) return;
        m_suspended = false;
        AppendEventLocked(tick, SampleType::ResumeAfterSuspend);
        // The packet after a resume holds every channel.
        for (Channel& c : m_channels) c.changed = true;
    }
    m_scratch.clear();
    for (std::size_t id = 0; id < m_channels.size(); ++id) {
        Channel& c = m_channels[id];
        if (!c.changed) continue;
        c.changed = false;
        // Sample type 0 marks a channel value; events use their own SampleType in the same field.
        m_scratch.push_back({static_cast<std::uint16_t>(id), 0, ReadValue(c.spec.blob)});
    }
    // A batch that changed no channel adds nothing, so m_generation and the sink stay untouched.
    if (!m_scratch.empty()) AppendLocked(tick, m_scratch);
}

void CORVData_LoggingSession::AppendLocked(std::uint32_t tick,
                                           std::span<const CORVData_Sample> samples) {
    m_ring.Append(tick, samples, m_maxLogSize);
    // Every append makes the recording unsaved again, including events and appends whose trimming
    // dropped older packets.
    ++m_generation;
    if (m_sink) m_sink->OnPacket(tick, samples);
}

void CORVData_LoggingSession::AppendEventLocked(std::uint32_t tick, SampleType type) {
    const CORVData_Sample event{0, static_cast<std::uint8_t>(type), 0};
    AppendLocked(tick, {&event, 1});
}

void CORVData_LoggingSession::SetSink(PacketSink* sink) {
    std::lock_guard lock(m_mutex);
    m_sink = sink;
}

void CORVData_LoggingSession::SetMaxLogSize(std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_maxLogSize = bytes;
}

bool CORVData_LoggingSession::Logging() const {
    std::lock_guard lock(m_mutex);
    return m_logging;
}
bool CORVData_LoggingSession::Suspended() const {
    std::lock_guard lock(m_mutex);
    return m_suspended;
}
bool CORVData_LoggingSession::SuspendedByUser() const {
    std::lock_guard lock(m_mutex);
    return m_suspendedByUser;
}
std::uint64_t CORVData_LoggingSession::LogSize() const {
    std::lock_guard lock(m_mutex);
    return m_ring.LogSize();
}
std::size_t CORVData_LoggingSession::PacketCount() const {
    std::lock_guard lock(m_mutex);
    return m_ring.PacketCount();
}

std::uint32_t CORVData_LoggingSession::ElapsedMs() const {
    std::lock_guard lock(m_mutex);
    const std::uint32_t last = m_logging ? m_clock.tickMs() : m_lastTick;
    // Unsigned subtraction wraps modulo 2^32, so the difference stays correct across a tick
    // counter wrap for spans under about 49 days.
    return last - m_startTick;
}

bool CORVData_LoggingSession::Unsaved() const {
    std::lock_guard lock(m_mutex);
    // An empty ring is never unsaved, even after its generation changed.
    return m_ring.PacketCount() > 0 && m_generation != m_savedGeneration;
}

SessionSnapshot CORVData_LoggingSession::Snapshot() const {
    SessionSnapshot s;
    std::lock_guard lock(m_mutex);
    s.header.date = m_startDate;
    s.header.time = m_startTime;
    s.header.milliseconds = m_startMs;
    s.header.startTick = m_startTick;
    s.header.lastTick = m_lastTick;
    for (const Channel& c : m_channels)
        s.header.channels.push_back({c.spec.tag, c.spec.group, c.spec.name});
    m_ring.CopyTo(s.packets);
    s.generation = m_generation;
    return s;
}

void CORVData_LoggingSession::MarkSaved(std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    // The saved generation only rises. If a save of generation 5 finishes after the recording has
    // reached 7, Unsaved stays true, and a late MarkSaved(4) changes nothing.
    if (generation > m_savedGeneration) m_savedGeneration = generation;
}

}  // namespace calvora::logging
