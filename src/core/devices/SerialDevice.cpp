/*
 * Builds serial ECU devices. The constructor makes the serial services, with an optional port-name
 * resolver. It then passes ownership of the services to the base and keeps a non-owning pointer to
 * them. AddSerialDevice rejects duplicate names and connects the device. It records the port path,
 * and only after all that does it move the device into the configuration's list.
 */
#include "devices/SerialDevice.h"

#include "devices/VirtualECU.h"
#include "settings/Settings.h"

namespace calvora {

CSerialDevice::CSerialDevice(Prompts* prompts, const SettingsStore* settings,
                             std::string syslogFolder) {
    CIOSerialDevice::PortResolver resolver;
    if (settings)
        resolver = [settings](const std::string& n) { return ResolveComPort(*settings, n); };
    auto services = std::make_unique<CSerialServices>(this, prompts, std::move(resolver),
                                                      std::move(syslogFolder));
    // The pointer is taken before ownership moves into the base. It stays valid because the base
    // keeps the services for the device's lifetime.
    m_serial = services.get();
    SetServices(std::move(services));
    isEcu = true;
}

CSerialDevice::~CSerialDevice() = default;

int AddSerialDevice(CORVVirtualECU& ecu, const std::string& name, const std::string& port,
                    int baudCode, const SettingsStore* settings, const std::string& syslogFolder,
                    CSerialDevice** out) {
    // The output is cleared first, so every failing return leaves it null.
    if (out) *out = nullptr;
    if (ecu.FindDevice(name)) return 1;
    auto device = std::make_unique<CSerialDevice>(ecu.prompts(), settings, syslogFolder);
    device->displayName = name;
    device->isEcu = true;
    // On failure the unique pointer destroys the device, and the list is unchanged.
    if (device->Connect(port, baudCode) != 0) return 2;
    device->path = device->Serial().PortDevice()->GetPortPath();
    device->connected = false;  // set once the ECU answers (device search)
    CSerialDevice* added = device.get();
    ecu.AddDevice(std::move(device));
    if (out) *out = added;
    return 0;
}

}  // namespace calvora
