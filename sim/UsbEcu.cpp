/*
 * Simulates an ECU reached over USB packets: each request is a class byte, a function byte and
 * parameters, and each answer starts with a status byte. handle counts the request and lets
 * m_logger answer first. It then dispatches by class to identity, data, code, command and security
 * handlers. These share the memory, the lock flag in the configuration, boot mode and the settle
 * and erase deadlines. A code erase puts the ECU in boot mode until the code terminate. The lock
 * blocks data access and erasing until the group code is given.
 */
#include "UsbEcu.h"

#include "UsbWire.h"

namespace calvora::sim {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes status(uint8_t s) {
    return Bytes{s};
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void appendText(Bytes& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? text[i] : ' ');
}

}  // namespace

UsbEcu::UsbEcu(UsbEcuConfig config, EcuMemory& memory)
    : m_config(std::move(config)), m_memory(memory) {}

Bytes UsbEcu::handle(const Bytes& request, uint64_t nowMs) {
    // Every packet is counted, including refused ones.
    ++m_counters.requests;
    if (request.size() < 2 || request.size() > usbwire::kMaxPacket) {
        return status(usbwire::kBadParameters);
    }
    const uint8_t cls = request[0];
    const uint8_t fun = request[1];
    const uint8_t* p = request.data() + 2;
    const size_t n = request.size() - 2;
    // The logger sees every packet of valid size first; when it takes one, its answer is returned
    // and the classes below are skipped.
    if (std::vector<uint8_t> out; m_logger.handle(cls, fun, p, n, nowMs, out)) return out;
    switch (cls) {
        case 0x00:
            return classIdentify(fun);
        case 0x01:
            if (fun != 0x00) return status(usbwire::kUnknownFunction);
            return Bytes{usbwire::kOk, 0x01};
        case 0x08:
            return classData(fun, p, n, nowMs);
        case 0x09:
            return classCode(fun, p, n);
        case 0x0A:
            return classCommand(fun, p, n);
        case 0x0B:
            if (fun != 0x01) return status(usbwire::kUnknownFunction);
            // The switch answers OK only for the exact three-byte key and changes no state here.
            if (n != 3 || p[0] != usbwire::kSwitchKey[0] || p[1] != usbwire::kSwitchKey[1] ||
                p[2] != usbwire::kSwitchKey[2]) {
                return status(usbwire::kBadParameters);
            }
            return status(usbwire::kOk);
        case 0x0C:
            return classSecurity(fun, p, n);
        default:
            return status(usbwire::kUnknownClass);
    }
}

Bytes UsbEcu::classIdentify(uint8_t fun) {
    Bytes out{usbwire::kOk};
    switch (fun) {
        // In boot mode the first two characters are replaced, so "ABCDEFG" reads "#8CDEFG".
        // Identifiers of two characters or fewer go out as they are, padded to 9 with spaces.
        case 0x00:
            // The boot loader answers "#8" and the rest of the identifier.
            appendText(out,
                       m_bootMode && m_config.identifier.size() > 2
                           ? "#8" + m_config.identifier.substr(2)
                           : m_config.identifier,
                       9);
            return out;
        case 0x01:
            appendText(out, m_config.bootBlockId, 8);
            return out;
        case 0x02:
            appendText(out, m_config.serialNumber, 8);
            return out;
        case 0x03:
            // Classes 0 and 1 in the first byte, the ECU bit (and classes 8-12) in the second.
            out.resize(33, 0);
            out[1] = 0x03;
            out[2] = 0x5F;
            return out;
        case 0x0B:  // the special-mode protocol switch: any answer will do
            return out;
        default:
            return status(usbwire::kUnknownFunction);
    }
}

