// The PC logging session: what Record keeps per tick, conditions, suspend and resume, the
// stop rule for a single packet, the 10 MB ring and its trimming, and the status texts.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config/Parameter.h"
#include "logging/LogCondition.h"
#include "logging/LoggingSession.h"
#include "logging/StatusTexts.h"
#include "platform/Clock.h"

namespace calvora::logging {
namespace {

// A live cell as the comms worker leaves it: bytes and the tick of the update.
std::unique_ptr<CORVData_RawBlob> Cell(std::vector<std::uint8_t> bytes, std::uint32_t tick = 1) {
    // The size mirrors the byte count, so an empty vector gives a zero-size cell. The first test
    // expects such a cell to be recorded as value 0. The tick defaults to 1.
    auto b = std::make_unique<CORVData_RawBlob>();
    b->data = std::move(bytes);
    b->size = static_cast<std::uint32_t>(b->data.size());
    b->tick = tick;
    return b;
}

// Takes the cell's own lock, as the comms worker would, before replacing the bytes and the update
// tick. The size field is left as it was, and every caller here passes the same number of bytes
// the cell already had.
void Set(CORVData_RawBlob& b, std::vector<std::uint8_t> bytes, std::uint32_t tick) {
    std::lock_guard lock(b.lock);
    b.data = std::move(bytes);
    b.tick = tick;
}

// Flattens a snapshot into one sample vector per packet, in packet order. When asked, it also
// collects each packet's tick in the same order.
std::vector<std::vector<CORVData_Sample>> Packets(const CORVData_LoggingSession& s,
                                                  std::vector<std::uint32_t>* ticks = nullptr) {
    const SessionSnapshot snap = s.Snapshot();
    std::vector<std::vector<CORVData_Sample>> out;
    for (const auto& p : snap.packets.packets) {
        out.emplace_back(snap.packets.Begin(p), snap.packets.Begin(p) + p.count);
        if (ticks) ticks->push_back(p.tick);
    }
    return out;
}

// A value sample is channel, type 0 and value. An event sample is on channel 0 with only its type
// set.
CORVData_Sample V(std::uint16_t ch, std::uint32_t v) {
    return {ch, 0, v};
}
CORVData_Sample E(SampleType t) {
    return {0, static_cast<std::uint8_t>(t), 0};
}

// The five-byte cell is read from its first four bytes, most significant first, giving 0x12345678.
// The fifth byte is ignored.
TEST(LoggingSession, RecordsOnlyChangedChannelsAndReadsUpToFourBytesMostSignificantFirst) {
    ManualClock clock;
    CORVData_LoggingSession s(clock);
    auto wide = Cell({0x12, 0x34, 0x56, 0x78, 0x9A});
    auto empty = Cell({});
    s.AddChannel({"A", "g", "a", nullptr, wide.get()});
    s.AddChannel({"B", "g", "b", nullptr, empty.get()});
    s.Start();
    s.MarkChanged(0);
    s.MarkChanged(1);
    s.Record(100);
    s.Record(110);  // nothing changed: no packet
    s.MarkChanged(1);
    s.Record(120);
    std::vector<std::uint32_t> ticks;
    const auto p = Packets(s, &ticks);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], (std::vector{V(0, 0x12345678), V(1, 0)}));
    EXPECT_EQ(p[1], (std::vector{V(1, 0)}));
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{100, 120}));
    // Three samples at 7 bytes each give 21.
    EXPECT_EQ(s.LogSize(), 21u);
    EXPECT_EQ(s.Snapshot().header.startTick, 100u);  // the first packet sets the start
}

TEST(LoggingSession, ConditionSuspendsOnceAndResumesWithAFullPacket) {
    ManualClock clock;
    CORVData_LoggingSession s(clock);
    auto speed = Cell({50});
    auto gate = Cell({101}, 1);
    s.AddChannel({"S", "g", "s", nullptr, speed.get()});
    // Code 4 is the greater-than comparison, as the LogCondition case {4, 100, {101}} confirms.
    s.AddCondition({gate.get(), 4, 100});  // suspend while gate > 100
    s.Start();
    s.MarkChanged(0);
    s.Record(10);  // 101 > 100: suspended, nothing but the event
    s.MarkChanged(0);
    s.Record(20);  // still true: no second event
    // The gate gets the same tick as the next Record, so the cell counts as updated in that cycle.
    Set(*gate, {100}, 30);
    s.Record(30);  // false again: resume, then every channel
    const auto p = Packets(s);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], (std::vector{E(SampleType::Suspend)}));
    EXPECT_EQ(p[1], (std::vector{E(SampleType::ResumeAfterSuspend)}));
    EXPECT_EQ(p[2], (std::vector{V(0, 50)}));
    EXPECT_FALSE(s.Suspended());
}

