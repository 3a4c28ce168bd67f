// Realtime entries on shared realtime variables, and the variable-style request frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "comms/IOSystem.h"

using namespace calvora;

namespace {

// A fixed GetSystemKind; nothing in these tests reads it.
class PlainSystem : public CIOSystem {
  public:
    std::uint32_t GetSystemKind() const override { return 9; }
};

// Each (start, count) pair becomes one range of the given data class in segment 0 with the last
// flag false, and the test fails at once if SetByLength refuses it.
CIOAddressRangeList Ranges(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> runs,
                           std::uint8_t dataClass = DataClass::Ram) {
    CIOAddressRangeList list;
    for (const auto& [start, count] : runs) {
        CIOAddressRange range;
        EXPECT_TRUE(range.SetByLength(dataClass, 0, start, count, false));
        list.Add(&range, 0);
    }
    return list;
}

// Keeps the tick of every update it hears of, so a test can check both whether and when the
// watchers were told.
class Recorder : public CIORealtimeWatcher {
  public:
    void OnRealtimeUpdate(std::uint32_t tick) override { ticks.push_back(tick); }
    std::vector<std::uint32_t> ticks;
};

using Bytes = std::vector<std::uint8_t>;

// The variable that starts at start (class RAM).
CIORealtimeVariable* VariableAt(const CIOSystem& system, std::uint16_t start) {
    // Returns the first RAM variable with a matching start, or nullptr; variables of other data
    // classes are skipped even at the same start.
    for (const auto& v : system.GetRealtimeVariables()) {
        if (v->GetDataClass() == DataClass::Ram && v->GetStart() == start) return v.get();
    }
    return nullptr;
}

}  // namespace

