#pragma once
// ECU devices on USB and behind a USB-CAN interface. They join the device list here; their link
// services come with the USB and CAN protocols, and until then every communication operation
// answers the services' "not supported" (-1).

#include <string>

#include "devices/Device.h"

namespace calvora {

class CUSBDevice : public CServicesDevice {
public:
    CUSBDevice();
};

class CCANDevice : public CServicesDevice {
public:
    CCANDevice();
};

}  // namespace calvora
