#pragma once
// The device search: one model ECU device per possible channel (serial ports, USB slots, CAN
// channels) and the search step that asks each of them for an ECU. The step blocks on the
// ports; its owner runs it on a worker (DeviceSearchRunner.h) and reacts on its own thread
// (DeviceSearchReaction.h).
//
// Threads: while a step runs, the model and its devices belong to the step's thread; the owner
// reads them only between steps.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comms/IOCommsLogger.h"
#include "comms/IOSerialDevice.h"
#include "devices/DeviceSearchUsbBus.h"

namespace calvora {

class CORVData_Device;
class CORVVirtualECU;
class InstanceLock;
class Prompts;
class SettingsStore;

enum class SearchKind : std::uint8_t { Serial, Usb, Can };

inline constexpr std::size_t kUsbModelDevices = 7;  // USB0: .. USB6:
inline constexpr std::size_t kSearchComPorts = 12;  // COM1 .. COM12
inline constexpr std::size_t kSearchCanChannels = 7;
inline constexpr std::uint32_t kCanSearchBit = 0x80000000u;

// The CAN identifiers of channel 1-7 (29-bit).
inline constexpr std::uint32_t CanTransmitId(unsigned channel) {
    return 0x0CBE1001u + 0x100u * channel;
}
inline constexpr std::uint32_t CanReceiveId(unsigned channel) {
    return 0x0CBE0110u + channel;
}

// The baud code a map baud rate gives serial devices as "batch baud code" (0 for 4800 ... 4 for
// 57600; another rate gives 0).
int SearchBatchBaudCode(std::uint32_t baud);

struct SearchModelDevice {
    CORVData_Device* device = nullptr;  // owned by the configuration's device list
    SearchKind kind = SearchKind::Serial;
    std::string portText;  // "COM1", "USB0:", "CAN1:" or a port path
    bool enabled = true;
    std::uint16_t index = 0;  // USB index 0-6 or CAN channel 1-7
    bool found = false;
    std::string identifier;      // last read
    std::string connectionName;  // what the device was connected with
};

// One USB interface class the search enumerates, with how its paths are listed.
struct SearchBusClass {
    std::string interfaceClass;
    USBPathLister lister;
};

// The USB classes of this platform: the maker's interface class, listed by the USB link
// (hardware and the simulated bus). The generic device class lists the same interfaces a second
// time on other platforms and is left out here.
std::vector<SearchBusClass> DefaultSearchBusClasses();

// The serial ports a "CommPorts" mask names: "COM1" for bit 0 ... "COM12" for bit 11.
std::vector<std::string> CommPortNames(std::uint32_t commPorts);

// Opens each port of the mask as a serial device does (4800 baud) and closes it again; every
// port that does not open is reported with its message. Returns the COM numbers that failed.
std::vector<int> CheckCommPorts(std::uint32_t commPorts,
                                const CIOSerialDevice::PortResolver& resolver, Prompts* prompts);
// openError: errno of the failed open; lack of permission adds how to get it.
std::string CommPortFailedText(int comNumber, int openError = 0);

class CDeviceSearchModel {
  public:
    // can answers for the CAN devices on USB-CAN interfaces; null: CAN channels never answer.
    // lockDirectory holds the interface-in-use marker (empty: the user's lock folder).
    explicit CDeviceSearchModel(CanSearchPort* can = nullptr,
                                std::vector<SearchBusClass> busClasses = DefaultSearchBusClasses(),
                                std::string lockDirectory = {});
    ~CDeviceSearchModel();
    CDeviceSearchModel(const CDeviceSearchModel&) = delete;
    CDeviceSearchModel& operator=(const CDeviceSearchModel&) = delete;

    // Builds the model devices in the configuration's device list: a serial device per port
    // that opens (connected at the base rate and given the "batch baud code" of mapBaudRate),
    // seven USB devices, and a CAN device per channel bit of canPorts when its bit 31 is set.
    // A device of the same name already in the list is taken over. Returns the count made.
    std::size_t CreateModelDevices(CORVVirtualECU& ecu, const std::vector<std::string>& serialPorts,
                                   std::uint32_t canPorts, std::uint32_t mapBaudRate,
                                   const SettingsStore* settings, const std::string& syslogFolder);
    // Adds one model device that exists already (its owner keeps it alive).
    void AddModelDevice(SearchModelDevice device);
    // Forgets the model devices (their configuration object is going); the USB buses and what
    // they know of the interfaces stay.
    void ClearModelDevices() { m_devices.clear(); }

    void SetCanSearch(bool on) { m_canSearch = on; }
    void SetLockName(std::string name) { m_lockName = std::move(name); }

    // Connects a USB or CAN model device's services with the connection name and marks it found
    // with the identifier; false when the services refused the connection.
    static bool ConnectFound(SearchModelDevice& device, const std::string& connection,
                             const std::string& identifier);

    // The search proper: the found device, or null.
    CORVData_Device* SearchDevices();
    CORVData_Device* ScanUsbBus(CIOUSBBusDevice& bus, std::vector<CIOCANDevice_canidsearch>& pairs);

    std::vector<SearchModelDevice>& Devices() { return m_devices; }
    const std::vector<SearchModelDevice>& Devices() const { return m_devices; }
    SearchModelDevice* Find(const CORVData_Device* device);
    std::size_t BusCount() const { return m_buses.size(); }
    CIOUSBBusDevice& Bus(std::size_t i) const { return *m_buses[i]; }
    // A USB interface (possibly a USB-CAN interface) was present at the last step.
    bool UsbCanPresent() const { return m_usbCanPresent; }
    bool HoldsInterfaceLock() const;
    // Lines noted by the buses since the last call.
    std::vector<std::string> TakeLines();
    CIOCommsLogger& Log() { return m_log; }

  private:
    void updateInterfaceLock();

    CanSearchPort* m_can;
    std::vector<std::unique_ptr<CIOUSBBusDevice>> m_buses;
    std::vector<SearchModelDevice> m_devices;
    std::unique_ptr<InstanceLock> m_lock;
    std::string m_lockName = "calvora-usb";
    bool m_canSearch = false;
    bool m_usbCanPresent = false;
    std::vector<std::string> m_lines;
    CIOCommsLogger m_log;
};

}  // namespace calvora
