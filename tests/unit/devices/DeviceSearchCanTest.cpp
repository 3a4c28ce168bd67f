// The device search over a real USB-CAN interface (the simulated unit, calvora-ecusim usbcan):
// CAN channels with an ECU are found and identified on it, a silent channel is not, and the
// interface unplugged and plugged in again takes its CAN ECUs with it and brings them back.

#include <gtest/gtest.h>

#include <algorithm>

#include "comms/IOCANDevice.h"
#include "comms/USBLink.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/DeviceSearch.h"
#include "devices/DeviceSearchCan.h"
#include "devices/DeviceSearchRunner.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

constexpr const char* kName = "VID_FEFE&PID_0002#1";

const SearchModelDevice* ModelOf(const SearchStepResult& step, const std::string& port) {
    for (const SearchModelDevice& d : step.devices)
        if (d.portText == port) return &d;
    return nullptr;
}

bool HasLine(const SearchStepResult& step, const std::string& line) {
    return std::find(step.lines.begin(), step.lines.end(), line) != step.lines.end();
}

TEST(DeviceSearchCan, ChannelsOnAUsbCanInterfaceAreFoundLostAndRecovered) {
    if (!test::SimulatorBuilt()) GTEST_SKIP() << "calvora-ecusim is not built";
    test::TempDir bus, locks;
    // Outside the bus: a socket there without a vendor part would be taken for an interface.
    const std::string control = locks.file("control");
    test::SimProcess sim(test::SimulatorProgram(),
                         {"usbcan", "--bus", bus.path(), "--name", kName, "--channels", "1,3",
                          "--control", control, "--quiet"},
                         {bus.file(kName), control}, control);
    ASSERT_TRUE(sim.started());
    const std::string path = "sim:" + bus.file(kName);

    CORVVirtualECU ecu(nullptr);
    CUsbCanSearchPort can;
    const std::string busDir = bus.path();
    CDeviceSearchModel model(
        &can, {{kUsbMakerInterfaceClass, [busDir] { return EnumerateSimulatedUSBPaths(busDir); }}},
        locks.path());
    // Channels 1-3 searched; 1 and 3 carry an ECU.
    model.CreateModelDevices(ecu, {}, kCanSearchBit | 0x7u, 4800, nullptr, {});
    CORVData_Device* can1 = ecu.FindDevice("ECU Device [CAN1:]");
    ASSERT_NE(can1, nullptr);

    const SearchStepResult first = RunSearchStep(model);
    EXPECT_EQ(first.found, can1);
    EXPECT_EQ(first.identifier, "#510dm01a");
    EXPECT_TRUE(first.usbCanPresent);
    EXPECT_TRUE(model.HoldsInterfaceLock());
    ASSERT_EQ(first.interfaces.size(), 1u);
    EXPECT_EQ(first.interfaces[0].path, path);
    EXPECT_EQ(first.interfaces[0].state, DeviceState::Ready);
    EXPECT_EQ(first.interfaces[0].identifier, "CANIF0001");
    EXPECT_EQ(first.interfaces[0].deviceType, kUsbCanInterfaceType);

    struct Expect {
        const char* port;
        bool found;
        const char* connection;
    };
    const Expect channels[] = {
        {"CAN1:", true, "+ORVCAN,0,1,0CBE1101,0,2,0CBE0111"},
        {"CAN2:", false, ""},
        {"CAN3:", true, "+ORVCAN,0,1,0CBE1301,0,2,0CBE0113"},
        {"USB0:", false, ""},  // a USB-CAN interface is no USB ECU
    };
    for (const Expect& e : channels) {
        SCOPED_TRACE(e.port);
        const SearchModelDevice* d = ModelOf(first, e.port);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->found, e.found);
        if (!e.found) continue;
        EXPECT_EQ(d->identifier, "#510dm01a");
        EXPECT_EQ(d->connectionName, path + e.connection);
        EXPECT_EQ(d->device->connection, d->connectionName);
    }
    // Every searched pair got a CAN device on the interface; the silent one stays new.
    const CIOUSBDevice& iface = model.Bus(0).Interface(0);
    EXPECT_EQ(iface.GetCanDeviceCount(), 3u);
    const CIOCANDevice* silent =
        iface.FindCanDevice(CANChannelTransmitId(2), CANChannelReceiveId(2));
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->GetState(), DeviceState::New);

    // The next step asks the silent channel again and searches no pair twice.
    const SearchStepResult second = RunSearchStep(model);
    EXPECT_EQ(second.found, can1);
    EXPECT_EQ(model.Bus(0).Interface(0).GetCanDeviceCount(), 3u);

    ASSERT_EQ(sim.control("unplug").substr(0, 2), "OK");
    const SearchStepResult unplugged = RunSearchStep(model);
    EXPECT_EQ(unplugged.found, nullptr);
    EXPECT_TRUE(HasLine(unplugged, "Lost USB device. Path " + path + "; Last id CANIF0001"));
    EXPECT_FALSE(unplugged.usbCanPresent);
    EXPECT_FALSE(model.HoldsInterfaceLock());
    for (const char* port : {"CAN1:", "CAN3:"}) EXPECT_FALSE(ModelOf(unplugged, port)->found);
    ASSERT_EQ(unplugged.interfaces.size(), 1u);
    EXPECT_EQ(unplugged.interfaces[0].state, DeviceState::Lost);

    ASSERT_EQ(sim.control("plug").substr(0, 2), "OK");
    const SearchStepResult plugged = RunSearchStep(model);
    EXPECT_TRUE(HasLine(plugged, "Recovered lost USB device. Path " + path));
    EXPECT_EQ(plugged.found, can1);
    EXPECT_TRUE(ModelOf(plugged, "CAN3:")->found);
    ASSERT_EQ(plugged.interfaces.size(), 1u);  // recovered in its place, not added again
    EXPECT_EQ(plugged.interfaces[0].state, DeviceState::Ready);
    EXPECT_TRUE(model.HoldsInterfaceLock());
}

}  // namespace
}  // namespace calvora
