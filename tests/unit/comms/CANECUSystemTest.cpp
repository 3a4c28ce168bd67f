// The CAN device and CAN ECU system against the simulated USB-CAN interface (calvora-ecusim
// usbcan), started for each test in a bus folder of its own with a control socket.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comms/IOCANDevice.h"
#include "comms/IOCANECUSystem.h"
#include "comms/IOResult.h"
#include "comms/IOUSBDevice.h"
#include "comms/IntelHexLine.h"
#include "comms/AddressRange.h"
#include "comms/AddressRangeList.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Used to check that the simulator's control socket file is gone after a simulated disconnect; any
// stat failure, not only a missing file, counts as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Builds a one-range list of count bytes from start in the given class and segment. It is shared
// by load, send and the realtime clients, so each of them addresses exactly one contiguous block.
CIOAddressRangeList Ranges(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
                           std::uint32_t count) {
    CIOAddressRangeList list;
    CIOAddressRange range;
    range.SetByLength(dataClass, segment, start, count, false);
    list.Add(&range, 0);
    return list;
}

// A calibration image whose byte i is (i * 7 + i / 256) & 0xFF.
std::string ImageBytes(std::size_t size) {
    // The string starts zero-filled and every byte is then overwritten. For example, i = 1 gives
    // 7, and i = 256 gives (1792 + 1) & 0xFF = 1. The i / 256 term keeps each 256-byte page from
    // repeating the page before it.
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

// Formats one Intel HEX record: colon, byte count, 16-bit address, record type, data bytes,
// checksum and CRLF. For example, HexLine(1, 0, {}) yields ":00000001FF\r\n".
std::string HexLine(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    // The checksum sum starts with the count, the address high byte and the address added whole.
    // The cast to uint8_t keeps only its low byte, so the high byte folded into address
    // contributes nothing extra.
    std::uint8_t sum = static_cast<std::uint8_t>(data.size() + (address >> 8) + address + type);
    char text[16];
    std::string line = ":";
    std::snprintf(text, sizeof text, "%02X%04X%02X", static_cast<unsigned>(data.size()), address,
                  type);
    line += text;
    for (std::uint8_t b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum = static_cast<std::uint8_t>(sum + b);
    }
    // Negating the byte sum and truncating it gives the two's complement, so all record bytes plus
    // the checksum add to zero mod 256. For a sum of 1 that is 0xFF.
    std::snprintf(text, sizeof text, "%02X", static_cast<std::uint8_t>(-sum));
    return line + text + "\r\n";
}

// Keeps the last error the realtime loop reports. The field is atomic because the test thread
// polls it while realtime runs, and 0 means nothing has been reported yet.
class RealtimeErrors : public CIORealtimeWatcher {
  public:
    void OnRealtimeError(IOSystemResult result) override { error = result; }
    std::atomic<IOSystemResult> error{0};
};

class CANECUSystem : public ::testing::Test {
  protected:
    // Each test calls this with its own simulator options. It writes a 0x8000-byte image into the
    // bus folder and starts the usbcan simulator on it, so Expected() can predict what the ECU
    // returns. It then attaches one CAN device for the given channel's transmit and receive
    // identifiers.
    void start(std::vector<std::string> options = {}, unsigned channel = 1) {
        ASSERT_TRUE(test::SimulatorBuilt(test::SimulatorProgram())) << "build calvora-ecusim first";
        image = bus.write("image.bin", ImageBytes(0x8000));
        options.insert(options.end(), {"--image", image});
        sim = std::make_unique<test::SimBusEcu>(test::SimulatorProgram(), "usbcan", bus.path(),
                                                options, true);
        ASSERT_TRUE(sim->started());
        // The USB device reaches the simulator through the path the simulator reports, not through
        // the bus folder itself.
        usb.SetPath(sim->path());
        // Ownership moves to usb in AttachCanDevice, and can stays as a non-owning pointer, so it
        // is only usable while usb holds the device.
        auto owned = std::make_unique<CIOCANDevice>();
        can = owned.get();
        ASSERT_EQ(usb.AttachCanDevice(std::move(owned), CANChannelTransmitId(channel),
                                      CANChannelReceiveId(channel)),
                  PortResult::Success);
        ASSERT_TRUE(system.SetDevice(can));
    }
    // Members are destroyed in reverse order, so system goes before usb, which owns the device
    // system points at. Reordering the fields would break that.
    void TearDown() override { system.ResetSystem(); }

    // Loads count bytes of one range and returns them, or an empty vector if the run or the copy
    // fails. The run's result is reported through result when it is given, so failure tests can
    // inspect its bits.
    Bytes load(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
               std::uint32_t count, IOSystemResult* result = nullptr) {
        const CIOAddressRangeList list = Ranges(dataClass, segment, start, count);
        Bytes bytes(count, 0);
        // Clearing first keeps ranges from an earlier load in the same test from being loaded
        // again.
        system.ClearLoadList();
        system.AddLoadRanges(list);
        const IOSystemResult r = system.RunLoadData();
        if (result) *result = r;
        if (r != SystemResult::Success) return {};
        if (!system.CopyLoadedData(list, bytes.data(), bytes.size())) return {};
        return bytes;
    }
    // Sends always use data class 1, and only the segment varies. For example, segment 0 writes
    // RAM and segment 1 writes the image.
    IOSystemResult send(std::uint16_t segment, std::uint16_t start, const Bytes& bytes) {
        system.ClearSendList();
        system.AddSendRanges(Ranges(1, segment, start, static_cast<std::uint32_t>(bytes.size())),
                             bytes.data(), bytes.size());
        return system.RunSendData();
    }
    // Returns the slice of the simulator's image at offset. offset + count must not exceed 0x8000.
    static Bytes Expected(std::size_t offset, std::size_t count) {
        const std::string image = ImageBytes(0x8000);
        return Bytes(image.begin() + static_cast<std::ptrdiff_t>(offset),
                     image.begin() + static_cast<std::ptrdiff_t>(offset + count));
    }

    test::TempDir bus;
    std::string image;
    std::unique_ptr<test::SimBusEcu> sim;
    CIOUSBDevice usb;
    CIOCANDevice* can = nullptr;
    CIOCANECUSystem system;
};

// Identifier pairs made by CANChannelTransmitId and CANChannelReceiveId give the short "CANn"
// name. Any other pair gives the long form with both identifiers as eight hex digits. The last
// case reuses the first case's transmit identifier with a different receive identifier, so both
// must match for the short name.
TEST(CANDevice, PortNamesFollowTheChannelIdentifiers) {
    struct Case {
        std::uint32_t tx, rx;
        const char* name;
    } cases[] = {
        {0x0CBE1301, 0x0CBE0113, "CAN3"},
        {CANChannelTransmitId(7), CANChannelReceiveId(7), "CAN7"},
        {0x12345678, 0x00000001, "CAN-Tx(12345678)Rx(00000001)"},
        {0x0CBE1301, 0x00000113, "CAN-Tx(0CBE1301)Rx(00000113)"},
    };
    for (const Case& c : cases) {
        CIOCANDevice device;
        device.SetIdentifiers(c.tx, c.rx);
        EXPECT_EQ(device.GetPortName(), c.name);
    }
}

// A connection string is the interface path, '+', then the device fields. Parsing it must give
// back the path, the special mode and both identifiers.
TEST(CANDevice, ConnectionStringsRoundTripAndBadOnesAreRefused) {
    CIOUSBDevice usb;
    usb.SetPath("sim:/bus/VID_FEFE&PID_0002#1");
    CIOCANDevice device;
    device.SetInterface(&usb);
    device.SetIdentifiers(0x0CBE1101, 0x0CBE0111);
    const std::string text = device.GetConnectionString();
    EXPECT_EQ(text, "sim:/bus/VID_FEFE&PID_0002#1+ORVCAN,0,1,0CBE1101,0,2,0CBE0111");
    CIOCANConnection parsed;
    ASSERT_TRUE(ParseCANConnectionString(text, parsed));
    EXPECT_EQ(parsed.path, "sim:/bus/VID_FEFE&PID_0002#1");
    EXPECT_FALSE(parsed.specialMode);
    EXPECT_EQ(parsed.transmitIdentifier, 0x0CBE1101u);
    EXPECT_EQ(parsed.receiveIdentifier, 0x0CBE0111u);

    // The special mode of the USB interface appears in the device's connection string, so it
    // survives a round trip.
    usb.SetSpecialMode(true);
    ASSERT_TRUE(ParseCANConnectionString(device.GetConnectionString(), parsed));
    EXPECT_TRUE(parsed.specialMode);

    // The refused cases are: a comma instead of '+', an empty path, nothing after '+', one field
    // too few, a wrong tag, a non-hex identifier and one field too many.
    for (const char* bad :
         {"path,ORVCAN,0,1,1,0,2,2", "+ORVCAN,0,1,1,0,2,2", "path+", "path+ORVCAN,0,1,1,0,2",
          "path+CAN,0,1,1,0,2,2", "path+ORVCAN,0,1,XYZ,0,2,2", "path+ORVCAN,0,1,1,0,2,2,9"}) {
        EXPECT_FALSE(ParseCANConnectionString(bad, parsed)) << bad;
    }
}

// There are two stages here. Before any interface is set, the device reports NoPort. Once an
// interface is set but was never given a path or opened, Open fails and every bus operation also
// gives NoPort.
TEST(CANDevice, OperationsWithoutAnOpenInterfaceGiveNoPort) {
    CIOUSBDevice usb;
    CIOCANDevice device;
    std::string text;
    Bytes bytes;
    EXPECT_EQ(device.CanIdentify(text), PortResult::NoPort);
    device.SetInterface(&usb);
    EXPECT_FALSE(device.Open());
    EXPECT_EQ(device.CanReadSerialNumber(text), PortResult::NoPort);
    EXPECT_EQ(device.WriteDataToInterfaceBuffer(Bytes{1, 2}), PortResult::NoPort);
    EXPECT_EQ(device.UploadDataBuffer(1, 1, 16, 0, 100), PortResult::NoPort);
    EXPECT_EQ(device.WaitCanMessage(10, 2, bytes, nullptr, 0), PortResult::NoPort);
}

TEST_F(CANECUSystem, SearchFindsTheEcusOfTheChosenChannels) {
    // Only channels 1 and 3 have an ECU. Searching channels 2 and 3 must therefore create both
    // devices, but only channel 3's answers.
    start({"--channels", "1,3", "--serial", "4660"});
    usb.Open();
    std::array<std::uint64_t, 4> classes{};
    ASSERT_EQ(usb.ReadSupportedClasses(classes), PortResult::Success);
    EXPECT_TRUE(usb.GetKindFlags() & USBKind::CanInterface);
    EXPECT_FALSE(usb.GetKindFlags() & USBKind::Ecu);
    for (unsigned channel : {2u, 3u}) {
        ASSERT_EQ(usb.SearchCanId(CANChannelTransmitId(channel), CANChannelReceiveId(channel)),
                  PortResult::Success);
    }
    // IdentifyCan returns the number of searched devices that answered, here just channel 3. The
    // channel 2 device stays in the New state.
    EXPECT_EQ(usb.IdentifyCan(), 1);
    CIOCANDevice* two = usb.FindCanDevice(CANChannelTransmitId(2), CANChannelReceiveId(2));
    CIOCANDevice* three = usb.FindCanDevice(CANChannelTransmitId(3), CANChannelReceiveId(3));
    ASSERT_TRUE(two && three);
    EXPECT_EQ(two->GetState(), DeviceState::New);
    EXPECT_EQ(three->GetState(), DeviceState::Ready);
    EXPECT_TRUE(three->Answered());
    EXPECT_EQ(three->GetIdentifier(), "#510dm01a");
    EXPECT_EQ(three->GetPortName(), "CAN3");
    usb.Close();

    // The attached channel-1 device through the system's immediate operations.
    std::string text;
    // The serial number 4660 comes back as eight zero-padded digits.
    EXPECT_EQ(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "#510dm01a");
    EXPECT_EQ(system.ReadSerialNumber(text), SystemResult::Success);
    EXPECT_EQ(text, "00004660");
    EXPECT_EQ(system.GetDeviceIdentifier(), "#510dm01a");
}

TEST_F(CANECUSystem, LoadsAndSendsThroughTheInterfaceBuffer) {
    start();
    // 300 bytes through a 256-byte buffer: two sections.
    EXPECT_EQ(load(1, 1, 0x0010, 300), Expected(0x10, 300));

    // Two ranges in segments 0 (RAM) and 1 (image): the download is ended between them.
    Bytes ram(70), chip(130);
    for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (std::size_t i = 0; i < chip.size(); ++i) chip[i] = static_cast<std::uint8_t>(255 - i);
    CIOAddressRangeList list = Ranges(1, 0, 0x0300, 70);
    CIOAddressRange second;
    second.SetByLength(1, 1, 0x2000, 130, false);
    list.Add(&second, 0);
    // Send data is one buffer consumed in list order. The first 70 bytes go to the RAM range and
    // the next 130 bytes to the image range.
    Bytes both = ram;
    both.insert(both.end(), chip.begin(), chip.end());
    system.ClearSendList();
    system.AddSendRanges(list, both.data(), both.size());
    EXPECT_EQ(system.RunSendData(), SystemResult::Success);
    // RAM is read back with data class 0 and segment 0.
    EXPECT_EQ(load(0, 0, 0x0300, 70), ram);
    EXPECT_EQ(load(1, 1, 0x2000, 130), chip);
}

TEST_F(CANECUSystem, ErasesAndDownloadsCodeInRuns) {
    // A 64-byte buffer: runs of 48 bytes from 16-byte records, and a gap starts a new run.
    start({"--buffer-size", "64", "--code-erase-ms", "150"});
    system.ClearCodeLines();
    // The records are an extended-address record, six 16-byte data records from 0x00 to 0x50 (96
    // bytes, two 48-byte runs), then 2 bytes at 0x100 after a gap, and an end record.
    std::vector<std::string> lines = {HexLine(4, 0, {0x00, 0x01})};
    Bytes expected;
    for (std::uint16_t a = 0; a < 0x60; a += 16) {
        Bytes data(16);
        // Each data byte equals its own address, so the byte at 0x25 is 0x25, and expected is
        // simply 0x00..0x5F.
        for (std::size_t i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>(a + i);
        expected.insert(expected.end(), data.begin(), data.end());
        lines.push_back(HexLine(0, a, data));
    }
    lines.push_back(HexLine(0, 0x0100, {0xDE, 0xAD}));
    lines.push_back(HexLine(1, 0, {}));
    const std::string file = bus.write("code.hex", [&] {
        std::string all;
        for (const auto& l : lines) all += l;
        return all;
    }());
    ASSERT_TRUE(system.LoadCodeFile(file, true));

    const auto start = Clock::now();
    EXPECT_EQ(system.RunEraseCode(), SystemResult::Success);
    EXPECT_GE(Clock::now() - start, 120ms);  // the ECU's 150 ms, less its timer granularity
    // Erased memory reads back as 0xFF.
    EXPECT_EQ(load(1, 1, 0x0000, 4), Bytes(4, 0xFF));
    std::string id;
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::Success);
    EXPECT_EQ(id, "#810dm01a");  // boot mode until the download ends

    EXPECT_EQ(system.RunSendCode(), SystemResult::Success);
    EXPECT_EQ(load(1, 1, 0x0000, 0x60), expected);
    EXPECT_EQ(load(1, 1, 0x0100, 2), (Bytes{0xDE, 0xAD}));
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::Success);
    EXPECT_EQ(id, "#510dm01a");
}

