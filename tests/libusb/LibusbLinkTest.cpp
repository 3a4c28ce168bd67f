// The libusb backend of the USB link against the simulated USB ECU behind an emulated usbdevfs
// node.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "UsbTestbed.h"
#include "comms/USBLink.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using namespace std::chrono_literals;

// One testbed for the whole process, built on first use.
test::UsbTestbed& Testbed() {
    static test::UsbTestbed testbed;
    return testbed;
}

bool Listed(const std::string& path, bool wanted) {
    // Up to 300 checks 10 ms apart, about 3 s. Returns true as soon as the path's presence matches
    // wanted, and false if it never does.
    for (int i = 0; i < 300; ++i) {
        const auto paths = EnumerateHardwareUSBPaths();
        if ((std::find(paths.begin(), paths.end(), path) != paths.end()) == wanted) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(LibusbLink, Experiment) {
    test::TempDir bus;
    test::SimBusEcu ecu(test::SimulatorProgram(), "usb", bus.path(), {});
    ASSERT_TRUE(ecu.started());
    test::EmulatedDeviceSpec spec{0xFEFE, 0x0001, 1, "2", test::PlainEndpoints(), ecu.socketFile()};
    auto device = Testbed().Plug(spec);
    ASSERT_TRUE(device);
    ASSERT_TRUE(Listed(device->Path(), true)) << device->Path();
    USBOpenError error;
    auto link = AcquireUSBLink(device->Path(), error);
    ASSERT_TRUE(link);
    // Sends two zero bytes as one bulk write. The reply must be 10 bytes long, with the identifier
    // in bytes 1 to 9.
    const std::uint8_t request[] = {0, 0};
    ASSERT_TRUE(link->Write(request, false));
    std::uint8_t buffer[64];
    auto got = link->Read(buffer, 1000, false);
    ASSERT_EQ(got.length, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), 9), "#510dm01a");
}

}  // namespace
}  // namespace calvora
