/*
 * Serves the named requests and transfers of a link ECU connection. DoRequest sends the long
 * operations (code download, data download, erase, special function) to their own methods and
 * everything else to settingRequest, which stores values in m_settings. Each long operation is
 * framed by BeginOperation and EndOperation, and most run their system call under a progress
 * window. The connection owns its port and system. adopt pushes the security key and wait pump
 * into a new system, and dropConnection shuts both down before releasing them. Free functions map
 * system result bits to the callers' result codes.
 */
#include "comms/LinkServices.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>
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
constexpr const char* kFunctionTitle = "Executing Function";
constexpr const char* kFunctionText = "ECU is executing function...";

// Empty parts are kept ("A__B" gives "A", "", "B"), and at least one part is always returned, so
// parts[0] below always exists.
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

// The stem is upper-cased first. For example, "ab_12_dcu.hex" gives parts "AB","12","DCU" and mask
// 2, and "dc51x.hex" gives "DC51X" and mask 2. "AB_12_DCU2" gives 0xFF, because the third part
// must match exactly.
std::uint8_t CodeFileCPUMask(const std::string& path) {
    const std::string stem = AsciiUpper(std::filesystem::path(path).stem().string());
    const std::vector<std::string> parts = splitParts(stem, '_');
    if (parts[0].starts_with(kDualCpuModel)) return kSecondCpuMask;
    if (parts.size() >= 3 && parts[2] == kDualCpuBoard) return kSecondCpuMask;
    return kAllCpusMask;
}

// Each later test overwrites an earlier match, so BadResponse wins over MemoryAccessFail, then
// NoResponse/Timeout, then ChecksumFail. For example, ChecksumFail|Timeout gives NoResponse.
int LinkCodeSendResult(IOSystemResult r) {
    int result = LinkCodeDownloadResult::OtherFailure;
    if (r & SystemResult::ChecksumFail) result = LinkCodeDownloadResult::Checksum;
    if (r & (SystemResult::NoResponse | SystemResult::Timeout))
        result = LinkCodeDownloadResult::NoResponse;
    if (r & SystemResult::MemoryAccessFail) result = LinkCodeDownloadResult::MemoryAccess;
    if (r & SystemResult::BadResponse) result = LinkCodeDownloadResult::BadResponse;
    return result;
}

// Apart from no response, a failure is reported by whether every byte had already gone out.
int LinkDataDownloadResult(IOSystemResult r, bool allSent) {
    if (r == SystemResult::Success) return DataDownloadResult::Done;
    if (r & (SystemResult::NoResponse | SystemResult::Timeout)) return DataDownloadResult::NoResponse;
    return allSent ? DataDownloadResult::EndFailed : DataDownloadResult::LineFailed;
}

void LinkSettings::Reset() {
    codeSource.clear();
    specialSendCode = 0;
    specialSendString.clear();
    // The key's characters are overwritten with zeros before the string is emptied.
    securityKey.assign(securityKey.size(), '\0');
    securityKey.clear();
    duplexStream = false;
}

CLinkServices::CLinkServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder,
                             const LinkServicesKind& kind)
    : CCommsServices(owner, prompts), m_kind(kind) {
    SetSyslogFolder(std::move(syslogFolder));
}

CLinkServices::~CLinkServices() {
    // No worker may report to this object once it goes.
    dropConnection();
}

void CLinkServices::ResetServices() {
    m_connection.clear();
    m_settings.Reset();
    CCommsServices::ResetServices();
}

void CLinkServices::adopt(const std::string& name, std::unique_ptr<CIOUSBDevice> port,
                          std::unique_ptr<CIOLinkECUSystem> system) {
    // system must not be null. It gets the current key and wait pump before it replaces the old
    // system.
    system->SetSecurityKey(!m_settings.securityKey.empty(), m_settings.securityKey);
    system->SetWaitPump(WaitPump());
    m_connection = name;
    m_port = std::move(port);
    m_system = std::move(system);
}

void CLinkServices::dropConnection() {
    // Shutdown sees both objects before either is released; the system is released before the
    // port.
    ShutDownConnection(m_system.get(), m_port.get());
    SetLinkedDevice(nullptr);
    m_system.reset();
    m_port.reset();
}

// ---- named requests ----

