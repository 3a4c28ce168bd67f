#pragma once
// Intel HEX records: the line writer and the character-by-character line reader shared by the
// serial port (lines arriving from the ECU) and the code file loader (lines of a text file).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace calvora {

// Status bits of a line read; 0 means one complete, valid record.
namespace HexLineStatus {
inline constexpr std::uint16_t NoBuffer = 0x1;  // no data buffer or zero limit
inline constexpr std::uint16_t PortClosed = 0x2;
inline constexpr std::uint16_t NoLineStart = 0x4;  // nothing received, or no ':' before the end
inline constexpr std::uint16_t BeforeColon = 0x8;  // characters skipped before the ':'
inline constexpr std::uint16_t IllegalCharacter = 0x10;  // not a hex digit, CR, LF or the first ':'
inline constexpr std::uint16_t NoCR = 0x20;              // CR missing after the checksum
inline constexpr std::uint16_t NoLF = 0x40;              // LF missing after CR
inline constexpr std::uint16_t TimedOut = 0x80;
inline constexpr std::uint16_t LineLimit = 0x100;  // the line reached the character limit
inline constexpr std::uint16_t ChecksumError = 0x200;
// CR or LF before the checksum: the record is incomplete and none of its bytes may be used.
inline constexpr std::uint16_t ShortLine = 0x400;
}  // namespace HexLineStatus

// The end-of-file record with its line end.
inline constexpr std::string_view kHexEndRecord = ":00000001FF\r\n";

// A data record (type 00) for count bytes at address, with CR LF: 2 * count + 13 characters.
std::string FormatHexRecord(std::uint16_t address, std::span<const std::uint8_t> data);

// Reads one record a character at a time. States: 0 wait for ':', 1-2 count, 3-6 address,
// 7-8 record type, 9-10 each data byte (skipped for type 1 or count 0), 11-12 checksum, 13 CR,
// 14 LF, then the line is complete.
class IntelHexLineReader {
  public:
    // Data bytes go into data; at most limit characters are taken for one line.
    IntelHexLineReader(std::span<std::uint8_t> data, std::uint32_t limit);

    // Takes one character. False when the line has ended (complete or not); the character that
    // ended it has been taken. Check status() and complete() then.
    bool Feed(char c);
    // True when one more character may be fed without passing the limit; otherwise the line is
    // ended with LineLimit.
    bool RoomForMore();
    // The input stopped (time-out on a port).
    void TimedOut();

    bool ended() const { return m_ended; }
    bool complete() const { return m_state == kDone; }
    // The checksum has been read (states past 12), whatever followed.
    bool checksumRead() const { return m_state >= 13; }
    bool colonSeen() const { return m_state > 0; }
    std::uint16_t status() const { return m_status; }
    std::uint8_t recordType() const { return m_type; }
    std::uint8_t count() const { return m_count; }
    std::uint16_t address() const { return m_address; }
    char offending() const { return m_offending; }
    std::uint32_t characters() const { return m_chars; }

  private:
    static constexpr int kDone = 15;
    void end(std::uint16_t bits);
    void afterType();

    std::span<std::uint8_t> m_data;
    std::uint32_t m_limit;
    std::uint32_t m_chars = 0;
    int m_state = 0;
    std::uint16_t m_status = 0;
    bool m_ended = false;
    std::uint8_t m_count = 0;
    std::uint16_t m_address = 0;
    std::uint8_t m_type = 0;
    std::uint8_t m_checksum = 0;
    std::uint8_t m_sum = 0;
    std::uint8_t m_byte = 0;  // the byte being assembled from two digits
    std::uint32_t m_dataIndex = 0;
    char m_offending = 0;
};

struct IntelHexRecord {
    std::uint8_t type = 0;
    std::uint8_t count = 0;
    std::uint16_t address = 0;
    std::uint8_t data[256] = {};
};

// Parses one line of text as a record: ':' first, then digits up to the checksum, optionally
// followed by CR and LF. Fails at any other character, a wrong checksum, a line that ends before
// its checksum, and a line of more than 256 characters.
bool ParseIntelHexLine(std::string_view line, IntelHexRecord& out);

}  // namespace calvora
