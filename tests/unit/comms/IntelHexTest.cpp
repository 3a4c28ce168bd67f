/*
 * Tests the Intel HEX helpers. FormatHexRecord builds a record line ending in CR LF.
 * IntelHexLineReader takes a line from the serial stream one character at a time and reports each
 * problem as a bit in its status. ParseIntelHexLine checks a line read from a file. A round trip
 * shows the reader takes back what the writer makes, and a table pins the bits each malformed
 * input sets.
 */
#include <gtest/gtest.h>

#include <vector>

#include "comms/IntelHexLine.h"

using namespace calvora;

namespace {

// Holds every reader accessor, so each check compares plain values.
struct LineResult {
    std::uint16_t status = 0;
    std::uint8_t type = 0, count = 0;
    std::uint16_t address = 0;
    char offending = 0;
    std::vector<std::uint8_t> data;
};

// Runs the reader as the serial port does: characters until the line ends, then a time-out.
LineResult ReadLine(std::string_view chars, std::uint32_t limit = 50, std::size_t buffer = 64) {
    // Feeding stops when the reader has no room, when Feed returns false, or when input runs out,
    // which is reported as a time-out; only the first count bytes of the buffer, capped at its
    // size, come back.
    std::vector<std::uint8_t> data(buffer);
    IntelHexLineReader reader(data, limit);
    std::size_t i = 0;
    while (reader.RoomForMore()) {
        if (i == chars.size()) {
            reader.TimedOut();
            break;
        }
        if (!reader.Feed(chars[i++])) break;
    }
    LineResult r;
    r.status = reader.status();
    r.type = reader.recordType();
    r.count = reader.count();
    r.address = reader.address();
    r.offending = reader.offending();
    r.data.assign(data.begin(), data.begin() + std::min<std::size_t>(r.count, buffer));
    return r;
}

}  // namespace

TEST(IntelHex, WriterBuildsRecords) {
    const std::uint8_t two[] = {0x12, 0x34};
    // Checksum: 02+10+00+00+12+34 = 0x58, two's complement 0xA8; in the next record 01+FF+FF+00+FF
    // = 0x2FE, low byte FE, complement 02.
    EXPECT_EQ(FormatHexRecord(0x1000, two), ":021000001234A8\r\n");
    const std::uint8_t one[] = {0xFF};
    EXPECT_EQ(FormatHexRecord(0xFFFF, one), ":01FFFF00FF02\r\n");
    // With no data the writer returns an empty string, not a record.
    EXPECT_EQ(FormatHexRecord(0, {}), "");
    EXPECT_EQ(kHexEndRecord.size(), 13u);
    // What the writer makes, the reader takes back.
    std::vector<std::uint8_t> many(32);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint8_t>(i * 7);
    auto r = ReadLine(FormatHexRecord(0xABCD, many), 128);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.address, 0xABCD);
    EXPECT_EQ(r.data, many);
}

TEST(IntelHex, ReaderStatusTable) {
    struct Case {
        const char* name;
        std::string_view chars;
        std::uint16_t status;
        char offending;
    };
    // In this table every case without a colon carries 0x4, and 0x10 comes only with an offending
    // character kept. Lower-case digits pass: 02+10+AB+CD = 0x18A gives 0x76. "limit reached"
    // announces 16 bytes, 43 characters before CR LF, over the limit of 40.
    const Case cases[] = {
        {"end record", ":00000001FF\r\n", 0, 0},
        {"data record", ":021000001234A8\r\n", 0, 0},
        {"lower-case digits", ":02100000abcd76\r\n", 0, 0},
        {"empty data record", ":0000000000\r\n", 0, 0},
        {"wrong checksum", ":021000001234A9\r\n", 0x200, 0},
        {"line end and digits before the colon", "\n\r0:00000001FF\r\n", 0x8, 0},
        {"PIN-coded answer in place of a line", "P", 0x10 | 0x4, 'P'},
        {"locked answer after a stray LF", "\nL", 0x8 | 0x10 | 0x4, 'L'},
        {"illegal character inside", ":0210G0", 0x10, 'G'},
        {"second colon", ":02:", 0x10, ':'},
        {"CR missing", ":00000001FF\n", 0x20, 0},
        {"LF missing", ":00000001FF\r\r", 0x40, 0},
        {"line ends before its checksum", ":0210000012\r\n", 0x400, 0},
        {"LF inside the address", ":021\n", 0x400, 0},
        {"nothing received", "", 0x80 | 0x4, 0},
        {"time-out before the colon", "0\n", 0x8 | 0x80 | 0x4, 0},
        {"time-out inside", ":02100000", 0x80, 0},
        {"wrong checksum then time-out", ":021000001234A9", 0x200 | 0x80, 0},
        {"limit reached", ":1010000000000000000000000000000000000000E0\r\n", 0x100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ReadLine(c.chars, 40);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.offending, c.offending);
    }
    auto bad = ReadLine(":021000001234A9\r\n");
    EXPECT_EQ(bad.status, 0x200);
    EXPECT_EQ(bad.data, (std::vector<std::uint8_t>{0x12, 0x34}));  // stored all the same
    auto end = ReadLine(":00000001FF\r\n");
    EXPECT_EQ(end.type, 1);
    EXPECT_EQ(end.count, 0);
}

TEST(IntelHex, ReaderNeverWritesPastTheBuffer) {
    // 16 data bytes announced, room for 4: the line ends with the limit bit.
    auto r = ReadLine(":1010000000000000000000000000000000000000E0\r\n", 200, 4);
    // The 200-character limit is never reached, so this bit comes from the 4-byte buffer alone.
    EXPECT_EQ(r.status, 0x100);
}

TEST(IntelHex, TextLineParse) {
    struct Case {
        std::string_view line;
        bool ok;
    };
    // A trailing CR or CR LF is accepted, but any other character before the colon or after the
    // checksum fails the line; ":FF0000000000" announces 255 bytes.
    const Case cases[] = {
        {":021000001234A8", true},
        {":021000001234A8\r", true},
        {":021000001234A8\r\n", true},
        {":00000001FF", true},
        {":021000001234A9", false},  // checksum
        {":0210000012", false},      // ends before the checksum
        {"", false},
        {" :00000001FF", false},  // nothing before the colon in a file
        {":00000001FF ", false},  // nor after the checksum
        {":0210Z0001234A8", false},
        {":FF0000000000", false},  // announces more than the line holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        IntelHexRecord rec;
        EXPECT_EQ(ParseIntelHexLine(c.line, rec), c.ok);
    }
    IntelHexRecord rec;
    ASSERT_TRUE(ParseIntelHexLine(":021000001234A8", rec));
    EXPECT_EQ(rec.type, 0);
    EXPECT_EQ(rec.count, 2);
    EXPECT_EQ(rec.address, 0x1000);
    EXPECT_EQ(rec.data[0], 0x12);
    EXPECT_EQ(rec.data[1], 0x34);
    // Longer than 256 characters fails even when well formed.
    std::vector<std::uint8_t> big(130, 0x55);
    std::string longLine = FormatHexRecord(0, big);
    // Dropping the writer's CR LF leaves 1 + 8 + 260 + 2 = 271 characters for 130 data bytes.
    longLine.resize(longLine.size() - 2);
    EXPECT_GT(longLine.size(), 256u);
    EXPECT_FALSE(ParseIntelHexLine(longLine, rec));
}
