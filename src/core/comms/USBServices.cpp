/*
 * Connects the USB services to one interface path and runs the USB-specific operations on top of
 * what CLinkServices shares: erasing data and starting and stopping realtime data. Connect builds
 * the interface device and its ECU system and hands both to adopt. The other methods reach them
 * again through linkSystem and PortDevice.
 */
#include "comms/USBServices.h"

#include <memory>

namespace calvora {

namespace {

// The USB flavour of the shared services is given by position; the last four fields name the
// communication log files for transfers, code, functions and data downloads.
constexpr LinkServicesKind kUSBKind{false,
                                    0,
                                    true,
                                    CommsLogFile::UsbTransfer,
                                    CommsLogFile::UsbCode,
                                    CommsLogFile::UsbFunction,
                                    CommsLogFile::UsbDataDownload};

constexpr const char* kEraseTitle = "Erasing Data";
constexpr const char* kEraseText = "Erasing current ECU data...";

}  // namespace

CUSBServices::CUSBServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder)
    : CLinkServices(owner, prompts, std::move(syslogFolder), kUSBKind) {}

int CUSBServices::eraseData() {
    // A busy service refuses the erase at once instead of queuing it.
    if (!idle()) return USBRequestResult::Failed;
    return runOperation(&CIOSystem::RunEraseData, kEraseTitle, kEraseText,
                        CommsLogFile::UsbEraseData);
}

// ---- realtime ----

int CUSBServices::StartRealtimeData() {
    if (!ready()) return 2;
    if (!idle()) return 1;
    CIOLinkECUSystem& system = *linkSystem();
    if (!WatchRealtimeRecords(system)) return 2;
    ArmMappingKnob(system, IsDuplexStream());
    system.SetLog(&Log());
    PortDevice()->SetLog(&Log());
    Log().Start(LogStep);
    // When the start fails, every step above is undone in reverse order (watch, knob, loggers) and
    // 2 is returned, so a failed start leaves no logger attached to the system or the device.
    if (!system.StartRealtime()) {
        UnwatchRealtime(system);
        system.SetMappingKnob(false, nullptr);
        Log().Stop();
        system.SetLog(nullptr);
        PortDevice()->SetLog(nullptr);
        return 2;
    }
    return 0;
}

int CUSBServices::StopRealtimeData() {
    CIOLinkECUSystem* system = linkSystem();
    // Returns 0 whether or not realtime was running; only a system in the Realtime state is
    // stopped.
    if (!system || system->GetState() != SystemState::Realtime) return 0;
    StopRealtimeWatch(*system);
    // The session's log goes out before the logger is let go.
    EndOperation(*system, *PortDevice(), CommsLogFile::UsbRealtime);
    return 0;
}

// ---- connection ----

int CUSBServices::Connect(const std::string& name, int) {
    dropConnection();
    ResetServices();
    auto device = std::make_unique<CIOUSBDevice>();
    device->SetPath(name);
    // The open is only a probe. The interface is closed again and marked Ready. An empty path or a
    // failed open resets the services again and returns 1.
    if (name.empty() || !device->Open()) {
        ResetServices();
        return 1;
    }
    device->Close();
    device->SetState(DeviceState::Ready);

    auto system = std::make_unique<CIOUSBECUSystem>();
    // The system holds a plain pointer to the device, taken before the device is moved into adopt
    // along with it.
    system->SetDevice(device.get());
    adopt(name, std::move(device), std::move(system));
    return 0;
}

}  // namespace calvora
