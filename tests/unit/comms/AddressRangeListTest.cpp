/*
 * Tests for CIOAddressRangeList: splitting spans at segment boundaries, adding ranges under the
 * different add flags, coverage queries, copying bytes to and from a packed cell buffer, and dump
 * text. The helpers build ranges through Set and flatten a list into plain Span values through
 * position-based GetNext, so a whole list compares in one EXPECT_EQ. makeCounting fills data with
 * consecutive byte values, so every copied or merged byte can be traced back to its address. The
 * CellCopyTest fixture rebuilds its two counting ranges before each test, so tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "comms/AddressRangeList.h"

namespace calvora {
namespace {

// Only segment, start and end are kept, so two entries of different data classes with the same
// addresses flatten to equal Spans; the defaulted == lets whole vectors of them compare.
struct Span {
    std::uint16_t segment;
    std::uint16_t start;
    std::uint16_t end;
    bool operator==(const Span&) const = default;
};

// Hex output makes gtest failure messages show addresses in the same form as the expectations.
std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << std::hex << s.segment << ":" << s.start << "-" << s.end;
}

// GetNext advances position by reference and returns null at the end, so the loop collects every
// entry in list order.
std::vector<Span> spansOf(const CIOAddressRangeList& list) {
    std::vector<Span> spans;
    std::size_t position = 0;
    while (const CIOAddressRange* range = list.GetNext(position)) {
        spans.push_back({range->GetSegment(), range->GetStart(), range->GetEnd()});
    }
    return spans;
}

// Defaults are class 1, segment 1 and no data; a refused Set is flagged by EXPECT_TRUE, but the
// range is still returned.
CIOAddressRange makeRange(std::uint16_t start, std::uint16_t end, std::uint8_t dataClass = 1,
                          std::uint16_t segment = 1, bool withData = false) {
    CIOAddressRange range;
    EXPECT_TRUE(range.Set(dataClass, segment, start, end, withData));
    return range;
}

// Byte at offset i is first + i, truncated to 8 bits, e.g. makeCounting(0x10, 0x13, 0x01) holds 01
// 02 03 04.
CIOAddressRange makeCounting(std::uint16_t start, std::uint16_t end, std::uint8_t first) {
    CIOAddressRange range = makeRange(start, end, 1, 1, true);
    for (std::uint32_t i = 0; i < range.GetLength(); ++i) {
        range.SetByte(i, static_cast<std::uint8_t>(first + i));
    }
    return range;
}

// A single range may not pass 0xFFFF: 0xFFF0 + 0x20 - 1 = 0x1000F, so SetByLength refuses it,
// while AddSpan cuts the same span into pieces.
TEST(AddressRangeListSpanTest, SpanIsCutAtSegmentBoundaries) {
    CIOAddressRange single;
    EXPECT_FALSE(single.SetByLength(1, 0, 0xFFF0, 0x20, false));

    CIOAddressRangeList list;
    // The arguments are class, segment, start and length; 16 bytes fill segment 0 from 0xFFF0 to
    // 0xFFFF and the other 16 start segment 1 at 0.
    ASSERT_TRUE(list.AddSpan(1, 0, 0xFFF0, 0x20));
    EXPECT_EQ(spansOf(list), (std::vector<Span>{{0, 0xFFF0, 0xFFFF}, {1, 0x0000, 0x000F}}));
    EXPECT_EQ(list.GetAt(1)->GetDataClass(), 1);
    EXPECT_FALSE(list.HasOverlap());
    EXPECT_EQ(list.TotalBytes(), 0x20u);

    // Over three segments, whole middle segment included.
    list.RemoveAll();
    // 0x20000 bytes from 2:0x8000 give 0x8000 bytes in segment 2, all 0x10000 of segment 3, and
    // the last 0x8000 bytes end segment 4 at 0x7FFF.
    ASSERT_TRUE(list.AddSpan(0, 2, 0x8000, 0x20000));
    EXPECT_EQ(spansOf(list),
              (std::vector<Span>{{2, 0x8000, 0xFFFF}, {3, 0, 0xFFFF}, {4, 0, 0x7FFF}}));
    EXPECT_EQ(list.TotalBytes(), 0x20000u);

    // The last segment may be filled to its end, but not beyond.
    list.RemoveAll();
    // Segment 0xFFFF is the last one: 0x100 bytes from 0xFF00 end at exactly 0xFFFF.
    EXPECT_TRUE(list.AddSpan(0, 0xFFFF, 0xFF00, 0x100));
    EXPECT_EQ(spansOf(list), (std::vector<Span>{{0xFFFF, 0xFF00, 0xFFFF}}));
    list.RemoveAll();
    // One byte more would need a segment after 0xFFFF, so the span is refused and no partial piece
    // is left in the list.
    EXPECT_FALSE(list.AddSpan(0, 0xFFFF, 0xFF00, 0x101));
    EXPECT_TRUE(list.IsEmpty());
    // A zero length is refused as well.
    EXPECT_FALSE(list.AddSpan(0, 0, 0x100, 0));
    EXPECT_TRUE(list.IsEmpty());
}

// With Merge the touching second range extends the first; without flags both stay as separate
// entries. The same range added twice gives two overlapping entries.
TEST(AddressRangeListAddTest, AdjacentAndRepeatedRanges) {
    const CIOAddressRange first = makeRange(0x100, 0x1FF);
    const CIOAddressRange second = makeRange(0x200, 0x2FF);

    CIOAddressRangeList merged;
    merged.Add(&first, AddFlags::Merge);
    merged.Add(&second, AddFlags::Merge);
    EXPECT_EQ(spansOf(merged), (std::vector<Span>{{1, 0x100, 0x2FF}}));

    CIOAddressRangeList plain;
    plain.Add(&first, 0);
    plain.Add(&second, 0);
    EXPECT_EQ(spansOf(plain), (std::vector<Span>{{1, 0x100, 0x1FF}, {1, 0x200, 0x2FF}}));
    EXPECT_FALSE(plain.HasOverlap());

    CIOAddressRangeList twice;
    twice.Add(&first, 0);
    twice.Add(&first, 0);
    EXPECT_EQ(twice.GetCount(), 2u);
    EXPECT_TRUE(twice.HasOverlap());
    twice.RemoveAll();
    EXPECT_FALSE(twice.HasOverlap());
    EXPECT_TRUE(twice.IsEmpty());

    // A null range is refused even with flags set.
    EXPECT_FALSE(twice.Add(nullptr, AddFlags::Merge));
}

// One row: the range added on top of the base entry, its flags, the flattened list expected
// afterwards and whether the list then overlaps.
struct AddCase {
    const char* name;
    std::uint8_t dataClass;
    std::uint16_t segment;
    std::uint16_t start, end;
    unsigned flags;
    std::vector<Span> expected;
    bool overlap;
};

// In these cases Merge alone extends the first entry of the same class and segment that overlaps
// or touches the new range. MergeCoveredOnly narrows this to ranges where one holds the other, so
// partial overlaps and neighbours are appended. Sorted without Merge inserts before an entry that
// sorts later by class, then segment, then start, otherwise appends. WordAlign first widens the
// range to an even start and an odd end, e.g. 0x201-0x2FE becomes 0x200-0x2FF, which then touches
// the base.
TEST(AddressRangeListAddTest, FlagsDecideWhereTheCopyGoes) {
    constexpr unsigned M = AddFlags::Merge;
    constexpr unsigned S = AddFlags::Sorted;
    constexpr unsigned C = AddFlags::MergeCoveredOnly;
    constexpr unsigned W = AddFlags::WordAlign;
    // The list holds 1:0x100-0x1FF of class 1 before each add.
    const AddCase cases[] = {
        {"merge overlapping end", 1, 1, 0x180, 0x280, M, {{1, 0x100, 0x280}}, false},
        {"merge overlapping start", 1, 1, 0x080, 0x180, M, {{1, 0x080, 0x1FF}}, false},
        {"merge adjacent below", 1, 1, 0x000, 0x0FF, M, {{1, 0x000, 0x1FF}}, false},
        {"merge adjacent above", 1, 1, 0x200, 0x2FF, M, {{1, 0x100, 0x2FF}}, false},
        {"merge covered", 1, 1, 0x120, 0x130, M, {{1, 0x100, 0x1FF}}, false},
        {"merge equal", 1, 1, 0x100, 0x1FF, M, {{1, 0x100, 0x1FF}}, false},
        {"merge covering", 1, 1, 0x080, 0x280, M, {{1, 0x080, 0x280}}, false},
        {"merge, gap above: appended",
         1,
         1,
         0x300,
         0x3FF,
         M,
         {{1, 0x100, 0x1FF}, {1, 0x300, 0x3FF}},
         false},
        {"merge, gap below, unsorted: appended",
         1,
         1,
         0x000,
         0x0F0,
         M,
         {{1, 0x100, 0x1FF}, {1, 0x000, 0x0F0}},
         false},
        {"merge, other class: appended",
         2,
         1,
         0x100,
         0x1FF,
         M,
         {{1, 0x100, 0x1FF}, {1, 0x100, 0x1FF}},
         false},
        {"covered-only: overlapping end appended",
         1,
         1,
         0x180,
         0x280,
         M | C,
         {{1, 0x100, 0x1FF}, {1, 0x180, 0x280}},
         true},
        {"covered-only: adjacent above appended",
         1,
         1,
         0x200,
         0x2FF,
         M | C,
         {{1, 0x100, 0x1FF}, {1, 0x200, 0x2FF}},
         false},
        {"covered-only: covered absorbed", 1, 1, 0x120, 0x130, M | C, {{1, 0x100, 0x1FF}}, false},
        {"covered-only: covering merged", 1, 1, 0x080, 0x280, M | C, {{1, 0x080, 0x280}}, false},
        {"covered-only sorted: overlapping start inserted before",
         1,
         1,
         0x080,
         0x180,
         M | C | S,
         {{1, 0x080, 0x180}, {1, 0x100, 0x1FF}},
         true},
        {"sorted: below inserted before",
         1,
         1,
         0x000,
         0x0F0,
         S,
         {{1, 0x000, 0x0F0}, {1, 0x100, 0x1FF}},
         false},
        {"sorted: adjacent below inserted before",
         1,
         1,
         0x000,
         0x0FF,
         S,
         {{1, 0x000, 0x0FF}, {1, 0x100, 0x1FF}},
         false},
        {"sorted: adjacent above appended",
         1,
         1,
         0x200,
         0x2FF,
         S,
         {{1, 0x100, 0x1FF}, {1, 0x200, 0x2FF}},
         false},
        {"sorted: covering inserted before",
         1,
         1,
         0x080,
         0x280,
         S,
         {{1, 0x080, 0x280}, {1, 0x100, 0x1FF}},
         true},
        {"sorted: covered goes on and is appended",
         1,
         1,
         0x120,
         0x130,
         S,
         {{1, 0x100, 0x1FF}, {1, 0x120, 0x130}},
         true},
        {"sorted: lower segment inserted before",
         1,
         0,
         0x100,
         0x1FF,
         S,
         {{0, 0x100, 0x1FF}, {1, 0x100, 0x1FF}},
         false},
        {"sorted: higher segment appended",
         1,
         2,
         0x000,
         0x0FF,
         S,
         {{1, 0x100, 0x1FF}, {2, 0x000, 0x0FF}},
         false},
        {"sorted: lower class inserted before",
         0,
         1,
         0x300,
         0x3FF,
         S,
         {{1, 0x300, 0x3FF}, {1, 0x100, 0x1FF}},
         false},
        {"sorted: higher class appended",
         2,
         0,
         0x000,
         0x0FF,
         S,
         {{1, 0x100, 0x1FF}, {0, 0x000, 0x0FF}},
         false},
        {"word-aligned then merged", 1, 1, 0x201, 0x2FE, M | W, {{1, 0x100, 0x2FF}}, false},
        {"word-aligned, appended",
         1,
         1,
         0x301,
         0x301,
         W,
         {{1, 0x100, 0x1FF}, {1, 0x300, 0x301}},
         false},
    };
    // Each case starts from a fresh list whose base entry is added without flags.
    for (const AddCase& c : cases) {
        CIOAddressRangeList list;
        const CIOAddressRange base = makeRange(0x100, 0x1FF);
        ASSERT_TRUE(list.Add(&base, 0));
        const CIOAddressRange added = makeRange(c.start, c.end, c.dataClass, c.segment);
        // Add reports success for every row, whether the copy is merged, inserted or appended.
        EXPECT_TRUE(list.Add(&added, c.flags)) << c.name;
        EXPECT_EQ(spansOf(list), c.expected) << c.name;
        EXPECT_EQ(list.HasOverlap(), c.overlap) << c.name;
    }
}

// Trace: 1:0x100 and 1:0x500 are placed after the segment 0 entries, 0x480-0x4FF touches
// 0x500-0x5FF from below and extends it, and 0:0x000 goes before 0:0x800. A merge that grows an
// entry does not go on to join it with the next one, so 0x100-0x2FF and 0x300-0x3FF stay apart.
TEST(AddressRangeListAddTest, SortedMergingBuildsAnOrderedList) {
    CIOAddressRangeList list;
    const std::vector<Span> adds = {{1, 0x500, 0x5FF}, {0, 0x800, 0x8FF}, {1, 0x100, 0x1FF},
                                    {1, 0x300, 0x3FF}, {1, 0x200, 0x2FF}, {1, 0x480, 0x4FF},
                                    {0, 0x000, 0x00F}};
    for (const Span& s : adds) {
        const CIOAddressRange range = makeRange(s.start, s.end, 1, s.segment);
        // All ranges are class 1; the return value is not checked here.
        list.Add(&range, AddFlags::Merge | AddFlags::Sorted);
    }
    // 0x200-0x2FF joins the range before it only; 0x300-0x3FF stays on its own.
    EXPECT_EQ(spansOf(list), (std::vector<Span>{{0, 0x000, 0x00F},
                                                {0, 0x800, 0x8FF},
                                                {1, 0x100, 0x2FF},
                                                {1, 0x300, 0x3FF},
                                                {1, 0x480, 0x5FF}}));
}

// The bridge overlaps both entries but only the first one grows, to 0x100-0x380, and it then
// overlaps the untouched 0x300-0x3FF.
TEST(AddressRangeListAddTest, OnlyTheFirstQualifyingRangeAbsorbsTheCopy) {
    CIOAddressRangeList list;
    const CIOAddressRange low = makeRange(0x100, 0x1FF);
    const CIOAddressRange high = makeRange(0x300, 0x3FF);
    list.Add(&low, 0);
    list.Add(&high, 0);
    const CIOAddressRange bridge = makeRange(0x180, 0x380);
    list.Add(&bridge, AddFlags::Merge);
    EXPECT_EQ(spansOf(list), (std::vector<Span>{{1, 0x100, 0x380}, {1, 0x300, 0x3FF}}));
}

// WithData gives the stored copy data even though the added range had none, filled with 0xFF.
TEST(AddressRangeListAddTest, DataFlagGivesDataToCopiesAndAbsorbers) {
    CIOAddressRangeList list;
    const CIOAddressRange bare = makeRange(0x100, 0x1FF);
    list.Add(&bare, AddFlags::WithData);
    ASSERT_TRUE(list.GetAt(0)->HasData());
    EXPECT_EQ(list.GetAt(0)->GetByte(0x80), 0xFF);

    CIOAddressRangeList absorbing;
    absorbing.Add(&bare, 0);
    const CIOAddressRange inside = makeRange(0x110, 0x11F);
    // Absorbing a covered range under Merge alone leaves the entry without data; adding WithData
    // gives the absorbing entry data, and the count stays 1 either way.
    absorbing.Add(&inside, AddFlags::Merge);
    EXPECT_FALSE(absorbing.GetAt(0)->HasData());
    absorbing.Add(&inside, AddFlags::Merge | AddFlags::WithData);
    EXPECT_TRUE(absorbing.GetAt(0)->HasData());
    EXPECT_EQ(absorbing.GetCount(), 1u);

    // Merging carries both ranges' bytes, the added one's over the present one's.
    CIOAddressRangeList withBytes;
    // Trace: the union is 0x10-0x17, 8 bytes; 0x10-0x11 keep 01 02 from present, and 0x12-0x17
    // take A0..A5 from later, replacing 03 04.
    const CIOAddressRange present = makeCounting(0x10, 0x13, 0x01);
    const CIOAddressRange later = makeCounting(0x12, 0x17, 0xA0);
    withBytes.Add(&present, 0);
    withBytes.Add(&later, AddFlags::Merge);
    ASSERT_EQ(withBytes.GetCount(), 1u);
    const CIOAddressRange* merged = withBytes.GetAt(0);
    ASSERT_EQ(merged->GetLength(), 8u);
    const std::vector<std::uint8_t> expected = {0x01, 0x02, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    EXPECT_EQ(std::vector<std::uint8_t>(merged->GetData(), merged->GetData() + 8), expected);
}

// An empty list has no bytes, and GetNext returns null at once.
TEST(AddressRangeListTest, IterationCopyAndTotals) {
    CIOAddressRangeList list;
    EXPECT_EQ(list.TotalBytes(), 0u);
    std::size_t position = 0;
    EXPECT_EQ(list.GetNext(position), nullptr);

    CIOAddressRange whole;
    // Class 1, segment 0, start 0, length 0x10000: the whole segment, with data.
    ASSERT_TRUE(whole.SetByLength(1, 0, 0, 0x10000, true));
    list.Add(&whole, 0);
    list.Add(&whole, 0);  // overlaps
    const CIOAddressRange small = makeRange(0x10, 0x1F);
    list.Add(&small, 0);
    // Overlapping entries each count in full: 0x10000 + 0x10000 + 0x10 = 0x20010.
    EXPECT_EQ(list.TotalBytes(), 0x20010u);

    CIOAddressRangeList copy;
    // The copy keeps every entry, overlaps included.
    ASSERT_TRUE(copy.CopyFrom(&list));
    EXPECT_EQ(spansOf(copy), spansOf(list));
    EXPECT_TRUE(copy.HasOverlap());
    copy.GetAt(0)->SetByte(5, 0x42);
    // The original byte stays at the 0xFF fill, so the copy owns its own data.
    EXPECT_EQ(list.GetAt(0)->GetByte(5), 0xFF);  // deep copy

    CIOAddressRangeList other;
    const CIOAddressRange extra = makeRange(0x500, 0x5FF);
    other.Add(&extra, 0);
    // With Merge the second whole-segment entry equals the first and is absorbed; 1:0x10-0x1F has
    // no neighbour in segment 1 and is appended, giving 3 entries.
    ASSERT_TRUE(other.AddList(&list, AddFlags::Merge));
    EXPECT_EQ(spansOf(other),
              (std::vector<Span>{{1, 0x500, 0x5FF}, {0, 0, 0xFFFF}, {1, 0x10, 0x1F}}));
    // Adding the list to itself doubles it from 3 to 6, so the copies appended during the call are
    // not added again.
    ASSERT_TRUE(other.AddList(&other, 0));
    EXPECT_EQ(other.GetCount(), 6u);

    position = 0;
    std::size_t count = 0;
    while (list.GetNext(position) != nullptr) ++count;
    EXPECT_EQ(count, 3u);
    // After a full walk position equals the entry count.
    EXPECT_EQ(position, 3u);
}

// Covers is true when every address of the asked range lies in entries of the same class and
// segment, even when spread over several entries; with wordAligned the asked range is first
// widened to an even start and odd end.
TEST(AddressRangeListCoversTest, RangesSpreadOverEntries) {
    CIOAddressRangeList list;
    const CIOAddressRange low = makeRange(0x100, 0x17F);
    const CIOAddressRange high = makeRange(0x180, 0x1FF);
    const CIOAddressRange far = makeRange(0x400, 0x40F);
    list.Add(&far, 0);
    list.Add(&low, 0);
    list.Add(&high, 0);

    struct Row {
        const char* name;
        CIOAddressRange range;
        bool wordAligned;
        bool covered;
    };
    const Row rows[] = {
        {"split over two entries", makeRange(0x120, 0x1E0), false, true},
        {"exactly both entries", makeRange(0x100, 0x1FF), false, true},
        {"inside one entry", makeRange(0x400, 0x40F), false, true},
        {"runs past the second entry", makeRange(0x120, 0x200), false, false},
        {"starts before the first entry", makeRange(0x0FF, 0x120), false, false},
        {"in the gap", makeRange(0x300, 0x30F), false, false},
        {"other class", makeRange(0x120, 0x130, 2), false, false},
        {"other segment", makeRange(0x120, 0x130, 1, 0), false, false},
        {"aligned inside", makeRange(0x401, 0x40E), true, true},
        {"aligned grows past the end", makeRange(0x1FF, 0x200), true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(list.Covers(&row.range, row.wordAligned), row.covered) << row.name;
    }
    // A null range is never covered.
    EXPECT_FALSE(list.Covers(nullptr, false));

    // Three pieces, two of them overlapping.
    CIOAddressRangeList pieces;
    const CIOAddressRange a = makeRange(0x000, 0x00F);
    const CIOAddressRange b = makeRange(0x008, 0x01F);
    const CIOAddressRange c = makeRange(0x020, 0x02F);
    pieces.Add(&a, 0);
    pieces.Add(&b, 0);
    pieces.Add(&c, 0);
    const CIOAddressRange wanted = makeRange(0x004, 0x02B);
    // 0x004-0x02B runs through a, b and c; the overlap between a and b does not matter.
    EXPECT_TRUE(pieces.Covers(&wanted, false));

    CIOAddressRangeList wantedList;
    const CIOAddressRange w1 = makeRange(0x120, 0x1E0);
    const CIOAddressRange w2 = makeRange(0x402, 0x403);
    wantedList.Add(&w1, 0);
    wantedList.Add(&w2, 0);
    // CoversList needs each range of the wanted list to be covered; 0x300 lies in the gap, so
    // adding it makes the answer false.
    EXPECT_TRUE(list.CoversList(&wantedList));
    const CIOAddressRange w3 = makeRange(0x300, 0x300);
    wantedList.Add(&w3, 0);
    EXPECT_FALSE(list.CoversList(&wantedList));
}

// The held list has data 0x10-0x17 = 01..08 and 0x18-0x1B = 09..0C, class 1 segment 1.
class CellCopyTest : public testing::Test {
  protected:
    // Entry 0 is 0x10-0x17 and entry 1 is 0x18-0x1B, both class 1, segment 1.
    void SetUp() override {
        const CIOAddressRange first = makeCounting(0x10, 0x17, 0x01);
        const CIOAddressRange second = makeCounting(0x18, 0x1B, 0x09);
        held.Add(&first, 0);
        held.Add(&second, 0);
    }

    // Builds class 1, segment 1 ranges without data, added without flags, so entries keep the
    // given order.
    static CIOAddressRangeList listOf(
        std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> spans) {
        CIOAddressRangeList list;
        for (const auto& [start, end] : spans) {
            const CIOAddressRange range = makeRange(start, end);
            list.Add(&range, 0);
        }
        return list;
    }

    CIOAddressRangeList held;
};

// Trace with cell width 2, first cell 1 and reversal: output starts at byte 2; 0x14-0x1B (05..0C)
// fills bytes 2-9 with each pair swapped, then 0x10-0x13 fills bytes 10-13 as 02 01 04 03. Ranges
// are packed in source order with no gaps, and bytes 0, 1, 14 and 15 keep 0xEE.
TEST_F(CellCopyTest, ToCellsInSourceOrderWithReversal) {
    // The source asks for 0x14-0x1B then 0x10-0x13: the second range spans both held ranges.
    const CIOAddressRangeList source = listOf({{0x14, 0x1B}, {0x10, 0x13}});
    std::vector<std::uint8_t> cells(16, 0xEE);
    ASSERT_TRUE(held.CopyToCells(source, cells.data(), cells.size(), 2, 1, true));
    EXPECT_EQ(cells, (std::vector<std::uint8_t>{0xEE, 0xEE, 0x06, 0x05, 0x08, 0x07, 0x0A, 0x09,
                                                0x0C, 0x0B, 0x02, 0x01, 0x04, 0x03, 0xEE, 0xEE}));

    std::vector<std::uint8_t> straight(12, 0xEE);
    // Width 4 from cell 0 without reversal copies bytes in address order.
    ASSERT_TRUE(held.CopyToCells(source, straight.data(), straight.size(), 4, 0, false));
    EXPECT_EQ(straight, (std::vector<std::uint8_t>{0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                                   0x01, 0x02, 0x03, 0x04}));
}

TEST_F(CellCopyTest, RefusalsAndPartialCover) {
    std::vector<std::uint8_t> cells(16, 0xEE);
    // A range of odd length cannot hold 2-byte cells.
    EXPECT_FALSE(held.CopyToCells(listOf({{0x10, 0x12}}), cells.data(), cells.size(), 2, 0, false));
    // Cell width 0 is refused, and so is a null buffer.
    EXPECT_FALSE(held.CopyToCells(listOf({{0x10, 0x11}}), cells.data(), cells.size(), 0, 0, false));
    EXPECT_FALSE(held.CopyToCells(listOf({{0x10, 0x11}}), nullptr, 16, 1, 0, false));

    // Partly outside the held ranges: what is held is copied, the answer is false.
    std::fill(cells.begin(), cells.end(), 0xEE);
    // 0x1A-0x1B are held (0B 0C), 0x1C-0x1D are not: the held bytes go to cells 0 and 1, cells[2]
    // keeps 0xEE, and the call reports false.
    EXPECT_FALSE(held.CopyToCells(listOf({{0x1A, 0x1D}}), cells.data(), cells.size(), 1, 0, false));
    EXPECT_EQ(cells[0], 0x0B);
    EXPECT_EQ(cells[1], 0x0C);
    EXPECT_EQ(cells[2], 0xEE);

    // A common part that starts inside a cell is not copied.
    std::fill(cells.begin(), cells.end(), 0xEE);
    // With width 2 the first cell is 0x0F-0x10, and 0x0F is not held.
    EXPECT_FALSE(held.CopyToCells(listOf({{0x0F, 0x12}}), cells.data(), cells.size(), 2, 0, false));
    EXPECT_EQ(cells[0], 0xEE);
    EXPECT_EQ(cells[1], 0xEE);

    // Held ranges without data give nothing.
    CIOAddressRangeList empty = listOf({{0x10, 0x1B}});
    // A list without data copies nothing and reports false.
    EXPECT_FALSE(
        empty.CopyToCells(listOf({{0x10, 0x11}}), cells.data(), cells.size(), 1, 0, false));
}

// The source needs 8 bytes: 0x10-0x13 fits bytes 0-3, but 0x14-0x17 would need bytes 4-7 past the
// claimed 6, so none of it is written and bytes 4 and 5 keep 0xEE too.
TEST_F(CellCopyTest, NeverRunsPastTheCellBuffer) {
    // The buffer claims 6 bytes; the guard bytes after it must stay untouched.
    std::vector<std::uint8_t> cells(10, 0xEE);
    const CIOAddressRangeList source = listOf({{0x10, 0x13}, {0x14, 0x17}});
    EXPECT_FALSE(held.CopyToCells(source, cells.data(), 6, 2, 0, false));
    EXPECT_EQ(std::vector<std::uint8_t>(cells.begin(), cells.begin() + 4),
              (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(std::vector<std::uint8_t>(cells.begin() + 4, cells.end()),
              std::vector<std::uint8_t>(6, 0xEE));

    // First cell past the end, or so far out that the arithmetic would wrap.
    EXPECT_FALSE(held.CopyToCells(source, cells.data(), 6, 2, 4, false));
    // (max / 2) cells of width 2 put the start at 2^64 - 2; adding a 4-byte range wraps to 2, a
    // position inside the buffer, which must still be refused.
    EXPECT_FALSE(held.CopyToCells(source, cells.data(), 6, 2,
                                  std::numeric_limits<std::size_t>::max() / 2, false));
    EXPECT_EQ(std::vector<std::uint8_t>(cells.begin() + 4, cells.end()),
              std::vector<std::uint8_t>(6, 0xEE));

    // The other direction reads nothing past the buffer and leaves the rest of the data as it was.
    const std::uint8_t in[4] = {0x91, 0x92, 0x93, 0x94};
    // From cell 1 the first range would need input bytes 2-5 of 4, so nothing is written.
    EXPECT_FALSE(held.CopyFromCells(source, in, 4, 2, 1, false));
    EXPECT_EQ(held.GetAt(0)->GetByte(0), 0x01);  // the first range already needs cells 1-2
    // From cell 0 the first range takes all 4 input bytes into 0x10-0x13; the second range needs
    // bytes 4-7 and is refused, so 0x14-0x17 keep 05..08.
    EXPECT_FALSE(held.CopyFromCells(source, in, 4, 2, 0, false));
    const std::vector<std::uint8_t> after(held.GetAt(0)->GetData(), held.GetAt(0)->GetData() + 8);
    EXPECT_EQ(after, (std::vector<std::uint8_t>{0x91, 0x92, 0x93, 0x94, 0x05, 0x06, 0x07, 0x08}));
}

// Trace: input bytes 2-5 (A1..A4) go to 0x16-0x19 with pairs swapped, landing across both held
// entries (0x16-0x17 in entry 0, 0x18-0x19 in entry 1); bytes 6-9 (B1..B4) go to 0x10-0x13 the
// same way.
TEST_F(CellCopyTest, FromCellsRoundTrip) {
    const CIOAddressRangeList source = listOf({{0x16, 0x19}, {0x10, 0x13}});
    const std::uint8_t in[10] = {0, 0, 0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
    ASSERT_TRUE(held.CopyFromCells(source, in, sizeof in, 2, 1, true));
    const std::vector<std::uint8_t> first(held.GetAt(0)->GetData(), held.GetAt(0)->GetData() + 8);
    const std::vector<std::uint8_t> second(held.GetAt(1)->GetData(), held.GetAt(1)->GetData() + 4);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{0xB2, 0xB1, 0xB4, 0xB3, 0x05, 0x06, 0xA2, 0xA1}));
    EXPECT_EQ(second, (std::vector<std::uint8_t>{0xA4, 0xA3, 0x0B, 0x0C}));

    std::uint8_t out[10] = {};
    // Copying back with the same width, first cell and reversal swaps each pair again and
    // reproduces bytes 2-9 of the input.
    ASSERT_TRUE(held.CopyToCells(source, out, sizeof out, 2, 1, true));
    EXPECT_EQ(std::vector<std::uint8_t>(out + 2, out + 10),
              std::vector<std::uint8_t>(in + 2, in + 10));

    // Overlapping held ranges both receive the bytes.
    CIOAddressRangeList overlapping;
    const CIOAddressRange a = makeRange(0x10, 0x13, 1, 1, true);
    const CIOAddressRange b = makeRange(0x12, 0x15, 1, 1, true);
    overlapping.Add(&a, 0);
    overlapping.Add(&b, 0);
    // Width 1 from cell 0: A1 and A2 go to 0x12-0x13, which are offsets 2-3 of a and offsets 0-1
    // of b.
    ASSERT_TRUE(overlapping.CopyFromCells(listOf({{0x12, 0x13}}), in + 2, 2, 1, 0, false));
    EXPECT_EQ(overlapping.GetAt(0)->GetByte(2), 0xA1);
    EXPECT_EQ(overlapping.GetAt(1)->GetByte(0), 0xA1);
    EXPECT_EQ(overlapping.GetAt(1)->GetByte(1), 0xA2);
}

// The list dump joins each entry's dump in order; the data bytes of a two-byte range end without a
// line break, so b's header follows on the same line, and b without data shows NDAT and no bytes.
TEST(AddressRangeListDumpTest, DumpsEveryRangeInOrder) {
    CIOAddressRangeList list;
    const CIOAddressRange a = makeRange(0x100, 0x101, 1, 1, true);
    const CIOAddressRange b = makeRange(0x200, 0x2FF, 9, 0);
    list.Add(&a, 0);
    list.Add(&b, 0);
    EXPECT_EQ(list.Dump(false, false, true),
              "DEV[0000h] DCLASS[CHIPFILE,01h] SEG[0001h]   0100h to 0101h (2 bytes) DATA\n"
              "FF \xFF  FF \xFF  "
              "DEV[0000h] DCLASS[EEPROM,09h] SEG[0000h]   0200h to 02FFh (256 bytes) NDAT\n");
}

}  // namespace
}  // namespace calvora
