/*
 * Acts as a data logger inside the USB ECU, sharing its EcuMemory. handle() serves the logger's
 * info, status, start and stop functions, reads, writes and erases of the setup area, and buffered
 * uploads of the recorded bytes. Time moves only when called: handle() and control() first run
 * advance(), which runs every sampling unit that has passed since the start. Each unit either
 * samples one channel in turn or, while a condition holds, suspends. Samples go into m_records as
 * a head byte followed by 7-bit data bytes. Alongside, m_truth keeps lines for each event, and the
 * control command "truth" returns them.
 */
#include "EcuLogger.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "UsbWire.h"

namespace calvora::sim {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kLoggerMemory = 4;  // the data class of the logger's memory
// The status byte that answers a fetch when no upload job is pending.
constexpr uint8_t kNoDataPending = 6;

// Big-endian, like put16 and put32; put32 of 00012345h writes 00 01 23 45.
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(Bytes& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

size_t roundEven(size_t v) {
    // Rounds up to even: 11 gives 12, and 12 stays 12.
    return (v + 1) & ~size_t{1};
}

// The comparison of a condition on the raw value a (signed form: top bit inverted).
bool conditionHolds(uint8_t code, uint16_t a, uint16_t signedA, uint16_t t) {
    // Codes n and n + 10 compare the same way, and unknown codes never hold. The signed form flips
    // bit 7, so a byte FFh (-1) becomes 7Fh and 01h becomes 81h, which keeps -1 below 1 in an
    // unsigned compare.
    switch (code) {
        case 0: case 10: return a < t;
        case 1: case 11: return a <= t;
        case 2: case 12: return a == t;
        case 3: case 13: return a >= t;
        case 4: case 14: return a > t;
        case 5: case 15: return signedA < t;
        case 6: case 16: return signedA <= t;
        case 7: case 17: return signedA == t;
        case 8: case 18: return signedA >= t;
        case 9: case 19: return signedA > t;
        case 20: case 22: return (a & t) == 0;
        case 21: case 23: return (a & t) != 0;
        case 24: case 26: return (a | t) == 0;
        case 25: case 27: return (a | t) != 0;
        case 28: case 29: return a != t;
        default: return false;
    }
}

}  // namespace

// Filling with FFh makes an untouched setup parse to no conditions and no channels, since FFh ends
// each list.
EcuLogger::EcuLogger(EcuLoggerConfig config, EcuMemory& memory)
    : m_config(config),
      m_memory(memory),
      m_setup(config.setupBytes, 0xFF),
      m_buffer(config.bufferSize, 0xFF) {}

bool EcuLogger::handle(uint8_t cls, uint8_t fun, const uint8_t* p, size_t n, uint64_t nowMs,
                       Bytes& out) {
    // Catching up first makes every answer reflect all units due by nowMs. The method returns
    // false for requests it does not take, such as class 08 for other memory.
    advance(nowMs);
    auto answer = [&](uint8_t s) {
        out = Bytes{s};
        return true;
    };
    switch (cls) {
        case 0x07:
            switch (fun) {
                case 0x00:
                    // Info: status, 2, memory size (4 bytes), maximum conditions, maximum
                    // channels, unit in tenths of a millisecond, 0, setup size (2 bytes).
                    out = Bytes{usbwire::kOk, 2};
                    put32(out, m_config.memoryBytes);
                    out.push_back(m_config.maxConditions);
                    out.push_back(m_config.maxChannels);
                    out.push_back(m_config.unitTenthsMs);
                    out.push_back(0);
                    put16(out, m_config.setupBytes);
                    return true;
                case 0x01:
                    out = Bytes{usbwire::kOk, m_status};
                    put32(out, static_cast<uint32_t>(m_records.size()));
                    return true;
                case 0x02:
                    if (logging()) return answer(usbwire::kOk);
                    // Nothing to log, or no room left: the firmware refuses.
                    if (m_status == 5 || !parseSetup() || m_channels.empty())
                        return answer(usbwire::kBadParameters);
                    start(nowMs);
                    return answer(usbwire::kOk);
                case 0x03:
                    // Stopping writes the 80h marker; a stop while not logging changes nothing.
                    if (logging()) {
                        truth("event " + std::to_string(m_decoded) + " stop");
                        putMarker(0x80);
                        m_status = 6;
                    }
                    return answer(usbwire::kOk);
                default:
                    return answer(usbwire::kUnknownFunction);
            }
        case 0x08:
            // Read Data / Write Data in the logger's memory: 0, class, segment, address, count.
            if ((fun == 0x00 || fun == 0x01) && n >= 6 && p[1] == kLoggerMemory) {
                // The address is segment << 16 | address. Segment 0, address 0010h and count 8
                // cover setup bytes 16 to 23; a write must carry exactly those count bytes.
                const uint32_t count = p[5];
                const uint32_t at = uint32_t{p[2]} << 16 | get16(p + 3);
                if (count == 0 || count > usbwire::kMaxDataChunk || at + count > m_setup.size())
                    return answer(usbwire::kBadParameters);
                if (logging()) return answer(usbwire::kBusy);
                if (fun == 0x00) {
                    if (n != 6 + count) return answer(usbwire::kBadParameters);
                    std::copy(p + 6, p + 6 + count, m_setup.begin() + at);
                    return answer(usbwire::kOk);
                }
                out = Bytes{usbwire::kOk};
                out.insert(out.end(), m_setup.begin() + at, m_setup.begin() + at + count);
                return true;
            }
            // Erase Data naming the logger's memory: records and setup.
            if (fun == 0x05 && n == 1 && p[0] == kLoggerMemory) {
                if (logging()) return answer(usbwire::kBusy);
                std::fill(m_setup.begin(), m_setup.end(), 0xFF);
                m_records.clear();
                m_truth.clear();
                m_status = 6;
                return answer(usbwire::kOk);
            }
            return false;
        case 0x03:
            switch (fun) {
                case 0x00:
                    out = Bytes{usbwire::kOk};
                    put16(out, static_cast<uint32_t>(m_buffer.size()));
                    return true;
                case 0x01:
                    // The pointer may equal the buffer's size; reads then return 0 bytes.
                    if (n != 2 || get16(p) > m_buffer.size()) return answer(usbwire::kBadParameters);
                    m_pointer = get16(p);
                    return answer(usbwire::kOk);
                case 0x03: {
                    if (n != 1 || p[0] == 0 || p[0] > 61) return answer(usbwire::kBadParameters);
                    // Reads are clipped to what is left. With a 256-byte buffer, pointer 250 and a
                    // request for 61, 6 bytes come back and the pointer ends at 256.
                    const size_t given = std::min<size_t>(p[0], m_buffer.size() - m_pointer);
                    out = Bytes{usbwire::kOk, static_cast<uint8_t>(given)};
                    out.insert(out.end(), m_buffer.begin() + m_pointer,
                               m_buffer.begin() + m_pointer + static_cast<long>(given));
                    m_pointer = static_cast<uint16_t>(m_pointer + given);
                    return true;
                }
                default:
                    return answer(usbwire::kUnknownFunction);
            }
        case 0x06:
            if (fun == 0x00 && n == 14 && p[12] == kLoggerMemory) {
                // The count is at p[7..8] and the record offset at p[11] << 16 | p[9..10]. Bytes
                // past the end of the records read as FFh.
                const uint16_t count = get16(p + 7);
                const uint32_t at = uint32_t{p[11]} << 16 | get16(p + 9);
                if (count == 0 || count > m_buffer.size()) return answer(usbwire::kBadParameters);
                for (uint32_t i = 0; i < count; ++i)
                    m_buffer[i] = at + i < m_records.size() ? m_records[at + i] : 0xFF;
                m_job = true;
                m_jobCount = count;
                // Integer division with a rate of at least 1. For example, 1000 bytes at 100
                // bytes/ms are ready 10 ms later, while 50 bytes at 100 bytes/ms are ready at
                // once.
                m_jobReady = nowMs + count / std::max<uint32_t>(1, m_config.uploadBytesPerMs);
                return answer(usbwire::kOk);
            }
            // Until it is ready the fetch answers busy; then it answers 0 and the count, and ends
            // the job.
            if (fun == 0x02 && m_job) {
                if (nowMs < m_jobReady) return answer(usbwire::kBusy);
                m_job = false;
                out = Bytes{usbwire::kOk, 0};
                put16(out, m_jobCount);
                return true;
            }
            if (fun == 0x02) return answer(kNoDataPending);
            return false;
        default:
            return false;
    }
}

bool EcuLogger::parseSetup() {
    m_channels.clear();
    m_conditions.clear();
    const size_t c = m_config.maxConditions, nMax = m_config.maxChannels;
    // The layout is c conditions of 5 bytes, then the channel table, then the extension area, each
    // start rounded up to even. With c = 4 and nMax = 8, channels start at roundEven(21) = 22 and
    // the extension at roundEven(63) = 64.
    const size_t channelsAt = roundEven(5 * c + 1);
    const size_t extensionAt = roundEven(channelsAt + 5 * nMax + 1);
    if (extensionAt > m_setup.size()) return false;
    auto place = [&](const uint8_t* r, bool extended, bool word, Place& out) {
        out.word = word;
        if (!extended) {
            out.address = static_cast<uint16_t>(r[1] << 8 | r[2]);
            return true;
        }
        // An extended entry holds an offset into the extension area, where its 16-bit address is
        // stored; an offset running past the setup fails the parse.
        const size_t at = extensionAt + get16(r + 1);
        if (at + 2 > m_setup.size()) return false;
        out.address = get16(&m_setup[at]);
        return true;
    };
    for (size_t i = 0; i < c; ++i) {
        const uint8_t* r = &m_setup[5 * i];
        if (r[0] == 0xFF) break;
        Condition cond;
        // Bit 40h of the type selects an extended address, and the rest is the comparison code;
        // conditions are always read as single bytes.
        if (!place(r, (r[0] & 0x40) != 0, false, cond.at)) return false;
        cond.code = r[0] & static_cast<uint8_t>(~0x40);
        cond.threshold = get16(r + 3);
        m_conditions.push_back(cond);
    }
    for (size_t i = 0; i < nMax; ++i) {
        const uint8_t* r = &m_setup[channelsAt + 5 * i];
        if (r[0] == 0xFF) break;
        Channel ch;
        // Types 2 and 3 are extended, and odd types are read as 16-bit words.
        if (!place(r, r[0] == 2 || r[0] == 3, (r[0] & 1) != 0, ch.at)) return false;
        ch.mask = get16(r + 3);
        m_channels.push_back(ch);
    }
    return true;
}

void EcuLogger::start(uint64_t nowMs) {
    m_status = 7;
    m_runStartTenths = nowMs * 10;
    m_unitsDone = 0;
    m_T = 0;
    m_decoded = 0;
    m_p = 0;
    m_k = 0;
    truth("event 0 start");
    // m_T counts units from 0, m_decoded is the time up to which the records account, m_p is the
    // next channel and m_k the pass number.
    put(0, 0, 2);  // the time's high word: a run starts at 0
}

void EcuLogger::advance(uint64_t nowMs) {
    while (logging()) {
        const uint64_t unit = std::max<uint8_t>(1, m_config.unitTenthsMs);
        // The min keeps a time before the start at 0 units, and the unit is at least one tenth to
        // avoid dividing by zero. For example, a 10-tenth unit, a start at 1000 ms and now 1005 ms
        // give 50 / 10 = 5 units due.
        const uint64_t due = (nowMs * 10 - std::min(nowMs * 10, m_runStartTenths)) / unit;
        if (m_unitsDone >= due) return;
        runUnit((m_runStartTenths + m_unitsDone * unit) / 10);
        ++m_unitsDone;
    }
}

void EcuLogger::runUnit(uint64_t atMs) {
    if (m_status == 8) {
        if (anyConditionTrue(atMs)) {
            ++m_T;
            return;
        }
        // Resumed: the time suspended, after a high word when it does not fit 16 bits.
        uint32_t gap = m_T - m_decoded;
        if (gap > 0xFFFF) {
            if (m_decoded != 0) truth("event " + std::to_string(m_decoded) + " suspend");
            if (!put(0, static_cast<uint16_t>(m_T >> 16), 2)) return;
            gap = m_T & 0xFFFF;
        }
        if (!put(1, static_cast<uint16_t>(gap), 2)) return;
        truth("event " + std::to_string(m_T) + " resume");
        m_decoded = m_T;
        // No return here: a resumed unit goes on to sample the first channel of a new cycle.
        m_status = 7;
        m_p = 0;
        m_k = 0;
    } else if (m_p == 0 && anyConditionTrue(atMs)) {
        if (!put(4, 0, 0)) return;
        truth("event " + std::to_string(m_decoded) + " suspend");
        m_status = 8;
        ++m_T;
        return;
    }
    const Channel& ch = m_channels[m_p];
    // Pass 0 samples every channel; later passes sample only where m_k has all of the mask's bits.
    // Mask 0 samples every pass, while mask 2 samples passes 2, 3, 6, 7 and so on.
    if (m_k == 0 || (ch.mask & m_k) == ch.mask) {
        const uint16_t v = readValue(ch.at, atMs);
        if (!put(ch.at.word ? 3 : 2, v, ch.at.word ? 2 : 1)) return;
        truth("value " + std::to_string(m_T) + " " + std::to_string(m_p) + " " +
              std::to_string(v));
        // Both kinds of unit advance m_T, and a failed put returns before m_T moves.
        m_decoded = m_T + 1;
    }
    ++m_T;
    if (++m_p == m_channels.size()) {
        m_p = 0;
        ++m_k;
    }
}

bool EcuLogger::anyConditionTrue(uint64_t atMs) {
    for (const Condition& c : m_conditions) {
        const uint16_t a = readValue(c.at, atMs);
        // Any condition that holds is enough, and the first one found ends the check.
        if (conditionHolds(c.code, a, a ^ 0x80, c.threshold)) return true;
    }
    return false;
}

uint16_t EcuLogger::readValue(const Place& at, uint64_t atMs) {
    uint8_t low = 0, high = 0;
    m_memory.read(at.address, atMs, low);
    if (!at.word) return low;
    // Words are little-endian, and the high byte's address wraps, so a word at FFFFh takes its
    // high byte from 0000h.
    m_memory.read((at.address + 1) & 0xFFFF, atMs, high);
    return static_cast<uint16_t>(high << 8 | low);
}

bool EcuLogger::put(uint8_t type, uint16_t value, int dataBytes) {
    // A record never splits: the last byte of the memory stays free for a marker.
    if (m_records.size() + 1 + dataBytes + 1 > m_config.memoryBytes) {
        m_status = 5;
        truth("event " + std::to_string(m_decoded) + " full");
        return false;
    }
    const uint8_t first = static_cast<uint8_t>(dataBytes == 2 ? value >> 8 : value);
    const uint8_t second = static_cast<uint8_t>(value);
    uint8_t head = type;
    // Data bytes keep only 7 bits, and their top bits move into the head. Type 3 with 81FFh gives
    // the head 63h, then 01h and 7Fh.
    if (dataBytes >= 1 && (first & 0x80)) head |= 0x40;
    if (dataBytes == 2 && (second & 0x80)) head |= 0x20;
    m_records.push_back(head);
    if (dataBytes >= 1) m_records.push_back(first & 0x7F);
    if (dataBytes == 2) m_records.push_back(second & 0x7F);
    return true;
}

bool EcuLogger::putMarker(uint8_t marker) {
    // Uses the byte that put always leaves free.
    if (m_records.size() + 1 > m_config.memoryBytes) return false;
    m_records.push_back(marker);
    return true;
}

void EcuLogger::truth(const std::string& line) {
    m_truth.push_back(line);
}

std::string EcuLogger::control(const std::string& words, uint64_t nowMs) {
    advance(nowMs);
    std::istringstream in(words);
    std::string verb, arg;
    in >> verb >> arg;
    if (verb == "truth") {
        std::string out = "OK\n";
        for (const std::string& line : m_truth) out += line + "\n";
        return out + "END\n";
    }
    if (verb == "status") {
        return "OK status " + std::to_string(m_status) + " used " +
               std::to_string(m_records.size()) + "\n";
    }
    if (verb == "power-cycle") {
        if (logging()) {
            truth("event " + std::to_string(m_decoded) + " reset");
            putMarker(0x81);
            // The records are kept: after the 81h marker a new run starts at time 0 with a fresh
            // high-word record.
            start(nowMs);
        }
        return "OK\n";
    }
    if (verb == "memory") {
        uint32_t bytes = 0;
        const auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), bytes);
        // The whole argument must be a decimal of at least 16. Changing the size clears the
        // records and truth lines but keeps the setup.
        if (ec != std::errc() || ptr != arg.data() + arg.size() || bytes < 16)
            return "ERR memory needs a size of at least 16 bytes\n";
        if (logging()) return "ERR the logger is logging\n";
        m_config.memoryBytes = bytes;
        m_records.clear();
        m_truth.clear();
        m_status = 6;
        return "OK\n";
    }
    return "ERR logger: truth|status|power-cycle|memory N\n";
}

}  // namespace calvora::sim
