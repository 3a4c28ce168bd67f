#pragma once
// Observers of an ECU system. Transaction watchers hear the stages and progress of the long
// operations; realtime watchers hear each realtime pass and the error that ends the loop. Both
// are called on the worker thread: they store what they need and return quickly.

#include <cstdint>

#include "comms/IOResult.h"

namespace calvora {

class CIOWatcher {
  public:
    virtual ~CIOWatcher() = default;
};

class CIOTransactionWatcher : public CIOWatcher {
  public:
    virtual void OnProgress(std::uint8_t /*stage*/, float /*total*/, float /*done*/) {}
    virtual void OnStage(std::uint8_t /*stage*/) {}
};

class CIORealtimeWatcher : public CIOWatcher {
  public:
    virtual void OnRealtimeUpdate(std::uint32_t /*tick*/) {}
    virtual void OnRealtimeError(IOSystemResult /*result*/) {}
};

// What a thread waiting for an operation does between its polls of the worker: a desktop front
// end handles one pending event of its loop so that the progress window repaints; a front end
// without an event loop sets no pump and simply waits.
class CIOWaitPump {
  public:
    virtual ~CIOWaitPump() = default;
    virtual void PumpOnce() = 0;
};

// Stages passed to the transaction watchers.
namespace ProgressStage {
inline constexpr std::uint8_t Entry = 1;
inline constexpr std::uint8_t MemoryWait = 2;
inline constexpr std::uint8_t Unlock = 3;
inline constexpr std::uint8_t BaudIncrease = 4;
inline constexpr std::uint8_t Transfer = 5;
inline constexpr std::uint8_t DataEraseWait = 9;
inline constexpr std::uint8_t CodeEraseWait = 10;
inline constexpr std::uint8_t CodeDownload = 11;
inline constexpr std::uint8_t CodeEraseDone = 13;
inline constexpr std::uint8_t CommandWait = 15;
}  // namespace ProgressStage

}  // namespace calvora
