#pragma once
// The comms services of a CAN ECU behind a USB-CAN interface. They own the interface's USB
// device; the CAN device of the connection hangs on the interface (which owns it), and the CAN
// ECU system drives it. The connection string names the interface and the identifier pair.
// What they share with the USB services is in CLinkServices. A CAN ECU has no boot block
// identifier to give: DoQuery's "boot id?" fails.

#include <cstdint>
#include <string>

#include "comms/IOCANDevice.h"
#include "comms/IOCANECUSystem.h"
#include "comms/LinkServices.h"

namespace calvora {

// The data erase of a CAN ECU is a command: 11 with the text "G".
inline constexpr std::uint16_t CANEraseDataCommand = 11;
inline constexpr const char* CANEraseDataText = "G";
// The pause after a code erase before the code is sent (the ECU restarts into its loader).
inline constexpr std::uint32_t CANPauseAfterEraseMs = 3000;

class CCANServices : public CLinkServices {
  public:
    // syslogFolder is where the communications logs are written after each operation (empty:
    // none written).
    CCANServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder = {});

    int StopRealtimeData() override;
    // 0 started, 1 busy, 2 no device or system, or the realtime data could not be set up.
    int StartRealtimeData() override;
    // name is the connection string ("<interface path>+ORVCAN,0,1,<tx>,0,2,<rx>"); the baud
    // code is not used. 0 connected; 2 the string is malformed or the CAN device could not be
    // attached; 1 the interface could not be opened.
    int Connect(const std::string& name, int baudCode) override;

    CIOCANECUSystem* System() const { return static_cast<CIOCANECUSystem*>(linkSystem()); }
    // The CAN device on the interface (which owns it).
    CIOCANDevice* CANDevice() const { return static_cast<CIOCANDevice*>(LinkedDevice()); }
    const std::string& ConnectionString() const { return connection(); }

  protected:
    int eraseData() override;
};

}  // namespace calvora
