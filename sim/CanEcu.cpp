/*
 * Acts as a CAN ECU that answers each single-frame request at once. request() picks the reply by
 * the lead byte, the length and fixed bytes, and falls back to a refusal. A long job answers with
 * a word reply giving the time it is allowed, and queues its completion message in m_messages;
 * takeMessage hands that message out once it is due. upload and download serve buffered transfers
 * over the same EcuMemory. Both first check m_config.locked, which the key request clears. Code
 * erase sets m_bootMode and request 03 03 clears it; the flag picks which identifier is sent.
 */
#include "CanEcu.h"

#include <algorithm>

namespace calvora::sim {

namespace {

using Bytes = std::vector<uint8_t>;

// For an empty request the lead is 0, so the reply is 7F 00 11.
Bytes refusal(uint8_t lead) {
    return Bytes{0x7F, lead, 0x11};
}

}  // namespace

CanEcu::CanEcu(CanEcuConfig config, uint32_t chipStart, uint32_t chipLength, uint32_t transmitId,
               uint32_t receiveId)
    : m_config(std::move(config)),
      m_memory(chipStart, chipLength),
      m_transmitId(transmitId),
      m_receiveId(receiveId) {
    // With the default identifier "#510dm01a" this gives "#8" + "10dm01a" = "#810dm01a"; an
    // identifier of two characters or fewer gives just "#8".
    if (m_config.bootModeId.empty()) {
        m_config.bootModeId =
            "#8" + (m_config.identifier.size() > 2 ? m_config.identifier.substr(2) : "");
    }
}

// Messages are only ever appended and takeMessage reads only the front, so they come out in
// scheduling order; one due earlier than a message scheduled before it waits behind it.
void CanEcu::schedule(uint64_t atMs, Bytes message) {
    m_messages.emplace_back(atMs, std::move(message));
}

bool CanEcu::takeMessage(uint64_t nowMs, Bytes& out) {
    // Nothing is handed out until the oldest message's due time has passed.
    if (m_messages.empty() || m_messages.front().first > nowMs) return false;
    out = std::move(m_messages.front().second);
    m_messages.pop_front();
    return true;
}

// The ECU promises its completion well within twice the job's time.
Bytes CanEcu::wordReply(uint8_t lead, bool longForm, uint32_t jobMs) {
    // The 16-bit time is clamped to 0xFFFF. For example, jobMs 300 gives 800 = 0x0320, so a code
    // erase (lead 03) replies C3 03 20; the long form adds 00 00 after the lead byte.
    const uint32_t allow = std::min<uint32_t>(2 * jobMs + 200, 0xFFFF);
    Bytes out{static_cast<uint8_t>(lead | 0xC0)};
    if (longForm) out.insert(out.end(), {0x00, 0x00});
    out.push_back(static_cast<uint8_t>(allow >> 8));
    out.push_back(static_cast<uint8_t>(allow));
    return out;
}

Bytes CanEcu::request(const Bytes& q, uint64_t nowMs) {
    if (q.empty()) return refusal(0);
    const uint8_t lead = q[0];
    if (lead == 0x04 && q.size() == 3 && q[1] == 0x00 && q[2] == 0x0D) {
        Bytes out{0xE4, 0x00, 0x0D};
        const std::string& id = m_bootMode ? m_config.bootModeId : m_config.identifier;
        // The identifier is cut or padded with spaces to exactly nine bytes, then 00 follows.
        for (size_t i = 0; i < 9; ++i) out.push_back(i < id.size() ? id[i] : ' ');
        out.push_back(0x00);
        return out;
    }
    if (lead == 0x04 && q.size() == 3 && q[1] == 0x00 && q[2] == 0x5E) {
        // 12345 = 0x3039 goes out as 39 30 00 00.
        const uint32_t n = m_config.serialNumber;
        return Bytes{0xE4,
                     0x00,
                     0x5E,
                     static_cast<uint8_t>(n),
                     static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(n >> 16),
                     static_cast<uint8_t>(n >> 24)};
    }
    // The key is the three bytes after 04 00 1E 01. No request in this file sets the lock again
    // once it is cleared.
    if (lead == 0x04 && q.size() == 7 && q[1] == 0x00 && q[2] == 0x1E && q[3] == 0x01) {
        const std::string key(q.begin() + 4, q.end());
        if (key != m_config.key) return refusal(lead);
        m_config.locked = false;
        return Bytes{0xE4, 0x00, 0x1E};
    }
    // Each byte after the page byte q[5] is a low address byte in that page. For example, page 12h
    // and byte 34h read linear address 1234h; the reply is 81 followed by one byte per address.
    if (lead == 0x01 && q.size() >= 7 && q[1] == 0 && q[2] == 0 && q[3] == 0 && q[4] == 0) {
        const uint32_t page = q[5];
        Bytes out{0x81};
        for (size_t i = 6; i < q.size(); ++i) {
            uint8_t b = 0;
            m_memory.read(page << 8 | q[i], nowMs, b);
            out.push_back(b);
        }
        return out;
    }
    if (lead == 0x03 && q.size() == 6 && q[1] == 0x01 && q[3] == 'E' && q[4] == 'r' &&
        q[5] == 'a') {
        if (m_config.locked) return refusal(lead);
        m_memory.eraseChip();
        m_bootMode = true;
        // The chip is erased and boot mode entered at once; only the 01 E3 message waits
        // codeEraseMs.
        schedule(nowMs + m_config.codeEraseMs, {0x01, 0xE3});
        return wordReply(lead, false, m_config.codeEraseMs);
    }
    if (lead == 0x03 && q.size() == 2 && q[1] == 0x03) {
        m_bootMode = false;
        return Bytes{0x01, 0xE3};
    }
    if (lead == 0x02 && q.size() == 2 && q[1] == 0x03) {
        schedule(nowMs + m_config.terminateMs, {0x01, 0xE2});
        return wordReply(lead, false, m_config.terminateMs);
    }
    // This catches every other 04 request of at least three bytes, including key or identifier
    // requests of the wrong length. The command number is big-endian, so 04 00 0B 'G' records "11
    // G" and is refused while locked.
    if (lead == 0x04 && q.size() >= 3) {
        const uint16_t command = static_cast<uint16_t>(q[1] << 8 | q[2]);
        const std::string text(q.begin() + 3, q.end());
        m_lastCommand = std::to_string(command) + " " + text;
        uint32_t ms = m_config.commandMs;
        if (command == 11 && text == "G") {
            if (m_config.locked) return refusal(lead);
            m_memory.eraseChip();
            ms = m_config.dataEraseMs;
        } else if (command == 0x15 && text == "RF") {
            m_memory.clearFaultTable();
        }
        // The completion echoes the two command bytes and becomes due after dataEraseMs for "11 G"
        // and after commandMs for every other command.
        schedule(nowMs + ms, {0x03, 0xE4, q[1], q[2]});
        return wordReply(lead, true, ms);
    }
    return refusal(lead);
}

uint8_t CanEcu::upload(uint8_t dataClass, uint32_t linear, uint16_t count, uint64_t nowMs,
                       Bytes& out) {
    // out is cleared first, so every error leaves it empty.
    out.clear();
    if (m_config.locked) return kCanErrorLocked;
    if (count == 0) return kCanErrorMemory;
    const uint32_t last = linear + count - 1;
    // The second space is read directly, without the time argument that read() of the linear
    // memory takes.
    if (dataClass == EcuMemory::kSecondChipClass) {
        if (!m_memory.coversSecondChip(linear, last)) return kCanErrorMemory;
        for (uint32_t i = 0; i < count; ++i) out.push_back(m_memory.secondChip(linear + i));
        return 0;
    }
    if (!m_memory.covers(linear, last)) return kCanErrorMemory;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = 0;
        m_memory.read(linear + i, nowMs, b);
        out.push_back(b);
    }
    return 0;
}

uint8_t CanEcu::download(uint8_t dataClass, uint32_t linear, const Bytes& bytes) {
    if (m_config.locked) return kCanErrorLocked;
    if (bytes.empty()) return kCanErrorMemory;
    const uint32_t last = linear + static_cast<uint32_t>(bytes.size()) - 1;
    const bool second = dataClass == EcuMemory::kSecondChipClass;
    // The whole range is checked before any byte is written, so a refused download changes
    // nothing.
    if (second ? !m_memory.coversSecondChip(linear, last) : !m_memory.covers(linear, last))
        return kCanErrorMemory;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto at = linear + static_cast<uint32_t>(i);
        if (second) {
            m_memory.writeSecondChip(at, bytes[i]);
        } else {
            m_memory.write(at, bytes[i]);
        }
    }
    return 0;
}

}  // namespace calvora::sim
