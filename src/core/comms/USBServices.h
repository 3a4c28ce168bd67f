#pragma once
// The comms services of an ECU connected directly by USB. They own the USB interface device and
// the USB ECU system of the connection, and run loads, sends, code downloads, data erases,
// special functions and realtime data for the device model. What they share with the CAN
// services is in CLinkServices.

#include <cstdint>
#include <string>

#include "comms/IOUSBDevice.h"
#include "comms/IOUSBECUSystem.h"
#include "comms/LinkServices.h"

namespace calvora {

// The result codes of the USB services are those the CAN services share.
inline std::uint8_t USBCodeFileCPUMask(const std::string& path) {
    return CodeFileCPUMask(path);
}
namespace USBRequestResult = LinkRequestResult;
namespace USBCodeDownloadResult = LinkCodeDownloadResult;
namespace USBQueryResult = LinkQueryResult;

class CUSBServices : public CLinkServices {
  public:
    // syslogFolder is where the communications logs are written after each operation (empty:
    // none written).
    CUSBServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder = {});

    int StopRealtimeData() override;
    // 0 started, 1 busy, 2 no device or system, or the realtime data could not be set up.
    int StartRealtimeData() override;
    // name is the interface's device path ("sim:..." or "usb:..."); the baud code is not used.
    // 0 connected, 1 the interface could not be opened.
    int Connect(const std::string& name, int baudCode) override;

    CIOUSBECUSystem* System() const { return static_cast<CIOUSBECUSystem*>(linkSystem()); }
    const std::string& DevicePath() const { return connection(); }

  protected:
    int eraseData() override;
};

}  // namespace calvora
