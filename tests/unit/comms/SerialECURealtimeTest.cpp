// Packing of realtime reads into RS232 requests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerialECUPeer.h"
#include "comms/IOSerialRealtime.h"

using namespace calvora;
using namespace std::literals;

namespace {

// A flattened view of one packed request: the page to select apart from it (-1 when none), its
// wire bytes, and how many answer bytes it expects.
struct Packed {
    int selectPage;
    std::string wire;
    std::size_t answers;
};

// Turns the wire bytes into strings for comparison. page carries the page already selected in and
// the last one selected out, with -1 for none.
std::vector<Packed> Pack(const std::vector<CIOSerialRealtimeRead>& reads,
                         const CIOSerialRealtimePacking& packing, int& page) {
    std::vector<Packed> out;
    for (const auto& r : PackRealtimeRequests(reads, packing, page)) {
        out.push_back({r.selectPage, std::string(r.wire.begin(), r.wire.end()), r.answers.size()});
    }
    return out;
}

// Default packing is frame style with page selection and '#' as the substitution character, as the
// cases show.
CIOSerialRealtimePacking Frame() {
    return {};
}

CIOSerialRealtimePacking Variable() {
    CIOSerialRealtimePacking p;
    p.frameStyle = false;
    return p;
}

CIOSerialRealtimePacking WholeVariables() {
    CIOSerialRealtimePacking p = Variable();
    p.keepReadsWhole = true;
    return p;
}

}  // namespace

