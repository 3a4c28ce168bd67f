/*
 * Simulates a USB-CAN interface whose request packets are a class byte, a function byte and
 * parameters, each answered with a status byte first. Message slots map slot numbers to CAN
 * identifiers and directions. ecuOnSlot resolves a transmit and a receive slot, and a request
 * reaches an ECU only when both resolve to the same one. Single-frame transactions and buffered
 * transfers do their work at once, but their answers are held until a bus time from busMs and are
 * collected by a later poll that clears them. The interface's own buffer, with one shared pointer,
 * carries buffered data.
 */
#include "UsbCanInterface.h"

#include <algorithm>
#include <cstdio>

#include "UsbWire.h"

namespace calvora::sim {

namespace {

using Bytes = std::vector<uint8_t>;

// Status bytes used only by this interface: no answer waiting, and a write that reached the end of
// the buffer.
constexpr uint8_t kNoData = 6;
constexpr uint8_t kOverflow = 11;
// The only two directions a slot definition accepts.
constexpr uint8_t kTransmit = 0;
constexpr uint8_t kReceive = 4;
constexpr uint32_t kBitsPerFrame = 131;  // an extended frame of 8 data bytes, with stuffing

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

UsbCanInterface::UsbCanInterface(UsbCanConfig config, std::vector<std::unique_ptr<CanEcu>> ecus)
    : m_config(std::move(config)), m_ecus(std::move(ecus)), m_buffer(m_config.bufferSize, 0) {}

// Counts frames of up to 8 bytes, at least one, and rounds up to a whole millisecond. At 500000
// bit/s, 20 bytes make 3 frames of 393 bits, 0.786 ms, giving 1. The result is 0 when pacing is
// off or the bit rate is 0.
uint64_t UsbCanInterface::busMs(size_t bytes) const {
    if (!m_config.pace || m_config.bitRate == 0) return 0;
    const uint64_t frames = std::max<size_t>(1, (bytes + 7) / 8);
    return (frames * kBitsPerFrame * 1000 + m_config.bitRate - 1) / m_config.bitRate;
}

// Finds the slot and requires the asked direction. Returns the first ECU whose transmit identifier
// (transmit slot) or receive identifier (receive slot) equals the slot's identifier, or null on
// any miss.
CanEcu* UsbCanInterface::ecuOnSlot(uint8_t message, uint8_t direction) {
    const auto it = m_slots.find(message);
    if (it == m_slots.end() || it->second.direction != direction) return nullptr;
    for (auto& ecu : m_ecus) {
        const uint32_t id = direction == kTransmit ? ecu->transmitId() : ecu->receiveId();
        if (id == it->second.identifier) return ecu.get();
    }
    return nullptr;
}

size_t UsbCanInterface::ecuReplyOffset(const Bytes& request) {
    // Only answers that carry ECU bytes have an offset; short requests and other classes give 0.
    if (request.size() < 2) return 0;
    if (request[0] == 0x04 && request[1] == 0x01) return 3;  // status, error, length, reply
    if (request[0] == 0x02 && request[1] == 0x09) return 1;  // status, message bytes
    return 0;
}

// One line with the buffer size, then one per ECU with its identifiers in hex, boot and lock
// states and last command.
std::string UsbCanInterface::describe() const {
    std::string out = "buffer " + std::to_string(m_buffer.size()) + "\n";
    for (const auto& ecu : m_ecus) {
        char line[160];
        std::snprintf(line, sizeof line, "ecu tx %08X rx %08X%s%s last-command %s\n",
                      ecu->transmitId(), ecu->receiveId(), ecu->bootMode() ? " boot-mode" : "",
                      ecu->locked() ? " locked" : "", ecu->lastCommand().c_str());
        out += line;
    }
    return out;
}

// Channel 2 matches the ECU whose receive identifier is 0CBE0112h; the first match wins.
EcuMemory* UsbCanInterface::channelMemory(unsigned channel) {
    for (const auto& ecu : m_ecus)
        if (ecu->receiveId() == 0x0CBE0110u + channel) return &ecu->memory();
    return nullptr;
}

Bytes UsbCanInterface::handle(const Bytes& request, uint64_t nowMs) {
    // Packets shorter than class and function, or longer than the wire maximum, are refused before
    // any class is examined.
    if (request.size() < 2 || request.size() > usbwire::kMaxPacket)
        return status(usbwire::kBadParameters);
    const uint8_t cls = request[0];
    const uint8_t fun = request[1];
    const uint8_t* p = request.data() + 2;
    const size_t n = request.size() - 2;
    switch (cls) {
        case 0x00: {
            Bytes out{usbwire::kOk};
            if (fun == 0x00) {
                // Identity text is padded with spaces or cut to 9 bytes, the serial number to 8.
                appendText(out, m_config.identifier, 9);
            } else if (fun == 0x02) {
                appendText(out, m_config.serialNumber, 8);
            } else if (fun == 0x03) {
                // A CAN interface: bits 1-4 of the first byte, no ECU bit.
                out.resize(33, 0);
                out[1] = 0x1F;
            } else if (fun != 0x0B) {
                return status(usbwire::kUnknownFunction);
            }
            return out;
        }
        case 0x01:
            if (fun != 0x00) return status(usbwire::kUnknownFunction);
            return Bytes{usbwire::kOk, 0x02};
        case 0x02:
            if (fun == 0x05) {
                // bus, message, identifier (32), direction, 16-bit 0
                if (n != 9 || p[0] != 0 || p[1] == 0 || (p[6] != kTransmit && p[6] != kReceive))
                    return status(usbwire::kBadParameters);
                // Bus must be 0, slot 0 is refused and the direction must be transmit or receive.
                // The identifier is read high byte first, so 12 34 56 78 gives 12345678h. Defining
                // a slot again replaces it.
                m_slots[p[1]] = Slot{
                    uint32_t{p[2]} << 24 | uint32_t{p[3]} << 16 | uint32_t{p[4]} << 8 | p[5], p[6]};
                return status(usbwire::kOk);
            }
            if (fun == 0x09) {
                if (n != 2 || p[0] != 0) return status(usbwire::kBadParameters);
                // Received messages come from the ECU behind the receive slot. The answer is OK,
                // the message padded with zeros to 8 bytes, then its length capped at 8.
                CanEcu* ecu = ecuOnSlot(p[1], kReceive);
                Bytes message;
                if (!ecu || !ecu->takeMessage(nowMs, message)) return status(kNoData);
                Bytes out{usbwire::kOk};
                for (size_t i = 0; i < 8; ++i) out.push_back(i < message.size() ? message[i] : 0);
                out.push_back(static_cast<uint8_t>(std::min<size_t>(message.size(), 8)));
                return out;
            }
            return status(usbwire::kUnknownFunction);
        case 0x03:
            if (fun == 0x00) {
                // Size is sent high byte first.
                const auto size = static_cast<uint16_t>(m_buffer.size());
                return Bytes{usbwire::kOk, static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size)};
            }
            if (fun == 0x01) {
                // The pointer may equal the buffer size, which leaves nothing to read or write.
                if (n != 2 || get16(p) > m_buffer.size()) return status(usbwire::kBadParameters);
                m_pointer = get16(p);
                return status(usbwire::kOk);
            }
            if (fun == 0x03) {
                if (n != 1 || p[0] == 0 || p[0] > 61) return status(usbwire::kBadParameters);
                // Reads are clipped to what is left after the pointer. With 256 bytes and the
                // pointer at 240, asking for 61 returns 16 and leaves the pointer at 256; the
                // count byte tells what was returned.
                const size_t given = std::min<size_t>(p[0], m_buffer.size() - m_pointer);
                Bytes out{usbwire::kOk, static_cast<uint8_t>(given)};
                out.insert(out.end(), m_buffer.begin() + m_pointer,
                           m_buffer.begin() + m_pointer + static_cast<long>(given));
                m_pointer = static_cast<uint16_t>(m_pointer + given);
                return out;
            }
            if (fun == 0x04) {
                // The count byte must match the bytes that follow and fit before the buffer end;
                // otherwise nothing is written.
                if (n < 1 || p[0] == 0 || p[0] > 61 || n != 1 + size_t{p[0]} ||
                    m_pointer + size_t{p[0]} > m_buffer.size()) {
                    return status(usbwire::kBadParameters);
                }
                std::copy(p + 1, p + 1 + p[0], m_buffer.begin() + m_pointer);
                m_pointer = static_cast<uint16_t>(m_pointer + p[0]);
                // A write that fills the buffer to its end is answered "overflow".
                return Bytes{m_pointer == m_buffer.size() ? kOverflow : usbwire::kOk, p[0]};
            }
            return status(usbwire::kUnknownFunction);
        case 0x04:
            if (fun == 0x00) {
                // tx bus, tx message, length, link A, rx bus, rx message, expected, link B, bytes
                if (n < 9 || n != 9 + size_t{p[2]} || p[2] == 0)
                    return status(usbwire::kBadParameters);
                // The request bytes follow the nine header bytes, and the length byte p[2] must be
                // nonzero and match them exactly.
                const Bytes q(p + 9, p + 9 + p[2]);
                CanEcu* to = ecuOnSlot(p[1], kTransmit);
                CanEcu* from = ecuOnSlot(p[5], kReceive);
                // Starting a transaction discards any reply not yet collected.
                m_transaction = Transaction{};
                m_transaction.active = true;
                // If both slots lead to the same ECU, its reply is cut to the expected length p[6]
                // and is ready after the bus time of the request plus the expected bytes.
                // Otherwise the no-reply error is ready after the request's bus time alone.
                if (to && to == from) {
                    Bytes reply = to->request(q, nowMs);
                    if (reply.size() > p[6]) reply.resize(p[6]);
                    m_transaction.reply = std::move(reply);
                    m_transaction.readyAt = nowMs + busMs(q.size()) + busMs(p[6]);
                } else {
                    m_transaction.error = kCanErrorNoReply;
                    m_transaction.readyAt = nowMs + busMs(q.size());
                }
                return status(usbwire::kOk);
            }
            if (fun == 0x01) {
                // A poll returns no data when nothing was started and busy until the bus time has
                // passed. After that it returns status, error, length and reply once, and clears
                // the transaction so the next poll has no data.
                if (!m_transaction.active) return status(kNoData);
                if (nowMs < m_transaction.readyAt) return status(usbwire::kBusy);
                Bytes out{usbwire::kOk, m_transaction.error,
                          static_cast<uint8_t>(m_transaction.reply.size())};
                out.insert(out.end(), m_transaction.reply.begin(), m_transaction.reply.end());
                m_transaction = Transaction{};
                return out;
            }
            return status(usbwire::kUnknownFunction);
        case 0x05:
        case 0x06:
            return buffered(cls, fun, p, n, nowMs);
        default:
            return status(usbwire::kUnknownClass);
    }
}

// Answers only a poll of the same kind, so a code poll does not collect a data job, nor the
// reverse. It returns OK, the job's error and its byte count high byte first, and then the job is
// gone.
Bytes UsbCanInterface::progress(bool code, uint64_t nowMs) {
    if (!m_job.active || m_job.code != code) return status(kNoData);
    if (nowMs < m_job.readyAt) return status(usbwire::kBusy);
    const Bytes out{usbwire::kOk, m_job.error, static_cast<uint8_t>(m_job.count >> 8),
                    static_cast<uint8_t>(m_job.count)};
    m_job = Job{};
    return out;
}

Bytes UsbCanInterface::buffered(uint8_t cls, uint8_t fun, const uint8_t* p, size_t n,
                                uint64_t nowMs) {
    // Functions 05/01 and 06/02 poll. 05/00 starts a code transfer, 06/00 an upload from the ECU
    // and 06/01 a download to it.
    if (cls == 0x05 && fun == 0x01) return progress(true, nowMs);
    if (cls == 0x06 && fun == 0x02) return progress(false, nowMs);
    const bool code = cls == 0x05 && fun == 0x00;
    const bool upload = cls == 0x06 && fun == 0x00;
    const bool download = cls == 0x06 && fun == 0x01;
    if (!code && !upload && !download) return status(usbwire::kUnknownFunction);
    // Data transfers carry one more byte than code, the data class at p[12]. The count at p[7]
    // (high byte first), the address at p[9] and the segment at p[11] are shared, and the count
    // must fit the buffer.
    if (n != (code ? 13u : 14u)) return status(usbwire::kBadParameters);
    const uint16_t count = get16(p + 7);
    const uint16_t address = get16(p + 9);
    const uint8_t segment = p[11];
    if (count == 0 || count > m_buffer.size()) return status(usbwire::kBadParameters);
    CanEcu* to = ecuOnSlot(p[1], kTransmit);
    CanEcu* from = ecuOnSlot(p[3], kReceive);
    // A new job replaces any job not yet polled. The ECU does its work now; only the answer waits
    // for the bus time of the bytes plus one 8-byte frame.
    m_job = Job{};
    m_job.active = true;
    m_job.code = code;
    m_job.count = count;
    m_job.readyAt = nowMs + busMs(count) + busMs(8);
    // Segment 01 and address 2000h give linear address 012000h.
    const uint32_t linear = uint32_t{segment} << 16 | address;
    if (!to || to != from) {
        m_job.error = kCanErrorNoReply;
    } else if (upload) {
        Bytes bytes;
        m_job.error = to->upload(p[12], linear, count, nowMs, bytes);
        // An upload lands at the start of the buffer, not at the buffer pointer, and only when the
        // ECU reports no error.
        if (m_job.error == 0) std::copy(bytes.begin(), bytes.end(), m_buffer.begin());
    } else if (download) {
        // A download sends the first count bytes of the buffer, with the data class from the
        // request.
        m_job.error =
            to->download(p[12], linear, Bytes(m_buffer.begin(), m_buffer.begin() + count));
    } else {
        // Code names no data class: it lands in the linear memory.
        m_job.error = to->download(0, linear, Bytes(m_buffer.begin(), m_buffer.begin() + count));
    }
    return status(usbwire::kOk);
}

}  // namespace calvora::sim
