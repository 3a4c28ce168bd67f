#pragma once
// A caller's buffer as a parameter's data buffer offers it to the comms services, and an owner
// of the services that counts the realtime updates.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "comms/CommsServices.h"
#include "comms/IOWatcher.h"

namespace calvora::test {

struct TestBuffer {
    std::vector<std::uint8_t> data;
    std::uint16_t page = 0;
    std::uint16_t location = 0;
    std::uint64_t address = 0;
    std::uint16_t elementSize = 1;
    std::atomic<std::uint32_t> tick{0};
    std::mutex lock;

    CommsRecordBinding Binding() {
        CommsRecordBinding b;
        b.data = &data;
        b.page = &page;
        b.location = &location;
        b.address = &address;
        b.elementSize = &elementSize;
        b.tick = &tick;
        b.lock = &lock;
        return b;
    }
    // The data as the realtime loop last left it.
    std::vector<std::uint8_t> Snapshot() {
        std::lock_guard guard(lock);
        return data;
    }
};

class Owner : public CIORealtimeWatcher {
  public:
    void OnRealtimeUpdate(std::uint32_t) override { ++updates; }
    void OnRealtimeError(IOSystemResult r) override { error = r; }
    std::atomic<int> updates{0};
    std::atomic<IOSystemResult> error{0};
};

}  // namespace calvora::test
