/*
 * Implements the clock interface with the steady clock for ticks, a thread sleep, and the C
 * library's local time; instance hands out one process-wide object.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace calvora {

std::uint32_t SystemClock::tickMs() {
    using namespace std::chrono;
    // Truncating to 32 bits makes the tick wrap about every 49.7 days.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::sleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::tm SystemClock::localTime() {
    std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

}  // namespace calvora
