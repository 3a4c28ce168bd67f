#pragma once
// An ECU on an RS232 port as a device: every operation goes to the serial services it owns,
// and the device itself is the realtime watcher those services report to.

#include <memory>
#include <string>

#include "comms/SerialServices.h"
#include "devices/Device.h"

namespace calvora {

class CORVVirtualECU;
class SettingsStore;

class CSerialDevice : public CServicesDevice {
  public:
    // settings resolves "COMn" port names; syslogFolder receives the communications logs.
    explicit CSerialDevice(Prompts* prompts = nullptr, const SettingsStore* settings = nullptr,
                           std::string syslogFolder = {});
    ~CSerialDevice() override;

    bool IsSerial() const override { return true; }

    CSerialServices& Serial() const { return *m_serial; }

  private:
    CSerialServices* m_serial;  // owned through the services of the base
};

// Adds a serial ECU device named name on port (a "COMn" name or a device path) to the list and
// connects it with the baud code. 0 added, 1 a device of that name exists, 2 the port could not
// be opened (nothing is added). device, when given, receives the new device.
int AddSerialDevice(CORVVirtualECU& ecu, const std::string& name, const std::string& port,
                    int baudCode, const SettingsStore* settings, const std::string& syslogFolder,
                    CSerialDevice** device = nullptr);

}  // namespace calvora
