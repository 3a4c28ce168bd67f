#include "comms/CANServices.h"

#include <cstdio>

#include "platform/Text.h"

namespace calvora {

namespace {

constexpr const char* kFunctionTitle = "Executing Function";
constexpr const char* kFunctionText = "ECU is executing function...";

// The debugger output of this program is the standard error stream.
void DebugOutput(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

}  // namespace

CCANServices::CCANServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder)
    : CCommsServices(owner, prompts) {
    SetSyslogFolder(std::move(syslogFolder));
}

CCANServices::~CCANServices() {
    // No worker may report to this object once it goes.
    dropConnection();
}

void CCANServices::ResetServices() {
    m_connection.clear();
    m_settings.Reset();
    CCommsServices::ResetServices();
}

void CCANServices::dropConnection() {
    if (m_system) {
        m_system->StopRealtime();
        m_system->RemoveRealtimeClients();
        m_system->ResetSystem();
    }
    if (m_interface) m_interface->Close();
    SetLinkedDevice(nullptr);
    // The system drives the CAN device, which the interface owns: the system goes first.
    m_system.reset();
    m_can = nullptr;
    m_interface.reset();
}

// ---- named requests ----

int CCANServices::DoRequest(const std::string& name, const std::string& value) {
    if (name == "code download start") return codeDownload();
    if (name == "erase start") return eraseData();
    if (name == "special function start") return specialFunction();
    return LinkSettingRequest(m_settings, m_system.get(), name, value);
}

// ---- transfers ----

IOSystemResult CCANServices::Transfer() {
    if (!ready()) return SystemResult::NoDevice;
    if (!idle()) return SystemResult::SystemBusy;
    BeginOperation(*m_system, *m_interface, LogPort);
    const IOSystemResult result = TransferRecords(*m_system, RecordAddressing::Sector);
    EndOperation(*m_system, *m_interface, CommsLogFile::CanTransfer);
    return result;
}

int CCANServices::TransferData(std::uint16_t, std::uint16_t) {
    if (!ready()) return 2;
    if (!idle()) return 1;
    IOSystemResult result = Transfer();
    // A CAN ECU takes no PIN from the program: the dialog gives the user the chance to unlock
    // it by other means before the transfer is tried again.
    while (result & SystemResult::PinCoded) {
        if (!AskPin()) break;
        result = Transfer();
    }
    return ReportTransfer(result, false, true);
}

// ---- code download, erase, special function ----

int CCANServices::codeDownload() {
    if (!idle()) return LinkCodeDownloadResult::Busy;
    if (!m_system->LoadCodeFile(m_settings.codeSource, true)) {
        m_system->ClearCodeLines();
        return LinkCodeDownloadResult::NoFile;
    }
    m_system->SetCPUMask(CodeFileCPUMask(m_settings.codeSource));
    return LinkCodeDownload(*m_system, *m_interface, CANPauseAfterEraseMs, CommsLogFile::CanCode);
}

int CCANServices::eraseData() {
    if (!idle()) return LinkRequestResult::Failed;
    if (!m_system->SetCommand(CANEraseDataCommand, CANEraseDataText))
        return LinkRequestResult::Failed;
    return RunLinkOperation(*m_system, *m_interface, &CIOSystem::RunSendCommand, kFunctionTitle,
                            kFunctionText, CommsLogFile::CanEraseData);
}

int CCANServices::specialFunction() {
    if (!idle()) return LinkRequestResult::Failed;
    if (!m_system->SetCommand(m_settings.specialSendCode, m_settings.specialSendString))
        return LinkRequestResult::Failed;
    return RunLinkOperation(*m_system, *m_interface, &CIOSystem::RunSendCommand, kFunctionTitle,
                            kFunctionText, CommsLogFile::CanFunction);
}

// ---- immediate operations ----

int CCANServices::DoQuery(std::string& text) {
    return LinkQuery(idle() ? m_system.get() : nullptr, text);
}

int CCANServices::GetEcuIdentifier(std::string& out) {
    if (!idle()) return 1;
    return m_system->ReadIdentifier(out) == SystemResult::Success ? 0 : 2;
}

// ---- realtime ----

int CCANServices::StartRealtimeData() {
    if (!ready()) return 2;
    if (!idle()) return 1;
    CIOCANECUSystem& system = *m_system;
    system.RemoveRealtimeClients();
    system.ClearRealtimeWatchers();
    if (!AddRealtimeRecords(system, {})) return 2;
    system.AddRealtimeWatcher(this);
    system.SetNotifyPerFrame(true);
    // A CAN ECU has no mapping knob, and its realtime loop runs without a log.
    DebugOutput(Format("CAN object %lX\n",
                       static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this))));
    if (!system.StartRealtime()) {
        system.RemoveRealtimeClients();
        system.ClearRealtimeWatchers();
        return 2;
    }
    return 0;
}

int CCANServices::StopRealtimeData() {
    if (!m_system || m_system->GetState() != SystemState::Realtime) return 0;
    m_system->StopRealtime();
    m_system->RemoveRealtimeClients();
    m_system->ClearRealtimeWatchers();
    m_system->SetLog(nullptr);
    m_interface->SetLog(nullptr);
    m_can->SetLog(nullptr);
    // The loop leaves the CAN device open.
    m_can->Close();
    return 0;
}

// ---- connection ----

int CCANServices::Connect(const std::string& name, int) {
    dropConnection();
    ResetServices();
    CIOCANConnection connection;
    if (!ParseCANConnectionString(name, connection)) return 2;

    auto usb = std::make_unique<CIOUSBDevice>();
    usb->SetPath(connection.path);
    usb->SetSpecialMode(connection.specialMode);
    if (!usb->Open()) return 1;
    auto can = std::make_unique<CIOCANDevice>();
    CIOCANDevice* attached = can.get();
    const IOPortResult r = usb->AttachCanDevice(std::move(can), connection.transmitIdentifier,
                                                connection.receiveIdentifier);
    usb->Close();
    if (r != PortResult::Success) return 2;
    usb->SetState(DeviceState::Ready);
    attached->SetState(DeviceState::Ready);

    auto system = std::make_unique<CIOCANECUSystem>();
    system->SetDevice(attached);
    system->SetSecurityKey(!m_settings.securityKey.empty(), m_settings.securityKey);
    system->SetWaitPump(WaitPump());
    m_connection = name;
    m_interface = std::move(usb);
    m_can = attached;
    m_system = std::move(system);
    SetLinkedDevice(m_can);
    return 0;
}

int CCANServices::Disconnect() {
    // Called from an event handled while an operation is waited for: the operation still
    // uses the system, which therefore stays.
    if (m_system && m_system->GetState() == SystemState::Busy) {
        m_system->ResetSystem();
        if (m_system->GetState() == SystemState::Busy) return 2;
    }
    if (m_interface && m_interface->IsSpecialMode()) {
        // A special-mode interface is handed back in the protocol it came in.
        if (m_system) m_system->StopRealtime();
        const bool opened = m_interface->IsOpen() || m_interface->Open();
        if (opened) m_interface->SwitchToDefaultProtocol();
    }
    dropConnection();
    m_connection.clear();
    m_settings.Reset();
    return 0;
}

}  // namespace calvora