int CLinkServices::DoRequest(const std::string& name, const std::string& value) {
    if (name == "code download start") return codeDownload();
    if (name == "data download start") return dataDownload();
    if (name == "erase start") return eraseData();
    if (name == "special function start")
        return sendCommand(m_settings.specialSendCode, m_settings.specialSendString,
                           m_kind.functionLog);
    // Any name that is not a long operation is tried as a setting, and unknown names return
    // Unknown.
    return settingRequest(name, value);
}

int CLinkServices::settingRequest(const std::string& name, const std::string& value) {
    if (name == "set unlock") {
        // The key is kept for later adopts as well as pushed into the current system; an empty
        // value turns the key off.
        m_settings.securityKey = value;
        if (m_system) m_system->SetSecurityKey(!value.empty(), value);
        return LinkRequestResult::Taken;
    }
    if (name == "release unlock") {
        m_settings.securityKey.assign(m_settings.securityKey.size(), '\0');
        m_settings.securityKey.clear();
        if (m_system) m_system->SetSecurityKey(false, {});
        return LinkRequestResult::Taken;
    }
    if (name == "code download source file") {
        m_settings.codeSource = value;
        return LinkRequestResult::Taken;
    }
    // These ECUs take code at the speed of their bus.
    if (name == "code download transfer speed") return LinkRequestResult::Taken;
    if (name == "special send code") {
        // The parsed value is cut to 16 bits, so a parsed 65537 is stored as 1.
        m_settings.specialSendCode = static_cast<std::uint16_t>(ParseLeadingInt32(value));
        return LinkRequestResult::Taken;
    }
    if (name == "special send string") {
        m_settings.specialSendString = value;
        return LinkRequestResult::Taken;
    }
    if (name == "duplex stream") {
        // Only exactly "enable" turns duplex on; any other value turns it off.
        m_settings.duplexStream = value == "enable";
        return LinkRequestResult::Taken;
    }
    return LinkRequestResult::Unknown;
}

// ---- transfers ----

IOSystemResult CLinkServices::Transfer() {
    // The ready test comes first, so a missing device reports NoDevice even while busy.
    if (!ready()) return SystemResult::NoDevice;
    if (!idle()) return SystemResult::SystemBusy;
    BeginOperation(*m_system, *m_port, LogPort);
    const IOSystemResult result = TransferRecords(*m_system, RecordAddressing::Sector);
    EndOperation(*m_system, *m_port, m_kind.transferLog);
    return result;
}

// Both parameters are ignored. It returns 2 when not ready, 1 when busy, and otherwise the
// reported transfer result.
int CLinkServices::TransferData(std::uint16_t, std::uint16_t) {
    if (!ready()) return 2;
    if (!idle()) return 1;
    IOSystemResult result = Transfer();
    // These ECUs take no PIN from the program: the dialog gives the user the chance to unlock
    // it by other means before the transfer is tried again.
    while (result & SystemResult::PinCoded) {
        // Retries as long as the result keeps PinCoded and the user confirms.
        if (!AskPin()) break;
        result = Transfer();
    }
    return ReportTransfer(result, false, m_kind.can);
}

// ---- code download, commands ----

