// The RS232 realtime loop end to end: frames or variables read from a scripted ECU, the values
// delivered into the callers' containers, and containers read from another thread meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SerialECUPeer.h"
#include "comms/IOSerialECUSystem.h"

using namespace calvora;
using calvora::test::ScriptedEcu;
using namespace std::literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t Pattern(std::uint32_t address) {
    return static_cast<std::uint8_t>((address * 7) ^ 0x5A);
}

// Answers realtime requests from memory until the script is told to stop: 0x15 0x00 page
// selects a page, '#' names the byte after the one named last, 0x1D and three bytes set the
// knob, any other byte names an address in the selected page. passes counts the requests for
// passAddress.
struct RealtimeEcu {
    std::function<std::uint8_t(std::uint16_t)> memory = Pattern;
    std::uint16_t passAddress = 0;
    std::atomic<int> passes{0};

    void Serve(ScriptedEcu& p) {
        int page = 0;
        std::uint16_t last = 0;
        while (!p.Stopping()) {
            const std::string in = p.Read(1, 20);
            if (in.empty()) continue;
            const auto c = static_cast<std::uint8_t>(in[0]);
            if (c == 0x15) {
                const std::string rest = p.Read(2, 500);
                if (rest.size() == 2) page = static_cast<std::uint8_t>(rest[1]);
                continue;
            }
            if (c == 0x1D) {
                p.Read(3, 500);
                continue;
            }
            const std::uint16_t address = c == '#' ? static_cast<std::uint16_t>(last + 1)
                                                   : static_cast<std::uint16_t>(page << 8 | c);
            last = address;
            if (address == passAddress) ++passes;
            p.Send(std::string(1, static_cast<char>(memory(address))));
        }
    }
};

CIOAddressRangeList Ranges(std::uint16_t start, std::uint32_t count) {
    CIOAddressRangeList list;
    CIOAddressRange range;
    range.SetByLength(DataClass::Ram, 0, start, count, false);
    list.Add(&range, 0);
    return list;
}

// The ECU's bytes from start on, last one first, as a container holds them.
Bytes Reversed(std::uint16_t start, std::uint32_t count) {
    Bytes out;
    for (std::uint32_t i = count; i-- > 0;) out.push_back(Pattern(start + i));
    return out;
}

class Ticks : public CIORealtimeWatcher {
  public:
    void OnRealtimeUpdate(std::uint32_t tick) override {
        std::lock_guard lock(mutex);
        ticks.push_back(tick);
    }
    void OnRealtimeError(IOSystemResult result) override { error = result; }
    std::vector<std::uint32_t> Get() const {
        std::lock_guard lock(mutex);
        return ticks;
    }
    mutable std::mutex mutex;
    std::vector<std::uint32_t> ticks;
    std::atomic<IOSystemResult> error{0};
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class RealtimeLoop : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        ASSERT_TRUE(device.SetPortName(peer.Path()));
        device.SetState(DeviceState::Ready);
        ASSERT_TRUE(system.SetDevice(&device));
    }
    void TearDown() override {
        system.StopRealtime();
        peer.Join();
    }

    ScriptedEcu peer;
    CIOSerialECUDevice device;
    CIOSerialECUSystem system;
};

}  // namespace

