// Realtime clients, the frames they are grouped into, and delivery into the callers' containers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comms/IOSystem.h"

using namespace calvora;

namespace {

// A fixed GetSystemKind; nothing in these tests reads it.
class PlainSystem : public CIOSystem {
  public:
    std::uint32_t GetSystemKind() const override { return 9; }
};

// Defaults to a RAM range in segment 0, so most cases give only a start and a byte count.
struct Span {
    std::uint16_t start;
    std::uint32_t count;
    std::uint8_t dataClass = DataClass::Ram;
    std::uint16_t segment = 0;
};

// Each span becomes one range with the last flag false; a span that SetByLength refuses fails the
// test at once.
CIOAddressRangeList List(const std::vector<Span>& runs) {
    CIOAddressRangeList list;
    for (const auto& r : runs) {
        CIOAddressRange range;
        EXPECT_TRUE(range.SetByLength(r.dataClass, r.segment, r.start, r.count, false));
        list.Add(&range, 0);
    }
    return list;
}

// "start-end" of every range of a frame, e.g. "10-11 20-20".
std::string Spans(const CIORealtimeData& frame) {
    // GetNext advances position and returns null after the last range; addresses print as
    // upper-case hex without leading zeros, hence "E-13".
    std::string out;
    std::size_t position = 0;
    while (const CIOAddressRange* r = frame.GetRanges().GetNext(position)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%X-%X", out.empty() ? "" : " ", r->GetStart(),
                      r->GetEnd());
        out += buf;
    }
    return out;
}

class Recorder : public CIORealtimeWatcher {
  public:
    void OnRealtimeUpdate(std::uint32_t tick) override { ticks.push_back(tick); }
    std::vector<std::uint32_t> ticks;
};

}  // namespace

TEST(RealtimeClients, RefusedRegistrations) {
    PlainSystem system;
    CBlob two(2);
    CBlob three(3);
    CBlob taken(1);
    // taken gets a client first, so a later case can show that a container holds only one.
    ASSERT_TRUE(system.AddRealtimeClient(&taken, List({{0x40, 1}}), 0, 1, {}));

    CIOAddressRangeList overlapping;  // 0x10-0x11 and 0x11 share a byte
    for (const Span& r : {Span{0x10, 2}, Span{0x11, 1}}) {
        CIOAddressRange range;
        range.SetByLength(r.dataClass, r.segment, r.start, r.count, false);
        overlapping.Add(&range, 0);
    }
    struct Case {
        const char* name;
        CBlob* container;
        CIOAddressRangeList ranges;
    };
    // Each case is refused and the client count stays at one. The ranges must add up to exactly
    // the container's size: 3 bytes for a 2-byte container and 2 bytes for a 3-byte one both fail.
    const std::vector<Case> cases = {
        {"no container", nullptr, List({{0x10, 2}})},
        {"no ranges", &two, CIOAddressRangeList()},
        {"ranges longer than the container", &two, List({{0x10, 3}})},
        {"ranges shorter than the container", &three, List({{0x10, 1}, {0x20, 1}})},
        {"the container has a client already", &taken, List({{0x50, 1}})},
        {"overlapping ranges", &three, overlapping},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(system.AddRealtimeClient(c.container, c.ranges, 0, 1, {}));
    }
    EXPECT_EQ(system.GetRealtimeClients().size(), 1u);
    // Two ranges side by side are fine.
    EXPECT_TRUE(system.AddRealtimeClient(&three, List({{0x10, 2}, {0x12, 1}}), 0, 1, {}));
    EXPECT_EQ(system.GetRealtimeClients().size(), 2u);
}

