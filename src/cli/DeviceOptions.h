#pragma once
// The options shared by every command that works on a device: the configuration, the device
// (an ECU on a serial port or on USB, or a chipfile), and the PIN and unlock key to use.
//
// An ECU is named by --ecu: a serial port (a device path or COMn), "usb:NAME" for a USB ECU
// (NAME is the interface's name on the simulated USB bus, or a libusb path such as
// "VID_FEFE&PID_0001#3-1.2"), or "can:CHANNEL" / "can:TX:RX" for an ECU behind a USB-CAN
// interface: CHANNEL 1-7 is a channel of the device search (requests on 0CBE1001h + 100h x n,
// replies on 0CBE0110h + n), TX:RX an identifier pair in hexadecimal. The interface is the one
// --can-interface NAME names (as usb:NAME does), else the first USB-CAN interface present.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliPrompts.h"
#include "devices/VirtualECU.h"

namespace calvora {
class CORVData_Device;
class CSerialDevice;
class SettingsStore;
}  // namespace calvora

namespace calvora::cli {

struct DeviceOptions {
    std::string config;
    std::string ecu;   // what --ecu names, when the device is an ECU
    std::string chip;  // chipfile path, when it is a chipfile
    std::optional<std::string> pin;
    std::optional<std::string> key;
    std::string language = "English";
    std::vector<std::string> rest;  // the command's positional arguments
};

// The USB-CAN interface that can: ECUs use for this run (--can-interface); empty: the first one.
void SetCanInterfaceName(const std::string& name);

// Exactly one device must be named: false, with a message, when none or both are.
bool CheckOneDevice(const DeviceOptions& options);

// The usage lines of the ECU forms, for the commands' usage texts.
inline constexpr const char* kEcuFormsUsage =
    "ECU forms: PATH or COMn (serial port), usb:NAME (a USB interface on the bus folder of\n"
    "--usb-bus DIR, else of $CALVORA_USB_BUS, or a libusb path), can:CHANNEL (1-7) or\n"
    "can:TX:RX (hexadecimal identifiers) for an ECU behind the USB-CAN interface named by\n"
    "--can-interface NAME (default: the first USB-CAN interface present)\n";

enum class EcuLink { Serial, Usb, Can };
// The link an --ecu value names and what follows its "usb:" or "can:" prefix.
EcuLink ParseEcuLink(const std::string& ecu, std::string& where);

// The identifier pair of what follows "can:": a channel 1-7, or "TX:RX" in hexadecimal (1-8
// digits each). False for anything else.
bool ParseCanIdentifiers(const std::string& where, std::uint32_t& transmit, std::uint32_t& receive);
// The connection string of the CAN ECU that "can:WHERE" names on the chosen interface; empty
// (with a message) when WHERE is malformed or there is no USB-CAN interface.
std::string ResolveCanConnection(const std::string& where);

// The device path of the USB interface NAME: the socket file of that name on the simulated bus
// (--usb-bus, else $CALVORA_USB_BUS) when there is one, else the libusb path. Empty (with a
// message) when NAME names neither.
std::string ResolveUsbPath(const std::string& name);

// Adds the ECU that --ecu names to the list under name, connected and identified: a serial ECU
// at the base rate (every ECU talks at 4800 first), a USB ECU on its interface, a CAN ECU on its
// USB-CAN interface. Prints what went wrong and returns null.
CORVData_Device* ConnectEcu(CORVVirtualECU& ecu, const std::string& name, const std::string& spec,
                            const SettingsStore* settings);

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
