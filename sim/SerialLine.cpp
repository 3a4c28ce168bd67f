/*
 * Carries bytes between the pseudo-terminal's master and the protocol object, with optional
 * pacing, speed-mismatch garbling and injected faults. readInput stamps each arriving byte with
 * the time it counts as received. service hands due bytes to onByte, calls onTick with millisecond
 * times, then has pumpOutput shape queued output through the fault set and write it without
 * blocking. service returns the next microsecond time it has work, or UINT64_MAX for none.
 * m_offered numbers the outgoing bytes that faults refer to.
 */
#include "SerialLine.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "WireConstants.h"

namespace calvora::sim {

namespace {

// What a receiver makes of a byte sent at the wrong speed: framing garbage.
uint8_t garble(uint8_t byte) {
    // Maps every byte into 0xF0-0xFF; for example 0x41 x 7 = 0x1C7, whose low nibble 7 gives 0xF7.
    return static_cast<uint8_t>(0xF0 | ((byte * 7) & 0x0F));
}

constexpr uint64_t kUnpacedStreamGapUs = 1000;

}  // namespace

SerialLine::SerialLine(Pty& pty, FaultSet& faults, bool pace, bool strictBaud, NoteSink notes)
    : m_pty(pty), m_faults(faults), m_pace(pace), m_strict(strictBaud), m_notes(std::move(notes)) {}

// Microseconds on a monotonic clock since the first call.
uint64_t SerialLine::nowUs() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
}

uint64_t SerialLine::byteTimeUs(uint32_t baud) const {
    // For example 4800 baud gives 2083 us per byte; a speed of 0 gives 0, so no delay.
    return baud ? 10'000'000ull / baud : 0;  // start bit, 8 data bits, stop bit
}

uint32_t SerialLine::peerBaud() const {
    uint32_t peer = m_pty.peerBaud();
    return peer ? peer : m_baud;
}

bool SerialLine::speedsDisagree() const {
    if (!m_strict) return false;
    uint32_t peer = m_pty.peerBaud();
    // An unknown peer speed (0) never counts as a mismatch.
    return peer != 0 && peer != m_baud;
}

void SerialLine::resetLine() {
    m_in.clear();
    m_out.clear();
    m_pendingWrite.clear();
    m_holdUntilUs = 0;
    m_baudAfterDrain = 0;
}

