/*
 * Tracks the USB interfaces of one interface class across search steps and identifies them.
 * EnumerateBus compares the lister's paths with the children kept from earlier steps. Children are
 * never removed, so an index into Children stays valid and a lost interface keeps its place.
 * IdentifyInterfaces must follow it: it opens each child left in state New and reads its
 * identifier to tell boot-mode ECUs from ready ones. Then, through an optional CanSearchPort, it
 * looks after the CAN devices on ready interfaces. Every event goes to the log and to m_lines
 * until TakeLines takes them.
 */
#include "devices/DeviceSearchUsbBus.h"

#include <algorithm>
#include <array>
#include <limits>

#include "comms/AccessHint.h"
#include "comms/USBLink.h"
#include "platform/Text.h"

namespace calvora {

CIOUSBBusDevice::CIOUSBBusDevice(std::string interfaceClass, USBPathLister lister)
    : m_interfaceClass(std::move(interfaceClass)), m_lister(std::move(lister)) {}

CIOUSBBusDevice::~CIOUSBBusDevice() = default;

CIOUSBDevice& CIOUSBBusDevice::Interface(std::size_t i) const {
    // EnumerateBus creates every child as a CIOUSBDevice, which makes this downcast hold. i must
    // be below InterfaceCount().
    return static_cast<CIOUSBDevice&>(*Children()[i]);
}

std::vector<std::string> CIOUSBBusDevice::TakeLines() {
    std::vector<std::string> lines;
    lines.swap(m_lines);
    return lines;
}

void CIOUSBBusDevice::note(std::uint8_t level, std::string text) {
    Log(LogBus, level, text);
    m_lines.push_back(std::move(text));
}

bool CIOUSBBusDevice::EnumerateBus() {
    std::vector<std::string> listed = m_lister ? m_lister() : std::vector<std::string>{};
    // The vendor filter: no vendor part, or the family's or the special vendor.
    std::erase_if(listed, [](const std::string& p) { return !USBPathPassesVendorFilter(p); });
    // Counted after the vendor filter, so PresentCount leaves out the paths the filter removed.
    m_present = listed.size();
    bool changed = false;

    for (std::size_t i = 0; i < InterfaceCount(); ++i) {
        CIOUSBDevice& child = Interface(i);
        if (std::find(listed.begin(), listed.end(), child.GetPath()) != listed.end()) continue;
        // A child that is already lost is skipped, so its loss is closed and logged only once,
        // however many steps it stays away.
        if (child.GetState() == DeviceState::Lost) continue;  // reported once
        child.Close();
        child.SetState(DeviceState::Lost);
        child.SetChildrenState(DeviceState::Lost);
        note(LogWarning, Format("Lost USB device. Path %s; Last id %s", child.GetPath().c_str(),
                                child.GetIdentifier().c_str()));
        changed = true;
    }

    for (const std::string& path : listed) {
        CIOUSBDevice* device = nullptr;
        for (std::size_t i = 0; i < InterfaceCount() && !device; ++i)
            if (Interface(i).GetPath() == path) device = &Interface(i);
        if (device) {
            // A listed child that is not lost keeps its state, so a ready interface is not
            // identified again.
            if (device->GetState() != DeviceState::Lost) continue;
            note(LogInfo, Format("Recovered lost USB device. Path %s", path.c_str()));
            // A re-plugged interface has forgotten its CAN message set-up: start it afresh.
            device->Clear();
        } else {
            auto fresh = std::make_unique<CIOUSBDevice>();
            device = fresh.get();
            Children().push_back(std::move(fresh));
            note(LogInfo, Format("New USB device found. Path %s", path.c_str()));
        }
        device->SetSpecialMode(USBPathIsSpecialMode(path));
        device->SetInterfaceClass(m_interfaceClass);
        device->SetPath(path);
        // Both new and recovered children go to New, and that state is what makes the next
        // IdentifyInterfaces open and identify them.
        device->SetState(DeviceState::New);
        device->SetLog(GetLog());
        device->SetWasConnected(true);
        changed = true;
    }
    return changed;
}

bool CIOUSBBusDevice::identify(CIOUSBDevice& device) {
    const char* path = device.GetPath().c_str();
    if (!device.Open()) {
        std::string text = Format("Failed to open USB device path %s", path);
        if (device.LastOpenError() == USBOpenError::Access) text += ". " + std::string(USBAccessHint);
        note(LogError, std::move(text));
        // Once marked lost, the device is recovered and reset to New by the next EnumerateBus if
        // its path is still listed, so it is tried again.
        device.SetState(DeviceState::Lost);
        return false;
    }
    if (device.IsSpecialMode() && m_allowSwitching) {
        if (IOPortResult r = device.SwitchSpecialToORV())
            note(LogWarning,
                 Format("USB device failed to switch to ORV mode, path %s, with result %s", path,
                        PortResultText(r).c_str()));
    }
    std::string identifier;
    IOPortResult r = device.ReadIdentifier(identifier);
    // An identifier shorter than 8 characters counts as a short response. This also guarantees
    // that identifier[1] below exists.
    if (r == PortResult::Success && identifier.size() < 8) r = PortResult::ShortResponse;
    if (r != PortResult::Success) {
        note(LogError, Format("USB device would not return ORV id, path %s, with result %s", path,
                              PortResultText(r).c_str()));
        device.Close();  // stays new: tried again at the next search
        return false;
    }
    // An '8' in the second character of the identifier puts the device in boot mode; any other
    // character makes it ready.
    if (identifier[1] == '8') {
        device.SetState(DeviceState::BootMode);
        note(LogInfo, Format("Found USB ECU in BOOT-MODE, %s on %s", identifier.c_str(), path));
    } else {
        device.SetState(DeviceState::Ready);
        note(LogInfo, Format("Found USB ECU, %s on %s", identifier.c_str(), path));
    }

    // The reads below only log their failures. The values read are not kept here, and a failure
    // does not undo the identification.
    auto warn = [&](const char* what, IOPortResult result) {
        if (result == PortResult::Success) return;
        note(LogWarning, Format("USB device would not return its %s, path %s, with result %s", what,
                                path, PortResultText(result).c_str()));
    };
    std::string text;
    warn("boot-block id", device.ReadBootBlockIdentifier(text));
    warn("serial number", device.ReadSerialNumber(text));
    std::array<std::uint64_t, 4> classes{};
    warn("supported classes", device.ReadSupportedClasses(classes));
    std::uint8_t type = 0;
    warn("device type", device.ReadDeviceType(type));
    std::uint16_t size = 0;
    warn("buffer size", device.ReadBufferSize(size));
    return true;
}

void CIOUSBBusDevice::IdentifyInterfaces(std::vector<CIOCANDevice_canidsearch>& pairs,
                                         CanSearchPort* can) {
    std::vector<CIOUSBDevice*> identified;
    for (std::size_t i = 0; i < InterfaceCount(); ++i) {
        CIOUSBDevice& device = Interface(i);
        if (device.GetState() != DeviceState::New) continue;
        if (identify(device)) identified.push_back(&device);
    }
    if (!can) return;

    // Runs on every ready interface, including ones identified in earlier steps, so CAN devices
    // that an earlier step left new are asked again.
    for (std::size_t i = 0; i < InterfaceCount(); ++i) {
        CIOUSBDevice& device = Interface(i);
        if (device.GetState() == DeviceState::Ready) can->IdentifyPending(device);
    }

    // Each pair still unfound goes to the USB-CAN interface identified in this call that carries
    // the fewest CAN devices, as long as that count is below kUsbCanSearchLimit. Ties keep the
    // earlier interface. Example: counts 3, 1, 1 pick the second interface; counts 4 and 5 pick
    // none, and the pair waits for a later step.
    for (CIOCANDevice_canidsearch& pair : pairs) {
        if (pair.found) continue;
        CIOUSBDevice* best = nullptr;
        std::size_t fewest = std::numeric_limits<std::size_t>::max();
        for (CIOUSBDevice* device : identified) {
            if (device->GetUSBDeviceType() != kUsbCanInterfaceType) continue;
            const std::size_t count = can->CanDeviceCount(*device);
            if (count >= kUsbCanSearchLimit || count >= fewest) continue;
            best = device;
            fewest = count;
        }
        if (best && can->SearchCanId(*best, pair.transmit, pair.receive)) pair.found = true;
    }
}

}  // namespace calvora
