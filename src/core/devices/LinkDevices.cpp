/*
 * Builds the USB and CAN ECU devices and adds them to the configuration by name. Each constructor
 * makes the services of its link and keeps a typed pointer for USB() or CAN(). It then hands the
 * services to the base through SetServices, which becomes their owner.
 */
#include "devices/LinkDevices.h"

#include "devices/VirtualECU.h"

namespace calvora {

CUSBDevice::CUSBDevice(Prompts* prompts, std::string syslogFolder) {
    auto services = std::make_unique<CUSBServices>(this, prompts, std::move(syslogFolder));
    m_usb = services.get();
    SetServices(std::move(services));
    isEcu = true;
    usb = true;
}

CUSBDevice::~CUSBDevice() = default;

CCANDevice::CCANDevice(Prompts* prompts, std::string syslogFolder) {
    auto services = std::make_unique<CCANServices>(this, prompts, std::move(syslogFolder));
    m_can = services.get();
    SetServices(std::move(services));
    isEcu = true;
    can = true;
}

CCANDevice::~CCANDevice() = default;

int CORVVirtualECU::AddUsbDevice(const std::string& name, const std::string& devicePath,
                                 std::uint16_t usbIndex) {
    // Returns 1 and adds nothing when the name is taken. Otherwise it returns 0, and the new
    // device starts unconnected with the given path and index.
    if (FindDevice(name)) return 1;
    auto d = std::make_unique<CUSBDevice>(prompts());
    d->displayName = name;
    d->connection = devicePath;
    d->usbIndex = usbIndex;
    d->connected = false;
    AddDevice(std::move(d));
    return 0;
}

int CORVVirtualECU::AddCanDevice(const std::string& name, const std::string& connectionString,
                                 std::uint16_t canNode) {
    if (FindDevice(name)) return 1;
    auto d = std::make_unique<CCANDevice>(prompts());
    d->displayName = name;
    d->connection = connectionString;
    d->canNode = canNode;
    d->connected = false;
    AddDevice(std::move(d));
    return 0;
}

}  // namespace calvora
