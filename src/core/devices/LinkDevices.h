#pragma once
// ECU devices on USB and behind a USB-CAN interface. Like the serial device, each owns the
// services of its link, forwards every operation to them and is the realtime watcher they
// report to. The CAN services come with the CAN protocol; until then a CAN device keeps the
// base services, which answer every communication operation with "not supported" (-1).

#include <string>

#include "comms/USBServices.h"
#include "devices/Device.h"

namespace calvora {

class CUSBDevice : public CServicesDevice {
  public:
    // syslogFolder receives the communications logs.
    explicit CUSBDevice(Prompts* prompts = nullptr, std::string syslogFolder = {});
    ~CUSBDevice() override;

    CUSBServices& USB() const { return *m_usb; }

  private:
    CUSBServices* m_usb;  // owned through the services of the base
};

class CCANDevice : public CServicesDevice {
  public:
    explicit CCANDevice(Prompts* prompts = nullptr, std::string syslogFolder = {});
    ~CCANDevice() override;
};

}  // namespace calvora