TEST(RealtimeEntries, EntriesShareVariablesKeptInOrder) {
    PlainSystem system;
    CBlob wide(4), inner(2), across(4), chip(1), odd(3);
    // inner (0x11-0x12) lies inside wide (0x10-0x13) and joins its variable, while across
    // (0x12-0x15) only partly overlaps it and gets a variable of its own.
    ASSERT_TRUE(system.AddRealtimeEntry(&wide, Ranges({{0x10, 4}}), 1, 4, {}, false));
    ASSERT_TRUE(system.AddRealtimeEntry(&inner, Ranges({{0x11, 2}}), 0, 2, {}, false));
    ASSERT_TRUE(system.AddRealtimeEntry(&across, Ranges({{0x12, 4}}), 1, 0, {}, false));
    ASSERT_TRUE(
        system.AddRealtimeEntry(&chip, Ranges({{0x05, 1}}, DataClass::Chipfile), 1, 0, {}, false));
    // Word-aligned: 0x31-0x33 is read as 0x30-0x33.
    ASSERT_TRUE(system.AddRealtimeEntry(&odd, Ranges({{0x31, 3}}), 1, 0, {}, true));

    const auto& variables = system.GetRealtimeVariables();
    ASSERT_EQ(variables.size(), 4u);
    struct Expected {
        std::uint8_t dataClass;
        std::uint16_t start;
        std::uint32_t count;
        std::uint32_t users;
        std::uint32_t secondUsers;
        std::uint16_t divider;
    };
    // The 0x10 variable has 2 users but 1 second user, wide, the entry added with 1 where inner
    // passed 0; its divider is the smaller of 4 and 2. The Chipfile variable comes last though its
    // start is lower, so RAM variables are listed first.
    const std::vector<Expected> expected = {{DataClass::Ram, 0x10, 4, 2, 1, 2},
                                            {DataClass::Ram, 0x12, 4, 1, 1, 0},
                                            {DataClass::Ram, 0x30, 4, 1, 1, 0},
                                            {DataClass::Chipfile, 0x05, 1, 1, 1, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(variables[i]->GetDataClass(), expected[i].dataClass);
        EXPECT_EQ(variables[i]->GetStart(), expected[i].start);
        EXPECT_EQ(variables[i]->GetByteCount(), expected[i].count);
        EXPECT_EQ(variables[i]->GetUsers(), expected[i].users);
        EXPECT_EQ(variables[i]->GetSecondUsers(), expected[i].secondUsers);
        EXPECT_EQ(variables[i]->GetSmallestDivider(), expected[i].divider);
    }

    // Refusals: no container, length differs from the container's size.
    CBlob three(3);
    EXPECT_FALSE(system.AddRealtimeEntry(nullptr, Ranges({{0x10, 3}}), 1, 0, {}, false));
    EXPECT_FALSE(system.AddRealtimeEntry(&three, Ranges({{0x10, 2}}), 1, 0, {}, false));
    CIOAddressRange single;
    single.SetByLength(DataClass::Ram, 0, 0x12, 3, false);
    // 0x12-0x14 fits inside the variable 0x12-0x15, so the range adds a user there rather than a
    // new variable; the entry count is five earlier entries plus this one.
    EXPECT_TRUE(system.AddRealtimeRange(&three, single, 1, 0, {}, false));
    EXPECT_EQ(system.GetRealtimeEntries().size(), 6u);
    EXPECT_EQ(VariableAt(system, 0x12)->GetUsers(), 2u);

    // Removing the entries drops their variables as well.
    EXPECT_TRUE(system.RemoveRealtimeEntries());
    EXPECT_TRUE(system.GetRealtimeEntries().empty());
    EXPECT_TRUE(system.GetRealtimeVariables().empty());
}

TEST(RealtimeEntries, UsersAndDividers) {
    CIORealtimeVariable v(DataClass::Ram, 0, 0x10, 2);
    v.AddUser(true, 4);
    EXPECT_EQ(v.GetSmallestDivider(), 4u);
    v.AddUser(false, 2);
    v.AddUser(false, 2);
    EXPECT_EQ(v.GetSmallestDivider(), 2u);

    std::vector<bool> due;
    // With a smallest divider of 2 the variable is due on one pass and skips the next two, so
    // passes 0, 3 and 6 are due.
    for (int pass = 0; pass < 7; ++pass) due.push_back(v.IsDue());
    EXPECT_EQ(due, (std::vector<bool>{true, false, false, true, false, false, true}));

    v.RemoveUser(false, 2);
    EXPECT_EQ(v.GetSmallestDivider(), 2u);  // one user with 2 is left
    v.RemoveUser(false, 2);
    EXPECT_EQ(v.GetSmallestDivider(), 4u);
    EXPECT_EQ(v.GetUsers(), 1u);
    EXPECT_EQ(v.GetSecondUsers(), 1u);
    v.RemoveUser(true, 4);
    EXPECT_EQ(v.GetUsers(), 0u);
    EXPECT_EQ(v.GetSecondUsers(), 0u);
    // Removing more users than remain leaves the count at zero instead of wrapping.
    v.RemoveUser(true, 4);  // nothing left to remove
    EXPECT_EQ(v.GetUsers(), 0u);

    // A user with a smaller divider restarts the countdown.
    CIORealtimeVariable w(DataClass::Ram, 0, 0x10, 1);
    w.AddUser(false, 3);
    EXPECT_TRUE(w.IsDue());
    EXPECT_FALSE(w.IsDue());
    // With divider 1 the pattern becomes due, skip one, due.
    w.AddUser(false, 1);
    EXPECT_TRUE(w.IsDue());
    EXPECT_FALSE(w.IsDue());
    EXPECT_TRUE(w.IsDue());

    // An entry's divider reaches its variable.
    PlainSystem system;
    CBlob a(2);
    ASSERT_TRUE(system.AddRealtimeEntry(&a, Ranges({{0x10, 2}}), 1, 5, {}, false));
    EXPECT_EQ(system.GetRealtimeVariables()[0]->GetSmallestDivider(), 5u);
}

TEST(RealtimeEntries, StoreReversesAndKeepsHistory) {
    CIORealtimeVariable v(DataClass::Ram, 0, 0x10, 2);
    v.SetKeepHistory(true);
    EXPECT_TRUE(v.IsNeverRead());
    const std::uint8_t zeros[] = {0x00, 0x00};
    EXPECT_TRUE(v.Store(zeros, 2, 100));  // the first read is a change even with equal bytes
    EXPECT_FALSE(v.IsNeverRead());
    EXPECT_EQ(v.GetFirstReadTick(), 100u);

    const std::uint8_t first[] = {0x12, 0x34};
    // Bytes are kept in reverse of the order received: 0x12, 0x34 is held as 0x34, 0x12.
    EXPECT_TRUE(v.Store(first, 2, 110));
    EXPECT_EQ(v.GetBytes(), (Bytes{0x34, 0x12}));
    EXPECT_FALSE(v.Store(first, 2, 120));  // same bytes: no change
    EXPECT_FALSE(v.Store(first, 1, 130));  // wrong length: nothing stored
    EXPECT_EQ(v.GetLastChangeTick(), 110u);
    EXPECT_EQ(v.GetFirstReadTick(), 100u);

    // History holds only stores that changed the bytes, newest first; the stores at 120 and 130
    // left no entry.
    const auto history = v.GetHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].tick, 110u);
    EXPECT_EQ(history[0].bytes, (Bytes{0x34, 0x12}));
    EXPECT_EQ(history[1].tick, 100u);

    // A reply in pieces is stored once all of it is in.
    const std::uint8_t second[] = {0x56, 0x78};
    // Receive takes an offset into the variable, the bytes, a length and a tick, and returns true
    // only for the piece that completes the value.
    EXPECT_FALSE(v.Receive(1, second + 1, 1, 140));
    EXPECT_EQ(v.GetBytes(), (Bytes{0x34, 0x12}));
    EXPECT_TRUE(v.Receive(0, second, 1, 140));
    EXPECT_EQ(v.GetBytes(), (Bytes{0x78, 0x56}));
    EXPECT_FALSE(v.Receive(1, second, 2, 150));  // past the end
}

