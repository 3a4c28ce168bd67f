#pragma once
// The small timing helpers of the ECU systems: sleeps, elapsed milliseconds and the tick count.

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Clock.h"

namespace calvora::timing {

using SteadyClock = std::chrono::steady_clock;

inline void SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline std::uint32_t ElapsedMs(SteadyClock::time_point since) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

// The millisecond tick that stamps realtime values.
inline std::uint32_t Tick() {
    return SystemClock::instance().tickMs();
}

}  // namespace calvora::timing
