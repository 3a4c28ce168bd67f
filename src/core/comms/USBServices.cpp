#include "comms/USBServices.h"

#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

constexpr const char* kEraseTitle = "Erasing Data";
constexpr const char* kEraseText = "Erasing current ECU data...";
constexpr const char* kFunctionTitle = "Executing Function";
constexpr const char* kFunctionText = "ECU is executing function...";

}  // namespace

CUSBServices::CUSBServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder)
    : CCommsServices(owner, prompts) {
    SetSyslogFolder(std::move(syslogFolder));
}

CUSBServices::~CUSBServices() {
    // No worker may report to this object once it goes.
    dropConnection();
}

void CUSBServices::resetSettings() {
    m_devicePath.clear();
    m_settings.Reset();
}

void CUSBServices::ResetServices() {
    resetSettings();
    CCommsServices::ResetServices();
}

void CUSBServices::dropConnection() {
    if (m_system) {
        m_system->StopRealtime();
        m_system->RemoveRealtimeClients();
        m_system->ResetSystem();
    }
    if (m_device) m_device->Close();
    m_system.reset();
    m_device.reset();
}

void CUSBServices::detachLog() {
    if (m_system) m_system->SetLog(nullptr);
    if (m_device) m_device->SetLog(nullptr);
}

// ---- named requests ----

int CUSBServices::DoRequest(const std::string& name, const std::string& value) {
    if (name == "code download start") return codeDownload();
    if (name == "erase start") return eraseData();
    if (name == "special function start") return specialFunction();
    return LinkSettingRequest(m_settings, m_system.get(), name, value);
}

// ---- transfers ----

IOSystemResult CUSBServices::Transfer() {
    if (!ready()) return SystemResult::NoDevice;
    if (!idle()) return SystemResult::SystemBusy;
    BeginOperation(*m_system, *m_device, LogPort);
    const IOSystemResult result = TransferRecords(*m_system, RecordAddressing::Sector);
    EndOperation(*m_system, *m_device, CommsLogFile::UsbTransfer);
    return result;
}

int CUSBServices::TransferData(std::uint16_t, std::uint16_t) {
    if (!ready()) return 2;
    if (!idle()) return 1;
    IOSystemResult result = Transfer();
    // A USB ECU takes no PIN from the program: the dialog gives the user the chance to unlock
    // it by other means before the transfer is tried again.
    while (result & SystemResult::PinCoded) {
        if (!AskPin()) break;
        result = Transfer();
    }
    return ReportTransfer(result, false, false);
}

// ---- code download, erase, special function ----

int CUSBServices::codeDownload() {
    if (!idle()) return USBCodeDownloadResult::Busy;
    if (!m_system->LoadCodeFile(m_settings.codeSource, true)) {
        m_system->ClearCodeLines();
        return USBCodeDownloadResult::NoFile;
    }
    m_system->SetCPUMask(CodeFileCPUMask(m_settings.codeSource));
    m_system->SetSecurityUnlockRequired(true);
    return LinkCodeDownload(*m_system, *m_device, 0, CommsLogFile::UsbCode);
}

int CUSBServices::eraseData() {
    if (!idle()) return USBRequestResult::Failed;
    return RunLinkOperation(*m_system, *m_device, &CIOSystem::RunEraseData, kEraseTitle, kEraseText,
                            CommsLogFile::UsbEraseData);
}

int CUSBServices::specialFunction() {
    if (!idle()) return USBRequestResult::Failed;
    if (!m_system->SetCommand(m_settings.specialSendCode, m_settings.specialSendString))
        return USBRequestResult::Failed;
    return RunLinkOperation(*m_system, *m_device, &CIOSystem::RunSendCommand, kFunctionTitle,
                            kFunctionText, CommsLogFile::UsbFunction);
}

// ---- immediate operations ----

int CUSBServices::DoQuery(std::string& text) {
    return LinkQuery(idle() ? m_system.get() : nullptr, text);
}

int CUSBServices::GetEcuIdentifier(std::string& out) {
    if (!idle()) return 1;
    return m_system->ReadIdentifier(out) == SystemResult::Success ? 0 : 2;
}

// ---- realtime ----

int CUSBServices::StartRealtimeData() {
    if (!ready()) return 2;
    if (!idle()) return 1;
    CIOUSBECUSystem& system = *m_system;
    system.RemoveRealtimeClients();
    system.ClearRealtimeWatchers();
    if (!AddRealtimeRecords(system, {})) return 2;
    system.AddRealtimeWatcher(this);
    system.SetNotifyPerFrame(true);

    system.SetMappingKnob(false, nullptr);
    if (m_settings.duplexStream) {
        if (const std::uint8_t* raw = KnobRawValue()) system.SetMappingKnob(true, raw);
    }
    system.SetLog(&Log());
    m_device->SetLog(&Log());
    Log().Start(LogStep);
    if (!system.StartRealtime()) {
        system.RemoveRealtimeClients();
        system.ClearRealtimeWatchers();
        system.SetMappingKnob(false, nullptr);
        Log().Stop();
        detachLog();
        return 2;
    }
    return 0;
}

int CUSBServices::StopRealtimeData() {
    if (!m_system || m_system->GetState() != SystemState::Realtime) return 0;
    m_system->StopRealtime();
    m_system->RemoveRealtimeClients();
    m_system->ClearRealtimeWatchers();
    // The session's log goes out before the logger is let go.
    EndOperation(*m_system, *m_device, CommsLogFile::UsbRealtime);
    return 0;
}

// ---- connection ----

int CUSBServices::Connect(const std::string& name, int) {
    dropConnection();
    ResetServices();
    auto device = std::make_unique<CIOUSBDevice>();
    device->SetPath(name);
    if (name.empty() || !device->Open()) {
        ResetServices();
        return 1;
    }
    device->Close();
    m_devicePath = name;
    device->SetState(DeviceState::Ready);

    auto system = std::make_unique<CIOUSBECUSystem>();
    system->SetDevice(device.get());
    system->SetSecurityKey(!m_settings.securityKey.empty(), m_settings.securityKey);
    system->SetWaitPump(WaitPump());
    m_device = std::move(device);
    m_system = std::move(system);
    return 0;
}

int CUSBServices::Disconnect() {
    // Called from an event handled while an operation is waited for: the operation still
    // uses the system, which therefore stays.
    if (m_system && m_system->GetState() == SystemState::Busy) {
        m_system->ResetSystem();
        if (m_system->GetState() == SystemState::Busy) return 2;
    }
    dropConnection();
    resetSettings();
    return 0;
}

}  // namespace calvora
