// The monotonic time a realtime batch is stamped with: its 32-bit tick unwrapped against the
// system clock, so consumers get times that keep growing across the tick's wrap.

#include <gtest/gtest.h>

#include "devices/VirtualECU.h"
#include "platform/Clock.h"

namespace calvora {
namespace {

TEST(RealtimeStamp, TickUnwrapsToTheSteadyClockTime) {
    const std::uint32_t now = SystemClock::instance().tickMs();
    const RealtimeStamp fresh = StampRealtimeTick(now);
    EXPECT_EQ(fresh.tick, now);
    EXPECT_EQ(static_cast<std::uint32_t>(fresh.monotonicMs), now);

    // A tick read a while ago lies that much before; older ticks stamp earlier times, also
    // when the 32-bit tick wrapped in between.
    const RealtimeStamp older = StampRealtimeTick(now - 5000);
    EXPECT_NEAR(static_cast<double>(fresh.monotonicMs - older.monotonicMs), 5000.0, 50.0);
    const RealtimeStamp beforeWrap = StampRealtimeTick(now - 0x80000000u);
    EXPECT_LT(beforeWrap.monotonicMs, older.monotonicMs);
    EXPECT_EQ(static_cast<std::uint32_t>(beforeWrap.monotonicMs), now - 0x80000000u);
}

}  // namespace
}  // namespace calvora
