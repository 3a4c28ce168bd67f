#pragma once
// The USB bus as the device search sees it: the present interfaces of one interface class, kept
// as children across search steps so that an unplugged interface is marked lost (not deleted)
// and recovered in its old place when it comes back. Identification tells USB ECUs from USB-CAN
// interfaces and, on a USB-CAN interface, asks for CAN ECUs at the searched identifier pairs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comms/IODevice.h"
#include "comms/IOUSBDevice.h"

namespace calvora {

// Interface classes the search enumerates.
inline constexpr const char* kUsbMakerInterfaceClass = "{00873FDF-61A8-11D1-AA5E-00C04FB1728B}";
inline constexpr const char* kUsbDeviceInterfaceClass = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";

// Device type (Get Device Type) of a USB-CAN interface.
inline constexpr std::uint8_t kUsbCanInterfaceType = 2;
// A USB-CAN interface gets new CAN ECUs only while it carries fewer than this.
inline constexpr std::size_t kUsbCanSearchLimit = 4;

// One CAN identifier pair searched for.
struct CIOCANDevice_canidsearch {
    std::uint32_t transmit = 0;
    std::uint32_t receive = 0;
    bool found = false;
};

// What the search needs of the CAN devices on a USB-CAN interface.
class CanSearchPort {
  public:
    struct CanDevice {
        std::uint8_t state = DeviceState::None;
        std::string identifier;
        std::string connection;  // the connection string the model device connects with
    };

    virtual ~CanSearchPort() = default;
    // Identifies the interface's CAN devices that are still new: one that answers goes to
    // ready (state 3) and is marked answered; one that does not stays new.
    virtual void IdentifyPending(CIOUSBDevice& usbInterface) = 0;
    // The number of CAN ECUs the interface carries.
    virtual std::size_t CanDeviceCount(const CIOUSBDevice& usbInterface) const = 0;
    // Attaches a new CAN device (state 1) for the pair; true when it could be attached.
    virtual bool SearchCanId(CIOUSBDevice& usbInterface, std::uint32_t transmit,
                             std::uint32_t receive) = 0;
    // The interface's CAN device with exactly this pair, if any.
    virtual std::optional<CanDevice> FindCanDevice(const CIOUSBDevice& usbInterface,
                                                   std::uint32_t transmit,
                                                   std::uint32_t receive) const = 0;
};

// Lists the device paths of the present interfaces of one class.
using USBPathLister = std::function<std::vector<std::string>()>;

class CIOUSBBusDevice : public CIODevice {
  public:
    CIOUSBBusDevice(std::string interfaceClass, USBPathLister lister);
    ~CIOUSBBusDevice() override;

    std::uint32_t GetDeviceType() const override { return 4; }
    std::string GetPortName() const override { return "USB"; }

    const std::string& InterfaceClass() const { return m_interfaceClass; }
    // Whether special-mode interfaces get the protocol switch before identification.
    void SetAllowSwitching(bool on) { m_allowSwitching = on; }

    // Lists the present interfaces: new paths become new children, vanished ones are lost,
    // returning ones are recovered. True when anything changed.
    bool EnumerateBus();
    // Identifies the interfaces that are new (or recovered), then the CAN devices waiting on
    // the interfaces found earlier, then searches the pairs not yet found. can may be null: no
    // CAN devices are identified or searched then.
    void IdentifyInterfaces(std::vector<CIOCANDevice_canidsearch>& pairs, CanSearchPort* can);

    // Interfaces listed by the last enumeration.
    std::size_t PresentCount() const { return m_present; }
    std::size_t InterfaceCount() const { return Children().size(); }
    CIOUSBDevice& Interface(std::size_t i) const;

    // The bus lines noted since the last call (they go to the log as well).
    std::vector<std::string> TakeLines();

  private:
    void note(std::uint8_t level, std::string text);
    bool identify(CIOUSBDevice& device);

    std::string m_interfaceClass;
    USBPathLister m_lister;
    bool m_allowSwitching = true;
    std::size_t m_present = 0;
    std::vector<std::string> m_lines;
};

}  // namespace calvora