TEST(LoggingSession, UserSuspensionOutlastsRealtimeRestartAndConditions) {
    ManualClock clock;
    CORVData_LoggingSession s(clock);
    auto v = Cell({1});
    s.AddChannel({"V", "g", "v", nullptr, v.get()});
    s.Start();
    s.Suspend(false);  // realtime stopped
    s.Suspend(true);   // the user stops meanwhile: no second event, but the suspension is his
    s.MarkChanged(0);
    s.Record(5);  // no condition true, but suspended by the user: nothing recorded
    EXPECT_TRUE(s.SuspendedByUser());
    // Resume lifts the user's suspension. What follows is one ResumeAfterSuspend event, then a
    // packet holding every channel's value.
    s.Resume();
    s.MarkChanged(0);
    s.Record(6);
    const auto p = Packets(s);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], (std::vector{E(SampleType::Suspend)}));
    EXPECT_EQ(p[1], (std::vector{E(SampleType::ResumeAfterSuspend)}));
    EXPECT_EQ(p[2], (std::vector{V(0, 1)}));
}

TEST(LoggingSession, StopWithOnePacketAddsItsCopyAtTheStopTick) {
    ManualClock clock;
    clock.advance(1000);
    CORVData_LoggingSession s(clock);
    auto v = Cell({7});
    s.AddChannel({"V", "g", "v", nullptr, v.get()});
    s.Start();
    s.MarkChanged(0);
    s.Record(1000);
    // Stop happens at clock tick 1250. With only one packet recorded, Stop adds a copy of it at
    // that tick, so the header's lastTick becomes the stop time rather than the packet time.
    clock.advance(250);
    s.Stop();
    std::vector<std::uint32_t> ticks;
    const auto p = Packets(s, &ticks);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1], p[0]);
    EXPECT_EQ(ticks[1], 1250u);
    EXPECT_EQ(s.Snapshot().header.lastTick, 1250u);
    EXPECT_FALSE(s.Logging());
}

TEST(LoggingSession, RecordBatchMarksTheCellsOfThatTick) {
    ManualClock clock;
    CORVData_LoggingSession s(clock);
    auto a = Cell({1}, 7), b = Cell({2}, 3);
    s.AddChannel({"A", "g", "a", nullptr, a.get()});
    s.AddChannel({"B", "g", "b", nullptr, b.get()});
    s.Start();
    // Only cells whose tick equals 7 are marked. Cell a (tick 7) is recorded, and cell b (tick 3)
    // is not.
    s.RecordBatch(7);
    EXPECT_EQ(Packets(s), (std::vector<std::vector<CORVData_Sample>>{{V(0, 1)}}));
}

// The ring: once the size reaches the bound, packets go from the front, but every channel keeps
// its last value even when its only samples were in the dropped packets.
TEST(LoggingSession, TrimmingKeepsTheNewestDataAndTheLastValueOfEveryChannel) {
    ManualClock clock;
    CORVData_LoggingSession s(clock);
    auto slow = Cell({0x42}), fast = Cell({0});
    s.AddChannel({"SLOW", "g", "slow", nullptr, slow.get()});
    s.AddChannel({"FAST", "g", "fast", nullptr, fast.get()});
    // At 7 bytes a sample, 70 bytes holds ten samples. SLOW changes only at tick 0, so trimming
    // soon drops its only real sample.
    s.SetMaxLogSize(70);  // ten samples
    s.Start();
    s.MarkChanged(0);
    s.MarkChanged(1);
    s.Record(0);
    for (std::uint32_t t = 1; t <= 20; ++t) {
        Set(*fast, {static_cast<std::uint8_t>(t)}, t);
        s.MarkChanged(1);
        s.Record(t);
    }
    // The check is strict: the size stays below the bound, never at it.
    EXPECT_LT(s.LogSize(), 70u);
    std::vector<std::uint32_t> ticks;
    const auto p = Packets(s, &ticks);
    // First the held values at the oldest kept tick, then the newest packets.
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(ticks[0], ticks[1]);
    EXPECT_EQ(p[0][0], V(0, 0x42));
    EXPECT_EQ(p.back(), (std::vector{V(1, 20)}));
    EXPECT_EQ(ticks.back(), 20u);
    std::size_t samples = 0;
    for (const auto& q : p) samples += q.size();
    // The size counts 7 bytes per sample, including the held-value packet put in front.
    EXPECT_EQ(s.LogSize(), 7 * samples);
}

