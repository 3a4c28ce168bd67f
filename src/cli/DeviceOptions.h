#pragma once
// The options shared by every command that works on a device: the configuration, the device
// (an ECU on a port or a chipfile), and the PIN and unlock key to use.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliPrompts.h"
#include "config/VirtualECU.h"

namespace calvora {
class CSerialDevice;
class SettingsStore;
}  // namespace calvora

namespace calvora::cli {

struct DeviceOptions {
    std::string config;
    std::string ecu;   // port, when the device is an ECU
    std::string chip;  // chipfile path, when it is a chipfile
    std::optional<std::string> pin;
    std::optional<std::string> key;
    std::string language = "English";
    std::vector<std::string> rest;  // arguments that are not device options
};

// Splits the device options off argv; false (with a message) for a malformed option.
bool ParseDeviceOptions(int argc, char** argv, int first, DeviceOptions& out);

// A loaded configuration with the one device the command works on.
struct DeviceSession {
    std::unique_ptr<CliPrompts> prompts;
    std::unique_ptr<CORVVirtualECU> ecu;
    CORVData_Device* device = nullptr;
    std::string deviceName;
};

// Adds the serial ECU on port to the list under name, connected at the base rate (every ECU
// talks at 4800 first) and identified; prints what went wrong and returns null.
CSerialDevice* ConnectSerialEcu(CORVVirtualECU& ecu, const std::string& name,
                                const std::string& port, const SettingsStore* settings);

// Loads the configuration and opens the device; prints what went wrong and returns null.
std::unique_ptr<DeviceSession> OpenDeviceSession(const DeviceOptions& options,
                                                 bool needConfig = true);

}  // namespace calvora::cli
