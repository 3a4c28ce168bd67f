// The libusb backend against the simulated USB ECU behind an emulated usbdevfs node: what a user
// with a real interface runs, from enumeration to unplugging in the middle of a transfer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LibusbTestbed.h"
#include "comms/IOResult.h"
#include "comms/IOUSBDevice.h"
#include "comms/IOUSBECUSystem.h"
#include "comms/AddressRange.h"
#include "comms/AddressRangeList.h"

namespace calvora {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::EndpointRole;

constexpr std::uint16_t kFamily = 0xFEFE;
constexpr std::uint16_t kSpecial = 0x0BE7;

CIOAddressRangeList Ranges(std::uint16_t segment, std::uint16_t start, std::uint32_t count) {
    CIOAddressRangeList list;
    CIOAddressRange range;
    range.SetByLength(1, segment, start, count, false);
    list.Add(&range, 0);
    return list;
}

// The simulator's memory as its control socket shows it.
Bytes Dump(const test::SimBusEcu& sim, std::uint32_t address, std::size_t length) {
    char command[64];
    std::snprintf(command, sizeof command, "dump %X %zu", address, length);
    const std::string answer = sim.control(command);
    Bytes bytes;
    if (answer.rfind("OK ", 0) != 0) return bytes;
    for (std::size_t i = 3; i + 1 < answer.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(answer.substr(i, 2), nullptr, 16)));
    return bytes;
}

class LibusbEcu : public test::LibusbFixture {
  protected:
    void start(std::vector<std::string> options = {}, std::uint16_t vendor = kFamily,
               std::vector<test::EmulatedEndpoint> endpoints = test::PlainEndpoints()) {
        plug("usb", vendor, 0x0001, std::move(endpoints), std::move(options));
        if (HasFatalFailure()) return;
        usb.SetPath(device->Path());
        usb.SetSpecialMode(USBPathIsSpecialMode(device->Path()));
        usb.SetState(DeviceState::Ready);
        ASSERT_TRUE(system.SetDevice(&usb));
    }
    void TearDown() override {
        system.ResetSystem();
        LibusbFixture::TearDown();
    }

    Bytes load(std::uint16_t segment, std::uint16_t start, std::uint32_t count,
               IOSystemResult* result = nullptr) {
        const CIOAddressRangeList list = Ranges(segment, start, count);
        Bytes bytes(count, 0);
        system.ClearLoadList();
        system.AddLoadRanges(list);
        const IOSystemResult r = system.RunLoadData();
        if (result) *result = r;
        if (r != SystemResult::Success) return {};
        if (!system.CopyLoadedData(list, bytes.data(), bytes.size())) return {};
        return bytes;
    }
    IOSystemResult send(std::uint16_t segment, std::uint16_t start, const Bytes& bytes) {
        const CIOAddressRangeList list = Ranges(segment, start, bytes.size());
        system.ClearSendList();
        if (!system.AddSendRanges(list, bytes.data(), bytes.size())) return SystemResult::InvalidParameters;
        return system.RunSendData();
    }
    // The endpoints that carried the transfers, in order, without repeats.
    Bytes endpointsUsed() const {
        Bytes used;
        for (const test::UrbRecord& r : device->Transfers())
            if (std::find(used.begin(), used.end(), r.endpoint) == used.end())
                used.push_back(r.endpoint);
        return used;
    }

    CIOUSBDevice usb;
    CIOUSBECUSystem system;
};

// The product's vendors are listed with the path text (vendor, product, bus, port chain); any
// other vendor is not.
TEST_F(LibusbEcu, EnumerationListsTheProductsInterfacesWithTheirPathText) {
    start();
    auto special = test::Testbed().Plug({kSpecial, 0x0003, 1, "3", test::SpecialModeEndpoints(), ""});
    auto foreign = test::Testbed().Plug({0x1234, 0x5678, 1, "4", test::PlainEndpoints(), ""});
    ASSERT_TRUE(special && foreign);
    EXPECT_EQ(device->Path(), "usb:VID_FEFE&PID_0001#1-2");
    ASSERT_TRUE(test::LibusbLists("usb:VID_0BE7&PID_0003#1-3"));
    std::vector<std::string> paths = EnumerateHardwareUSBPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"usb:VID_0BE7&PID_0003#1-3",
                                               "usb:VID_FEFE&PID_0001#1-2"}));
    test::Testbed().Unplug(*special);
    test::Testbed().Unplug(*foreign);
    EXPECT_TRUE(test::LibusbLists("usb:VID_0BE7&PID_0003#1-3", false));
}

