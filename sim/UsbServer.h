#pragma once

// The "usb" and "usbcan" modes of calvora-ecusim: a simulated USB ECU, or a USB-CAN interface
// with CAN ECUs behind it, plugged into a simulated bus folder as a SOCK_SEQPACKET socket file,
// one datagram per bulk transfer.

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "CanEcu.h"
#include "EngineOptions.h"
#include "UsbCanInterface.h"
#include "UsbEcu.h"

namespace calvora::sim {

struct UsbOptions {
    bool can = false;  // the usbcan mode
    std::string bus;
    std::string name;
    uint32_t chipStart = 0x10000;
    uint32_t chipLength = 0x8000;
    std::string image;
    bool quiet = false;
    UsbEcuConfig ecu;
    std::string control;
    std::vector<std::string> faults;
    EngineOptions engine;  // usb only
    // usbcan only.
    UsbCanConfig interface;
    CanEcuConfig canEcu;
    std::vector<unsigned> channels{1, 2, 3, 4, 5, 6, 7};
};

// Parses "usb|usbcan --bus DIR --name N [options]" (argv[1] is the mode). False with a message
// ("help" when help was asked for).
bool parseUsbOptions(int argc, char** argv, UsbOptions& out, std::string& error);
std::string usbUsageText();
std::string usbCanUsageText();

// Serves until stop is set (signals must be blocked by the caller; they are taken while the
// server waits). Returns the process exit code.
int runUsbServer(const UsbOptions& options, volatile std::sig_atomic_t& stop);

}  // namespace calvora::sim