Bytes UsbEcu::classData(uint8_t fun, const uint8_t* p, size_t n, uint64_t nowMs) {
    // Read Data, Write Data: 0, data class, segment, address (16), count[, bytes].
    if (fun == 0x00 || fun == 0x01) {
        // Function 0 writes the bytes after the count and function 1 returns count bytes read from
        // memory. The count is checked before the lock, so a malformed request answers bad
        // parameters even when locked.
        if (n < 6) return status(usbwire::kBadParameters);
        const uint32_t count = p[5];
        if (count == 0 || count > usbwire::kMaxDataChunk) return status(usbwire::kBadParameters);
        if (m_config.locked) return status(usbwire::kLocked);
        // Segment p[2] and the 16-bit address at p[3] form the linear address, so 02 and 4000h
        // give 024000h. The second-chip class branches off before the main range check.
        const uint32_t linear = uint32_t{p[2]} << 16 | get16(p + 3);
        if (p[1] == EcuMemory::kSecondChipClass) return secondChipData(fun, p, n, linear, nowMs);
        if (!m_memory.covers(linear, linear + count - 1)) return status(usbwire::kBadParameters);
        if (fun == 0x00) {
            if (n != 6 + count) return status(usbwire::kBadParameters);
            for (uint32_t i = 0; i < count; ++i) m_memory.write(linear + i, p[6 + i]);
            // Each write restarts the settle time that the memory status reports.
            m_settleEnd = nowMs + m_config.settleMs;
            return status(usbwire::kOk);
        }
        Bytes out{usbwire::kOk};
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t b = 0;
            m_memory.read(linear + i, nowMs, b);
            out.push_back(b);
        }
        return out;
    }
    switch (fun) {
        case 0x02:
            ++m_counters.dataTerminates;
            return status(usbwire::kOk);
        case 0x03: {
            // The configured failure makes every status poll answer busy.
            if (m_config.failMemoryStatus) return status(usbwire::kBusy);
            // The settled bit is set once the last write's settle time has passed, and the erasing
            // bit until the data erase time ends; both can be set at once.
            uint8_t s = nowMs >= m_settleEnd ? usbwire::kMemorySettled : 0;
            if (nowMs < m_eraseEnd) s |= usbwire::kMemoryErasing;
            return Bytes{usbwire::kOk, s};
        }
        case 0x04: {
            if (n < 1) return status(usbwire::kBadParameters);
            const uint32_t count = p[0];
            // Up to kMaxRealtimeWords 16-bit addresses, two bytes each, follow the count.
            if (count == 0 || count > usbwire::kMaxRealtimeWords || n != 1 + 2 * count) {
                return status(usbwire::kBadParameters);
            }
            Bytes out{usbwire::kOk};
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t address = get16(p + 1 + 2 * i);
                uint8_t low = 0, high = 0;
                // Each word is read low byte first from the address and the next one, wrapping
                // within 16 bits, so 0FFFFh reads 0FFFFh and 0000h. No segment is applied.
                m_memory.read(address, nowMs, low);
                m_memory.read((address + 1) & 0xFFFF, nowMs, high);
                out.push_back(low);
                out.push_back(high);
            }
            return out;
        }
        case 0x05:
            if (n != 1) return status(usbwire::kBadParameters);
            if (m_config.locked) return status(usbwire::kLocked);
            // Erasing starts the erase time the memory status reports.
            m_memory.eraseChip();
            m_eraseEnd = nowMs + m_config.dataEraseMs;
            return status(usbwire::kOk);
        default:
            return status(usbwire::kUnknownFunction);
    }
}

// classData has already checked the count and the lock; only the range within the second space is
// checked here.
Bytes UsbEcu::secondChipData(uint8_t fun, const uint8_t* p, size_t n, uint32_t linear,
                             uint64_t nowMs) {
    // The second calibration space keeps what the data download writes there.
    const uint32_t count = p[5];
    if (!m_memory.coversSecondChip(linear, linear + count - 1))
        return status(usbwire::kBadParameters);
    if (fun == 0x00) {
        if (n != 6 + count) return status(usbwire::kBadParameters);
        for (uint32_t i = 0; i < count; ++i) m_memory.writeSecondChip(linear + i, p[6 + i]);
        m_settleEnd = nowMs + m_config.settleMs;
        return status(usbwire::kOk);
    }
    Bytes out{usbwire::kOk};
    for (uint32_t i = 0; i < count; ++i) out.push_back(m_memory.secondChip(linear + i));
    return out;
}