void SerialLine::readInput() {
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(m_pty.master(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        uint64_t now = nowUs();
        // Decided once per read chunk; bytes are not garbled while the protocol is measuring the
        // speed.
        bool garbled = speedsDisagree() && !(m_protocol && m_protocol->measuringSpeed());
        uint64_t step = m_pace ? byteTimeUs(m_baud) : 0;
        for (ssize_t i = 0; i < n; ++i) {
            // With pacing a byte is complete only one character time after the previous one.
            uint64_t at = std::max(now, m_lastArrivalUs) + step;
            // Paced at 4800 on an idle line, three bytes read at t=10000 become due at 12083,
            // 14166 and 16249; without pacing they are all due at once.
            m_lastArrivalUs = at;
            m_in.push_back({garbled ? garble(buffer[i]) : buffer[i], at});
        }
        if (garbled) note("speed mismatch: " + std::to_string(n) + " bytes garbled on input");
    }
}

void SerialLine::send(const uint8_t* data, size_t count) {
    m_out.insert(m_out.end(), data, data + count);
}

void SerialLine::setBaud(uint32_t baud) {
    m_baud = baud;
    m_baudAfterDrain = 0;
}

void SerialLine::setBaudAfterDrain(uint32_t baud) {
    // With the output idle the speed changes at once; otherwise pumpOutput applies it once the
    // output is idle.
    if (outputIdle()) {
        setBaud(baud);
        return;
    }
    m_baudAfterDrain = baud;
}

void SerialLine::shape(uint8_t byte, uint64_t now, std::vector<uint8_t>& wire, bool& hold) {
    hold = false;
    // A 1-based count of bytes taken so far; each fault counts relative to its own base.
    uint64_t number = m_offered + 1;  // this byte's number
    for (Fault& f : m_faults.all()) {
        uint64_t relative = number - f.base;
        switch (f.kind) {
            case FaultKind::Delay:
                // A delay fires once. The held byte is not counted, so on the next pass it gets
                // the same number, finds the fault used and goes through.
                if (!f.used && relative == f.n) {
                    f.used = true;
                    m_holdUntilUs = now + uint64_t{f.ms} * 1000;
                    hold = true;
                    return;  // not taken yet: the byte leaves after the delay
                }
                break;
            default:
                break;
        }
    }
    ++m_offered;
    bool keep = true;
    for (Fault& f : m_faults.all()) {
        uint64_t relative = number - f.base;
        switch (f.kind) {
            case FaultKind::Mute:
                // Mute drops every byte after the n-th, Drop only the n-th, Corrupt inverts all
                // bits of the n-th, and Insert puts its byte on the wire just before the n-th.
                if (relative > f.n) keep = false;
                break;
            case FaultKind::Drop:
                if (relative == f.n) keep = false;
                break;
            case FaultKind::Corrupt:
                if (relative == f.n) byte ^= 0xFF;
                break;
            case FaultKind::Insert:
                if (relative == f.n) wire.push_back(f.byte);
                break;
            default:
                break;
        }
    }
    if (keep) wire.push_back(byte);
}

void SerialLine::pumpOutput(uint64_t now) {
    // Whatever is already shaped goes first.
    if (m_pendingWrite.empty()) {
        // A stream fault adds its byte only while no real output is queued: one byte per character
        // time when paced, otherwise one every millisecond.
        if (m_out.empty() && m_faults.find(FaultKind::Stream) && now >= m_nextStreamUs) {
            m_out.push_back(m_faults.find(FaultKind::Stream)->byte);
            m_nextStreamUs = now + (m_pace ? byteTimeUs(m_baud) : kUnpacedStreamGapUs);
        }
        // While a delay holds, nothing is shaped or written, and a deferred speed change waits
        // too.
        if (now < m_holdUntilUs) return;
        bool garbled = speedsDisagree();
        while (!m_out.empty() && m_pendingWrite.size() < 4096) {
            if (m_pace) {
                // A byte reaches the other end one character time after it starts; on an idle
                // line the first one starts now.
                uint64_t character = byteTimeUs(m_baud);
                // m_nextTxUs is when the next byte ends. At 4800 on an idle line at t=50000 it
                // becomes 52083, so the first byte is taken on the service call at 52083 and the
                // next at 54166.
                if (m_nextTxUs + character < now) m_nextTxUs = now + character;
                if (now < m_nextTxUs) break;
                m_nextTxUs += character;
            }
            bool hold = false;
            size_t before = m_pendingWrite.size();
            shape(m_out.front(), now, m_pendingWrite, hold);
            if (hold) break;
            m_out.pop_front();
            // Garbling covers every byte this one produced, including an inserted byte.
            if (garbled) {
                for (size_t i = before; i < m_pendingWrite.size(); ++i)
                    m_pendingWrite[i] = garble(m_pendingWrite[i]);
            }
        }
    }
    while (!m_pendingWrite.empty()) {
        ssize_t n = ::write(m_pty.master(), m_pendingWrite.data(), m_pendingWrite.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // terminal full: wait until it can take more
        // A partial write keeps the rest for the next call.
        m_pendingWrite.erase(m_pendingWrite.begin(), m_pendingWrite.begin() + n);
        m_lastTxUs = now;
    }
    // Checked after writing, so a deferred speed change happens in the same pass that empties the
    // output.
    if (m_baudAfterDrain && outputIdle()) {
        uint32_t baud = m_baudAfterDrain;
        setBaud(baud);
        note("back to " + std::to_string(baud));
    }
}

uint64_t SerialLine::service() {
    uint64_t now = nowUs();
    // Input is delivered in arrival order and only once its time has come.
    while (!m_in.empty() && m_in.front().atUs <= now) {
        uint8_t byte = m_in.front().byte;
        m_in.pop_front();
        if (m_protocol) m_protocol->onByte(byte, now / 1000);
    }
    if (m_protocol) m_protocol->onTick(now / 1000);
    pumpOutput(now);

    uint64_t next = UINT64_MAX;
    if (!m_in.empty()) next = std::min(next, m_in.front().atUs);
    // An output due time is set only while nothing shaped is waiting. It is the later of now and
    // the end of a delay fault, and also of the next byte's slot when paced.
    if (!m_out.empty() && m_pendingWrite.empty()) {
        uint64_t due = std::max(now, m_holdUntilUs);
        if (m_pace) due = std::max(due, m_nextTxUs);
        next = std::min(next, due);
    }
    if (m_faults.find(FaultKind::Stream)) next = std::min(next, std::max(m_nextStreamUs, now));
    if (m_protocol) {
        uint64_t deadline = m_protocol->nextDeadline(now / 1000);
        // The protocol's deadline is in milliseconds and is converted to microseconds here.
        if (deadline != UINT64_MAX) next = std::min(next, deadline * 1000);
    }
    return next;
}

}  // namespace calvora::sim
