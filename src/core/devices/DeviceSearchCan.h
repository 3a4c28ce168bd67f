#pragma once
// The device search's view of the CAN ECUs on real USB-CAN interfaces: the CAN devices that the
// interface (CIOUSBDevice) carries as its children.

#include "devices/DeviceSearchUsbBus.h"

namespace calvora {

class CUsbCanSearchPort : public CanSearchPort {
  public:
    void IdentifyPending(CIOUSBDevice& usbInterface) override;
    std::size_t CanDeviceCount(const CIOUSBDevice& usbInterface) const override;
    bool SearchCanId(CIOUSBDevice& usbInterface, std::uint32_t transmit,
                     std::uint32_t receive) override;
    std::optional<CanDevice> FindCanDevice(const CIOUSBDevice& usbInterface, std::uint32_t transmit,
                                           std::uint32_t receive) const override;
};

}  // namespace calvora
