// The CAN ECU behind the USB-CAN interface, reached through the libusb backend and an emulated
// usbdevfs node for the interface.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "LibusbTestbed.h"
#include "comms/IOCANDevice.h"
#include "comms/IOCANECUSystem.h"
#include "comms/IOResult.h"
#include "comms/IOUSBDevice.h"
#include "comms/AddressRange.h"
#include "comms/AddressRangeList.h"

namespace calvora {
namespace {

// Puts a CAN device on a USB-CAN interface opened through libusb and hands it to the ECU system.
// Tests can then reach the interface directly and the ECU through the system.
class LibusbCan : public test::LibusbFixture {
  protected:
    void SetUp() override {
        plug("usbcan", 0xFEFE, 0x0002, test::PlainEndpoints(),
             test::SimImageOptions(bus), "3");
        // plug() reports failures with ASSERT, which only returns from plug itself, so SetUp has
        // to stop here.
        if (HasFatalFailure()) return;
        usb.SetPath(device->Path());
        auto owned = std::make_unique<CIOCANDevice>();
        // can is a borrowed pointer. Ownership moves into usb on the next line, so it stays valid
        // only while usb keeps the device.
        can = owned.get();
        ASSERT_EQ(usb.AttachCanDevice(std::move(owned), CANChannelTransmitId(1),
                                      CANChannelReceiveId(1)),
                  PortResult::Success);
        ASSERT_TRUE(system.SetDevice(can));
    }
    void TearDown() override {
        // The system lets go of the device before the fixture unplugs the emulated interface.
        system.ResetSystem();
        LibusbFixture::TearDown();
    }

    CIOUSBDevice usb;
    CIOCANDevice* can = nullptr;
    CIOCANECUSystem system;
};

TEST_F(LibusbCan, InterfaceAndEcuIdentify) {
    ASSERT_TRUE(usb.Open());
    std::array<std::uint64_t, 4> classes{};
    ASSERT_EQ(usb.ReadSupportedClasses(classes), PortResult::Success);
    EXPECT_TRUE(usb.GetKindFlags() & USBKind::CanInterface);
    std::string text;
    ASSERT_EQ(usb.ReadIdentifier(text), PortResult::Success);
    EXPECT_EQ(text, "CANIF0001");
    usb.Close();
    EXPECT_EQ(system.ReadIdentifier(text), SystemResult::Success);
    EXPECT_EQ(text, "#510dm01a");
}

TEST_F(LibusbCan, ImageLoadIsExact) {
    CIOAddressRangeList list;
    CIOAddressRange range;
    // Segment 0, start 0x8000, 0x8000 bytes: the 32 KB image the simulator was started with.
    range.SetByLength(1, 0, 0x8000, 0x8000, false);
    list.Add(&range, 0);
    system.ClearLoadList();
    system.AddLoadRanges(list);
    ASSERT_EQ(system.RunLoadData(), SystemResult::Success);
    std::vector<std::uint8_t> bytes(0x8000);
    ASSERT_TRUE(system.CopyLoadedData(list, bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, test::SimImage());
}

}  // namespace
}  // namespace calvora
