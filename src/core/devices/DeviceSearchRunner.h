#pragma once
// Runs search steps off the owner's thread. The owner's 1500 ms timer calls Tick(); the step
// runs on a worker thread and its result is queued; the owner takes the results on its own
// thread with Drain() (woken, when it wants, by the notify callback, which runs on the worker).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/DeviceSearch.h"

namespace calvora {

// One USB interface as the step left it.
struct SearchInterfaceSnapshot {
    std::string path;
    std::uint8_t state = 0;
    std::string identifier;
    std::uint8_t kindFlags = 0;
    std::uint8_t deviceType = 0;
};

struct SearchStepResult {
    CORVData_Device* found = nullptr;  // the device that answered, or null
    std::string identifier;            // its identifier
    bool usbCanPresent = false;
    std::vector<std::string> lines;          // bus events of the step, in order
    std::vector<SearchModelDevice> devices;  // the model devices after the step
    std::vector<SearchInterfaceSnapshot> interfaces;
};

// Runs one step on the calling thread and describes it.
SearchStepResult RunSearchStep(CDeviceSearchModel& model);

class CDeviceSearchRunner {
  public:
    explicit CDeviceSearchRunner(CDeviceSearchModel& model);
    // Waits for a running step to end.
    ~CDeviceSearchRunner();
    CDeviceSearchRunner(const CDeviceSearchRunner&) = delete;
    CDeviceSearchRunner& operator=(const CDeviceSearchRunner&) = delete;

    // Starts a step unless one is running or waiting; false when it did not start one.
    bool Tick();
    // The results of the steps that ended, oldest first.
    std::vector<SearchStepResult> Drain();
    // A step is running or its start is pending.
    bool Busy() const;
    // Waits until a result is queued; false after the time-out.
    bool WaitForResult(std::chrono::milliseconds timeout);
    // Drops a step that has not started yet and waits for a running one to end.
    void Settle();
    // Called on the worker after each queued result (e.g. to post an event to the owner).
    void SetNotify(std::function<void()> notify);

  private:
    void run(std::stop_token stop);

    CDeviceSearchModel& m_model;
    mutable std::mutex m_mutex;  // guards everything below
    std::condition_variable_any m_wake;
    std::condition_variable m_resultReady;
    bool m_pending = false;
    bool m_running = false;
    std::deque<SearchStepResult> m_results;
    std::function<void()> m_notify;
    std::jthread m_thread;  // last: started after the members it uses
};

}  // namespace calvora