TEST_F(RealtimeLoop, FramesInAddressOrderContinueInTheNextRequest) {
    for (bool perFrame : {true, false}) {
        SCOPED_TRACE(perFrame ? "notify per frame" : "notify per pass");
        system.ResetSystem();
        ASSERT_TRUE(system.SetDevice(&device));
        CBlob a(2), b(2), late(1), c(12), inactive(1);
        Ticks cWatcher, systemWatcher;
        ASSERT_TRUE(system.AddRealtimeClient(&c, Ranges(0x0200, 12), 0, 1, {&cWatcher}));
        ASSERT_TRUE(system.AddRealtimeClient(&a, Ranges(0x0110, 2), 0, 1, {}));
        ASSERT_TRUE(system.AddRealtimeClient(&inactive, Ranges(0x0300, 1), 0, 0, {}));
        ASSERT_TRUE(system.AddRealtimeClient(&b, Ranges(0x0110, 2), 0, 1, {}));
        ASSERT_TRUE(system.AddRealtimeClient(&late, Ranges(0x0130, 1), 0, 1, {}));
        ASSERT_TRUE(system.AddRealtimeWatcher(&systemWatcher));
        system.SetNotifyPerFrame(perFrame);

        RealtimeEcu ecu;
        ecu.passAddress = 0x0110;
        const std::size_t before = peer.Received().size();
        peer.Run([&](ScriptedEcu& p) { ecu.Serve(p); });
        ASSERT_TRUE(system.StartRealtime());
        CBlob more(1);
        EXPECT_FALSE(system.AddRealtimeClient(&more, Ranges(0x0400, 1), 0, 1, {}));
        EXPECT_TRUE(WaitFor([&] { return ecu.passes >= 3; }));
        system.StopRealtime();
        peer.Join();
        EXPECT_EQ(systemWatcher.error.load(), 0u);

        // Frames by address: 0x110 (a and b), 0x130, then 0x200, whose twelve bytes do not
        // fit in the first request; a page selection counts towards the fifteen bytes.
        const std::string pass =
            "\x15\x00\x01\x10#\x30\x15\x00\x02\x00#\x02#\x04#"s + "\x06#\x08#\x0A#"s;
        const std::string received = peer.Received().substr(before);
        ASSERT_GE(received.size(), pass.size() * 2);
        EXPECT_EQ(test::Hex(received.substr(0, pass.size())), test::Hex(pass));
        EXPECT_EQ(test::Hex(received.substr(pass.size(), pass.size())), test::Hex(pass));

        EXPECT_EQ(a.Snapshot(), Reversed(0x0110, 2));
        EXPECT_EQ(b.Snapshot(), Reversed(0x0110, 2));
        EXPECT_EQ(late.Snapshot(), Reversed(0x0130, 1));
        EXPECT_EQ(c.Snapshot(), Reversed(0x0200, 12));
        EXPECT_EQ(inactive.Snapshot(), Bytes{0x00});
        EXPECT_EQ(inactive.Tick(), 0u);

        // The values never change: each frame's first delivery is the only one.
        const auto ticks = systemWatcher.Get();
        EXPECT_EQ(cWatcher.Get(), (std::vector<std::uint32_t>{c.Tick()}));
        if (perFrame) {
            ASSERT_EQ(ticks.size(), 3u);
            for (std::uint32_t t : {a.Tick(), late.Tick(), c.Tick()}) {
                EXPECT_NE(std::find(ticks.begin(), ticks.end(), t), ticks.end()) << t;
            }
        } else {
            EXPECT_EQ(ticks, (std::vector<std::uint32_t>{a.Tick()}));
            EXPECT_EQ(c.Tick(), a.Tick());
            EXPECT_EQ(late.Tick(), a.Tick());
        }
        EXPECT_FALSE(device.IsOpen());
    }
}