TEST(RealtimeClients, SharedAndNestedRangesShareAFrame) {
    struct Case {
        const char* name;
        std::vector<std::vector<Span>> clients;  // each client's ranges, in registration order
        std::vector<std::string> frames;         // spans of each frame, in list order
        std::vector<std::vector<std::size_t>> served;  // clients of each frame, in order
    };
    // A client whose ranges each lie inside a frame's ranges joins it; a client covering a frame
    // takes it over and is listed first. Frames sort by RAM segment 0 address, then segment 1,
    // then Chipfile, and a frame taken over is placed by its new first range, 0x40 after 0x30.
    const std::vector<Case> cases = {
        {"identical ranges", {{{0x10, 2}}, {{0x10, 2}}}, {"10-11"}, {{0, 1}}},
        {"a smaller client joins", {{{0x0E, 6}}, {{0x10, 2}}}, {"E-13"}, {{0, 1}}},
        {"a larger client takes the frame over", {{{0x10, 2}}, {{0x0E, 6}}}, {"E-13"}, {{1, 0}}},
        {"spread over two ranges of the frame",
         {{{0x10, 2}, {0x20, 2}}, {{0x20, 1}, {0x11, 1}}},
         {"10-11 20-21"},
         {{0, 1}}},
        {"partly overlapping ranges get frames of their own",
         {{{0x10, 4}}, {{0x12, 4}}},
         {"10-13", "12-15"},
         {{0}, {1}}},
        {"frames in address order",
         {{{0x300, 1}},
          {{0x050, 1, DataClass::Chipfile}},
          {{0x100, 1}},
          {{0x020, 1, DataClass::Ram, 1}},
          {{0x200, 1}}},
         {"100-100", "200-200", "300-300", "20-20", "50-50"},
         {{2}, {4}, {0}, {3}, {1}}},
        {"a frame taken over moves to its new place",
         {{{0x20, 2}}, {{0x30, 2}}, {{0x40, 2}, {0x20, 2}}},
         {"30-31", "40-41 20-21"},
         {{1}, {2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlainSystem system;
        std::vector<std::unique_ptr<CBlob>> containers;
        for (const auto& runs : c.clients) {
            const CIOAddressRangeList ranges = List(runs);
            // Each container is sized to its ranges' total, so the size check passes.
            containers.push_back(std::make_unique<CBlob>(ranges.TotalBytes()));
            ASSERT_TRUE(system.AddRealtimeClient(containers.back().get(), ranges, 0, 1, {}));
        }
        ASSERT_TRUE(system.BuildRealtimeFrames(0));
        const auto& frames = system.GetRealtimeFrames();
        ASSERT_EQ(frames.size(), c.frames.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            EXPECT_EQ(Spans(*frames[f]), c.frames[f]) << f;
            std::vector<std::size_t> served;
            // Maps each client of the frame back to its index by the container it fills.
            for (const auto* client : frames[f]->GetClients()) {
                for (std::size_t k = 0; k < containers.size(); ++k) {
                    if (client->GetContainer() == containers[k].get()) served.push_back(k);
                }
            }
            EXPECT_EQ(served, c.served[f]) << f;
            // Each frame's byte count must equal the sum of its ranges.
            EXPECT_EQ(frames[f]->GetTotalBytes(), frames[f]->GetRanges().TotalBytes());
        }
    }
}

TEST(RealtimeClients, TakenOverFrameServesTheEarlierClientToo) {
    PlainSystem system;
    CBlob small(2);
    CBlob large(4);
    Recorder smallWatcher;
    ASSERT_TRUE(system.AddRealtimeClient(&small, List({{0x11, 2}}), 0, 1, {&smallWatcher}));
    ASSERT_TRUE(system.AddRealtimeClient(&large, List({{0x10, 4}}), 0, 1, {}));
    ASSERT_TRUE(system.BuildRealtimeFrames(0));
    ASSERT_EQ(system.GetRealtimeFrames().size(), 1u);
    // small registered first, yet the frame covering 0x10-0x13 that large took over serves it.
    CIORealtimeData& frame = *system.GetRealtimeFrames()[0];

    const std::uint8_t reply[] = {0xA0, 0xA1, 0xA2, 0xA3};  // 0x10 to 0x13
    ASSERT_TRUE(frame.Deliver(reply, sizeof reply));
    frame.DeliverToClients(77);
    EXPECT_EQ(large.Snapshot(), (std::vector<std::uint8_t>{0xA3, 0xA2, 0xA1, 0xA0}));
    // small covers 0x11-0x12, which the reply carries as A1 A2, stored reversed as A2 A1.
    EXPECT_EQ(small.Snapshot(), (std::vector<std::uint8_t>{0xA2, 0xA1}));
    EXPECT_EQ(small.Tick(), 77u);
    EXPECT_EQ(large.Tick(), 77u);

    // The clients' watchers hear of it when the pass is notified, once.
    system.NotifyRealtimeUpdate(77);
    // A later notify with no new delivery does not call the watcher again.
    system.NotifyRealtimeUpdate(78);
    EXPECT_EQ(smallWatcher.ticks, (std::vector<std::uint32_t>{77}));
}

TEST(RealtimeClients, DeliveryReversesTheBytesIntoTheContainer) {
    PlainSystem system;
    CBlob word(2);
    CBlob spread(3);  // ranges 0x20-0x21 then 0x10, in that order
    ASSERT_TRUE(system.AddRealtimeClient(&word, List({{0x10, 2}}), 0, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&spread, List({{0x20, 2}, {0x10, 1}}), 0, 1, {}));
    ASSERT_TRUE(system.BuildRealtimeFrames(0));
    const auto& frames = system.GetRealtimeFrames();
    ASSERT_EQ(frames.size(), 2u);  // neither holds all of the other's bytes
    CIORealtimeData& low = *frames[0];
    CIORealtimeData& high = *frames[1];
    // spread's frame keeps its ranges in registration order, 20-21 before 10-10.
    ASSERT_EQ(Spans(low), "10-11");
    ASSERT_EQ(Spans(high), "20-21 10-10");

    // The ECU sends 0x12 then 0x34.
    const std::uint8_t word1[] = {0x12, 0x34};
    EXPECT_TRUE(low.Deliver(word1, 2));
    low.DeliverToClients(5);
    EXPECT_EQ(word.Snapshot(), (std::vector<std::uint8_t>{0x34, 0x12}));

    // The spread client: its bytes in range order (0x20, 0x21, 0x10), reversed.
    const std::uint8_t word2[] = {0x56, 0x78, 0x12};
    // Two bytes are short of the frame's three, so nothing is stored and false comes back.
    EXPECT_FALSE(high.Deliver(word2, 2));
    EXPECT_TRUE(high.Deliver(word2, 3));
    high.DeliverToClients(6);
    // The whole reply 56 78 12 is reversed as one run, not range by range.
    EXPECT_EQ(spread.Snapshot(), (std::vector<std::uint8_t>{0x12, 0x78, 0x56}));
    EXPECT_EQ(spread.Tick(), 6u);

    // Unchanged bytes are no change after the first delivery; a short reply stores nothing.
    EXPECT_FALSE(low.Deliver(word1, 2));
    const std::uint8_t changed[] = {0x12, 0x35};
    EXPECT_FALSE(low.Deliver(changed, 1));
    EXPECT_FALSE(low.Deliver(nullptr, 2));
    EXPECT_TRUE(low.Deliver(changed, 2));
    EXPECT_FALSE(low.Deliver(changed, 2));

    // A frame built again counts its first delivery as a change even with the same bytes.
    ASSERT_TRUE(system.BuildRealtimeFrames(0));
    EXPECT_TRUE(system.GetRealtimeFrames()[0]->Deliver(changed, 2));
}

TEST(RealtimeClients, WordOptionMakesAlignedTwoBytePieces) {
    PlainSystem system;
    CBlob odd(3);   // 0x11-0x13
    CBlob same(3);  // the same range
    CBlob one(1);   // 0x12, inside the word 0x12-0x13
    ASSERT_TRUE(system.AddRealtimeClient(&odd, List({{0x11, 3}}), 0, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&same, List({{0x11, 3}}), 0, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&one, List({{0x12, 1}}), 0, 1, {}));
    // With option 1, ranges widen to aligned two-byte pieces: 0x11-0x13 becomes 10-11 and 12-13,
    // and 0x12 falls inside 12-13, so all three clients share one 4-byte frame.
    ASSERT_TRUE(system.BuildRealtimeFrames(1));
    ASSERT_EQ(system.GetRealtimeFrames().size(), 1u);
    CIORealtimeData& frame = *system.GetRealtimeFrames()[0];
    EXPECT_EQ(Spans(frame), "10-11 12-13");
    EXPECT_EQ(frame.GetTotalBytes(), 4u);
    EXPECT_EQ(frame.GetClients().size(), 3u);

    const std::uint8_t reply[] = {0xB0, 0xB1, 0xB2, 0xB3};
    ASSERT_TRUE(frame.Deliver(reply, 4));
    frame.DeliverToClients(9);
    // The reply maps 0x10-0x13 to B0-B3; odd and same take 0x11-0x13 = B1 B2 B3 reversed, and one
    // takes 0x12 = B2.
    EXPECT_EQ(odd.Snapshot(), (std::vector<std::uint8_t>{0xB3, 0xB2, 0xB1}));
    EXPECT_EQ(same.Snapshot(), (std::vector<std::uint8_t>{0xB3, 0xB2, 0xB1}));
    EXPECT_EQ(one.Snapshot(), (std::vector<std::uint8_t>{0xB2}));

    // Without the option the single byte needs nothing more than its own range.
    ASSERT_TRUE(system.BuildRealtimeFrames(0));
    // The first frame is then odd's own range, with no aligned byte at 0x10.
    EXPECT_EQ(Spans(*system.GetRealtimeFrames()[0]), "11-13");
}

TEST(RealtimeClients, IterationOverTheFrameBytes) {
    PlainSystem system;
    CBlob value(3);
    ASSERT_TRUE(system.AddRealtimeClient(
        &value, List({{0x10, 2, DataClass::Chipfile, 3}, {0x20, 1, DataClass::Chipfile, 3}}), 0, 1,
        {}));
    ASSERT_TRUE(system.BuildRealtimeFrames(0));
    CIORealtimeData& frame = *system.GetRealtimeFrames()[0];

    // First and Next step through every byte of the frame in range order, giving device, data
    // class, segment and address; the offset is added to each address, so 0x100 turns 0x10 into
    // 0x110.
    for (std::uint32_t offset : {0u, 0x100u}) {
        SCOPED_TRACE(offset);
        frame.SetAddressOffset(offset);
        // Start values of 9 show that First overwrites each output.
        std::uint16_t device = 9;
        std::uint8_t dataClass = 9;
        std::uint16_t segment = 9;
        std::uint32_t address = 0;
        std::vector<std::uint32_t> addresses;
        for (bool more = frame.First(device, dataClass, segment, address); more;
             more = frame.Next(device, dataClass, segment, address)) {
            EXPECT_EQ(device, 0u);
            EXPECT_EQ(dataClass, DataClass::Chipfile);
            EXPECT_EQ(segment, 3u);
            addresses.push_back(address);
        }
        EXPECT_EQ(addresses,
                  (std::vector<std::uint32_t>{0x10 + offset, 0x11 + offset, 0x20 + offset}));
        // Once past the last byte, Next keeps returning false.
        EXPECT_FALSE(frame.Next(device, dataClass, segment, address));
    }
}

TEST(RealtimeClients, ActiveFlagAndDividerOfAFrame) {
    PlainSystem system;
    CBlob a(2), b(2), c(2), quiet(1);
    ASSERT_TRUE(system.AddRealtimeClient(&a, List({{0x10, 2}}), 3, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&b, List({{0x10, 2}}), 1, 0, {}));  // inactive
    ASSERT_TRUE(system.AddRealtimeClient(&c, List({{0x10, 2}}), 2, 2, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&quiet, List({{0x40, 1}}), 0, 0, {}));
    ASSERT_TRUE(system.BuildRealtimeFrames(0));
    const auto& frames = system.GetRealtimeFrames();
    ASSERT_EQ(frames.size(), 2u);
    CIORealtimeData& shared = *frames[0];
    // The divider is the smallest among clients with a non-zero last number: 3 from a and 2 from c
    // give 2. The frame reports 3 as active, and quiet, passing 0 for both, gets its own frame
    // reporting 0.
    EXPECT_EQ(shared.GetActive(), 3u);
    EXPECT_EQ(shared.GetDivider(), 2u);  // the inactive client's 1 does not count
    EXPECT_EQ(frames[1]->GetActive(), 0u);

    std::vector<bool> due;
    for (int pass = 0; pass < 7; ++pass) due.push_back(shared.CountDown());
    // Divider 2 gives the same pattern as for variables: passes 0, 3 and 6 are due.
    EXPECT_EQ(due, (std::vector<bool>{true, false, false, true, false, false, true}));
}

TEST(RealtimeClients, RemovingClientsRemovesTheirFrames) {
    PlainSystem system;
    CBlob a(1);
    ASSERT_TRUE(system.AddRealtimeClient(&a, List({{0x10, 1}}), 0, 1, {}));
    ASSERT_TRUE(system.BuildRealtimeFrames(0));
    ASSERT_EQ(system.GetRealtimeFrames().size(), 1u);
    // Removing the clients removes the frames built for them and frees the container for a new
    // registration.
    EXPECT_TRUE(system.RemoveRealtimeClients());
    EXPECT_TRUE(system.GetRealtimeClients().empty());
    EXPECT_TRUE(system.GetRealtimeFrames().empty());
    // The same container may be registered again.
    EXPECT_TRUE(system.AddRealtimeClient(&a, List({{0x10, 1}}), 0, 1, {}));
    // ResetSystem drops the clients too.
    system.ResetSystem();
    EXPECT_TRUE(system.GetRealtimeClients().empty());
}
