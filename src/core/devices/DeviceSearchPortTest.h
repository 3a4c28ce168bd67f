#pragma once
// The core of the "Serial Port Test": COM1 to COM12 each opened at 4800 baud and asked to
// identify, with what each answered said in words.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comms/IOResult.h"
#include "comms/IOSerialDevice.h"

namespace calvora {

struct SerialPortTestRow {
    std::string port;  // "COM%d"
    std::string status;
    std::string path;  // the device the slot opens ("" when it names none)
};

// The status text of one port: opened false when the port would not open; otherwise the
// result of the identification and the identifier it gave.
// openError: errno of a failed open; lack of permission adds how to get it.
std::string SerialPortTestStatus(bool opened, IOPortResult result, const std::string& identifier,
                                 int openError = 0);

// Tests COM1..COM12 in order. onRow (may be empty) gets each row as it is made; pause waits
// between ports (750 ms by default).
std::vector<SerialPortTestRow> RunSerialPortTest(
    const CIOSerialDevice::PortResolver& resolver,
    const std::function<void(const SerialPortTestRow&)>& onRow = {},
    const std::function<void(std::uint32_t ms)>& pause = {});

}  // namespace calvora
