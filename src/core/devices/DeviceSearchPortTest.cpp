/*
 * Probes the twelve serial slots COM1 to COM12 one after another and turns each outcome into a row
 * of text for the Serial Port Test. RunSerialPortTest opens each slot through the given resolver
 * at 4800 baud, asks it to identify and closes it. SerialPortTestStatus then picks one message by
 * testing failure causes in a fixed order. Rows come back all together at the end and, through
 * onRow, one by one as they are made.
 */
#include "devices/DeviceSearchPortTest.h"

#include <chrono>
#include <thread>

#include "comms/AccessHint.h"
#include "comms/IOSerialECUDevice.h"
#include "platform/Text.h"

namespace calvora {

namespace {

constexpr std::uint32_t kPauseMs = 750;

// True only when the Failed bit is set and cause shares some other bit with result. Cause's own
// Failed bit is masked off, so passing Failed alone as cause never matches.
bool Has(IOPortResult result, IOPortResult cause) {
    return (result & PortResult::Failed) && (result & cause & ~PortResult::Failed);
}

}  // namespace

std::string SerialPortTestStatus(bool opened, IOPortResult result, const std::string& identifier,
                                 int openError) {
    if (!opened) {
        std::string text =
            "Port failed to open. It does not exist or is in use by another application.";
        if (IsAccessError(openError)) text += " " + std::string(SerialAccessHint);
        return text;
    }
    if (result == PortResult::Success)
        return Format("Port opened and ECU found! ECU id is %s", identifier.c_str());
    // Order matters here: a streaming result that still gave an identifier reports that
    // identifier. The same cause without an identifier falls through to the busy message below.
    if (Has(result, PortResult::PortStreaming) && !identifier.empty())
        return Format("Port opened OK, ECU id %s returned but followed by unrecoginised traffic.",
                      identifier.c_str());
    if (Has(result, PortResult::NoPort)) return "Underlying port error - could not open.";
    if (Has(result, PortResult::PortBusy) || Has(result, PortResult::PortStreaming))
        return "Port opened but is busy. Is ECU in data-streaming mode? Try connecting mapping "
               "box.";
    if (Has(result, PortResult::NoResponse)) return "Port opened OK. No ECU found.";
    if (Has(result, PortResult::ShortResponse))
        return "Port opened OK but incomplete response read. Maybe ECU with comms problems. "
               "Check cabling and power.";
    if (Has(result, PortResult::InvalidResponse))
        return "Port opened OK but invalid response read. Maybe ECU with comms problems or not "
               "an ECU. Check cabling and power.";
    if (Has(result, PortResult::Timeout))
        return "Port opened and loop-back (echo) detected. Modem or similar device suspected.";
    return PortResultText(result);
}

std::vector<SerialPortTestRow> RunSerialPortTest(
    const CIOSerialDevice::PortResolver& resolver,
    const std::function<void(const SerialPortTestRow&)>& onRow,
    const std::function<void(std::uint32_t ms)>& pause) {
    std::vector<SerialPortTestRow> rows;
    for (int n = 1; n <= 12; ++n) {
        const std::string name = "COM" + std::to_string(n);
        CIOSerialECUDevice port(resolver);
        // A slot counts as opened only if its name is accepted, the resolver gives it a device
        // path and the open at 4800 baud succeeds. The chain stops at the first step that fails.
        const bool opened =
            port.SetPortName(name) && !port.GetPortPath().empty() && port.OpenAtBaud(4800);
        std::string identifier;
        const IOPortResult result = opened ? port.Identify(identifier) : PortResult::NoPort;
        // The open error is read only for a slot that did not open; it is 0 otherwise.
        const int openError = opened ? 0 : port.LastOpenError();
        const std::string path = port.GetPortPath();
        port.Close();
        rows.push_back({name, SerialPortTestStatus(opened, result, identifier, openError), path});
        if (onRow) onRow(rows.back());
        if (pause)
            pause(kPauseMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    }
    return rows;
}

}  // namespace calvora
