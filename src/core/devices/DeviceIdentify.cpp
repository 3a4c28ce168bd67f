/*
 * Connects a device and asks it for its identifier, keeping at most kIdentifierLength characters
 * and marking the device connected only on a non-empty answer.
 */
#include "devices/DeviceIdentify.h"

#include "devices/Device.h"

namespace calvora {

IdentifyResult IdentifyDevice(CORVData_Device& device) {
    std::string id;
    // A nonzero result and an empty identifier both count as no answer, and neither changes the
    // device.
    if (device.GetEcuIdentifier(id) != 0 || id.empty()) return IdentifyResult::NoAnswer;
    if (id.size() > kIdentifierLength) id.resize(kIdentifierLength);
    device.identifier = id;
    device.connected = true;
    return IdentifyResult::Identified;
}

IdentifyResult ConnectAndIdentify(CORVData_Device& device, const std::string& where, int baudCode) {
    // A failed connect stops here without asking for the identifier.
    if (device.Connect(where, baudCode) != 0) return IdentifyResult::NotConnected;
    return IdentifyDevice(device);
}

}  // namespace calvora
