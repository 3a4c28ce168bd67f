/*
 * Adapts a USB-CAN interface to the search's CanSearchPort. Every call forwards to the
 * CIOUSBDevice it is given and keeps no state of its own, so one instance can serve every
 * interface on the bus.
 */
#include "devices/DeviceSearchCan.h"

#include "comms/IOCANDevice.h"

namespace calvora {

void CUsbCanSearchPort::IdentifyPending(CIOUSBDevice& usbInterface) {
    usbInterface.IdentifyCan();
}

std::size_t CUsbCanSearchPort::CanDeviceCount(const CIOUSBDevice& usbInterface) const {
    return usbInterface.GetCanDeviceCount();
}

bool CUsbCanSearchPort::SearchCanId(CIOUSBDevice& usbInterface, std::uint32_t transmit,
                                    std::uint32_t receive) {
    // Any result other than Success counts as not attached.
    return usbInterface.SearchCanId(transmit, receive) == PortResult::Success;
}

std::optional<CanSearchPort::CanDevice> CUsbCanSearchPort::FindCanDevice(
    const CIOUSBDevice& usbInterface, std::uint32_t transmit, std::uint32_t receive) const {
    const CIOCANDevice* can = usbInterface.FindCanDevice(transmit, receive);
    if (!can) return std::nullopt;
    // Returns a value holding the state, identifier and connection string, so the caller keeps no
    // pointer into the interface's children.
    return CanDevice{can->GetState(), can->GetIdentifier(), can->GetConnectionString()};
}

}  // namespace calvora
