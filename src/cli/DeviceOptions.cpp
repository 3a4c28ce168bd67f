/*
 * Turns the command line's device options into an open device. ParseEcuLink splits an --ecu value
 * into a serial port, a usb: name or a can: target. A USB name becomes a device path through
 * ResolveUsbPath; a CAN channel or TX:RX pair becomes a connection string on a USB-CAN interface
 * found by probing. Each link is added to a CORVVirtualECU and identified. OpenDeviceSession
 * builds the session (prompts, ECU, run profile, optional configuration and unlock code), then
 * opens either the chipfile or the ECU. The CAN interface name set by SetCanInterfaceName is
 * shared, process-wide state that later resolutions read.
 */
#include "DeviceOptions.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Commands.h"
#include "comms/IOCANDevice.h"
#include "comms/IOUSBDevice.h"
#include "comms/USBLink.h"
#include "devices/ChipfileDevice.h"
#include "devices/Device.h"
#include "devices/LinkDevices.h"
#include "devices/SerialDevice.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceIdentify.h"

namespace calvora::cli {

namespace {

// The interface --can-interface names for this run (empty: the first one present).
std::string& CanInterfaceName() {
    // A function-local static, so every call in this process sees the one name that
    // SetCanInterfaceName last set.
    static std::string name;
    return name;
}

// Device type of a USB-CAN interface (Get Device Type).
constexpr std::uint8_t kCanInterfaceDeviceType = 2;

// Accepts only 1 to 8 hex digits, so stoul cannot throw and the value fits 32 bits. For example,
// "7E0" gives 0x7E0, while "", "0x7E0" and "123456789" are refused.
bool ParseHexId(const std::string& text, std::uint32_t& out) {
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    out = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// Opens the path, asks for its device type and closes it again. A port that cannot be opened, or
// that reports any type other than 2, is not treated as a CAN interface.
bool IsCanInterface(const std::string& path) {
    CIOUSBDevice device;
    device.SetPath(path);
    device.SetSpecialMode(USBPathIsSpecialMode(path));
    if (!device.Open()) return false;
    std::uint8_t type = 0;
    const bool can =
        device.ReadDeviceType(type) == PortResult::Success && type == kCanInterfaceDeviceType;
    device.Close();
    return can;
}

}  // namespace

void SetCanInterfaceName(const std::string& name) {
    CanInterfaceName() = name;
}

bool ParseCanIdentifiers(const std::string& where, std::uint32_t& transmit,
                         std::uint32_t& receive) {
    // A single digit 1-7 picks that channel's preset identifier pair. Anything else must be TX:RX,
    // such as "7E0:7E8", so "8" fails for lack of a colon.
    if (where.size() == 1 && where[0] >= '1' && where[0] <= '7') {
        const unsigned channel = static_cast<unsigned>(where[0] - '0');
        transmit = CANChannelTransmitId(channel);
        receive = CANChannelReceiveId(channel);
        return true;
    }
    const std::size_t colon = where.find(':');
    if (colon == std::string::npos) return false;
    // Both halves must parse. If the receive half fails, transmit may already hold the parsed
    // value.
    return ParseHexId(where.substr(0, colon), transmit) &&
           ParseHexId(where.substr(colon + 1), receive);
}

std::string ResolveCanConnection(const std::string& where) {
    std::uint32_t transmit = 0, receive = 0;
    if (!ParseCanIdentifiers(where, transmit, receive)) {
        std::fprintf(stderr,
                     "calvora-cli: can:%s: give a channel 1-7 or an identifier pair TX:RX in "
                     "hexadecimal\n",
                     where.c_str());
        return {};
    }
    std::string path;
    // A named interface is used as given, and ResolveUsbPath prints its own error. Otherwise the
    // first enumerated USB path that reports the CAN device type is taken.
    if (!CanInterfaceName().empty()) {
        path = ResolveUsbPath(CanInterfaceName());
        if (path.empty()) return {};
    } else {
        for (const std::string& candidate : EnumerateUSBPaths()) {
            if (IsCanInterface(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.empty()) {
            std::fprintf(stderr, "calvora-cli: can:%s: no USB-CAN interface found\n",
                         where.c_str());
            return {};
        }
    }
    // The special-mode flag comes from the chosen path, as it does when IsCanInterface probes.
    return BuildCANConnectionString({path, USBPathIsSpecialMode(path), transmit, receive});
}

// The prefix decides the link and is stripped into where. Any value without usb: or can: is passed
// on whole as a serial port name.
EcuLink ParseEcuLink(const std::string& ecu, std::string& where) {
    if (StartsWith(ecu, "usb:")) {
        where = ecu.substr(4);
        return EcuLink::Usb;
    }
    if (StartsWith(ecu, "can:")) {
        where = ecu.substr(4);
        return EcuLink::Can;
    }
    where = ecu;
    return EcuLink::Serial;
}

std::string ResolveUsbPath(const std::string& name) {
    // A full device path is taken as it is.
    if (StartsWith(name, USBSimPrefix) || StartsWith(name, USBHardwarePrefix)) return name;
    const std::string bus = USBBusDirectory();
    // Only a plain file name can be an interface on the bus: nothing outside the folder.
    const bool plain =
        !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    if (!bus.empty() && plain) {
        std::error_code error;
        const std::filesystem::path socket = std::filesystem::path(bus) / name;
        // A socket in the bus folder is a simulated interface and gets the simulation prefix. An
        // error from is_socket counts as not a socket.
        if (std::filesystem::is_socket(socket, error))
            return std::string(USBSimPrefix) + socket.string();
    }
    // Otherwise, a plain name whose USBPathVendor part is four characters is taken as hardware.
    // This holds even when there is no bus folder.
    if (plain && USBPathVendor(name).size() == 4) return std::string(USBHardwarePrefix) + name;
    if (bus.empty()) {
        std::fprintf(stderr,
                     "calvora-cli: usb:%s: no such USB interface (no USB bus folder: give "
                     "--usb-bus DIR or set CALVORA_USB_BUS)\n",
                     name.c_str());
    } else {
        std::fprintf(stderr, "calvora-cli: usb:%s: no such USB interface on %s\n", name.c_str(),
                     bus.c_str());
    }
    return {};
}

namespace {

// Adds the device under name, then connects and identifies it. Only NotConnected and NoAnswer are
// refused; every other result returns the device.
CORVData_Device* ConnectUsbEcu(CORVVirtualECU& ecu, const std::string& name,
                               const std::string& interfaceName) {
    const std::string path = ResolveUsbPath(interfaceName);
    if (path.empty()) return nullptr;
    // Any non-zero return from AddUsbDevice is reported as the interface already being open.
    if (ecu.AddUsbDevice(name, path, 0) != 0) {
        std::fprintf(stderr, "calvora-cli: usb:%s: already open\n", interfaceName.c_str());
        return nullptr;
    }
    CORVData_Device* device = ecu.FindDevice(name);
    const IdentifyResult r =
        device ? ConnectAndIdentify(*device, path, 0) : IdentifyResult::NotConnected;
    if (r == IdentifyResult::NotConnected) {
        std::fprintf(stderr, "calvora-cli: usb:%s: the USB interface could not be opened\n",
                     interfaceName.c_str());
        return nullptr;
    }
    if (r == IdentifyResult::NoAnswer) {
        std::fprintf(stderr, "calvora-cli: usb:%s: the ECU does not answer\n",
                     interfaceName.c_str());
        return nullptr;
    }
    return device;
}

// Works like the USB path, but one connection string carries the interface path and both CAN
// identifiers.
CORVData_Device* ConnectCanEcu(CORVVirtualECU& ecu, const std::string& name,
                               const std::string& where) {
    const std::string connection = ResolveCanConnection(where);
    if (connection.empty()) return nullptr;
    if (ecu.AddCanDevice(name, connection, 0) != 0) {
        std::fprintf(stderr, "calvora-cli: can:%s: already open\n", where.c_str());
        return nullptr;
    }
    CORVData_Device* device = ecu.FindDevice(name);
    const IdentifyResult r =
        device ? ConnectAndIdentify(*device, connection, 0) : IdentifyResult::NotConnected;
    if (r == IdentifyResult::NotConnected) {
        std::fprintf(stderr, "calvora-cli: can:%s: the USB-CAN interface could not be opened\n",
                     where.c_str());
        return nullptr;
    }
    if (r == IdentifyResult::NoAnswer) {
        std::fprintf(stderr, "calvora-cli: can:%s: the ECU does not answer\n", where.c_str());
        return nullptr;
    }
    return device;
}

}  // namespace

// The switch falls out only for EcuLink::Serial, so the port name and settings go to
// ConnectSerialEcu.
CORVData_Device* ConnectEcu(CORVVirtualECU& ecu, const std::string& name, const std::string& spec,
                            const SettingsStore* settings) {
    std::string where;
    switch (ParseEcuLink(spec, where)) {
        case EcuLink::Usb:
            return ConnectUsbEcu(ecu, name, where);
        case EcuLink::Can:
            return ConnectCanEcu(ecu, name, where);
        case EcuLink::Serial:
            break;
    }
    return ConnectSerialEcu(ecu, name, where, settings);
}

CSerialDevice* ConnectSerialEcu(CORVVirtualECU& ecu, const std::string& name,
                                const std::string& port, const SettingsStore* settings) {
    CSerialDevice* device = nullptr;
    if (AddSerialDevice(ecu, name, port, 0, settings, std::string(), &device) != 0 || !device) {
        std::fprintf(stderr, "calvora-cli: %s: the port could not be opened\n", port.c_str());
        return nullptr;
    }
    // Serial demands exactly IdentifyResult::Identified; any other result is reported as no
    // answer.
    if (IdentifyDevice(*device) != IdentifyResult::Identified) {
        std::fprintf(stderr, "calvora-cli: %s: the ECU does not answer\n", port.c_str());
        return nullptr;
    }
    return device;
}

namespace {

// The ECU that --ecu names, given the PIN when one was passed.
std::unique_ptr<DeviceSession> OpenEcuDevice(std::unique_ptr<DeviceSession> s,
                                             const DeviceOptions& options) {
    // The device name is "ECU " plus the whole --ecu value, for example "ECU can:1".
    s->deviceName = "ECU " + options.ecu;
    // A store loaded here for this call supplies the serial settings ConnectEcu passes on.
    SettingsStore settings;
    settings.Load();
    CORVData_Device* device = ConnectEcu(*s->ecu, s->deviceName, options.ecu, &settings);
    if (!device) return nullptr;
    s->device = device;
    // The PIN is set only after the ECU connected, and only when one was given.
    if (options.pin) requests::SetPinCode(*device, *options.pin);
    return s;
}

}  // namespace

bool CheckOneDevice(const DeviceOptions& out) {
    // Exactly one of --ecu and --chip is allowed: both empty or both given fails.
    if (out.ecu.empty() == out.chip.empty()) {
        std::fprintf(
            stderr,
            "calvora-cli: give one device: --ecu PORT, --ecu usb:NAME, --ecu can:CHANNEL or "
            "--chip FILE\n");
        return false;
    }
    return true;
}

std::unique_ptr<DeviceSession> OpenDeviceSession(const DeviceOptions& options, bool needConfig) {
    auto s = std::make_unique<DeviceSession>();
    s->prompts = std::make_unique<CliPrompts>();
    // The ECU receives the session's prompts by pointer, so the prompts are created first.
    s->ecu = std::make_unique<CORVVirtualECU>(s->prompts.get());
    // Every read and write of the device obeys the run's user profile.
    if (!InstallRunProfile(*s->ecu, s->prompts.get())) return nullptr;
    // A configuration is loaded when the command needs one or when --config was given anyway.
    // Names ending in .ecf, in any case, go through the legacy loader.
    if (needConfig || !options.config.empty()) {
        if (options.config.empty()) {
            std::fprintf(stderr, "calvora-cli: --config FILE is needed\n");
            return nullptr;
        }
        const bool legacy = EndsWithNoCase(options.config, ".ecf");
        const bool loaded = legacy
                                ? s->ecu->LoadLegacyConfiguration(options.config, options.language)
                                : s->ecu->LoadConfiguration(options.config, options.language);
        if (!loaded) {
            std::fprintf(stderr, "calvora-cli: %s: no configuration could be read\n",
                         options.config.c_str());
            return nullptr;
        }
    }
    // The unlock code is set on the ECU before any device is opened.
    if (options.key) s->ecu->comms.unlockCode = *options.key;

    if (!options.chip.empty()) {
        s->deviceName = "ChipFile Device [" + options.chip + "]";
        int r = s->ecu->OpenChipfileDevice(s->deviceName, options.chip);
        // A return of 2 means the file could not be loaded; any other non-zero value is reported
        // as already open.
        if (r != 0) {
            std::fprintf(stderr, "calvora-cli: %s: %s\n", options.chip.c_str(),
                         r == 2 ? "Couldn't load this file. It might be corrupted or not be a "
                                  "chipfile"
                                : "already open");
            return nullptr;
        }
        s->device = s->ecu->FindDevice(s->deviceName);
        if (options.pin) requests::SetPinCode(*s->device, *options.pin);
        return s;
    }
    // The session moves into OpenEcuDevice, which returns nullptr when no ECU connects, so the
    // session is then destroyed.
    return OpenEcuDevice(std::move(s), options);
}

}  // namespace calvora::cli
