/*
 * Writes and reads Intel HEX records. FormatHexRecord builds one type-00 line and ends it with the
 * checksum byte that makes all its bytes sum to zero. IntelHexLineReader is a state machine fed
 * one character at a time. It assembles the count, address, type, data and checksum bytes while
 * keeping a running sum, and it records each problem as a status bit. Feed, RoomForMore and
 * TimedOut share the ended flag, so once any of them ends the line, every later call refuses
 * input. ParseIntelHexLine runs the reader over a whole string.
 */
#include "comms/IntelHexLine.h"

namespace calvora {

namespace {

// Returns -1 for anything that is not a hex digit; Feed then treats the character as illegal
// unless it is CR or LF.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, std::uint8_t b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
}

}  // namespace

// The count field is one byte, so empty data or more than 255 bytes gives an empty string. For
// example, address 0x0100 with data {0x12} sums to 1+0x01+0x00+0x12 = 0x14 and gives
// ":0101000012EC\r\n", which is 15 characters.
std::string FormatHexRecord(std::uint16_t address, std::span<const std::uint8_t> data) {
    std::string out;
    if (data.empty() || data.size() > 255) return out;
    const auto count = static_cast<std::uint8_t>(data.size());
    // A line has ':', eight header digits, two checksum digits and CR LF (13 characters), plus two
    // digits per data byte.
    out.reserve(2 * data.size() + 13);
    std::uint8_t sum =
        count + static_cast<std::uint8_t>(address >> 8) + static_cast<std::uint8_t>(address & 0xFF);
    out += ':';
    AppendHexByte(out, count);
    AppendHexByte(out, static_cast<std::uint8_t>(address >> 8));
    AppendHexByte(out, static_cast<std::uint8_t>(address & 0xFF));
    out += "00";
    for (std::uint8_t b : data) {
        AppendHexByte(out, b);
        sum += b;
    }
    // Negating in 8 bits gives the two's complement, so count, address, type 00, data and checksum
    // sum to 0 mod 256.
    AppendHexByte(out, static_cast<std::uint8_t>(-sum));
    out += "\r\n";
    return out;
}

IntelHexLineReader::IntelHexLineReader(std::span<std::uint8_t> data, std::uint32_t limit)
    : m_data(data), m_limit(limit) {}

void IntelHexLineReader::end(std::uint16_t bits) {
    m_status |= bits;
    m_ended = true;
}

// Called before each Feed. A line may take up to m_limit characters, and the next one ends the
// line. NoLineStart is added when no ':' came first.
bool IntelHexLineReader::RoomForMore() {
    if (m_ended) return false;
    if (m_chars < m_limit) return true;
    end(HexLineStatus::LineLimit | (colonSeen() ? 0 : HexLineStatus::NoLineStart));
    return false;
}

void IntelHexLineReader::TimedOut() {
    if (m_ended) return;
    end(HexLineStatus::TimedOut | (colonSeen() ? 0 : HexLineStatus::NoLineStart));
}

// For count 1 and type 0, state 9 reads one data byte, and state 10 then moves to 11 when
// m_dataIndex reaches m_count.
void IntelHexLineReader::afterType() {
    // An end-of-file record goes straight to its checksum, whatever its count says.
    m_state = (m_type == 1 || m_count == 0) ? 11 : 9;
}

