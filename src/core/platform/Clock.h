#pragma once
// Time as core sees it: a monotonic millisecond tick (the old tick count), sleeps, and the local
// wall-clock time for stamps. Tests substitute a manual clock.

#include <cstdint>
#include <ctime>

namespace calvora {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps like a 32-bit tick counter.
    virtual std::uint32_t tickMs() = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
    // Broken-down local time now.
    virtual std::tm localTime() = 0;
};

class SystemClock : public Clock {
  public:
    std::uint32_t tickMs() override;
    void sleepMs(std::uint32_t ms) override;
    std::tm localTime() override;

    static SystemClock& instance();
};

// A clock that moves only when told to; sleeping advances it.
class ManualClock : public Clock {
  public:
    std::uint32_t tickMs() override { return m_tick; }
    void sleepMs(std::uint32_t ms) override { m_tick += ms; }
    std::tm localTime() override { return m_local; }

    void advance(std::uint32_t ms) { m_tick += ms; }
    void setLocalTime(const std::tm& t) { m_local = t; }

  private:
    std::uint32_t m_tick = 0;
    std::tm m_local{};
};

}  // namespace calvora
