#pragma once
// Serial services connected to a scripted ECU on a pseudo-terminal, with records bound to
// buffers of the test.

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "SerialECUPeer.h"
#include "comms/IntelHexLine.h"
#include "comms/SerialServices.h"
#include "support/ScriptedPrompts.h"

namespace calvora::test {

// The byte the test ECU holds at an address.
inline std::uint8_t EcuByte(std::uint32_t address) {
    return static_cast<std::uint8_t>((address * 7) ^ 0x5A);
}

inline std::vector<std::uint8_t> EcuBytes(std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(EcuByte(address + i));
    return out;
}

inline std::string EcuLine(std::uint16_t address, std::uint8_t count) {
    return FormatHexRecord(address, EcuBytes(address, count));
}

// The ECU's side of a speed change to the given code.
inline void AnswerBaud(ScriptedEcu& p, char code) {
    if (p.Expect("\x06")) p.Send("B");
    p.Expect(std::string(1, code));
}

// A caller's buffer as a parameter's data buffer offers it.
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
};

class Owner : public CIORealtimeWatcher {
  public:
    void OnRealtimeUpdate(std::uint32_t) override { ++updates; }
    void OnRealtimeError(IOSystemResult r) override { error = r; }
    std::atomic<int> updates{0};
    std::atomic<IOSystemResult> error{0};
};

class SerialServicesTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        ASSERT_EQ(services.Connect(peer.Path(), 0), 0);
        // No pause after a confirmed download.
        ASSERT_TRUE(services.System()->SetTimings(0, 2000, 8000));
    }
    void TearDown() override {
        services.StopRealtimeData();
        peer.Join();
    }

    // A record over count bytes at address, active from first to last element.
    TestBuffer& AddRecord(std::uint32_t key, std::uint64_t address, std::size_t count,
                          std::uint16_t elementSize, std::uint32_t first, std::uint32_t last,
                          int direction, std::uint8_t mode = RecordMode::Transfer) {
        TestBuffer& b = buffers.emplace_back();
        b.data.assign(count, 0xEE);
        b.address = address;
        b.elementSize = elementSize;
        EXPECT_EQ(services.CreateRecord(key, b.Binding()), 0);
        EXPECT_EQ(services.ActivateRecord(key, first, last, direction, 1, mode), 0);
        return b;
    }

    bool WindowShown() const {
        for (const auto& p : prompts.progress) {
            if (p.rfind("begin:", 0) == 0) return true;
        }
        return false;
    }

    ScriptedEcu peer;
    ScriptedPrompts prompts;
    Owner owner;
    CSerialServices services{&owner, &prompts};
    std::list<TestBuffer> buffers;  // stable addresses
};

}  // namespace calvora::test