TEST_F(CANECUSystem, CommandsWaitForTheirCompletion) {
    start({"--data-erase-ms", "100"});
    // Without a prior SetCommand, RunSendCommand refuses with InvalidParameters before anything is
    // sent.
    EXPECT_EQ(system.RunSendCommand(), SystemResult::InvalidParameters);  // none set up
    ASSERT_TRUE(system.SetCommand(11, "G"));
    const auto start = Clock::now();
    EXPECT_EQ(system.RunSendCommand(), SystemResult::Success);
    // The ECU's own clock times the erase: allow for its timer granularity.
    EXPECT_GE(Clock::now() - start, 80ms);
    // The command's effect shows in the data: the image reads back erased.
    EXPECT_EQ(load(1, 1, 0x0000, 8), Bytes(8, 0xFF));
}

TEST_F(CANECUSystem, RealtimeReadsSplitAndPageCrossingFrames) {
    start();
    // Known RAM contents across the page boundary at 0100h and in page 2.
    ASSERT_EQ(send(0, 0x00FE, {0xAA, 0xBB, 0xCC, 0xDD}), SystemResult::Success);
    Bytes big(60);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(send(0, 0x0200, big), SystemResult::Success);

    CBlob pattern(4), boundary(4), large(60);
    ASSERT_TRUE(system.AddRealtimeClient(&pattern, Ranges(0, 0, 0x0048, 4), 0, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&boundary, Ranges(0, 0, 0x00FE, 4), 0, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&large, Ranges(0, 0, 0x0200, 60), 0, 1, {}));
    ASSERT_TRUE(system.StartRealtime());
    // Containers hold values in reverse ECU order, so the 60 seeded bytes 1..60 are expected as
    // 60..1.
    const Bytes wantLarge(big.rbegin(), big.rend());
    const auto limit = Clock::now() + 3s;
    // The loop waits up to 3 s for all three clients to show data. The checks on byte 0 work
    // because the expected first bytes, 0x78 and 0xDD, are nonzero.
    while (Clock::now() < limit && (pattern.Snapshot()[0] == 0 || boundary.Snapshot()[0] == 0 ||
                                    large.Snapshot() != wantLarge)) {
        std::this_thread::sleep_for(10ms);
    }
    system.StopRealtime();
    EXPECT_EQ(system.GetOperationResult(), SystemResult::Success);
    // Containers hold the last ECU byte first.
    EXPECT_EQ(pattern.Snapshot(), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(boundary.Snapshot(), (Bytes{0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(large.Snapshot(), wantLarge);
}

TEST_F(CANECUSystem, PacedBusStillCompletesWithinTheTimeouts) {
    // A slow bus: single frames come back busy at first and transfers take their bus time.
    start({"--pace", "--bitrate", "20000"});
    std::string id;
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::Success);
    EXPECT_EQ(load(1, 1, 0x0000, 300), Expected(0, 300));
    CBlob pattern(4);
    ASSERT_TRUE(system.AddRealtimeClient(&pattern, Ranges(0, 0, 0x0048, 4), 0, 1, {}));
    ASSERT_TRUE(system.StartRealtime());
    const auto limit = Clock::now() + 3s;
    while (Clock::now() < limit && pattern.Snapshot()[0] == 0) std::this_thread::sleep_for(10ms);
    system.StopRealtime();
    EXPECT_EQ(system.GetOperationResult(), SystemResult::Success);
    EXPECT_EQ(pattern.Snapshot(), (Bytes{0x78, 0x56, 0x34, 0x12}));
}

// Each injected fault makes the operation fail, never succeed.
TEST_F(CANECUSystem, InjectedFaultsGiveFailureResults) {
    struct Case {
        const char* fault;
        IOSystemResult expectBits;  // bits that must be set (0: any failure)
    } cases[] = {
        {"status=04.01:07", SystemResult::Timeout},
        {"no-reply=04.01", SystemResult::NoResponse},
        {"short-reply=04.01", 0},
        {"interface-error=04.01:05", SystemResult::Layer1},
        {"wrong-reply=04.01", SystemResult::Layer2},
    };
    start();
    // Each fault is set, one identifier read is tried, and then the fault is cleared, so each case
    // starts from a working ECU. With expectBits 0, the bit check always passes and only the
    // failure check applies.
    for (const Case& c : cases) {
        ASSERT_EQ(sim->control(std::string("fault ") + c.fault), "OK");
        std::string id;
        const IOSystemResult r = system.ReadIdentifier(id);
        EXPECT_NE(r, SystemResult::Success) << c.fault;
        EXPECT_EQ(r & c.expectBits, c.expectBits) << c.fault << ": " << SystemResultText(r);
        ASSERT_EQ(sim->control("fault clear"), "OK");
    }
    // After the faults are cleared, the same system reads again, so a failed exchange leaves
    // nothing behind that blocks the next one.
    std::string id;
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::Success);

    // In the long operations: a refused buffered job, a failed buffer read, a wrong completion.
    ASSERT_EQ(sim->control("fault interface-error=06.02:09"), "OK");
    IOSystemResult r = 0;
    EXPECT_TRUE(load(1, 1, 0, 16, &r).empty());
    EXPECT_TRUE(r & SystemResult::Layer1) << SystemResultText(r);
    ASSERT_EQ(sim->control("fault status=03.03:03"), "OK");
    load(1, 1, 0, 16, &r);
    EXPECT_TRUE(r & SystemResult::InvalidParameters) << SystemResultText(r);
    ASSERT_TRUE(system.SetCommand(0x15, "RF"));
    ASSERT_EQ(sim->control("fault wrong-reply=02.09"), "OK");
    r = system.RunSendCommand();
    EXPECT_TRUE(r & SystemResult::Layer2) << SystemResultText(r);
    // A completion message that never comes.
    ASSERT_EQ(sim->control("fault status=02.09:06@*"), "OK");
    r = system.RunSendCommand();
    EXPECT_TRUE(r & SystemResult::Timeout) << SystemResultText(r);
}

TEST_F(CANECUSystem, UnpluggedMidTransferFailsUntilPluggedAgain) {
    start();
    // The simulator drops its interface partway through a 200-byte load, which makes the load fail
    // and removes the socket file.
    ASSERT_EQ(sim->control("fault disconnect=03.03@2"), "OK");
    IOSystemResult r = 0;
    EXPECT_TRUE(load(1, 1, 0, 200, &r).empty());
    EXPECT_NE(r, SystemResult::Success);
    EXPECT_FALSE(Exists(sim->socketFile()));
    std::string id;
    // While the interface is unplugged, the system reports NoPort rather than a timeout.
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::NoPort);
    // After plugging back in, the same system loads again without a new SetDevice or a new attach.
    ASSERT_EQ(sim->control("plug"), "OK plugged");
    EXPECT_EQ(load(1, 1, 0, 200), Expected(0, 200));
    ASSERT_EQ(sim->control("unplug"), "OK unplugged");
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::NoPort);
}

