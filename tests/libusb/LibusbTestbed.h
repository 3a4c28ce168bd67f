#pragma once
// The fixture of the libusb tests: a simulated ECU in a bus folder of its own, and an emulated
// USB device in the process's testbed whose URBs go to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UsbTestbed.h"
#include "comms/USBLink.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora::test {

// One testbed per process: libusb's context lives as long as the process does.
inline UsbTestbed& Testbed() {
    static UsbTestbed* testbed = new UsbTestbed;
    return *testbed;
}

// Waits (at most 3 s) until libusb lists the path, or no longer lists it.
inline bool LibusbLists(const std::string& path, bool wanted = true) {
    for (int i = 0; i < 300; ++i) {
        const std::vector<std::string> paths = EnumerateHardwareUSBPaths();
        if ((std::find(paths.begin(), paths.end(), path) != paths.end()) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class LibusbFixture : public ::testing::Test {
  protected:
    // Starts the simulator ("usb" or "usbcan") and plugs its emulated device in.
    void plug(const std::string& kind, std::uint16_t vendor, std::uint16_t product,
              std::vector<EmulatedEndpoint> endpoints, std::vector<std::string> options = {},
              const std::string& port = "2") {
        ASSERT_TRUE(SimulatorBuilt(SimulatorProgram())) << "build calvora-ecusim first";
        sim = std::make_unique<SimBusEcu>(SimulatorProgram(), kind, bus.path(), options, true);
        ASSERT_TRUE(sim->started());
        device = Testbed().Plug({vendor, product, 1, port, std::move(endpoints), sim->socketFile()});
        ASSERT_TRUE(device);
        ASSERT_TRUE(LibusbLists(device->Path())) << device->Path();
    }
    void TearDown() override {
        if (device) Testbed().Unplug(*device);
    }

    TempDir bus;
    std::unique_ptr<SimBusEcu> sim;
    std::shared_ptr<EmulatedUsbDevice> device;
};

}  // namespace calvora::test
