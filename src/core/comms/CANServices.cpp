/*
 * Runs a CAN ECU's data erase, realtime loop and connection over a USB-CAN interface, on top of
 * the services shared in CLinkServices. Connect builds the USB device, hangs the CAN device on it,
 * and hands both to the base together with a CAN ECU system that drives that device. The realtime
 * methods then start and stop that system's loop.
 */
#include "comms/CANServices.h"

#include <cstdio>
#include <memory>

#include "platform/Text.h"

namespace calvora {

namespace {

// The settings handed to CLinkServices, among them CANPauseAfterEraseMs and the CAN log files.
constexpr LinkServicesKind kCANKind{true,
                                    CANPauseAfterEraseMs,
                                    false,
                                    CommsLogFile::CanTransfer,
                                    CommsLogFile::CanCode,
                                    CommsLogFile::CanFunction,
                                    CommsLogFile::CanDataDownload};

// The debugger output of this program is the standard error stream.
void DebugOutput(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

}  // namespace

CCANServices::CCANServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder)
    : CLinkServices(owner, prompts, std::move(syslogFolder), kCANKind) {}

int CCANServices::eraseData() {
    return sendCommand(CANEraseDataCommand, CANEraseDataText, CommsLogFile::CanEraseData);
}

// ---- realtime ----

int CCANServices::StartRealtimeData() {
    // Checked in this order, so a service that is not ready answers 2 before being busy is looked
    // at.
    if (!ready()) return 2;
    if (!idle()) return 1;
    CIOLinkECUSystem& system = *linkSystem();
    if (!WatchRealtimeRecords(system)) return 2;
    // A CAN ECU has no mapping knob, and its realtime loop runs without a log.
    DebugOutput(Format("CAN object %lX\n",
                       static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this))));
    if (!system.StartRealtime()) {
        // Undoes WatchRealtimeRecords, so no client or watcher is left on a system whose loop did
        // not start.
        UnwatchRealtime(system);
        return 2;
    }
    return 0;
}

int CCANServices::StopRealtimeData() {
    CIOLinkECUSystem* system = linkSystem();
    // A system that is absent or not in realtime counts as already stopped.
    if (!system || system->GetState() != SystemState::Realtime) return 0;
    StopRealtimeWatch(*system);
    system->SetLog(nullptr);
    PortDevice()->SetLog(nullptr);
    CANDevice()->SetLog(nullptr);
    // The loop leaves the CAN device open.
    CANDevice()->Close();
    return 0;
}

// ---- connection ----

int CCANServices::Connect(const std::string& name, int) {
    // Any earlier connection and every record are dropped before the new string is parsed, even if
    // parsing then fails.
    dropConnection();
    ResetServices();
    CIOCANConnection connection;
    if (!ParseCANConnectionString(name, connection)) return 2;

    auto usb = std::make_unique<CIOUSBDevice>();
    usb->SetPath(connection.path);
    usb->SetSpecialMode(connection.specialMode);
    if (!usb->Open()) return 1;
    auto can = std::make_unique<CIOCANDevice>();
    // Kept because ownership of the CAN device moves into the USB device on the next call.
    CIOCANDevice* attached = can.get();
    const IOPortResult r = usb->AttachCanDevice(std::move(can), connection.transmitIdentifier,
                                                connection.receiveIdentifier);
    // The interface is closed on both outcomes before r is checked.
    usb->Close();
    if (r != PortResult::Success) return 2;
    usb->SetState(DeviceState::Ready);
    attached->SetState(DeviceState::Ready);

    auto system = std::make_unique<CIOCANECUSystem>();
    system->SetDevice(attached);
    // adopt takes ownership of the USB device and the system under the connection string.
    adopt(name, std::move(usb), std::move(system));
    SetLinkedDevice(attached);
    return 0;
}

}  // namespace calvora
