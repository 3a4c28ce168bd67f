// The device search on the real USB path: the emulated interface is found through libusb, lost
// when it is unplugged and recovered when it is plugged in again.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LibusbTestbed.h"
#include "devices/DeviceSearchUsbBus.h"

namespace calvora {
namespace {

bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class LibusbDiscovery : public test::LibusbFixture {};

TEST_F(LibusbDiscovery, UnpluggedInterfaceIsLostThenRecovered) {
    plug("usb", 0xFEFE, 0x0001, test::PlainEndpoints());
    const std::string path = device->Path();
    // The search's own lister: hardware through libusb (no simulated bus folder set).
    CIOUSBBusDevice bus(kUsbMakerInterfaceClass, [] { return EnumerateUSBPaths(); });
    std::vector<CIOCANDevice_canidsearch> pairs;
    EXPECT_TRUE(bus.EnumerateBus());
    bus.IdentifyInterfaces(pairs, nullptr);
    std::vector<std::string> lines = bus.TakeLines();
    EXPECT_TRUE(Has(lines, "New USB device found. Path " + path)) << testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "Found USB ECU, #510dm01a on " + path)) << testing::PrintToString(lines);

    test::Testbed().Unplug(*device);
    ASSERT_TRUE(test::LibusbLists(path, false));
    EXPECT_TRUE(bus.EnumerateBus());
    EXPECT_EQ(bus.TakeLines(),
              std::vector<std::string>{"Lost USB device. Path " + path + "; Last id #510dm01a"});

    device = test::Testbed().Plug({0xFEFE, 0x0001, 1, "2", test::PlainEndpoints(),
                                   sim->socketFile()});
    ASSERT_TRUE(test::LibusbLists(path));
    EXPECT_TRUE(bus.EnumerateBus());
    bus.IdentifyInterfaces(pairs, nullptr);
    lines = bus.TakeLines();
    EXPECT_TRUE(Has(lines, "Recovered lost USB device. Path " + path))
        << testing::PrintToString(lines);
    ASSERT_EQ(bus.InterfaceCount(), 1u);
    EXPECT_EQ(bus.Interface(0).GetState(), DeviceState::Ready);
}

}  // namespace
}  // namespace calvora