TEST(RealtimeEntries, DeliveredOnlyWhenEveryVariableIsFresh) {
    PlainSystem system;
    CBlob value(3);  // 0x10-0x11 and 0x20, each its own variable
    Recorder watcher;
    ASSERT_TRUE(
        system.AddRealtimeEntry(&value, Ranges({{0x10, 2}, {0x20, 1}}), 1, 0, {&watcher}, false));
    CIORealtimeVariable* word = VariableAt(system, 0x10);
    CIORealtimeVariable* byte = VariableAt(system, 0x20);
    ASSERT_TRUE(word && byte);
    // Taken before any delivery, to show that an incomplete set of reads writes nothing into the
    // container.
    const Bytes untouched = value.Snapshot();

    const std::uint8_t w1[] = {0x12, 0x34};
    const std::uint8_t b1[] = {0x56};
    // Only one of the two read for the first time: nothing.
    ASSERT_TRUE(word->Store(w1, 2, 1000));
    system.NotifyRealtimeUpdate(1000);
    EXPECT_EQ(value.Snapshot(), untouched);
    EXPECT_TRUE(watcher.ticks.empty());

    // Both read; one changed at this tick.
    ASSERT_TRUE(byte->Store(b1, 1, 1010));
    system.NotifyRealtimeUpdate(1010);
    // Each variable's bytes are reversed on their own and placed in range order: 0x34 0x12 from
    // the word, then 0x56.
    EXPECT_EQ(value.Snapshot(), (Bytes{0x34, 0x12, 0x56}));
    EXPECT_EQ(value.Tick(), 1010u);
    EXPECT_EQ(watcher.ticks, (std::vector<std::uint32_t>{1010}));

    // Nothing changed at this tick.
    system.NotifyRealtimeUpdate(1020);
    // One variable changed but the other not since the last delivery.
    const std::uint8_t w2[] = {0x9A, 0xBC};
    ASSERT_TRUE(word->Store(w2, 2, 1030));
    system.NotifyRealtimeUpdate(1030);
    EXPECT_EQ(watcher.ticks.size(), 1u);

    // Both changed, but one after the tick notified.
    const std::uint8_t b2[] = {0xDE};
    ASSERT_TRUE(byte->Store(b2, 1, 1050));
    // At 1040 the byte variable's change at 1050 is still ahead, so nothing is delivered; at 1050
    // both have changed since the delivery at 1010.
    system.NotifyRealtimeUpdate(1040);
    EXPECT_EQ(watcher.ticks.size(), 1u);
    system.NotifyRealtimeUpdate(1050);
    EXPECT_EQ(value.Snapshot(), (Bytes{0xBC, 0x9A, 0xDE}));
    EXPECT_EQ(watcher.ticks.back(), 1050u);
}

