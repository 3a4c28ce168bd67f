#pragma once
// ECU devices on USB and behind a USB-CAN interface. Like the serial device, each owns the
// services of its link, forwards every operation to them and is the realtime watcher they
// report to.

#include <string>

#include "comms/CANServices.h"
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
    // syslogFolder receives the communications logs.
    explicit CCANDevice(Prompts* prompts = nullptr, std::string syslogFolder = {});
    ~CCANDevice() override;

    CCANServices& CAN() const { return *m_can; }

  private:
    CCANServices* m_can;  // owned through the services of the base
};

}  // namespace calvora
