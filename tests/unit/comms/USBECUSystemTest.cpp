// The USB ECU system against the simulated USB ECU (calvora-ecusim usb), started for each test
// in a bus folder of its own.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comms/IOResult.h"
#include "comms/IOUSBDevice.h"
#include "comms/IOUSBECUSystem.h"
#include "comms/IntelHexLine.h"
#include "comms/AddressRange.h"
#include "comms/AddressRangeList.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Builds an address list holding one range of count bytes from start in the given data class and
// segment. Every test here uses it to name what to send, load or watch in realtime.
CIOAddressRangeList Ranges(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
                           std::uint32_t count) {
    CIOAddressRangeList list;
    CIOAddressRange range;
    range.SetByLength(dataClass, segment, start, count, false);
    list.Add(&range, 0);
    return list;
}

class USBECUSystem : public ::testing::Test {
  protected:
    // A failed ASSERT here only returns from start, not from the test. The simulator runs in usb
    // mode inside this test's own bus folder, with any extra options. The device gets the
    // simulator's path and the Ready state before it is handed to the system.
    void start(std::vector<std::string> options = {}) {
        ASSERT_TRUE(test::SimulatorBuilt(test::SimulatorProgram())) << "build calvora-ecusim first";
        ecu =
            std::make_unique<test::SimBusEcu>(test::SimulatorProgram(), "usb", bus.path(), options);
        ASSERT_TRUE(ecu->started());
        device.SetPath(ecu->path());
        device.SetState(DeviceState::Ready);
        ASSERT_TRUE(system.SetDevice(&device));
    }
    // Runs after every test, whatever state the test left the system in, even a test that stopped
    // early.
    void TearDown() override { system.ResetSystem(); }

    // The bytes of one range read back from the ECU.
    std::vector<std::uint8_t> load(std::uint8_t dataClass, std::uint16_t segment,
                                   std::uint16_t start, std::uint32_t count,
                                   IOSystemResult* result = nullptr) {
        const CIOAddressRangeList list = Ranges(dataClass, segment, start, count);
        // The buffer is sized to count and zeroed. An empty return marks failure, but a count of 0
        // also gives an empty vector even when the load succeeds.
        std::vector<std::uint8_t> bytes(count, 0);
        // Clearing first keeps ranges from an earlier call of load out of this transfer.
        system.ClearLoadList();
        system.AddLoadRanges(list);
        const IOSystemResult r = system.RunLoadData();
        // The result is stored before the success check, so callers see the failing code as well
        // as the empty vector.
        if (result) *result = r;
        if (r != SystemResult::Success) return {};
        if (!system.CopyLoadedData(list, bytes.data(), bytes.size())) return {};
        return bytes;
    }

    // A fresh folder for each test, so each test's simulator has a bus of its own.
    test::TempDir bus;
    std::unique_ptr<test::SimBusEcu> ecu;
    // Members are destroyed in reverse order, so system goes before the device whose address it
    // was given.
    CIOUSBDevice device;
    CIOUSBECUSystem system;
};