TEST(RealtimeEntries, DeliveryAcrossTheTickWrapAndOfPartsOfVariables) {
    PlainSystem system;
    CBlob word(2);   // 0x10-0x11 of the variable 0x10-0x13
    CBlob odd(3);    // 0x11-0x13 word-aligned: read as 0x10-0x13 too
    CBlob whole(4);  // the variable itself
    // Three entries with different spans all fall into the one variable 0x10-0x13.
    ASSERT_TRUE(system.AddRealtimeEntry(&whole, Ranges({{0x10, 4}}), 1, 0, {}, false));
    ASSERT_TRUE(system.AddRealtimeEntry(&word, Ranges({{0x10, 2}}), 1, 0, {}, false));
    ASSERT_TRUE(system.AddRealtimeEntry(&odd, Ranges({{0x11, 3}}), 1, 0, {}, true));
    ASSERT_EQ(system.GetRealtimeVariables().size(), 1u);
    CIORealtimeVariable* v = VariableAt(system, 0x10);

    const std::uint8_t r1[] = {0xA0, 0xA1, 0xA2, 0xA3};
    ASSERT_TRUE(v->Store(r1, 4, 0xFFFFFFF0u));
    system.NotifyRealtimeUpdate(0xFFFFFFF0u);
    // Each container takes its own bytes of the variable, reversed: word gets 0x10-0x11 = A0 A1 as
    // A1 A0, and odd gets 0x11-0x13 = A1 A2 A3 as A3 A2 A1, though it is read word-aligned.
    EXPECT_EQ(whole.Snapshot(), (Bytes{0xA3, 0xA2, 0xA1, 0xA0}));
    EXPECT_EQ(word.Snapshot(), (Bytes{0xA1, 0xA0}));
    EXPECT_EQ(odd.Snapshot(), (Bytes{0xA3, 0xA2, 0xA1}));

    // The counter wraps between two passes.
    const std::uint8_t r2[] = {0xB0, 0xB1, 0xB2, 0xB3};
    ASSERT_TRUE(v->Store(r2, 4, 0x10));
    // 0x10 follows 0xFFFFFFF0 once the counter wraps, and delivery still happens, so the tick
    // comparison allows for the wrap.
    system.NotifyRealtimeUpdate(0x10);
    EXPECT_EQ(whole.Snapshot(), (Bytes{0xB3, 0xB2, 0xB1, 0xB0}));
    EXPECT_EQ(whole.Tick(), 0x10u);

    // An inactive entry is never delivered.
    CBlob inactive(1);
    PlainSystem other;
    // Passing 0 where the delivered entries pass 1 leaves this entry inactive; its variable is
    // stored, but its container stays zero.
    ASSERT_TRUE(other.AddRealtimeEntry(&inactive, Ranges({{0x40, 1}}), 0, 0, {}, false));
    const std::uint8_t b[] = {0x77};
    ASSERT_TRUE(other.GetRealtimeVariables()[0]->Store(b, 1, 5));
    other.NotifyRealtimeUpdate(5);
    EXPECT_EQ(inactive.Snapshot(), (Bytes{0x00}));
}

TEST(RealtimeEntries, RequestFrameMapsRepliesToVariables) {
    CIORealtimeVariable a(DataClass::Ram, 0, 0x10, 2);
    CIORealtimeVariable b(DataClass::Ram, 0, 0x20, 3);
    // The frame holds at most 4 request bytes; Add appends a variable's request bytes and records
    // where its reply begins.
    CIORealtimeFrame frame(4);
    frame.Begin(1);
    const std::uint8_t askA[] = {0x10, '#'};
    const std::uint8_t askB[] = {0x20, '#', 0x22};
    EXPECT_TRUE(frame.Add(&a, 0, askA, 2));
    EXPECT_FALSE(frame.Add(&b, 0, askB, 3));  // does not fit
    EXPECT_TRUE(frame.Add(&b, 0, askB, 2));   // the first two bytes of b do
    EXPECT_FALSE(frame.Add(&b, 2, askB, 1));  // full
    EXPECT_EQ(frame.GetPage(), 1);
    EXPECT_EQ(frame.GetLength(), 4u);
    EXPECT_EQ(frame.GetRequest(), (Bytes{0x10, '#', 0x20, '#'}));
    ASSERT_EQ(frame.GetMap().size(), 2u);
    // b's map entry starts at index 2, the offset of its bytes in both request and reply.
    EXPECT_EQ(frame.GetMap()[1].index, 2u);

    frame.GetReply() = {0x01, 0x02, 0x03, 0x04};
    // a's reply bytes 01 02 are reversed into 02 01; b has only 03 04 of its three bytes, so it
    // still counts as never read.
    EXPECT_TRUE(frame.HandOver(50));  // a is complete, b waits for its last byte
    EXPECT_EQ(a.GetBytes(), (Bytes{0x02, 0x01}));
    EXPECT_TRUE(b.IsNeverRead());

    // Begin empties the frame for the next pass; b's last byte 05 then completes it as 05 04 03,
    // the reversal of 03 04 05.
    frame.Begin(-1);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_TRUE(frame.Add(&b, 2, askB + 2, 1));
    frame.GetReply() = {0x05};
    EXPECT_TRUE(frame.HandOver(60));
    EXPECT_EQ(b.GetBytes(), (Bytes{0x05, 0x04, 0x03}));
    EXPECT_EQ(b.GetLastChangeTick(), 60u);
}