int CLinkServices::codeDownload() {
    if (!idle()) return LinkCodeDownloadResult::Busy;
    CIOLinkECUSystem& system = *m_system;
    // The code lines are cleared on a failed load as well, so nothing half-loaded stays in the
    // system.
    if (!system.LoadCodeFile(m_settings.codeSource, true)) {
        system.ClearCodeLines();
        return LinkCodeDownloadResult::NoFile;
    }
    // The CPU mask comes from the file name alone.
    system.SetCPUMask(CodeFileCPUMask(m_settings.codeSource));
    if (m_kind.unlockBeforeCodeErase) system.SetSecurityUnlockRequired(true);

    BeginOperation(system, *m_port, LogPort);
    int result = LinkCodeDownloadResult::OtherFailure;
    IOSystemResult r =
        RunWithWindow(system, &CIOSystem::RunEraseCode, kCodeTitle, kCodeEraseText, true);
    // The pause runs whether the erase succeeded or not, and the result is checked only after it.
    if (m_kind.pauseAfterEraseMs > 0) {
        // The ECU restarts into its boot loader; the waiting thread keeps pumping meanwhile.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_kind.pauseAfterEraseMs);
        while (std::chrono::steady_clock::now() < until) {
            WaitPump()->PumpOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (r != SystemResult::Success) {
        result = LinkCodeDownloadResult::EraseFailed;
    } else {
        r = RunWithWindow(system, &CIOSystem::RunSendCode, kCodeTitle, kCodeSendText, true);
        // A failed send gets its code from LinkCodeSendResult; a failed erase is always
        // EraseFailed.
        result = r == SystemResult::Success ? LinkCodeDownloadResult::Done : LinkCodeSendResult(r);
    }
    // Cleared on every path once the operation has begun.
    system.ClearCodeLines();
    EndOperation(system, *m_port, m_kind.codeLog);
    return result;
}

int CLinkServices::dataDownload() {
    if (!idle()) return DataDownloadResult::CommandFailed;
    // The block goes with its data class: these ECUs take data into any of their memories,
    // unlike code, which names no class.
    CCommsDataRecord* block = DataDownloadBlock();
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
    // The bytes are built only to learn the block's size; a missing block or one that gives no
    // bytes stops here before any operation begins.
    if (block == nullptr || !RecordSendBytes(*block, RecordAddressing::Sector, start, bytes))
        return DataDownloadResult::NoData;
    BeginOperation(*m_system, *m_port, LogPort);
    const IOSystemResult r = TransferRecords(*m_system, RecordAddressing::Sector, block);
    // allSent is true when the progress reached the block's byte count.
    const bool allSent = ProgressDone() >= static_cast<float>(bytes.size());
    EndOperation(*m_system, *m_port, m_kind.dataDownloadLog);
    // An ignored transfer counts as having had no data.
    if (r == SystemResult::Ignored) return DataDownloadResult::NoData;
    return LinkDataDownloadResult(r, allSent);
}

int CLinkServices::runOperation(IOSystemResult (CIOSystem::*run)(), const std::string& title,
                                const std::string& text, const char* logFile) {
    BeginOperation(*m_system, *m_port, LogPort);
    const IOSystemResult r = RunWithWindow(*m_system, run, title, text, true);
    EndOperation(*m_system, *m_port, logFile);
    return r == SystemResult::Success ? LinkRequestResult::Taken : LinkRequestResult::Failed;
}

int CLinkServices::sendCommand(std::uint16_t command, const std::string& text,
                               const char* logFile) {
    if (!idle()) return LinkRequestResult::Failed;
    // SetCommand can refuse the command, and then no operation is started.
    if (!m_system->SetCommand(command, text)) return LinkRequestResult::Failed;
    return runOperation(&CIOSystem::RunSendCommand, kFunctionTitle, kFunctionText, logFile);
}

// ---- immediate operations ----

int CLinkServices::DoQuery(std::string& text) {
    const bool bootId = text == "boot id?";
    const bool serial = text == "serial?";
    // Only the two exact queries are served. Other text is cleared, while a busy or failed query
    // leaves the text unchanged.
    if (!bootId && !serial) {
        text.clear();
        return LinkQueryResult::Failed;
    }
    if (!idle()) return LinkQueryResult::Busy;
    std::string answer;
    const IOSystemResult r =
        bootId ? m_system->ReadBootBlockIdentifier(answer) : m_system->ReadSerialNumber(answer);
    if (r != SystemResult::Success) return LinkQueryResult::Failed;
    text = answer;
    return LinkQueryResult::Answered;
}

int CLinkServices::GetEcuIdentifier(std::string& out) {
    // When busy, no system is passed to the reader.
    return ReadEcuIdentifier(idle() ? m_system.get() : nullptr, out);
}

// ---- connection ----

int CLinkServices::Disconnect() {
    // When the system cannot be settled it returns 2 and keeps the connection and settings as they
    // are.
    if (!SettleSystem(m_system.get())) return 2;
    if (m_port && m_port->IsSpecialMode()) {
        // A special-mode interface (that of a CAN connection) is handed back in the protocol
        // it came in.
        if (m_system) m_system->StopRealtime();
        // A port that will not open is not switched back, but the connection is still dropped.
        const bool opened = m_port->IsOpen() || m_port->Open();
        if (opened) m_port->SwitchToDefaultProtocol();
    }
    dropConnection();
    // Dropping the connection also forgets its name and every setting, the security key included.
    m_connection.clear();
    m_settings.Reset();
    return 0;
}

}  // namespace calvora