// Every character, including those skipped before the ':', counts toward the limit checked by
// RoomForMore.
bool IntelHexLineReader::Feed(char c) {
    if (m_ended) return false;
    ++m_chars;
    const int digit = HexDigitValue(c);
    const bool lineEnd = c == '\r' || c == '\n';

    // Digits and line ends before the ':' are passed over but still mark BeforeColon, so the line
    // cannot count as clean.
    if (m_state == 0) {
        if (c == ':') {
            m_state = 1;
        } else if (digit >= 0 || lineEnd) {
            m_status |= HexLineStatus::BeforeColon;  // skipped
        } else {
            // Anything else in place of a line is the ECU's answer ('P', 'L', 'M' ...).
            m_offending = c;
            end(HexLineStatus::IllegalCharacter | HexLineStatus::NoLineStart);
        }
        return !m_ended;
    }

    // Once the ':' is seen, any character other than a hex digit, CR or LF ends the line, and that
    // includes a second ':'.
    if (digit < 0 && !lineEnd) {
        m_offending = c;
        end(HexLineStatus::IllegalCharacter);
        return false;
    }

    // After the checksum only CR and then LF are accepted; a further digit ends the line with
    // NoCR.
    if (m_state == 13) {
        if (c == '\r') {
            m_state = 14;
        } else {
            end(HexLineStatus::NoCR);
        }
        return !m_ended;
    }
    if (m_state == 14) {
        if (c == '\n') {
            m_state = kDone;
            m_ended = true;
        } else {
            end(HexLineStatus::NoLF);
        }
        return !m_ended;
    }

    // States 1-12 want a hex digit; a line end here means the line stopped short of its
    // checksum, so the data buffer holds only part of what the count announces.
    if (lineEnd) {
        end(HexLineStatus::ShortLine);
        return false;
    }

    // Odd states take the high digit and even states complete the byte. For example, "1A" in
    // states 1 and 2 gives count 0x1A, which is 26 data bytes.
    const bool high = (m_state % 2) == 1;
    if (high) {
        m_byte = static_cast<std::uint8_t>(digit << 4);
        ++m_state;
        return true;
    }
    m_byte = static_cast<std::uint8_t>(m_byte | digit);
    switch (m_state) {
        case 2:
            m_count = m_byte;
            m_sum = m_byte;
            m_state = 3;
            break;
        case 4:
            m_address = static_cast<std::uint16_t>(m_byte << 8);
            m_sum = static_cast<std::uint8_t>(m_sum + m_byte);
            m_state = 5;
            break;
        case 6:
            m_address = static_cast<std::uint16_t>(m_address | m_byte);
            m_sum = static_cast<std::uint8_t>(m_sum + m_byte);
            m_state = 7;
            break;
        case 8:
            m_type = m_byte;
            m_sum = static_cast<std::uint8_t>(m_sum + m_byte);
            afterType();
            break;
        case 10:
            // A count larger than the buffer ends the line instead of writing past m_data.
            if (m_dataIndex >= m_data.size()) {
                end(HexLineStatus::LineLimit);
                return false;
            }
            m_data[m_dataIndex++] = m_byte;
            m_sum = static_cast<std::uint8_t>(m_sum + m_byte);
            m_state = (m_dataIndex >= m_count) ? 11 : 9;
            break;
        case 12:
            m_checksum = m_byte;
            // The line is read to its end even when the checksum is wrong.
            if (static_cast<std::uint8_t>(m_sum + m_checksum) != 0) {
                m_status |= HexLineStatus::ChecksumError;
            }
            m_state = 13;
            break;
        default:
            break;
    }
    return true;
}

// The 256-byte buffer holds any count, since a count is at most 255. A line with no CR LF is
// accepted once its checksum is read, and one ending in LF is complete.
bool ParseIntelHexLine(std::string_view line, IntelHexRecord& out) {
    IntelHexLineReader reader(std::span<std::uint8_t>(out.data, sizeof(out.data)), 256);
    if (line.empty() || line.front() != ':') return false;
    for (char c : line) {
        // A character after the LF fails the line. So does a 257th character, which RoomForMore
        // ends with LineLimit.
        if (reader.ended() || !reader.RoomForMore()) return false;
        reader.Feed(c);
    }
    // Any status bit rejects the line, whether it is a checksum error or a short line.
    if (reader.status() != 0) return false;
    // A line that simply stops among its digits leaves status 0, so the reader's position has to
    // be checked separately.
    if (!reader.checksumRead()) return false;
    out.type = reader.recordType();
    out.count = reader.count();
    out.address = reader.address();
    return true;
}

}  // namespace calvora
