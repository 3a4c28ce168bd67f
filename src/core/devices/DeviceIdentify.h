#pragma once
// Opening an ECU's link and asking who it is: the step every way of reaching an ECU shares
// (the session's ports, the device search's hand-over, the command-line tool's --ecu).

#include <cstddef>
#include <string>

namespace calvora {

class CORVData_Device;

// Identifiers are kept to their first 50 characters.
inline constexpr std::size_t kIdentifierLength = 50;

enum class IdentifyResult {
    Identified,
    NotConnected,  // the link could not be opened
    NoAnswer,      // the ECU gave no identifier
};

// Asks a device whose link is open for its identifier. On an answer the device keeps it and is
// marked connected; otherwise the device is left as it was.
IdentifyResult IdentifyDevice(CORVData_Device& device);

// Opens the device's link (a serial port, a USB path or a CAN connection string) at the baud
// code and identifies the ECU behind it.
IdentifyResult ConnectAndIdentify(CORVData_Device& device, const std::string& where, int baudCode);

}  // namespace calvora
