/*
 * Builds Intel HEX lines for sending and rebuilds received ones byte by byte. The receiver waits
 * for ':' and gathers digits until LF; finish then decodes them into m_record. Callers read
 * m_record through record() once feed returns Record.
 */
#include "HexLine.h"

namespace calvora::sim {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr size_t kMaxLine = 600;  // 255 data bytes and some slack

void appendByte(std::string& out, uint8_t value) {
    out.push_back(kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string formatHexRecord(uint16_t address, uint8_t type, const uint8_t* data, size_t count) {
    std::string line = ":";
    uint8_t sum = static_cast<uint8_t>(count) + static_cast<uint8_t>(address >> 8) +
                  static_cast<uint8_t>(address) + type;
    appendByte(line, static_cast<uint8_t>(count));
    appendByte(line, static_cast<uint8_t>(address >> 8));
    appendByte(line, static_cast<uint8_t>(address));
    appendByte(line, type);
    for (size_t i = 0; i < count; ++i) {
        appendByte(line, data[i]);
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    // The checksum is the two's complement of the byte sum. Count 2, address 0x0100, type 0 and
    // data 0x12 0x34 sum to 0x49, giving checksum 0xB7.
    appendByte(line, static_cast<uint8_t>(-sum));
    line += "\r\n";
    return line;
}

std::string hexEndRecord() {
    return formatHexRecord(0, 1, nullptr, 0);
}

void HexLineReceiver::reset() {
    m_inLine = false;
    m_text.clear();
}

HexLineReceiver::Result HexLineReceiver::feed(uint8_t byte) {
    if (!m_inLine) {
        if (byte == ':') {
            m_inLine = true;
            m_text.clear();
        }
        return Result::Pending;
    }
    if (byte == '\n') return finish();
    // CR is ignored anywhere inside the line, not only just before LF.
    if (byte == '\r') return Result::Pending;
    m_text.push_back(static_cast<char>(byte));
    // An overlong line is dropped at once and reported as Malformed. Later bytes are then skipped
    // until the next ':'.
    if (m_text.size() > kMaxLine) {
        reset();
        return Result::Malformed;
    }
    return Result::Pending;
}

HexLineReceiver::Result HexLineReceiver::finish() {
    m_inLine = false;
    std::string text;
    text.swap(m_text);
    // The smallest record holds five bytes (count, two address bytes, type, checksum), hence ten
    // digits. An odd number of digits cannot be split into bytes.
    if (text.size() < 10 || text.size() % 2 != 0) return Result::Malformed;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return Result::Malformed;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    size_t count = bytes[0];
    if (bytes.size() != count + 5) return Result::Malformed;
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    m_record.address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    m_record.type = bytes[3];
    m_record.data.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<long>(count));
    // A bad checksum still returns Record with checksumOk false, so the caller decides how to
    // answer. m_record changes only when Record is returned.
    m_record.checksumOk = sum == 0;
    return Result::Record;
}

}  // namespace calvora::sim
