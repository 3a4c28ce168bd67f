#include "comms/USBServices.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// Code files of the dual-processor ECU models are named after the model ("DC51...") or carry
// the board code as their third part ("..._..._DCU"); they are written to the second processor.
constexpr std::string_view kDualCpuModel = "DC51";
constexpr std::string_view kDualCpuBoard = "DCU";
constexpr std::uint8_t kSecondCpuMask = 2;
constexpr std::uint8_t kAllCpusMask = 0xFF;

constexpr const char* kCodeTitle = "Sending ECU Software";
constexpr const char* kCodeEraseText = "Erasing current ECU software...";
constexpr const char* kCodeSendText = "Sending new ECU software...";
constexpr const char* kEraseTitle = "Erasing Data";
constexpr const char* kEraseText = "Erasing current ECU data...";
constexpr const char* kFunctionTitle = "Executing Function";
constexpr const char* kFunctionText = "ECU is executing function...";

std::vector<std::string> splitParts(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

}  // namespace

std::uint8_t USBCodeFileCPUMask(const std::string& path) {
    const std::string stem = AsciiUpper(std::filesystem::path(path).stem().string());
    const std::vector<std::string> parts = splitParts(stem, '_');
    if (parts[0].starts_with(kDualCpuModel)) return kSecondCpuMask;
    if (parts.size() >= 3 && parts[2] == kDualCpuBoard) return kSecondCpuMask;
    return kAllCpusMask;
}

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
    m_codeSource.clear();
    m_specialSendCode = 0;
    m_specialSendString.clear();
    m_securityKey.assign(m_securityKey.size(), '\0');
    m_securityKey.clear();
    m_duplexStream = false;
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
    if (name == "set unlock") {
        m_securityKey = value;
        if (m_system) m_system->SetSecurityKey(!value.empty(), value);
        return USBRequestResult::Taken;
    }
    if (name == "release unlock") {
        m_securityKey.assign(m_securityKey.size(), '\0');
        m_securityKey.clear();
        if (m_system) m_system->SetSecurityKey(false, {});
        return USBRequestResult::Taken;
    }
    if (name == "code download source file") {
        m_codeSource = value;
        return USBRequestResult::Taken;
    }
    // USB ECUs take code at the speed of the bus.
    if (name == "code download transfer speed") return USBRequestResult::Taken;
    if (name == "code download start") return codeDownload();
    if (name == "erase start") return eraseData();
    if (name == "special send code") {
        m_specialSendCode = static_cast<std::uint16_t>(ParseLeadingInt32(value));
        return USBRequestResult::Taken;
    }
    if (name == "special send string") {
        m_specialSendString = value;
        return USBRequestResult::Taken;
    }
    if (name == "special function start") return specialFunction();
    if (name == "duplex stream") {
        m_duplexStream = value == "enable";
        return USBRequestResult::Taken;
    }
    return USBRequestResult::Unknown;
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
    if (!m_system->LoadCodeFile(m_codeSource, true)) {
        m_system->ClearCodeLines();
        return USBCodeDownloadResult::NoFile;
    }
    m_system->SetCPUMask(USBCodeFileCPUMask(m_codeSource));
    m_system->SetSecurityUnlockRequired(true);

    BeginOperation(*m_system, *m_device, LogPort);
    int result = USBCodeDownloadResult::OtherFailure;
    IOSystemResult r =
        RunWithWindow(*m_system, &CIOSystem::RunEraseCode, kCodeTitle, kCodeEraseText, true);
    if (r != SystemResult::Success) {
        result = USBCodeDownloadResult::EraseFailed;
    } else {
        r = RunWithWindow(*m_system, &CIOSystem::RunSendCode, kCodeTitle, kCodeSendText, true);
        if (r == SystemResult::Success) {
            result = USBCodeDownloadResult::Done;
        } else {
            // Later causes win over earlier ones.
            if (r & SystemResult::ChecksumFail) result = USBCodeDownloadResult::Checksum;
            if (r & (SystemResult::NoResponse | SystemResult::Timeout))
                result = USBCodeDownloadResult::NoResponse;
            if (r & SystemResult::MemoryAccessFail) result = USBCodeDownloadResult::MemoryAccess;
            if (r & SystemResult::BadResponse) result = USBCodeDownloadResult::BadResponse;
        }
    }
    m_system->ClearCodeLines();
    EndOperation(*m_system, *m_device, CommsLogFile::UsbCode);
    return result;
}

int CUSBServices::eraseData() {
    if (!idle()) return USBRequestResult::Failed;
    BeginOperation(*m_system, *m_device, LogPort);
    const IOSystemResult r =
        RunWithWindow(*m_system, &CIOSystem::RunEraseData, kEraseTitle, kEraseText, true);
    EndOperation(*m_system, *m_device, CommsLogFile::UsbEraseData);
    return r == SystemResult::Success ? USBRequestResult::Taken : USBRequestResult::Failed;
}

int CUSBServices::specialFunction() {
    if (!idle()) return USBRequestResult::Failed;
    if (!m_system->SetCommand(m_specialSendCode, m_specialSendString))
        return USBRequestResult::Failed;
    BeginOperation(*m_system, *m_device, LogPort);
    const IOSystemResult r =
        RunWithWindow(*m_system, &CIOSystem::RunSendCommand, kFunctionTitle, kFunctionText, true);
    EndOperation(*m_system, *m_device, CommsLogFile::UsbFunction);
    return r == SystemResult::Success ? USBRequestResult::Taken : USBRequestResult::Failed;
}

// ---- immediate operations ----

int CUSBServices::DoQuery(std::string& text) {
    const bool bootId = text == "boot id?";
    const bool serial = text == "serial?";
    if (!bootId && !serial) {
        text.clear();
        return USBQueryResult::Failed;
    }
    if (!idle()) return USBQueryResult::Busy;
    std::string answer;
    const IOSystemResult r =
        bootId ? m_system->ReadBootBlockIdentifier(answer) : m_system->ReadSerialNumber(answer);
    if (r != SystemResult::Success) return USBQueryResult::Failed;
    text = answer;
    return USBQueryResult::Answered;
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
    if (m_duplexStream) {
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
    system->SetSecurityKey(!m_securityKey.empty(), m_securityKey);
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
