/*
 * Builds and runs the ECU device search. CreateModelDevices puts one device per serial port, USB
 * slot and enabled CAN channel into the configuration's list and records each as a model device.
 * SearchDevices then asks the serial devices for an identifier, scans every USB bus for ECU
 * interfaces and CAN channels, and connects the matches. Found flags are rebuilt each step, bus
 * lines collect until TakeLines, and the interface lock is held only while a bus had an interface
 * present.
 */
#include "devices/DeviceSearch.h"

#include <algorithm>
#include <array>

#include "comms/AccessHint.h"
#include "comms/USBLink.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/LinkDevices.h"
#include "devices/SerialDevice.h"
#include "platform/InstanceLock.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "devices/DeviceRequests.h"

namespace calvora {

namespace {

// The index of each rate is its batch baud code: 19200 sits at 2, so SearchBatchBaudCode(19200)
// gives 2; a rate not listed falls back to 0, the same as 4800.
constexpr std::array<std::uint32_t, 5> kBatchBauds = {4800, 9600, 19200, 38400, 57600};

// A model device's services took the connection. Services that cannot connect yet over their
// link answer -1 ("not supported"); the interface answered the search itself, so that stands.
bool ConnectTaken(int result) {
    return result == 0 || result == -1;
}

SearchModelDevice Model(CORVData_Device* device, SearchKind kind, std::string port,
                        std::uint16_t index) {
    SearchModelDevice d;
    d.device = device;
    d.kind = kind;
    d.portText = std::move(port);
    d.index = index;
    return d;
}

}  // namespace

int SearchBatchBaudCode(std::uint32_t baud) {
    for (std::size_t i = 0; i < kBatchBauds.size(); ++i)
        if (kBatchBauds[i] == baud) return static_cast<int>(i);
    return 0;
}

std::vector<SearchBusClass> DefaultSearchBusClasses() {
    return {{kUsbMakerInterfaceClass, [] { return EnumerateUSBPaths(); }}};
}

// Bit n-1 names COMn, and only the first twelve bits count: a mask of 0b101 gives COM1 and COM3.
std::vector<std::string> CommPortNames(std::uint32_t commPorts) {
    std::vector<std::string> names;
    for (std::size_t n = 1; n <= kSearchComPorts; ++n)
        if ((commPorts >> (n - 1)) & 1u) names.push_back("COM" + std::to_string(n));
    return names;
}

std::string CommPortFailedText(int comNumber, int openError) {
    std::string text = Format(
        "Failed to open serial port COM%d.\nPort is either invalid or is already in use.\nTo "
        "disable searching on this port, go to Preferences in the Options menu and disable "
        "it.\nThis message may also appear if the software has not installed correctly - did you "
        "install it as root (with sudo)?",
        comNumber);
    if (IsAccessError(openError)) text += "\n" + std::string(SerialAccessHint);
    return text;
}

// Each port is a fresh device, closed after the try whether or not it opened; a name that resolves
// to no path counts as failed. With null prompts the failures are only returned.
std::vector<int> CheckCommPorts(std::uint32_t commPorts,
                                const CIOSerialDevice::PortResolver& resolver, Prompts* prompts) {
    std::vector<int> failed;
    for (int n = 1; n <= static_cast<int>(kSearchComPorts); ++n) {
        if (!((commPorts >> (n - 1)) & 1u)) continue;
        CIOSerialDevice port(resolver);
        const bool opened = port.SetPortName("COM" + std::to_string(n)) &&
                            !port.GetPortPath().empty() && port.OpenAtBaud(4800);
        const int openError = opened ? 0 : port.LastOpenError();
        port.Close();
        if (opened) continue;
        failed.push_back(n);
        if (prompts)
            prompts->message(CommPortFailedText(n, openError), "Calvora", MessageButtons::Ok,
                             MessageIcon::Warning);
    }
    return failed;
}

// An empty directory uses InstanceLock's default place. Each bus class becomes one bus device
// logging to this model's log, kept in the given order, which is the order SearchDevices scans
// them.
CDeviceSearchModel::CDeviceSearchModel(CanSearchPort* can, std::vector<SearchBusClass> busClasses,
                                       std::string lockDirectory)
    : m_can(can),
      m_lock(lockDirectory.empty() ? std::make_unique<InstanceLock>()
                                   : std::make_unique<InstanceLock>(std::move(lockDirectory))) {
    for (SearchBusClass& c : busClasses) {
        auto bus = std::make_unique<CIOUSBBusDevice>(c.interfaceClass, std::move(c.lister));
        bus->SetLog(&m_log);
        m_buses.push_back(std::move(bus));
    }
}

CDeviceSearchModel::~CDeviceSearchModel() = default;

std::size_t CDeviceSearchModel::CreateModelDevices(
    CORVVirtualECU& ecu, const std::vector<std::string>& serialPorts, std::uint32_t canPorts,
    std::uint32_t mapBaudRate, const SettingsStore* settings, const std::string& syslogFolder) {
    const std::size_t before = m_devices.size();
    const int batch = SearchBatchBaudCode(mapBaudRate);
    for (const std::string& port : serialPorts) {
        const std::string name = "ECU Device [" + port + "]";
        // A device already listed under the name is reused rather than created again; one that is
        // not serial is skipped.
        CORVData_Device* device = ecu.FindDevice(name);
        if (!device) {
            // Every ECU talks at 4800 first: the base rate; the batch code sets loads and sends.
            CSerialDevice* serial = nullptr;
            if (AddSerialDevice(ecu, name, port, 0, settings, syslogFolder, &serial) != 0 ||
                !serial)
                continue;  // the port did not open
            device = serial;
        }
        if (!device->IsSerial()) continue;
        requests::BatchBaudCode(*device, batch);
        AddModelDevice(Model(device, SearchKind::Serial, port, 0));
    }
    // All seven USB slots are made whatever is plugged in; a slot is matched to an interface only
    // during the search.
    for (std::uint16_t i = 0; i < kUsbModelDevices; ++i) {
        const std::string port = "USB" + std::to_string(i) + ":";
        const std::string name = "ECU Device [" + port + "]";
        if (!ecu.FindDevice(name)) ecu.AddUsbDevice(name, "", i);
        CORVData_Device* device = ecu.FindDevice(name);
        if (device && device->usb) AddModelDevice(Model(device, SearchKind::Usb, port, i));
    }
    // Overwritten by each call: without bit 31, CAN channels are neither created nor searched.
    // Channel n uses bit n-1, so 0x80000005 gives CAN1: and CAN3:.
    m_canSearch = (canPorts & kCanSearchBit) != 0;
    if (m_canSearch) {
        for (std::uint16_t channel = 1; channel <= kSearchCanChannels; ++channel) {
            if (!((canPorts >> (channel - 1)) & 1u)) continue;
            const std::string port = "CAN" + std::to_string(channel) + ":";
            const std::string name = "ECU Device [" + port + "]";
            if (!ecu.FindDevice(name)) ecu.AddCanDevice(name, "", channel);
            CORVData_Device* device = ecu.FindDevice(name);
            if (device && device->can)
                AddModelDevice(Model(device, SearchKind::Can, port, channel));
        }
    }
    // Counts only devices new to the model, since AddModelDevice drops one already held; a second
    // call over the same ports returns 0 for them.
    return m_devices.size() - before;
}

void CDeviceSearchModel::AddModelDevice(SearchModelDevice device) {
    if (!device.device || Find(device.device)) return;
    m_devices.push_back(std::move(device));
}

SearchModelDevice* CDeviceSearchModel::Find(const CORVData_Device* device) {
    for (SearchModelDevice& d : m_devices)
        if (d.device == device) return &d;
    return nullptr;
}

bool CDeviceSearchModel::HoldsInterfaceLock() const {
    return m_lock->Held();
}

std::vector<std::string> CDeviceSearchModel::TakeLines() {
    std::vector<std::string> lines;
    lines.swap(m_lines);
    return lines;
}

// Connects at speed 0. A refusal leaves the model device unmarked, and on success the identifier
// and connection are written to both the model and the device.
bool CDeviceSearchModel::ConnectFound(SearchModelDevice& d, const std::string& connection,
                                      const std::string& identifier) {
    if (!ConnectTaken(d.device->Connect(connection, 0))) return false;
    d.found = true;
    d.identifier = identifier;
    d.connectionName = connection;
    d.device->identifier = identifier;
    d.device->connection = connection;
    return true;
}

CORVData_Device* CDeviceSearchModel::SearchDevices() {
    for (SearchModelDevice& d : m_devices) d.found = false;
    CORVData_Device* found = nullptr;

    // Serial devices are asked in list order, and the first one answering 0 with a non-empty
    // identifier ends serial polling; serial devices after it keep their earlier identifiers.
    for (SearchModelDevice& d : m_devices) {
        if (d.kind != SearchKind::Serial || !d.enabled) continue;
        std::string identifier;
        const int r = d.device->GetEcuIdentifier(identifier);
        d.identifier = identifier;
        d.device->identifier = identifier;
        if (r == 0 && !identifier.empty()) {
            d.found = true;
            d.connectionName = d.portText;
            found = d.device;
            break;
        }
    }

    // Each enabled CAN channel becomes a transmit/receive pair; channel 1 gives 0x0CBE1101 and
    // 0x0CBE0111.
    std::vector<CIOCANDevice_canidsearch> pairs;
    if (m_canSearch) {
        for (const SearchModelDevice& d : m_devices)
            if (d.kind == SearchKind::Can && d.enabled)
                pairs.push_back({CanTransmitId(d.index), CanReceiveId(d.index), false});
    }

    m_usbCanPresent = false;
    // Every bus is scanned even after a serial hit, so USB and CAN devices are still connected and
    // marked. The serial result wins, otherwise the first bus's. Pairs a bus has found are removed
    // before the next bus sees them.
    for (std::size_t i = 0; i < m_buses.size(); ++i) {
        CORVData_Device* usb = ScanUsbBus(*m_buses[i], pairs);
        if (!found) found = usb;
        std::erase_if(pairs, [](const CIOCANDevice_canidsearch& p) { return p.found; });
    }
    pairs.clear();
    if (found) m_log.AddEvent(LogBus, LogInfo, "Verify devices = found");
    // The lock follows m_usbCanPresent, which is reset above, so it is released after a step in
    // which no bus had an interface present.
    updateInterfaceLock();
    return found;
}

CORVData_Device* CDeviceSearchModel::ScanUsbBus(CIOUSBBusDevice& bus,
                                                std::vector<CIOCANDevice_canidsearch>& pairs) {
    bus.EnumerateBus();
    // With nothing present, its lines are still gathered and every CAN model device is marked not
    // found; m_usbCanPresent is left as the step set it.
    if (bus.PresentCount() == 0) {
        std::vector<std::string> lines = bus.TakeLines();
        m_lines.insert(m_lines.end(), lines.begin(), lines.end());
        for (SearchModelDevice& d : m_devices)
            if (d.kind == SearchKind::Can) d.found = false;
        return nullptr;
    }
    m_usbCanPresent = true;
    bus.IdentifyInterfaces(pairs, m_can);
    bus.IdentifyInterfaces(pairs, m_can);
    std::vector<std::string> lines = bus.TakeLines();
    m_lines.insert(m_lines.end(), lines.begin(), lines.end());

    CORVData_Device* result = nullptr;
    for (SearchModelDevice& d : m_devices) {
        if (d.kind != SearchKind::Can || !d.enabled || d.found) continue;
        const std::uint32_t tx = CanTransmitId(d.index), rx = CanReceiveId(d.index);
        std::optional<CanSearchPort::CanDevice> can;
        // Stops at the first interface that answers and skips lost ones; without m_can no channel
        // matches.
        for (std::size_t i = 0; i < bus.InterfaceCount() && m_can && !can; ++i) {
            const CIOUSBDevice& iface = bus.Interface(i);
            if (iface.GetState() == DeviceState::Lost) continue;
            can = m_can->FindCanDevice(iface, tx, rx);
        }
        // A channel with no answer, or whose device is not Ready, is disconnected rather than left
        // connected.
        if (!can || can->state != DeviceState::Ready) {
            d.device->Disconnect();
            continue;
        }
        if (!ConnectFound(d, can->connection, can->identifier)) continue;
        if (!result) result = d.device;
    }

    // USB ECU interfaces, Ready or in boot mode, in bus order; USBn takes the n-th, so with two
    // such interfaces USB0: and USB1: connect while USB2: to USB6: are disconnected.
    std::vector<const CIOUSBDevice*> ecus;
    for (std::size_t i = 0; i < bus.InterfaceCount(); ++i) {
        const CIOUSBDevice& iface = bus.Interface(i);
        const std::uint8_t state = iface.GetState();
        if ((state == DeviceState::Ready || state == DeviceState::BootMode) &&
            (iface.GetKindFlags() & USBKind::Ecu))
            ecus.push_back(&iface);
    }
    for (SearchModelDevice& d : m_devices) {
        if (d.kind != SearchKind::Usb || !d.enabled || d.found) continue;
        if (d.index >= ecus.size()) {
            d.device->Disconnect();
            continue;
        }
        const CIOUSBDevice& iface = *ecus[d.index];
        if (!ConnectFound(d, iface.GetPath(), iface.GetIdentifier())) continue;
        if (!result) result = d.device;
    }
    return result;
}

// Acquires only when not already held, so the lock persists across steps while interfaces stay
// present; a step with none present releases it at once.
void CDeviceSearchModel::updateInterfaceLock() {
    if (!m_usbCanPresent) {
        m_lock->Release();
        return;
    }
    if (!m_lock->Held()) m_lock->AcquireExclusive(m_lockName);
}

}  // namespace calvora
