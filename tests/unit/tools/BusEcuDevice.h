#pragma once
// A USB ECU ("usb") or a CAN ECU behind a USB-CAN unit ("usbcan") of the simulator, as the
// device the code and data downloads talk to.

#include <memory>
#include <string>

#include "devices/LinkDevices.h"
#include "platform/Prompts.h"

namespace calvora::test {

// An unconnected device of the kind; the caller connects it to the simulator's bus path.
inline std::unique_ptr<CServicesDevice> MakeBusEcuDevice(const std::string& kind,
                                                         Prompts* prompts) {
    if (kind == "usb") return std::make_unique<CUSBDevice>(prompts);
    return std::make_unique<CCANDevice>(prompts);
}

}  // namespace calvora::test