// Reads are {page, address, length}. In frame style a page change goes inline as 0x15 00 page
// address, and '#' replaces an address the ECU can infer from the previous byte.
TEST(SerialRealtimePacking, Requests) {
    CIOSerialRealtimePacking noSubstitution;
    noSubstitution.substitution = false;
    CIOSerialRealtimePacking noPages;
    noPages.pageSelect = false;
    CIOSerialRealtimePacking star;
    star.substitutionCharacter = '*';

    struct Case {
        const char* name;
        std::vector<CIOSerialRealtimeRead> reads;
        CIOSerialRealtimePacking packing;
        int pageBefore;
        std::vector<Packed> requests;
        int pageAfter;
    };
    const std::vector<Case> cases = {
        {"a word: page selected, second byte substituted",
         {{1, 0x10, 2}},
         Frame(),
         -1,
         {{-1, "\x15\x00\x01\x10#"s, 2}},
         1},
        {"page already selected", {{1, 0x10, 2}}, Frame(), 1, {{-1, "\x10#", 2}}, 1},
        {"another page on the way",
         {{1, 0x10, 2}, {2, 0x20, 1}},
         Frame(),
         -1,
         {{-1, "\x15\x00\x01\x10#\x15\x00\x02\x20"s, 3}},
         2},
        {"a run across the page end",
         {{1, 0xFF, 2}},
         Frame(),
         1,
         {{-1, "\xFF\x15\x00\x02\x00"s, 2}},
         2},
        {"a long run continues in the next request",
         {{0, 0x00, 14}},
         Frame(),
         -1,
         {{-1, "\x15\x00\x00\x00#\x02#\x04#\x06#\x08#\x0A#"s, 12}, {-1, "\x0C#", 2}},
         0},
        {"a page selection that does not fit moves on",
         {{0, 0x00, 12}, {3, 0x40, 1}},
         Frame(),
         0,
         {{-1, "\x00#\x02#\x04#\x06#\x08#\x0A#"s, 12}, {-1, "\x15\x00\x03\x40"s, 1}},
         3},
        {"an odd address right after the last one",
         {{0, 0x10, 1}, {0, 0x11, 1}, {0, 0x13, 1}, {0, 0x14, 1}},
         Frame(),
         0,
         {{-1, "\x10#\x13\x14", 4}},
         0},
        {"a word at an odd address", {{0, 0x11, 2}}, Frame(), 0, {{-1, "\x11#", 2}}, 0},
        {"no substitution", {{0, 0x10, 3}}, noSubstitution, 0, {{-1, "\x10\x11\x12", 3}}, 0},
        {"another substitution character", {{0, 0x10, 2}}, star, 0, {{-1, "\x10*", 2}}, 0},
        {"no page selection", {{5, 0x10, 1}, {6, 0x10, 1}}, noPages, -1, {{-1, "\x10\x10", 2}}, -1},
        {"older style: a request per page, the selection apart",
         {{1, 0x10, 2}, {2, 0x20, 1}},
         Variable(),
         -1,
         {{1, "\x10#", 2}, {2, "\x20", 1}},
         2},
        {"older style: fifteen bytes a request",
         {{0, 0x00, 16}},
         Variable(),
         0,
         {{-1, "\x00#\x02#\x04#\x06#\x08#\x0A#\x0C#\x0E"s, 15}, {-1, "\x0F", 1}},
         0},
        {"older style, reads kept whole: the second does not fit after the first",
         {{0, 0x00, 10}, {0, 0x20, 6}, {0, 0x30, 5}},
         WholeVariables(),
         0,
         {{-1, "\x00#\x02#\x04#\x06#\x08#"s, 10}, {-1, "\x20#\x22#\x24#\x30#\x32#\x34", 11}},
         0},
        {"older style, reads kept whole: a read longer than a request is cut where it falls",
         {{0, 0x40, 2}, {0, 0x00, 16}},
         WholeVariables(),
         0,
         {{-1, "\x40#\x00#\x02#\x04#\x06#\x08#\x0A#\x0C"s, 15}, {-1, "\x0D\x0E#", 3}},
         0},
        {"kept whole has no effect on frames",
         {{0, 0x00, 10}, {0, 0x20, 6}},
         [] {
             CIOSerialRealtimePacking p;
             p.keepReadsWhole = true;
             return p;
         }(),
         0,
         {{-1, "\x00#\x02#\x04#\x06#\x08#\x20#\x22#\x24"s, 15}, {-1, "\x25", 1}},
         0},
        {"nothing to read", {}, Frame(), 4, {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int page = c.pageBefore;
        const auto got = Pack(c.reads, c.packing, page);
        // ASSERT stops the case if the counts differ, so the indexed loop below stays in range.
        ASSERT_EQ(got.size(), c.requests.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Comparing hex forms shows each wire byte readably when a case fails.
            EXPECT_EQ(test::Hex(got[i].wire), test::Hex(c.requests[i].wire)) << i;
            // Every request, in any style, stays within 15 wire bytes.
            EXPECT_LE(got[i].wire.size(), 15u);
            EXPECT_EQ(got[i].answers, c.requests[i].answers) << i;
            EXPECT_EQ(got[i].selectPage, c.requests[i].selectPage) << i;
        }
        // The page afterwards is the last one selected; it is unchanged with no reads, and stays
        // -1 with page selection off.
        EXPECT_EQ(page, c.pageAfter);
    }
}

// Each answer names its read's index and byte offset, in read order, even across a page switch.
TEST(SerialRealtimePacking, AnswersMapBackToTheirReads) {
    int page = -1;
    const std::vector<CIOSerialRealtimeRead> reads = {{0, 0x10, 2}, {1, 0x00, 1}, {0, 0x20, 3}};
    const auto requests = PackRealtimeRequests(reads, {}, page);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> order;
    for (const auto& r : requests) {
        for (const auto& a : r.answers) order.emplace_back(a.read, a.byte);
    }
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> expected = {{0, 0}, {0, 1}, {1, 0},
                                                                           {2, 0}, {2, 1}, {2, 2}};
    EXPECT_EQ(order, expected);

    EXPECT_TRUE(ValidRealtimeReads(reads));
    // A zero-length read is refused, as is a run past address 0xFF on page 0xFF. A run across a
    // lower page's end is packed in the first test.
    const std::vector<CIOSerialRealtimeRead> empty = {{0, 0x10, 0}};
    EXPECT_FALSE(ValidRealtimeReads(empty));
    const std::vector<CIOSerialRealtimeRead> pastTheEnd = {{0xFF, 0xFF, 2}};
    EXPECT_FALSE(ValidRealtimeReads(pastTheEnd));
}
