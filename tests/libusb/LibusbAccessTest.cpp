// An account without access to the device node: the failure says so and how to get access, for
// USB interfaces (the udev rule) and serial ports (the dialout group). Each case runs in a child
// process that gives up root first (as root every node opens).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "LibusbTestbed.h"
#include "comms/IOSerialDevice.h"
#include "comms/IOUSBDevice.h"
#include "devices/DeviceSearch.h"
#include "devices/DeviceSearchPortTest.h"
#include "devices/DeviceSearchUsbBus.h"

namespace calvora::test {
std::string ReadFile(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace calvora::test

namespace calvora {
namespace {

// Leaves root for an ordinary account; false when that is refused.
bool BecomeOrdinaryUser() {
    if (::geteuid() != 0) return true;
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

class LibusbAccess : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LibusbAccess, UsbInterfaceWithoutPermissionNamesTheUdevRule) {
    EXPECT_EXIT(
        {
            auto device = test::Testbed().Plug(
                {0xFEFE, 0x0001, 1, "2", test::PlainEndpoints(), ""});
            const std::string path = device->Path();
            // Listed while still root; then the node is closed to all and root is left.
            if (!test::LibusbLists(path)) std::exit(2);
            ::chmod(device->NodeFile().c_str(), 0);
            if (!BecomeOrdinaryUser()) std::exit(4);
            CIOUSBDevice usb;
            usb.SetPath(path);
            if (usb.Open() || usb.LastOpenError() != USBOpenError::Access) std::exit(3);
            // What the device search reports.
            CIOUSBBusDevice bus(kUsbMakerInterfaceClass, [path] {
                return std::vector<std::string>{path};
            });
            bus.EnumerateBus();
            std::vector<CIOCANDevice_canidsearch> pairs;
            bus.IdentifyInterfaces(pairs, nullptr);
            for (const std::string& line : bus.TakeLines()) std::fprintf(stderr, "%s\n", line.c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "Failed to open USB device path usb:VID_FEFE&PID_0001#1-2\\. Permission denied.*"
        "60-calvora\\.rules");
}

TEST_F(LibusbAccess, SerialPortWithoutPermissionNamesTheDialoutGroup) {
    EXPECT_EXIT(
        {
            test::TempDir folder;
            const std::string port = folder.write("ttyS0", "");
            ::chmod(folder.path().c_str(), 0755);
            ::chmod(port.c_str(), 0);
            if (!BecomeOrdinaryUser()) std::exit(2);
            const auto resolver = [port](const std::string& name) {
                return name == "COM1" ? port : std::string();
            };
            CIOSerialDevice serial(resolver);
            if (!serial.SetPortName("COM1") || serial.OpenAtBaud(4800) ||
                serial.LastOpenError() != EACCES)
                std::exit(3);
            const auto rows = RunSerialPortTest(resolver, nullptr, [](std::uint32_t) {});
            std::fprintf(stderr, "%s\n%s\n", rows.at(0).status.c_str(),
                         CommPortFailedText(1, serial.LastOpenError()).c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "Port failed to open\\. It does not exist or is in use by another application\\. "
        "Permission denied.*dialout.*\nFailed to open serial port COM1\\.\n(.|\n)*dialout");
}

// Other failures keep their texts without the hint.
TEST(LibusbAccessTexts, OnlyLackOfPermissionAddsTheHint) {
    EXPECT_EQ(SerialPortTestStatus(false, PortResult::NoPort, "", ENOENT),
              "Port failed to open. It does not exist or is in use by another application.");
    EXPECT_EQ(CommPortFailedText(2, EBUSY), CommPortFailedText(2));
    EXPECT_NE(CommPortFailedText(2, EPERM).find("dialout"), std::string::npos);
}

}  // namespace
}  // namespace calvora

namespace calvora {
namespace {

// The installed rule covers every vendor whose interfaces the program opens.
TEST(LibusbAccessTexts, UdevRuleCoversTheProductsVendors) {
    const std::string rules = test::ReadFile(std::string(CALVORA_SOURCE_DIR) +
                                             "/resources/udev/60-calvora.rules");
    for (std::string_view vendor : {USBVendor::Family, USBVendor::Special}) {
        std::string lower(vendor);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string match = "ATTR{idVendor}==\"" + lower + "\", TAG+=\"uaccess\"";
        EXPECT_NE(rules.find(match), std::string::npos) << vendor;
    }
}

}  // namespace
}  // namespace calvora
