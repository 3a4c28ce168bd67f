#pragma once
// Emulated USB hardware for the libusb backend: a umockdev testbed holds the sysfs entries and
// usbdevfs nodes of plugged devices, and a small ioctl handler per node answers the URBs that
// libusb submits by relaying their bytes to a simulated ECU's bus socket (calvora-ecusim usb or
// usbcan) and handing back its replies. It plays the device side only: the bytes are relayed
// as they are, with no knowledge of the command set.
//
// Any ioctl or URB outside the handler's table fails the running test. The program must run
// with libumockdev-preload loaded (CTest starts it through umockdev-wrapper).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace calvora::test {

// What an endpoint does in the relay.
enum class EndpointRole : std::uint8_t {
    ToSimulator,    // bulk OUT: each URB's bytes are one datagram to the simulator
    FromSimulator,  // bulk IN: each URB takes the simulator's next datagram
    Idle,           // listed in the descriptors, but a URB on it is unexpected
};

struct EmulatedEndpoint {
    std::uint8_t address;
    std::uint8_t attributes;  // 2 bulk, 3 interrupt
    EndpointRole role;
};

struct EmulatedDeviceSpec {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint8_t bus = 1;
    std::string port;  // the port chain after the bus, e.g. "2" for sysfs name "1-2"
    std::vector<EmulatedEndpoint> endpoints;  // interface 0, alternate setting 0
    std::string simulatorSocket;              // the bus socket file the bytes go to
};

// Interface 0 of the USB ECU and of the USB-CAN interface: one bulk pair.
std::vector<EmulatedEndpoint> PlainEndpoints();
// The special-mode interface: ten bulk endpoints in which pipe 1 is an OUT endpoint other than
// the first OUT one and pipe 8 an IN endpoint other than the first IN one, so a transfer shows
// which pair carried it.
std::vector<EmulatedEndpoint> SpecialModeEndpoints();

// One transfer as the device saw it.
struct UrbRecord {
    std::uint8_t endpoint;
    std::size_t length;  // bytes sent (OUT) or delivered (IN)
    int status;          // 0, or the negative errno it completed with
};

class EmulatedUsbDevice;

class UsbTestbed {
  public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Plugs a device in (sysfs entry, usbdevfs node, "add" uevent). The node's device number is
    // new on every plug, as the kernel's is.
    std::shared_ptr<EmulatedUsbDevice> Plug(const EmulatedDeviceSpec& spec);
    // Unplugs it: URBs in flight and every later ioctl fail with ENODEV, "remove" uevent, sysfs
    // entry gone.
    void Unplug(EmulatedUsbDevice& device);

    // The path the product gives the device: "usb:VID_vvvv&PID_pppp#bus-port".
    static std::string PathOf(const EmulatedDeviceSpec& spec);

  private:
    struct Private;
    std::unique_ptr<Private> m_private;
};

// What a test can do to and see of one plugged device. Thread-safe: the handler runs on the
// testbed's own thread.
class EmulatedUsbDevice {
  public:
    explicit EmulatedUsbDevice(EmulatedDeviceSpec spec);
    ~EmulatedUsbDevice();

    const EmulatedDeviceSpec& Spec() const { return m_spec; }
    std::string Path() const { return UsbTestbed::PathOf(m_spec); }
    // The usbdevfs node's file inside the testbed.
    std::string NodeFile() const { return m_nodeFile; }
    void SetNodeFile(std::string file) { m_nodeFile = std::move(file); }

    // The next URB on endpoint stalls (-EPIPE) and the endpoint stays halted until the host
    // clears the halt.
    void StallNext(std::uint8_t endpoint);
    // The OUT URB number n from now (1 = the next) finds the device pulled out: it and every
    // later ioctl fail with ENODEV. The sysfs entry stays until UsbTestbed::Unplug.
    void UnplugOnOut(std::size_t n);
    bool Gone() const;
    // The simulator's next reply is held back until an IN URB has been discarded (the host gave
    // up on it), then delivered to the following IN URB: a reply that comes late.
    void DelayNextReply();

    std::vector<UrbRecord> Transfers() const;
    std::size_t ClearHaltCount() const;
    bool Claimed() const;

    // The ioctl entry point (called by the testbed's handler).
    bool HandleIoctl(void* client);
    void MarkGone();

  private:
    struct Urb;
    bool submit(void* client);
    bool reap(void* client);
    bool discard(void* client);
    bool relayOut(Urb& urb);
    void completeIn(Urb& urb);
    int ensureConnected();

    EmulatedDeviceSpec m_spec;
    std::string m_nodeFile;
    mutable std::mutex m_mutex;
    int m_simFd = -1;
    bool m_gone = false;
    bool m_claimed = false;
    std::vector<std::unique_ptr<Urb>> m_inFlight;
    std::vector<UrbRecord> m_transfers;
    std::vector<std::uint8_t> m_halted;
    std::vector<std::uint8_t> m_stallNext;
    std::size_t m_clearHalts = 0;
    std::size_t m_unplugOnOut = 0;
    bool m_delayNext = false;
    bool m_holding = false;
    bool m_releaseHeld = false;
    std::vector<std::uint8_t> m_held;
};

}  // namespace calvora::test
