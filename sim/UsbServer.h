#pragma once

// The "usb" mode of calvora-ecusim: a simulated USB ECU plugged into a simulated bus folder as a
// SOCK_SEQPACKET socket file, one datagram per bulk transfer.

#include <csignal>
#include <cstdint>
#include <string>

#include "UsbEcu.h"

namespace calvora::sim {

struct UsbOptions {
    std::string bus;
    std::string name;
    uint32_t chipStart = 0x10000;
    uint32_t chipLength = 0x8000;
    std::string image;
    bool quiet = false;
    UsbEcuConfig ecu;
};

// Parses "usb --bus DIR --name N [options]" (argv[1] is the mode). False with a message
// ("help" when help was asked for).
bool parseUsbOptions(int argc, char** argv, UsbOptions& out, std::string& error);
std::string usbUsageText();

// Serves until stop is set (signals must be blocked by the caller; they are taken while the
// server waits). Returns the process exit code.
int runUsbServer(const UsbOptions& options, volatile std::sig_atomic_t& stop);

}  // namespace calvora::sim