TEST(LoggingSession, DefaultBoundDropsFromTheFrontUntilBelowTenMegabytes) {
    ManualClock clock;
    CORVData_LoggingSession s(clock);
    std::vector<std::unique_ptr<CORVData_RawBlob>> cells;
    for (int i = 0; i < 100; ++i) {
        cells.push_back(Cell({static_cast<std::uint8_t>(i)}));
        s.AddChannel({"C", "g", "c", nullptr, cells.back().get()});
    }
    s.Start();
    // 700 bytes a packet: 14 980 packets reach 10 485 760.
    for (std::uint32_t t = 0; t < 15000; ++t) {
        for (int i = 0; i < 100; ++i) s.MarkChanged(static_cast<std::size_t>(i));
        s.Record(t);
        // The bound is checked after every Record, so it is never reached even for one cycle.
        ASSERT_LT(s.LogSize(), kMaxLogSize);
    }
    // kMaxLogSize / 700 is 14 979, so the expected size works out to 700 × 14 979 = 10 485 300
    // bytes. One more packet would reach the bound.
    EXPECT_EQ(s.LogSize(), 7u * 100 * (kMaxLogSize / 700 - 1) + 7u * 100);
}

TEST(LogCondition, CodesCompareUnsignedSignedAndBitwise) {
    struct Case {
        std::uint8_t code;
        std::uint16_t threshold;
        std::vector<std::uint8_t> raw;
        bool expected;
    };
    // An empty raw value and the unknown code 255 both evaluate false, whatever the threshold.
    // Cases with codes 6 to 8 share threshold 0x80 and a zero cell.
    const std::vector<Case> cases = {
        {0, 100, {99}, true},         {10, 100, {100}, false},
        {1, 100, {100}, true},        {2, 0x1234, {0x12, 0x34, 0xFF}, true},
        {3, 100, {100}, true},        {4, 100, {101}, true},
        {14, 100, {100}, false},
        // -1 (0xFF) is below 1 signed: 0x7F < 0x81 in the shifted form.
        {5, 0x81, {0xFF}, true},      {0, 0x81, {0xFF}, false},
        {9, 0x8000, {0x00, 0x01}, true}, {9, 0x8000, {0xFF, 0xFF}, false},
        {6, 0x80, {0x00}, true},      {7, 0x80, {0x00}, true}, {8, 0x80, {0x00}, true},
        {20, 0x0F, {0xF0}, true},     {22, 0x0F, {0xF1}, false},
        {21, 0x0F, {0x01}, true},     {23, 0x0F, {0x10}, false},
        {24, 0, {0}, true},           {26, 1, {0}, false},
        {25, 0, {1}, true},           {27, 0, {0}, false},
        {28, 5, {4}, true},           {29, 5, {5}, false},
        {30, 5, {4}, false},          {255, 0, {0}, false},
        {0, 100, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateLogCondition(c.code, c.threshold, c.raw), c.expected)
            << "code " << int(c.code) << " threshold " << c.threshold;
    // Each condition code maps to the phrase shown between parameter and threshold in the setup
    // dialog.
    EXPECT_EQ(ConditionText(13), "is greater than or equal to");
    EXPECT_EQ(ConditionText(27), "is non-zero when ORed with");
    EXPECT_EQ(ConditionText(29), "is not equal to");
}

TEST(StatusTexts, PanesAsShown) {
    // Below 1024 the size is shown in bytes, then KBytes with two decimals, MBytes with three and
    // GBytes with four. There are always two spaces after the colon.
    EXPECT_EQ(LogSizeText(1023), "Log Size:  1023 Bytes");
    EXPECT_EQ(LogSizeText(1024), "Log Size:  1.00 KBytes");
    EXPECT_EQ(LogSizeText(1048576), "Log Size:  1.000 MBytes");
    EXPECT_EQ(LogSizeText(10485760), "Log Size:  10.000 MBytes");
    EXPECT_EQ(LogSizeText(1073741824ull * 3 / 2), "Log Size:  1.5000 GBytes");
    // 3 723 000 ms is 1 h 2 min 3 s, each field padded to two digits.
    EXPECT_EQ(LogTimeText(3723000), "Log Time  +01 : 02 : 03");
    EXPECT_EQ(LogTimeText(36000000 + 599000), "Log Time  +10 : 09 : 59");
    // The first argument is whether logging is active, and the second whether it is suspended.
    // Suspension only shows while logging; otherwise the text is "Not Logging".
    EXPECT_EQ(LogStateText(true, true), "Logging Suspended");
    EXPECT_EQ(LogStateText(true, false), "Logging Data >>");
    EXPECT_EQ(LogStateText(false, true), "Not Logging");
    EXPECT_EQ(LogModeText(LoggingMode::Manual), "Manual Logging");
}

}  // namespace
}  // namespace calvora::logging
