#pragma once

// Faults of the simulated USB units (both the USB ECU and the USB-CAN interface), aimed at one
// command (class and function): a status byte in place of the answer, no answer, an answer cut
// short, the unit unplugged mid-transfer, an interface error byte, or a wrong reply byte.

#include <cstdint>
#include <string>
#include <vector>

namespace calvora::sim {

enum class UsbFaultKind { Status, NoReply, ShortReply, Disconnect, InterfaceError, WrongReply };

struct UsbFault {
    UsbFaultKind kind = UsbFaultKind::Status;
    uint8_t cls = 0;
    uint8_t fun = 0;
    uint8_t value = 0;  // the status byte or interface error byte
    uint32_t nth = 1;   // fires on the nth matching call after it was set; 0: on every one
    uint32_t seen = 0;
    bool done = false;
    std::string written;
};

// "KIND=CC.FF[:HH][@N|@*]", classes, functions and bytes in hexadecimal.
bool parseUsbFault(const std::string& written, UsbFault& out, std::string& error);

// What a fault does to one answer.
struct UsbFaultEffect {
    bool noReply = false;
    bool disconnect = false;
};

class UsbFaultSet {
  public:
    void add(UsbFault fault) { m_faults.push_back(std::move(fault)); }
    void clear() { m_faults.clear(); }
    std::string describe() const;
    // Applies the faults aimed at this request to its answer. ecuReplyAt is the index of the
    // answer byte that carries the first byte of the ECU's own reply (0: none).
    UsbFaultEffect apply(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer,
                         size_t ecuReplyAt);

  private:
    std::vector<UsbFault> m_faults;
};

}  // namespace calvora::sim
