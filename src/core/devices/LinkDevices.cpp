#include "devices/LinkDevices.h"

#include "config/VirtualECU.h"

namespace calvora {

CUSBDevice::CUSBDevice() {
    SetServices(std::make_unique<CCommsServices>(this, nullptr));
    isEcu = true;
    usb = true;
}

CCANDevice::CCANDevice() {
    SetServices(std::make_unique<CCommsServices>(this, nullptr));
    isEcu = true;
    can = true;
}

int CORVVirtualECU::AddUsbDevice(const std::string& name, const std::string& devicePath,
                                 std::uint16_t usbIndex) {
    if (FindDevice(name)) return 1;
    auto d = std::make_unique<CUSBDevice>();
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
    auto d = std::make_unique<CCANDevice>();
    d->displayName = name;
    d->connection = connectionString;
    d->canNode = canNode;
    d->connected = false;
    AddDevice(std::move(d));
    return 0;
}

}  // namespace calvora