// Opening claims interface 0 and the last user's close releases it; identification goes over
// the first bulk pair.
TEST_F(LibusbEcu, OpensClaimsAndIdentifies) {
    start();
    USBOpenError error = USBOpenError::Main;
    {
        std::shared_ptr<CIOUSBLink> link = AcquireUSBLink(device->Path(), error);
        ASSERT_TRUE(link);
        EXPECT_EQ(error, USBOpenError::None);
        EXPECT_TRUE(device->Claimed());
        EXPECT_EQ(AcquireUSBLink(device->Path(), error), link);  // shared, opened once
    }
    EXPECT_FALSE(device->Claimed());

    std::string text;
    EXPECT_EQ(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "#510dm01a");
    EXPECT_EQ(system.ReadSerialNumber(text), SystemResult::Success);
    EXPECT_EQ(text, "00012345");
    EXPECT_EQ(system.ReadBootBlockIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "BB510A01");
    EXPECT_EQ(endpointsUsed(), (Bytes{0x02, 0x81}));
    // A path that names no present device does not open.
    EXPECT_FALSE(AcquireUSBLink("usb:VID_FEFE&PID_0001#1-9", error));
    EXPECT_EQ(error, USBOpenError::Main);
}

// The whole 32 KB calibration image, read and then written, byte for byte.
TEST_F(LibusbEcu, ImageLoadAndSendAreExact) {
    start(test::SimImageOptions(bus));
    EXPECT_EQ(load(0, 0x8000, 0x8000), test::SimImage());
    Bytes image(0x8000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>((i * 13 + i / 256) & 0xFF);
    EXPECT_EQ(send(0, 0x8000, image), SystemResult::Success);
    EXPECT_EQ(Dump(*sim, 0x8000, image.size()), image);
    EXPECT_EQ(load(0, 0x8000, 0x8000), image);
}

TEST_F(LibusbEcu, RealtimeWordsArrive) {
    start();
    CBlob counter(1), pattern(4);
    ASSERT_TRUE(system.AddRealtimeClient(&counter, Ranges(0, 0x0044, 1), 0, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&pattern, Ranges(0, 0x0048, 4), 0, 1, {}));
    ASSERT_TRUE(system.StartRealtime());
    std::vector<std::uint8_t> seen;
    for (int i = 0; i < 400 && seen.size() < 4; ++i) {
        const std::uint8_t value = counter.Snapshot()[0];
        if (seen.empty() || seen.back() != value) seen.push_back(value);
        std::this_thread::sleep_for(10ms);
    }
    system.StopRealtime();
    EXPECT_GE(seen.size(), 4u);
    EXPECT_EQ(system.GetOperationResult(), SystemResult::Success);
    EXPECT_EQ(pattern.Snapshot(), (Bytes{0x78, 0x56, 0x34, 0x12}));
}

// A special-mode interface talks over pipes 1 and 8 of its endpoint list, never over the first
// bulk pair.
TEST_F(LibusbEcu, SpecialModeUsesPipesOneAndEight) {
    start({}, kSpecial, test::SpecialModeEndpoints());
    ASSERT_TRUE(usb.IsSpecialMode());
    std::string text;
    EXPECT_EQ(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "#510dm01a");
    EXPECT_EQ(load(0, 0x0048, 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(endpointsUsed(), (Bytes{0x02, 0x85}));
}

// A stalled endpoint fails its transaction, and the halt is cleared so the next one works.
TEST_F(LibusbEcu, StalledEndpointFailsOnceThenRecovers) {
    start();
    device->StallNext(0x02);
    std::string text;
    EXPECT_NE(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(device->ClearHaltCount(), 1u);
    EXPECT_EQ(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "#510dm01a");
}

// No answer: the read times out, the URB is discarded, the interface stays usable. An answer
// that comes after the time-out is not taken for the next transaction's.
TEST_F(LibusbEcu, TimeOutLeavesTheInterfaceUsable) {
    start({"--fault", "no-reply=00.00"});
    std::string text;
    EXPECT_NE(system.ReadIdentifier(text), SystemResult::Success);
    const std::vector<test::UrbRecord> transfers = device->Transfers();
    EXPECT_TRUE(std::any_of(transfers.begin(), transfers.end(), [](const test::UrbRecord& r) {
        return r.endpoint == 0x81 && r.status == -ENOENT;
    }));
    EXPECT_FALSE(device->Gone());
    EXPECT_EQ(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "#510dm01a");

    device->DelayNextReply();
    EXPECT_NE(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(system.ReadSerialNumber(text), SystemResult::Success);
    EXPECT_EQ(text, "00012345");
}

// Pulled out in the middle of an image load or send: the operation fails, nothing is reported
// as loaded, the interface counts as gone and the path leaves the list.
TEST_F(LibusbEcu, UnpluggedMidTransferFails) {
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "send" : "load");
        start(test::SimImageOptions(bus));
        device->UnplugOnOut(40);
        IOSystemResult result = SystemResult::Success;
        if (sending) {
            result = send(0, 0x8000, Bytes(0x8000, 0x5A));
        } else {
            EXPECT_TRUE(load(0, 0x8000, 0x8000, &result).empty());
        }
        EXPECT_NE(result, SystemResult::Success);
        EXPECT_NE(system.GetOperationResult(), SystemResult::Success);
        EXPECT_TRUE(device->Gone());
        EXPECT_FALSE(usb.IsOpen());
        const std::string path = device->Path();
        USBOpenError error;
        EXPECT_EQ(AcquireUSBLink(path, error), nullptr);
        test::Testbed().Unplug(*device);
        EXPECT_TRUE(test::LibusbLists(path, false));
        system.ResetSystem();
        device.reset();
        sim.reset();
    }
}

}  // namespace
}  // namespace calvora