TEST_F(RealtimeLoop, ContainersReadFromAnotherThreadAreNeverTorn) {
    // Twenty bytes span two requests; the ECU answers every byte of a pass with the same
    // number, one higher each pass, so a consistent value has all bytes equal.
    CBlob value(20);
    ASSERT_TRUE(system.AddRealtimeClient(&value, Ranges(0x0100, 20), 0, 1, {}));
    system.SetNotifyPerFrame(true);
    RealtimeEcu ecu;
    ecu.passAddress = 0x0100;
    ecu.memory = [&ecu](std::uint16_t) { return static_cast<std::uint8_t>(ecu.passes.load()); };
    peer.Run([&](ScriptedEcu& p) { ecu.Serve(p); });

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::vector<std::uint8_t> seen;
    std::atomic<std::size_t> seenCount{0};
    std::thread reader([&] {
        std::uint32_t lastTick = 0;
        while (!stop) {
            std::uint32_t tick = 0;
            const Bytes bytes = value.Snapshot(&tick);
            if (std::adjacent_find(bytes.begin(), bytes.end(), std::not_equal_to<>()) !=
                bytes.end()) {
                ++torn;
            }
            if (static_cast<std::int32_t>(tick - lastTick) < 0) ++backwards;
            lastTick = tick;
            if (seen.empty() || seen.back() != bytes[0]) {
                seen.push_back(bytes[0]);
                seenCount = seen.size();
            }
        }
    });
    ASSERT_TRUE(system.StartRealtime());
    // Until the reader has seen the value move on a few times, over many passes.
    EXPECT_TRUE(WaitFor([&] { return ecu.passes >= 30 && seenCount >= 5; }));
    system.StopRealtime();
    stop = true;
    reader.join();
    peer.Join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
}

TEST_F(RealtimeLoop, VariablesWithoutFramesAndTheirDividers) {
    CBlob word(2), slow(1), table(17);
    Ticks watcher, systemWatcher;
    ASSERT_TRUE(system.AddRealtimeWatcher(&systemWatcher));
    ASSERT_TRUE(system.AddRealtimeEntry(&word, Ranges(0x0110, 2), 1, 0, {}, false));
    ASSERT_TRUE(system.AddRealtimeEntry(&slow, Ranges(0x0220, 1), 1, 1, {}, false));
    ASSERT_TRUE(system.AddRealtimeEntry(&table, Ranges(0x0300, 17), 1, 0, {&watcher}, false));
    RealtimeEcu ecu;
    ecu.passAddress = 0x0110;
    peer.Run([&](ScriptedEcu& p) { ecu.Serve(p); });
    ASSERT_TRUE(system.StartRealtime());
    CBlob more(1);
    EXPECT_FALSE(system.AddRealtimeEntry(&more, Ranges(0x0400, 1), 1, 0, {}, false));
    EXPECT_FALSE(system.RemoveRealtimeEntries());
    EXPECT_TRUE(WaitFor([&] { return ecu.passes >= 3; }));
    system.StopRealtime();
    peer.Join();

    // Page selections go out on their own; a variable is not begun in a request it does not
    // fit; the one longer than a request is cut at fifteen bytes. The divider of 1 leaves the
    // byte at 0x220 out of every second pass.
    const std::string table15 = "\x00#\x02#\x04#\x06#\x08#\x0A#\x0C#\x0E"s;
    const std::string first = "\x15\x00\x01"s + "\x10#" + "\x15\x00\x02"s + "\x20" +
                              "\x15\x00\x03"s + table15 + "\x0F\x10"s;
    const std::string second = "\x15\x00\x01"s + "\x10#" + "\x15\x00\x03"s + table15 + "\x0F\x10"s;
    const std::string received = peer.Received();
    ASSERT_GE(received.size(), first.size() + second.size());
    EXPECT_EQ(test::Hex(received.substr(0, first.size())), test::Hex(first));
    EXPECT_EQ(test::Hex(received.substr(first.size(), second.size())), test::Hex(second));

    EXPECT_EQ(word.Snapshot(), Reversed(0x0110, 2));
    EXPECT_EQ(slow.Snapshot(), Reversed(0x0220, 1));
    EXPECT_EQ(table.Snapshot(), Reversed(0x0300, 17));
    EXPECT_EQ(watcher.Get(), (std::vector<std::uint32_t>{table.Tick()}));  // delivered once
    EXPECT_EQ(systemWatcher.error.load(), 0u);
    EXPECT_FALSE(systemWatcher.Get().empty());

    EXPECT_TRUE(system.RemoveRealtimeEntries());
    EXPECT_TRUE(system.GetRealtimeVariables().empty());
}