TEST_F(USBECUSystem, IdentifiesTheEcuAndReadsWords) {
    start();
    EXPECT_EQ(system.GetSystemKind(), 3u);
    std::string text;
    EXPECT_EQ(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "#510dm01a");
    EXPECT_EQ(system.GetDeviceIdentifier(), "#510dm01a");
    EXPECT_EQ(system.ReadSerialNumber(text), SystemResult::Success);
    EXPECT_EQ(text, "00012345");
    EXPECT_EQ(system.ReadBootBlockIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "BB510A01");
    // The pattern 12 34 56 78 at 0048h: the first byte is the low one.
    std::uint16_t word = 0;
    // The word is read from RAM at 0x0048, where the simulator keeps the pattern.
    EXPECT_EQ(system.ReadWord(0x0048, word), SystemResult::Success);
    EXPECT_EQ(word, 0x3412);
    // After the identifier and word reads the device is closed again.
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(USBECUSystem, SendAndLoadAcrossChunks) {
    start();
    // 130 bytes in the calibration image: chunks of 56, 56 and 18 each way.
    const CIOAddressRangeList list = Ranges(1, 1, 0x0010, 130);
    std::vector<std::uint8_t> bytes(130);
    // The values wrap modulo 256, for example i = 129 gives 906, stored as 138, so a chunk sent in
    // the wrong place would show up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ASSERT_TRUE(system.AddSendRanges(list, bytes.data(), bytes.size()));
    EXPECT_EQ(system.RunSendData(), SystemResult::Success);
    // The same 130 bytes must come back through the load path, which is also split into chunks.
    EXPECT_EQ(load(1, 1, 0x0010, 130), bytes);
    // The neighbours were not touched (the image starts erased).
    EXPECT_EQ(load(1, 1, 0x000F, 1), std::vector<std::uint8_t>{0xFF});
    // 0x0010 + 130 = 0x0092, the first address past the sent range, just as 0x000F is the last one
    // before it.
    EXPECT_EQ(load(1, 1, 0x0092, 1), std::vector<std::uint8_t>{0xFF});
    // RAM pattern in segment 0.
    EXPECT_EQ(load(0, 0, 0x0048, 4), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(USBECUSystem, RefusedTransfersFail) {
    start({"--settle-ms", "60000"});
    IOSystemResult r = 0;
    // Outside RAM and the image: the ECU refuses the read.
    EXPECT_TRUE(load(0, 5, 0x0000, 10, &r).empty());
    // The ECU's refusal comes back as the port result ParametersInvalid, converted to a system
    // result.
    EXPECT_EQ(r, ToSystemResult(PortResult::ParametersInvalid));
    // Nothing to load.
    system.ClearLoadList();
    // With the load list empty there is nothing to transfer, and the run reports invalid
    // parameters.
    EXPECT_EQ(system.RunLoadData(), SystemResult::InvalidParameters);
}

TEST_F(USBECUSystem, SecurityKeyUnlocksALockedEcu) {
    start({"--locked", "--group-code", "K3Y"});
    IOSystemResult r = 0;
    // No key has been set yet, so the locked ECU refuses the read.
    EXPECT_TRUE(load(1, 1, 0x0000, 4, &r).empty());
    EXPECT_EQ(r, SystemResult::SecurityLocked);
    ASSERT_TRUE(system.SetSecurityKey(true, "bad"));
    // A wrong key leaves the ECU locked, and the load still fails with SecurityLocked.
    EXPECT_TRUE(load(1, 1, 0x0000, 4, &r).empty());
    EXPECT_EQ(r, SystemResult::SecurityLocked);
    ASSERT_TRUE(system.SetSecurityKey(true, "K3Y"));
    // The image starts erased, so the four unlocked bytes read as 0xFF.
    EXPECT_EQ(load(1, 1, 0x0000, 4, &r), std::vector<std::uint8_t>(4, 0xFF));
    std::string code;
    EXPECT_EQ(system.ReadSecurityCode(code), SystemResult::Success);
    EXPECT_EQ(code, "K3Y");
    // LockDown with an empty string locks the ECU again, so the code can no longer be read.
    EXPECT_EQ(system.LockDown(""), SystemResult::Success);
    EXPECT_EQ(system.ReadSecurityCode(code), SystemResult::SecurityLocked);
    // A failed read leaves the output string empty.
    EXPECT_TRUE(code.empty());
}

TEST_F(USBECUSystem, SendWaitsForTheWriteToSettle) {
    start({"--settle-ms", "300"});
    const CIOAddressRangeList list = Ranges(1, 1, 0x0100, 4);
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    ASSERT_TRUE(system.AddSendRanges(list, bytes, sizeof bytes));
    const auto before = Clock::now();
    EXPECT_EQ(system.RunSendData(), SystemResult::Success);
    // The simulator takes 300 ms to settle after a write; the check allows 50 ms of slack.
    EXPECT_GE(Clock::now() - before, 250ms);
}

TEST_F(USBECUSystem, EraseDataWaitsForTheEcu) {
    start({"--data-erase-ms", "200"});
    const CIOAddressRangeList list = Ranges(1, 1, 0x0000, 2);
    const std::uint8_t bytes[] = {0x11, 0x22};
    ASSERT_TRUE(system.AddSendRanges(list, bytes, sizeof bytes));
    ASSERT_EQ(system.RunSendData(), SystemResult::Success);
    const auto before = Clock::now();
    EXPECT_EQ(system.RunEraseData(), SystemResult::Success);
    // The simulator takes 200 ms for the data erase; 150 ms leaves room for timer slack.
    EXPECT_GE(Clock::now() - before, 150ms);
    // The two bytes written just before are back to the erased value 0xFF.
    EXPECT_EQ(load(1, 1, 0x0000, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));

    // A data erase longer than the time-out.
    system.ResetSystem();
    // The device is attached again after the reset, before the shorter erase time-out is set.
    ASSERT_TRUE(system.SetDevice(&device));
    ASSERT_TRUE(system.SetDataEraseTimeout(50));
    // A 50 ms time-out against the simulator's 200 ms erase gives Timeout.
    EXPECT_EQ(system.RunEraseData(), SystemResult::Timeout);
}

TEST_F(USBECUSystem, UnreadMemoryStatusFailsTheDataErase) {
    start({"--fail-memory-status"});
    // The status read fails with "busy": the erase cannot be confirmed, so it is not a success.
    EXPECT_EQ(system.RunEraseData(), ToSystemResult(PortResult::Busy));
}

TEST_F(USBECUSystem, CodeDownloadSplitsLongRecords) {
    start({"--code-erase-ms", "250"});
    const auto before = Clock::now();
    EXPECT_EQ(system.RunEraseCode(), SystemResult::Success);
    // The ECU's own clock times the erase: allow for its timer granularity.
    EXPECT_GE(Clock::now() - before, 200ms);

    // A type 04 record selects segment 1 (the image); a 64-byte record is longer than one
    // Write Code carries.
    std::vector<std::uint8_t> longRecord(64);
    for (std::size_t i = 0; i < longRecord.size(); ++i)
        longRecord[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::uint8_t shortRecord[] = {0x01, 0x02, 0x03};
    // In ":020000040001F9" the checksum F9 is 0x100 minus the byte sum 02+00+00+04+00+01 = 07. The
    // long record holds 0xA0 to 0xDF, so no value wraps.
    const std::string text = ":020000040001F9\r\n" + FormatHexRecord(0x0200, longRecord) +
                             FormatHexRecord(0x0300, shortRecord) + std::string(kHexEndRecord);
    const std::string path = bus.write("code.h86", text);
    // The records are loaded from a file written into the bus folder, then sent in one
    // RunSendCode.
    ASSERT_TRUE(system.LoadCodeFile(path, true));
    EXPECT_EQ(system.RunSendCode(), SystemResult::Success);
    EXPECT_EQ(load(1, 1, 0x0200, 64), longRecord);
    EXPECT_EQ(load(1, 1, 0x0300, 3), (std::vector<std::uint8_t>{1, 2, 3}));

    // A record type the ECU does not take stops the download.
    const std::string bad = bus.write("bad.h86", ":0400000300001234B3\r\n");
    ASSERT_TRUE(system.LoadCodeFile(bad, true));
    EXPECT_EQ(system.RunSendCode(), SystemResult::InvalidParameters);
}

TEST_F(USBECUSystem, CommandsNeedSetting) {
    start();
    // With no command set yet, the send is refused as invalid parameters.
    EXPECT_EQ(system.RunSendCommand(), SystemResult::InvalidParameters);
    ASSERT_TRUE(system.SetCommand(0x0015, "RF"));
    EXPECT_EQ(system.RunSendCommand(), SystemResult::Success);
    EXPECT_EQ(system.SendImmediateCommand(0x15, 'T', "RF", 'W', 2000), SystemResult::Success);
    // The device is closed again after both commands.
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(USBECUSystem, RealtimeWordFramesDeliverTheCounter) {
    start();
    // The counter byte at 0044h counts up on every read; with the pattern at 0048h.
    CBlob counter(1), pattern(4);
    ASSERT_TRUE(system.AddRealtimeClient(&counter, Ranges(0, 0, 0x0044, 1), 0, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&pattern, Ranges(0, 0, 0x0048, 4), 0, 1, {}));
    ASSERT_TRUE(system.StartRealtime());
    std::vector<std::uint8_t> seen;
    const auto limit = Clock::now() + 2s;
    // The counter is polled every 15 ms for at most 2 s. The loop stops once four distinct
    // successive values have been seen.
    while (Clock::now() < limit && seen.size() < 4) {
        const std::uint8_t value = counter.Snapshot()[0];
        // Only a change is recorded, so repeated polls of the same value do not count toward the
        // four.
        if (seen.empty() || seen.back() != value) seen.push_back(value);
        std::this_thread::sleep_for(15ms);
    }
    system.StopRealtime();
    EXPECT_GE(seen.size(), 4u);
    EXPECT_EQ(system.GetOperationResult(), SystemResult::Success);
    // Containers hold the last ECU byte first.
    EXPECT_EQ(pattern.Snapshot(), (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST_F(USBECUSystem, RealtimeFrameTooLargeForOneRequest) {
    start();
    // 80 bytes = 40 words: more than one request holds.
    CBlob big(80);
    ASSERT_TRUE(system.AddRealtimeClient(&big, Ranges(0, 0, 0x0040, 80), 0, 1, {}));
    ASSERT_TRUE(system.StartRealtime());
    std::vector<std::uint8_t> bytes;
    const auto limit = Clock::now() + 2s;
    while (Clock::now() < limit) {
        bytes = big.Snapshot();
        // Container index k holds ECU address 0x0040 + (79 - k), so index 71 = 80 - 1 - 8 holds
        // 0x0048, the first pattern byte 0x12. The wait ends once the pattern has arrived.
        if (bytes[80 - 1 - 8] == 0x12) break;
        std::this_thread::sleep_for(10ms);
    }
    system.StopRealtime();
    EXPECT_EQ(system.GetOperationResult(), SystemResult::Success);
    // 0048h-004Bh hold the pattern; the container is reversed.
    EXPECT_EQ(bytes[80 - 1 - 8], 0x12);
    EXPECT_EQ(bytes[80 - 1 - 9], 0x34);
    EXPECT_EQ(bytes[80 - 1 - 10], 0x56);
    EXPECT_EQ(bytes[80 - 1 - 11], 0x78);
}

// Adds the user and system CPU time of the whole process, all threads included, as seconds plus
// microseconds divided by 1e6.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(USBECUSystem, IdleRealtimeLoopSleeps) {
    start();
    // Only an inactive client: every walk finds nothing to read.
    CBlob idle(2);
    ASSERT_TRUE(system.AddRealtimeClient(&idle, Ranges(0, 0, 0x0040, 2), 0, 0, {}));
    const double before = CpuSeconds();
    ASSERT_TRUE(system.StartRealtime());
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(system.GetState(), SystemState::Realtime);
    system.StopRealtime();
    // Under 0.2 s of CPU over 500 ms of wall time shows the realtime loop sleeps between walks
    // instead of spinning.
    EXPECT_LT(CpuSeconds() - before, 0.2);
}

TEST_F(USBECUSystem, SimulatorRemovesItsSocketOnExit) {
    start();
    EXPECT_TRUE(ecu->stop());
    struct stat st {};
    // A non-zero stat result means the socket file no longer exists once the simulator has
    // stopped.
    EXPECT_NE(stat(ecu->socketFile().c_str(), &st), 0);
}

}  // namespace
}  // namespace calvora