TEST_F(CANECUSystem, RealtimeReportsAPersistentEcuError) {
    start();
    RealtimeErrors errors;
    // The watcher is registered before realtime starts, so the first reported error reaches it.
    ASSERT_TRUE(system.AddRealtimeWatcher(&errors));
    CBlob pattern(4);
    ASSERT_TRUE(system.AddRealtimeClient(&pattern, Ranges(0, 0, 0x0048, 4), 0, 1, {}));
    ASSERT_EQ(sim->control("fault wrong-reply=04.01@*"), "OK");
    ASSERT_TRUE(system.StartRealtime());
    const auto limit = Clock::now() + 3s;
    while (Clock::now() < limit && errors.error.load() == 0) std::this_thread::sleep_for(10ms);
    system.StopRealtime();
    EXPECT_TRUE(errors.error.load() & SystemResult::Layer2);
    EXPECT_TRUE(system.GetOperationResult() & SystemResult::Layer2);
    // No read succeeded, so the container keeps its initial zeros.
    EXPECT_EQ(pattern.Snapshot(), Bytes(4, 0));
}

TEST_F(CANECUSystem, LockedEcuIsUnlockedWithTheKey) {
    start({"--locked"});
    IOSystemResult r = 0;
    // A locked ECU refuses the load, and the refusal surfaces as a Layer1 result.
    load(1, 1, 0, 16, &r);
    EXPECT_TRUE(r & SystemResult::Layer1) << SystemResultText(r);
    // Once the key is set, the same load returns the image, so the unlock happens within the next
    // operation.
    ASSERT_TRUE(system.SetSecurityKey(true, "510"));
    EXPECT_EQ(load(1, 1, 0, 16), Expected(0, 16));
}

}  // namespace
}  // namespace calvora
