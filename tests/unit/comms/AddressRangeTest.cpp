/*
 * Tests for a single CIOAddressRange: data class names, the Compare relation codes and
 * intersections, the limits of a range inside one 0x10000-byte segment, bounds-checked byte
 * access, copy, update and clear, merging, word alignment, splitting into a list, and the exact
 * dump text and its output stream. The helpers give each range a device number and can fill its
 * data with counting bytes, so after a merge, alignment or split each byte can be checked against
 * the address it came from. Every test builds its own ranges.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comms/AddressRange.h"
#include "comms/AddressRangeList.h"

namespace calvora {
namespace {

// Defaults are CHIPFILE, segment 0 and device 0. The device is set after Set, since the
// SetByLength rows show that setting a range resets its device to 0.
CIOAddressRange makeRange(std::uint16_t start, std::uint16_t end, bool withData = false,
                          std::uint8_t dataClass = DataClass::Chipfile, std::uint16_t segment = 0,
                          std::uint16_t device = 0) {
    CIOAddressRange range;
    EXPECT_TRUE(range.Set(dataClass, segment, start, end, withData));
    range.SetDevice(device);
    return range;
}

// Data whose byte at offset i is (first + i).
CIOAddressRange makeCounting(std::uint16_t start, std::uint16_t end, std::uint8_t first) {
    CIOAddressRange range = makeRange(start, end, true);
    for (std::uint32_t i = 0; i < range.GetLength(); ++i) {
        range.SetByte(i, static_cast<std::uint8_t>(first + i));
    }
    return range;
}

// A range without data yields an empty vector.
std::vector<std::uint8_t> bytesOf(const CIOAddressRange& range) {
    if (!range.HasData()) return {};
    return {range.GetData(), range.GetData() + range.GetLength()};
}

// Values 0-9 have names; 10 and above, up to 0xFF, give "unknown".
TEST(DataClassNameTest, NamesEveryClassAndUnknownOtherwise) {
    const char* const expected[] = {
        "RAM",       "CHIPFILE",     "2NDRAM",     "2NDCHIPFILE",     "LOGGER",
        "PROTECTED", "HARDWAREDESC", "INTRACYCLE", "ERASEINTRACYCLE", "EEPROM"};
    for (std::uint8_t value = 0; value < 10; ++value) {
        EXPECT_STREQ(DataClassName(value), expected[value]) << int(value);
    }
    EXPECT_STREQ(DataClassName(10), "unknown");
    EXPECT_STREQ(DataClassName(0xFF), "unknown");
}

// One Compare row: B's device, class and segment, both address spans, and the code expected from
// a.Compare(&b).
struct CompareCase {
    const char* name;
    std::uint16_t bDevice;
    std::uint8_t bClass;
    std::uint16_t bSegment;
    std::uint16_t aStart, aEnd;
    std::uint16_t bStart, bEnd;
    int code;
};

// A is always device 0, CHIPFILE, segment 5.
const CompareCase kCompareCases[] = {
    {"different device wins over everything", 1, DataClass::Ram, 4, 0x100, 0x1FF, 0x100, 0x1FF, 1},
    {"different class wins over segment", 0, DataClass::Ram, 4, 0x100, 0x1FF, 0x100, 0x1FF, 2},
    {"lower segment, addresses equal", 0, DataClass::Chipfile, 4, 0x100, 0x1FF, 0x100, 0x1FF, 4},
    {"higher segment, addresses equal", 0, DataClass::Chipfile, 6, 0x100, 0x1FF, 0x100, 0x1FF, 5},
    {"equal", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x100, 0x1FF, 3},
    {"adjacent below", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x000, 0x0FF, 8},
    {"below with a gap", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x000, 0x0FE, 4},
    {"adjacent above", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x200, 0x2FF, 9},
    {"above with a gap", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x201, 0x2FF, 5},
    {"B covers A", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x0FF, 0x200, 10},
    {"B covers A sharing the start", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x100, 0x200, 10},
    {"A covers B", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x120, 0x1FF, 11},
    {"B starts inside, ends beyond", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x1FF, 0x2FF, 6},
    {"B starts before, ends inside", 0, DataClass::Chipfile, 5, 0x100, 0x1FF, 0x000, 0x100, 7},
    {"end 0xFFFF is not adjacent to start 0 (B above)", 0, DataClass::Chipfile, 5, 0x0000, 0x00FF,
     0xFF00, 0xFFFF, 5},
    {"end 0xFFFF is not adjacent to start 0 (B below)", 0, DataClass::Chipfile, 5, 0xFF00, 0xFFFF,
     0x0000, 0x00FF, 4},
};

// Codes from the rows: 1 other device, 2 other class, 3 equal, 4 B lower segment or below with a
// gap, 5 B higher segment or above with a gap, 6 B starts inside and ends beyond, 7 B starts
// before and ends inside, 8 adjacent below, 9 adjacent above, 10 B covers A, 11 A covers B. Device
// is checked before class and class before segment; 0xFFFF and 0 are not adjacent, so ranges do
// not wrap around a segment.
TEST(AddressRangeCompareTest, RelationCodesInPrecedenceOrder) {
    for (const CompareCase& c : kCompareCases) {
        const CIOAddressRange a = makeRange(c.aStart, c.aEnd, false, DataClass::Chipfile, 5);
        const CIOAddressRange b =
            makeRange(c.bStart, c.bEnd, false, c.bClass, c.bSegment, c.bDevice);
        EXPECT_EQ(a.Compare(&b), c.code) << c.name;
    }
    const CIOAddressRange a = makeRange(0x100, 0x1FF);
    // A null range relates as 0.
    EXPECT_EQ(a.Compare(nullptr), 0);
}

// Only the overlap codes named beside each row yield a common part; touching or separate ranges
// give false. Trace for B 0x080-0x280: the common part is 0x100-0x1FF, at offset 0 in A and 0x100
// - 0x080 = 0x80 in B, 0x100 bytes long.
TEST(AddressRangeCompareTest, IntersectGivesTheCommonPartForOverlapsOnly) {
    struct Row {
        std::uint16_t bStart, bEnd;
        bool found;
        std::uint16_t first, last;
        std::uint32_t offsetA, offsetB, length;
    };
    const Row rows[] = {
        {0x100, 0x1FF, true, 0x100, 0x1FF, 0x00, 0x00, 0x100},  // 3
        {0x080, 0x280, true, 0x100, 0x1FF, 0x00, 0x80, 0x100},  // 10
        {0x180, 0x280, true, 0x180, 0x1FF, 0x80, 0x00, 0x80},   // 6
        {0x080, 0x17F, true, 0x100, 0x17F, 0x00, 0x80, 0x80},   // 7
        {0x120, 0x12F, true, 0x120, 0x12F, 0x20, 0x00, 0x10},   // 11
        {0x000, 0x0FF, false, 0, 0, 0, 0, 0},                   // 8
        {0x200, 0x2FF, false, 0, 0, 0, 0, 0},                   // 9
        {0x300, 0x3FF, false, 0, 0, 0, 0, 0},                   // 5
    };
    const CIOAddressRange a = makeRange(0x100, 0x1FF);
    for (const Row& row : rows) {
        const CIOAddressRange b = makeRange(row.bStart, row.bEnd);
        std::uint16_t first = 0;
        std::uint16_t last = 0;
        // Intersect and IntersectOffsets must agree on whether there is a common part.
        ASSERT_EQ(a.Intersect(&b, first, last), row.found) << std::hex << row.bStart;
        std::uint32_t offsetA = 0;
        std::uint32_t offsetB = 0;
        std::uint32_t length = 0;
        ASSERT_EQ(a.IntersectOffsets(&b, offsetA, offsetB, length), row.found);
        // Outputs are not checked when nothing is found.
        if (!row.found) continue;
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(last, row.last);
        EXPECT_EQ(offsetA, row.offsetA);
        EXPECT_EQ(offsetB, row.offsetB);
        EXPECT_EQ(length, row.length);
    }
    const CIOAddressRange otherClass = makeRange(0x100, 0x1FF, false, DataClass::Ram);
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    // The same addresses in another class have no common part.
    EXPECT_FALSE(a.Intersect(&otherClass, first, last));
}

// The arguments are class, segment, start and length: 0x200 with length 0x10 is adjacent above A,
// giving 9.
TEST(AddressRangeCompareTest, CompareWithBuildsATemporaryRange) {
    const CIOAddressRange a = makeRange(0x100, 0x1FF);
    EXPECT_EQ(a.CompareWith(DataClass::Chipfile, 0, 0x100, 0x100), 3);
    EXPECT_EQ(a.CompareWith(DataClass::Chipfile, 0, 0x200, 0x10), 9);
    EXPECT_EQ(a.CompareWith(DataClass::Ram, 0, 0x100, 0x100), 2);
    // No valid temporary range: nothing to relate to.
    EXPECT_EQ(a.CompareWith(DataClass::Chipfile, 0, 0x100, 0), 0);
    EXPECT_EQ(a.CompareWith(DataClass::Chipfile, 0, 0xFFF0, 0x20), 0);
}

// end = start + length - 1 must stay within 0xFFFF: 0xFFF0 + 0x10 - 1 = 0xFFFF passes, 0xFFF0 +
// 0x20 - 1 = 0x1000F fails; length 0x10000 fits only from 0, and length 0 is refused.
TEST(AddressRangeSetTest, SetAndSetByLengthLimits) {
    struct Row {
        std::uint16_t start;
        std::uint32_t length;
        bool ok;
        std::uint16_t end;
    };
    const Row rows[] = {
        {0xFFF0, 0x20, false, 0},         // passes the end of the segment
        {0xFFF0, 0x10, true, 0xFFFF},     // ends exactly at the last address
        {0x0000, 0x10000, true, 0xFFFF},  // a whole segment
        {0x0001, 0x10000, false, 0},     {0x0100, 0, false, 0}, {0x0100, 1, true, 0x0100},
    };
    for (const Row& row : rows) {
        // Each row starts from a range with device 7, segment 3 and data, so both outcomes show
        // which fields are reset.
        CIOAddressRange range = makeRange(0x10, 0x20, true, DataClass::Ram, 3, 7);
        EXPECT_EQ(range.SetByLength(DataClass::Chipfile, 2, row.start, row.length, true), row.ok)
            << std::hex << row.start << " " << row.length;
        if (!row.ok) {
            // Cleared on failure.
            EXPECT_EQ(range.GetDevice(), 0);
            EXPECT_EQ(range.GetSegment(), 0);
            EXPECT_FALSE(range.HasData());
            continue;
        }
        // Success also resets the device and fills new data with 0xFF.
        EXPECT_EQ(range.GetDevice(), 0);
        EXPECT_EQ(range.GetSegment(), 2);
        EXPECT_EQ(range.GetStart(), row.start);
        EXPECT_EQ(range.GetEnd(), row.end);
        EXPECT_EQ(range.GetLength(), row.length);
        EXPECT_EQ(bytesOf(range), std::vector<std::uint8_t>(row.length, 0xFF));
    }

    CIOAddressRange range = makeRange(0x10, 0x20, true);
    // An end before the start is refused, and the range loses its data and end.
    EXPECT_FALSE(range.Set(DataClass::Chipfile, 0, 0x20, 0x1F, true));
    EXPECT_FALSE(range.HasData());
    EXPECT_EQ(range.GetEnd(), 0);
}

// GetByte returns 0 and sets ok to false when the offset is out of range.
TEST(AddressRangeBytesTest, AccessStaysInsideTheRange) {
    // A whole segment: offsets up to 0xFFFF, so every limit needs wide arithmetic.
    CIOAddressRange range;
    ASSERT_TRUE(range.SetByLength(DataClass::Chipfile, 0, 0, 0x10000, true));
    EXPECT_TRUE(range.SetByte(0xFFFF, 0x12));
    EXPECT_FALSE(range.SetByte(0x10000, 0x12));
    bool ok = false;
    EXPECT_EQ(range.GetByte(0xFFFF, &ok), 0x12);
    EXPECT_TRUE(ok);
    EXPECT_EQ(range.GetByte(0x10000, &ok), 0);
    EXPECT_FALSE(ok);

    struct Row {
        std::uint32_t address, count;
        bool ok;
    };
    // Range 0x100-0x10F.
    const Row rows[] = {
        {0x100, 16, true}, {0x10F, 1, true},           {0x10E, 3, false}, {0x0FF, 2, false},
        {0x110, 1, false}, {0x108, 0xFFFFFFFF, false}, {0x100, 0, false}, {0xFFFFFFFF, 2, false},
    };
    // SetBytes and GetBytes take absolute addresses, GetBytesAt an offset; a run passing 0x10F,
    // starting below 0x100, of count 0, or wrapping 32 bits (0x108 + 0xFFFFFFFF) is refused.
    CIOAddressRange small = makeRange(0x100, 0x10F, true);
    std::uint8_t buffer[32] = {};
    for (const Row& row : rows) {
        EXPECT_EQ(small.SetBytes(row.address, row.count, buffer), row.ok)
            << std::hex << row.address;
        EXPECT_EQ(small.GetBytes(row.address, row.count, buffer), row.ok)
            << std::hex << row.address;
        // Lower addresses would give a negative offset, which wraps in unsigned arithmetic.
        if (row.address >= 0x100) {
            EXPECT_EQ(small.GetBytesAt(row.address - 0x100, row.count, buffer), row.ok);
        }
    }

    const std::uint8_t values[] = {0xA1, 0xA2, 0xA3};
    // 0x10D-0x10F are the last three bytes, offset 0xD; GetByte takes an offset, so 0xE holds the
    // middle value.
    ASSERT_TRUE(small.SetBytes(0x10D, 3, values));
    std::uint8_t back[3] = {};
    ASSERT_TRUE(small.GetBytesAt(0xD, 3, back));
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3),
              std::vector<std::uint8_t>(values, values + 3));
    EXPECT_EQ(small.GetByte(0xE), 0xA2);

    // Without data every accessor fails.
    CIOAddressRange noData = makeRange(0x100, 0x10F);
    EXPECT_FALSE(noData.SetByte(0, 1));
    EXPECT_FALSE(noData.SetBytes(0x100, 1, values));
    EXPECT_FALSE(noData.GetBytes(0x100, 1, back));
    EXPECT_EQ(noData.GetByte(0, &ok), 0);
    EXPECT_FALSE(ok);
}

TEST(AddressRangeCopyTest, CopyUpdateAndClear) {
    CIOAddressRange source = makeCounting(0x100, 0x103, 1);
    source.SetDevice(3);
    CIOAddressRange target;
    // CopyTo takes the device as well; the copy compares equal (3) and has the same bytes.
    ASSERT_TRUE(source.CopyTo(&target));
    EXPECT_EQ(target.GetDevice(), 3);
    EXPECT_EQ(target.Compare(&source), 3);
    EXPECT_EQ(bytesOf(target), bytesOf(source));
    target.SetByte(0, 0x55);
    EXPECT_EQ(source.GetByte(0), 1);  // deep copy

    CIOAddressRange other;
    EXPECT_TRUE(other.CopyFrom(&source));
    EXPECT_EQ(bytesOf(other), bytesOf(source));
    EXPECT_FALSE(other.CopyFrom(nullptr));

    // Update reports whether anything changed and takes over the other range's bytes and place:
    // identical is false, one different byte is true, and the same bytes at another start also
    // count as a change.
    EXPECT_FALSE(other.Update(&source));  // identical
    EXPECT_TRUE(other.Update(&target));   // one byte differs
    EXPECT_EQ(other.GetByte(0), 0x55);
    CIOAddressRange moved = makeCounting(0x101, 0x104, 1);
    EXPECT_TRUE(other.Update(&moved));  // same bytes, other place
    EXPECT_EQ(other.GetStart(), 0x101);

    // Clear zeroes device, class, segment and addresses and drops the data.
    other.Clear();
    EXPECT_EQ(other.GetDevice(), 0);
    EXPECT_EQ(other.GetDataClass(), 0);
    EXPECT_EQ(other.GetSegment(), 0);
    EXPECT_EQ(other.GetStart(), 0);
    EXPECT_EQ(other.GetEnd(), 0);
    EXPECT_FALSE(other.HasData());
}

// Codes 6 to 10 give the union; equal, A covering B, and a gap are refused and leave A as it was.
// Trace for the row that overlaps the end: A 0x10-0x13 with B 0x12-0x19 becomes 0x10-0x19, with 01
// 02 at 0x10-0x11 and A0..A7 from 0x12, B's bytes replacing A's.
TEST(AddressRangeMergeTest, UnionKeepsEveryByteAtItsAddress) {
    struct Row {
        const char* name;
        std::uint16_t bStart, bEnd;
        bool bData;
        bool merged;
        std::uint16_t start, end;
    };
    // A = 0x10-0x13 holding 01 02 03 04; B's bytes are A0 A1 ...
    const Row rows[] = {
        {"adjacent above (9)", 0x14, 0x15, true, true, 0x10, 0x15},
        {"adjacent below (8)", 0x0E, 0x0F, true, true, 0x0E, 0x13},
        {"overlaps end (6), longer", 0x12, 0x19, true, true, 0x10, 0x19},
        {"overlaps start (7)", 0x0C, 0x11, true, true, 0x0C, 0x13},
        {"covers A (10)", 0x0F, 0x14, true, true, 0x0F, 0x14},
        {"B without data", 0x12, 0x17, false, true, 0x10, 0x17},
        {"equal (3)", 0x10, 0x13, true, false, 0x10, 0x13},
        {"inside (11)", 0x11, 0x12, true, false, 0x10, 0x13},
        {"gap (5)", 0x15, 0x16, true, false, 0x10, 0x13},
    };
    for (const Row& row : rows) {
        CIOAddressRange a = makeCounting(0x10, 0x13, 1);
        const CIOAddressRange b =
            row.bData ? makeCounting(row.bStart, row.bEnd, 0xA0) : makeRange(row.bStart, row.bEnd);
        const CIOAddressRange before = a;
        ASSERT_EQ(a.Merge(&b), row.merged) << row.name;
        EXPECT_EQ(a.GetStart(), row.start) << row.name;
        EXPECT_EQ(a.GetEnd(), row.end) << row.name;
        if (!row.merged) {
            EXPECT_EQ(bytesOf(a), bytesOf(before)) << row.name;
            continue;
        }
        ASSERT_EQ(bytesOf(a).size(), a.GetLength()) << row.name;
        // Expected byte: 0xFF filler, A's value where A held the address, then B's value where B
        // has data there.
        for (std::uint32_t address = row.start; address <= row.end; ++address) {
            std::uint8_t expected = 0xFF;
            if (address >= 0x10 && address <= 0x13)
                expected = static_cast<std::uint8_t>(address - 0x10 + 1);
            if (row.bData && address >= row.bStart && address <= row.bEnd) {
                expected = static_cast<std::uint8_t>(0xA0 + address - row.bStart);
            }
            EXPECT_EQ(a.GetByte(address - row.start), expected) << row.name << " @" << address;
        }
    }

    // Neither has data: the union has none either.
    CIOAddressRange a = makeRange(0x10, 0x13);
    const CIOAddressRange b = makeRange(0x14, 0x20);
    // Adjacent ranges without data merge into a range without data.
    ASSERT_TRUE(a.Merge(&b));
    EXPECT_FALSE(a.HasData());
    EXPECT_EQ(a.GetEnd(), 0x20);
    // A null range is refused.
    EXPECT_FALSE(a.Merge(nullptr));
}

// The start goes down to even and the end up to odd, with bytes kept at their addresses:
// 0x101-0x1FE (254 bytes) becomes 0x100-0x1FF, the old offset 0 moves to offset 1, and the two new
// edge bytes are 0xFF.
TEST(AddressRangeAlignTest, WordAlignKeepsBytesAtTheirAddresses) {
    CIOAddressRange range = makeRange(0x101, 0x1FE, true);
    for (std::uint32_t i = 0; i < range.GetLength(); ++i)
        range.SetByte(i, static_cast<std::uint8_t>(i));
    range.WordAlign();
    EXPECT_EQ(range.GetStart(), 0x100);
    EXPECT_EQ(range.GetEnd(), 0x1FF);
    ASSERT_EQ(range.GetLength(), 0x100u);
    EXPECT_EQ(range.GetByte(0), 0xFF);
    EXPECT_EQ(range.GetByte(0xFF), 0xFF);
    for (std::uint32_t address = 0x101; address <= 0x1FE; ++address) {
        ASSERT_EQ(range.GetByte(address - 0x100), static_cast<std::uint8_t>(address - 0x101));
    }

    struct Row {
        std::uint16_t start, end, alignedStart, alignedEnd;
    };
    // A single byte grows to a pair, 0x0000 to 0x0000-0x0001 and 0xFFFF to 0xFFFE-0xFFFF; ranges
    // without data stay without.
    const Row rows[] = {
        {0x100, 0x1FF, 0x100, 0x1FF},     {0x0001, 0x0001, 0x0000, 0x0001},
        {0x0000, 0x0000, 0x0000, 0x0001}, {0xFFFF, 0xFFFF, 0xFFFE, 0xFFFF},
        {0x0000, 0xFFFF, 0x0000, 0xFFFF},
    };
    for (const Row& row : rows) {
        CIOAddressRange r = makeRange(row.start, row.end);
        r.WordAlign();
        EXPECT_EQ(r.GetStart(), row.alignedStart);
        EXPECT_EQ(r.GetEnd(), row.alignedEnd);
        EXPECT_FALSE(r.HasData());
    }
}

// 10 bytes in pieces of 4 give lengths 4, 4 and 2; pieces keep class and data.
TEST(AddressRangeSplitTest, PiecesOfLengthWithRemainder) {
    const CIOAddressRange range = makeCounting(0x10, 0x19, 0);  // 10 bytes
    CIOAddressRangeList list;
    ASSERT_TRUE(range.Split(4, &list));
    ASSERT_EQ(list.GetCount(), 3u);
    const std::uint16_t starts[] = {0x10, 0x14, 0x18};
    const std::uint32_t lengths[] = {4, 4, 2};
    for (std::size_t i = 0; i < 3; ++i) {
        const CIOAddressRange* piece = list.GetAt(i);
        EXPECT_EQ(piece->GetStart(), starts[i]);
        EXPECT_EQ(piece->GetLength(), lengths[i]);
        EXPECT_EQ(piece->GetDataClass(), DataClass::Chipfile);
        // With counting data from 0, each piece's first byte equals its distance from 0x10.
        EXPECT_EQ(piece->GetByte(0), starts[i] - 0x10);
    }
    EXPECT_FALSE(list.HasOverlap());

    // Each Split replaces the list, so a single piece remains.
    ASSERT_TRUE(range.Split(10, &list));
    EXPECT_EQ(list.GetCount(), 1u);
    // A piece length of 0 is refused and leaves the list empty; a piece longer than the range is
    // refused too.
    EXPECT_FALSE(range.Split(0, &list));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(range.Split(11, &list));

    // A whole segment in pieces of 0x8000 ends at 0xFFFF without wrapping.
    CIOAddressRange whole;
    // After the piece at 0x8000 the next start would be 0x10000, which does not fit 16 bits, so
    // splitting must stop there rather than wrap to 0.
    ASSERT_TRUE(whole.SetByLength(DataClass::Ram, 1, 0, 0x10000, false));
    ASSERT_TRUE(whole.Split(0x8000, &list));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(1)->GetStart(), 0x8000);
    EXPECT_EQ(list.GetAt(1)->GetEnd(), 0xFFFF);
    EXPECT_EQ(list.TotalBytes(), 0x10000u);
}

// Dump's flags are print to stdout, print to stderr and include bytes. The header shows device,
// class name and number, segment, start, end, length and DATA or NDAT; bytes follow 16 to a line,
// each as two hex digits and a character column, and a last short line has no line break.
TEST(AddressRangeDumpTest, TextIsExact) {
    CIOAddressRange range =
        makeRange(0x1230, 0x1241, true, DataClass::SecondChipfile, 0x00AB, 0x2F);
    const std::uint8_t bytes[18] = {0x00, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xFF, 0x30,
                                    0x31, 0x32, 0x0A, 0x61, 0x62, 0x63, 0x64, 0x09, 0x5A};
    ASSERT_TRUE(range.SetBytes(0x1230, 18, bytes));

    const std::string header =
        "DEV[002Fh] DCLASS[2NDCHIPFILE,03h] SEG[00ABh]   1230h to 1241h (18 bytes) DATA\n";
    std::string withBytes = header;
    withBytes +=
        "00 .  1F .  20    41 A  7E ~  7F \x7F  80 \x80  FF \xFF  30 0  31 1  32 2  0A .  "
        "61 a  62 b  63 c  64 d  \n";
    withBytes += "09 .  5A Z  ";
    // Without the bytes flag only the header is returned.
    EXPECT_EQ(range.Dump(false, false, false), header);
    EXPECT_EQ(range.Dump(false, false, true), withBytes);

    // Class 0x42 is unnamed; a range without data shows NDAT and no bytes even when they are asked
    // for.
    const CIOAddressRange bare = makeRange(0, 0xFFFF, false, 0x42, 0xFFFF);
    EXPECT_EQ(bare.Dump(false, false, true),
              "DEV[0000h] DCLASS[unknown,42h] SEG[FFFFh]   0000h to FFFFh (65536 bytes) NDAT\n");

    // Exactly 16 bytes end with the line break.
    CIOAddressRange sixteen = makeRange(0, 15, true, DataClass::Ram);
    const std::string sixteenText = sixteen.Dump(false, false, true);
    // Exactly 16 bytes end with the line break after the last byte.
    EXPECT_EQ(sixteenText.substr(sixteenText.size() - 7), "FF \xFF  \n");

    // The first flag prints the returned text to stdout only, the second to stderr only.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    range.Dump(true, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), header);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    range.Dump(false, true, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), withBytes);
}

}  // namespace
}  // namespace calvora
