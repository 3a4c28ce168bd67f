#pragma once
// The USB link: one physical interface of the maker's family, reached either through libusb
// (hardware) or through a SOCK_SEQPACKET socket (the simulator). One bulk transfer is one packet.
//
// Device paths are texts that say which backend and which interface:
//   "usb:VID_FEFE&PID_0001#3-1.2"   libusb: vendor, product, bus number and port chain
//   "sim:/path/to/bus/<file>"       a socket file in the simulated bus directory
// The simulated bus is a folder in which each socket file is one plugged interface; the file's
// name is the rest of the path, so a name such as "VID_0BE7&PID_0001#1" carries a vendor that
// the device search's vendor filter and special-mode check read from the text as for hardware.
//
// Each interface is opened once per process and shared by every user (AcquireUSBLink); its
// transaction mutex keeps one write/read pair together when several users talk to it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

namespace USBVendor {
inline constexpr std::string_view Family = "FEFE";
inline constexpr std::string_view Special = "0BE7";  // driven through its own bulk path
}  // namespace USBVendor

// The longest read of any transaction: a dead or vanished interface answers nothing after this.
inline constexpr std::uint32_t USBReadTimeoutMs = 1000;
// A full-speed bulk packet; the command set never needs more in either direction.
inline constexpr std::size_t USBMaxPacket = 64;

// Access: the account may not open the device node.
enum class USBOpenError : std::uint8_t { None, Main, Input, Output, Access };

struct USBReadResult {
    std::size_t length = 0;  // bytes of the packet placed in the buffer; 0: nothing came
    bool oversized = false;  // the packet was longer than the buffer (the rest is lost)
};

class CIOUSBLink {
  public:
    explicit CIOUSBLink(std::string path) : m_path(std::move(path)) {}
    virtual ~CIOUSBLink() = default;
    CIOUSBLink(const CIOUSBLink&) = delete;
    CIOUSBLink& operator=(const CIOUSBLink&) = delete;

    // One packet out. special selects the special-mode bulk path. False when it did not all go.
    virtual bool Write(std::span<const std::uint8_t> packet, bool special) = 0;
    // One packet in, waiting at most timeoutMs (bounded by USBReadTimeoutMs).
    virtual USBReadResult Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                               bool special) = 0;
    // False once the interface has gone (unplugged, peer closed); a gone link never recovers.
    virtual bool IsAlive() const = 0;

    const std::string& Path() const { return m_path; }
    std::mutex& TransactionMutex() { return m_transactionMutex; }

  private:
    std::string m_path;
    std::mutex m_transactionMutex;
};

// The open link of the path, shared with every other user of the same path; opens it when no
// live one exists. Null on failure, with the step that failed in error.
std::shared_ptr<CIOUSBLink> AcquireUSBLink(const std::string& path, USBOpenError& error);

// The four characters after "VID_" in upper case; empty when the path has no "VID_" part.
std::string USBPathVendor(std::string_view path);
// Kept by the device search: no vendor part, or the family's or the special vendor.
bool USBPathPassesVendorFilter(std::string_view path);
bool USBPathIsSpecialMode(std::string_view path);

// The simulated bus folder: the setting when one was given (an empty one clears it), else
// $CALVORA_USB_BUS; empty when neither is set (no simulated bus then).
void SetUSBBusDirectory(std::string directory);
std::string USBBusDirectory();

// Present interfaces that pass the vendor filter: hardware first, then the simulated bus, each
// in a stable order. Never fails: a machine without devices or without USB gives an empty list.
std::vector<std::string> EnumerateUSBPaths();
std::vector<std::string> EnumerateHardwareUSBPaths();
std::vector<std::string> EnumerateSimulatedUSBPaths(const std::string& busDirectory);

// Backend entry points (used by AcquireUSBLink).
std::unique_ptr<CIOUSBLink> OpenSocketUSBLink(const std::string& path, USBOpenError& error);
std::unique_ptr<CIOUSBLink> OpenLibusbUSBLink(const std::string& path, USBOpenError& error);

inline constexpr std::string_view USBSimPrefix = "sim:";
inline constexpr std::string_view USBHardwarePrefix = "usb:";

}  // namespace calvora