Bytes UsbEcu::classCode(uint8_t fun, const uint8_t* p, size_t n) {
    switch (fun) {
        // Erases the chip, enters boot mode and answers the erase time in milliseconds, high byte
        // first; 3000 ms gives 0B B8, and only the low 16 bits are sent.
        case 0x00: {
            if (n != 1) return status(usbwire::kBadParameters);
            if (m_config.locked) return status(usbwire::kLocked);
            m_memory.eraseChip();
            m_bootMode = true;
            const uint32_t ms = m_config.codeEraseMs;
            return Bytes{usbwire::kOk, static_cast<uint8_t>(ms >> 8), static_cast<uint8_t>(ms)};
        }
        case 0x02: {
            // 0, segment, address (16), count, bytes. Code lands in the linear memory.
            if (n < 5) return status(usbwire::kBadParameters);
            // The count sits at p[4], one byte earlier than in data writes, because code carries
            // no data class.
            const uint32_t count = p[4];
            if (count == 0 || count > usbwire::kMaxDataChunk || n != 5 + count) {
                return status(usbwire::kBadParameters);
            }
            const uint32_t linear = uint32_t{p[1]} << 16 | get16(p + 2);
            if (!m_memory.covers(linear, linear + count - 1))
                return status(usbwire::kBadParameters);
            for (uint32_t i = 0; i < count; ++i) m_memory.write(linear + i, p[5 + i]);
            ++m_counters.codeWrites;
            return status(usbwire::kOk);
        }
        case 0x03:
            ++m_counters.codeTerminates;
            // The code terminate leaves boot mode, so identity answers the normal identifier
            // again.
            m_bootMode = false;
            return status(usbwire::kOk);
        default:
            return status(usbwire::kUnknownFunction);
    }
}

Bytes UsbEcu::classCommand(uint8_t fun, const uint8_t* p, size_t n) {
    switch (fun) {
        case 0x00: {
            // Command (16), time-out (16), text length, text.
            if (n < 5 || n != 5 + size_t{p[4]}) return status(usbwire::kBadParameters);
            // Only the command number and text are kept; the time-out field is not read.
            ++m_counters.legacyCommands;
            m_counters.lastCommand = get16(p);
            m_counters.lastCommandText.assign(reinterpret_cast<const char*>(p + 5), p[4]);
            return status(usbwire::kOk);
        }
        case 0x02:
            if (n != 2) return status(usbwire::kBadParameters);
            ++m_counters.knobs;
            m_counters.lastKnob = get16(p);
            // The knob value is counted and stored, then passed to the hook when one is set.
            if (m_knobHook) m_knobHook(m_counters.lastKnob);
            return status(usbwire::kOk);
        default:
            return status(usbwire::kUnknownFunction);
    }
}

Bytes UsbEcu::classSecurity(uint8_t fun, const uint8_t* p, size_t n) {
    // Accepts a code of 1 to kMaxCodeLength bytes whose length byte matches the bytes that follow.
    const auto code = [&](std::string& out) {
        if (n < 1 || p[0] == 0 || p[0] > usbwire::kMaxCodeLength || n != 1 + size_t{p[0]}) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(p + 1), p[0]);
        return true;
    };
    std::string text;
    switch (fun) {
        case 0x00:
            // Locking takes no parameters and is answered OK.
            m_config.locked = true;
            return status(usbwire::kOk);
        case 0x01: {
            if (m_config.locked) return status(usbwire::kLocked);
            // The group code can be read only when unlocked and is answered as its length, then
            // its bytes.
            Bytes out{usbwire::kOk, static_cast<uint8_t>(m_config.groupCode.size())};
            out.insert(out.end(), m_config.groupCode.begin(), m_config.groupCode.end());
            return out;
        }
        case 0x02:
            // The code is checked before the lock, so a malformed one answers bad parameters
            // either way.
            if (!code(text)) return status(usbwire::kBadParameters);
            if (m_config.locked) return status(usbwire::kLocked);
            m_config.groupCode = text;
            return status(usbwire::kOk);
        case 0x03:
            if (!code(text)) return status(usbwire::kBadParameters);
            // Unlocking needs the exact group code. A wrong code answers locked and leaves the
            // state unchanged.
            if (text != m_config.groupCode) return status(usbwire::kLocked);
            m_config.locked = false;
            return status(usbwire::kOk);
        default:
            return status(usbwire::kUnknownFunction);
    }
}

}  // namespace calvora::sim
