#include "comms/SerialServices.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <mutex>
#include <span>
#include <vector>

#include "app/Settings.h"
#include "platform/Numbers.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// ECU families whose loaders cannot take the full transfer speeds. The last two also accept
// only one range per download session.
constexpr SerialEcuFamily kFamilies[] = {
    {"#305", 1, 19200, 4800, true},   {"#310", 1, 19200, 4800, true},
    {"#315", 1, 19200, 4800, true},   {"#320", 1, 19200, 4800, true},
    {"#330", 1, 19200, 4800, true},   {"#340", 1, 19200, 4800, true},
    {"#350", 1, 19200, 4800, true},   {"#610", 2, 19200, 19200, false},
    {"#620", 2, 38400, 19200, false},
};

// Boot blocks of the ECU models that take the extended flash erase request.
constexpr const char* kExtendedFlashBootBlocks[] = {"BBX16702", "BBX16703"};

constexpr const char* kCaption = "Calvora";
constexpr const char* kCopyTitle = "Copying Data";
constexpr const char* kLoadText = "Loading data from the ECU...";
constexpr const char* kSendText = "Sending data to the ECU...";
constexpr const char* kCodeTitle = "Sending ECU Software";
constexpr const char* kCodeEraseText = "Erasing current ECU software...";
constexpr const char* kCodeSendText = "Sending new ECU software...";
constexpr const char* kEraseTitle = "Erasing Data";
constexpr const char* kEraseText = "Erasing current ECU data...";
constexpr const char* kFunctionTitle = "Executing Function";
constexpr const char* kFunctionText = "ECU is executing function...";
constexpr const char* kProgrammingText = "Programming data...";
constexpr const char* kPinPrompt =
    "Please enter the correct PIN code to unlock the data in this device.";

// Raw reads and writes: how long the first and each later byte may take.
constexpr std::uint32_t kRawFirstMs = 2000;
constexpr std::uint32_t kRawNextMs = 500;

std::uint16_t decimal16(const std::string& value) {
    return static_cast<std::uint16_t>(ParseLeadingInt32(value));
}

std::uint8_t decimal8(const std::string& value) {
    return static_cast<std::uint8_t>(ParseLeadingInt32(value));
}

std::unique_lock<std::mutex> lockData(const CommsRecordBinding& binding) {
    return binding.lock ? std::unique_lock(*binding.lock) : std::unique_lock<std::mutex>();
}

// The linear address of a record's first byte: page * 0x10000 + address.
bool recordLinearAddress(const CommsRecordBinding& b, std::uint64_t& linear) {
    if (b.address == nullptr || *b.address > 0xFFFFFFFFull) return false;
    const std::uint64_t page = b.page ? *b.page : 0;
    linear = page * 0x10000 + *b.address;
    return linear <= 0xFFFFFFFFull;
}

// The span of a transfer record's active elements: byte offset and length in the caller's
// data, and the address ranges. False for a record that cannot take part.
struct TransferSpan {
    CCommsDataRecord* record = nullptr;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t size = 0;
    CIOAddressRangeList ranges;
};

bool prepareSpan(CCommsDataRecord& record, TransferSpan& out) {
    const CommsRecordBinding& b = record.binding;
    if (b.data == nullptr || b.elementSize == nullptr) return false;
    std::size_t size = 0;
    {
        std::unique_lock<std::mutex> lock = lockData(b);
        size = b.data->size();
    }
    const std::size_t elementSize = *b.elementSize;
    if (size == 0 || elementSize == 0 || size % elementSize != 0) return false;
    const std::size_t elements = size / elementSize;
    if (record.first > record.last || record.last >= elements) return false;
    std::uint64_t base = 0;
    if (!recordLinearAddress(b, base)) return false;
    const std::uint64_t offset = std::uint64_t{record.first} * elementSize;
    const std::uint64_t length = std::uint64_t{record.last - record.first + 1} * elementSize;
    const std::uint64_t start = base + offset;
    if (length > UINT32_MAX || start + length > 0x100000000ull) return false;
    const auto dataClass = static_cast<std::uint8_t>(b.location ? *b.location >> 8 : 0);
    if (!out.ranges.AddSpan(dataClass, static_cast<std::uint16_t>(start >> 16),
                            static_cast<std::uint16_t>(start & 0xFFFF),
                            static_cast<std::uint32_t>(length))) {
        return false;
    }
    out.record = &record;
    out.offset = static_cast<std::size_t>(offset);
    out.length = static_cast<std::size_t>(length);
    out.size = size;
    return true;
}

// The realtime client registration of the ECU system. Compiled against the system's own
// operations when it has them; a system without them cannot take clients.
template <typename System>
bool addRealtimeClient(System& system, CBlob* container, const CIOAddressRangeList& ranges,
                       std::uint16_t divider, std::uint8_t active,
                       const std::vector<CIORealtimeWatcher*>& watchers) {
    if constexpr (requires {
                      {
                          system.AddRealtimeClient(container, ranges, divider, active, watchers)
                          } -> std::convertible_to<bool>;
                  }) {
        return system.AddRealtimeClient(container, ranges, divider, active, watchers);
    } else {
        return false;
    }
}

template <typename System>
void removeRealtimeClients(System& system) {
    if constexpr (requires { system.RemoveRealtimeClients(); }) system.RemoveRealtimeClients();
}

}  // namespace

const SerialEcuFamily* FindSerialEcuFamily(const std::string& identifier) {
    if (identifier.size() < 4) return nullptr;
    const std::string_view code(identifier.data(), 4);
    for (const SerialEcuFamily& f : kFamilies) {
        if (code == f.code) return &f;
    }
    return nullptr;
}

std::uint32_t SerialBaudFromCode(int code) {
    switch (code) {
        case 1:
            return 9600;
        case 2:
            return 19200;
        case 3:
            return 38400;
        case 4:
            return 57600;
        case 5:
            return 128000;
        default:
            return 4800;
    }
}

void CSerialServices::Pump::PumpOnce() {
    m_services.updateWindow();
    if (m_services.m_frontPump) m_services.m_frontPump->PumpOnce();
}

CSerialServices::CSerialServices(CIORealtimeWatcher* owner, Prompts* prompts,
                                 const SettingsStore* settings, std::string syslogFolder)
    : CCommsServices(owner, prompts),
      m_settings(settings),
      m_syslogFolder(std::move(syslogFolder)) {}

CSerialServices::~CSerialServices() {
    // No worker may report to this object once it goes.
    dropConnection();
}

void CSerialServices::resetSettings() {
    m_portName.clear();
    m_baseBaud = 4800;
    m_loadSendSpeed = 19200;
    m_securityKey.assign(m_securityKey.size(), '\0');
    m_securityKey.clear();
    m_memoryCheck = false;
    m_memoryPage = 0;
    m_memoryOffset = 0;
    m_pinEnabled = false;
    m_pin = 0;
    m_savedPinEnabled = false;
    m_savedPin = 0;
    m_codeSource.clear();
    m_codeSpeed = 57600;
    m_bootBlockId.clear();
    m_specialSendCode = 0;
    m_specialConfirmCode = 0;
    m_specialSendString.clear();
    m_specialReceiveCode = 0;
    m_specialTimeout = 10000;
    m_duplexStream = false;
    m_transferSpeedMode = 0;
    m_loadLimit = 9600;
    m_sendLimit = 4800;
}

void CSerialServices::ResetServices() {
    resetSettings();
    CCommsServices::ResetServices();
}

void CSerialServices::dropConnection() {
    if (m_system) {
        m_system->StopRealtime();
        removeRealtimeClients(*m_system);
        m_system->ResetSystem();
    }
    if (m_device) m_device->Close();
    m_system.reset();
    m_device.reset();
}

// ---- named requests ----

int CSerialServices::DoRequest(const std::string& name, const std::string& value) {
    if (name == "set unlock") {
        m_securityKey = value;
        if (m_system) m_system->SetSecurityKey(!value.empty(), value);
        return SerialRequestResult::Taken;
    }
    if (name == "release unlock") {
        m_securityKey.assign(m_securityKey.size(), '\0');
        m_securityKey.clear();
        if (m_system) m_system->SetSecurityKey(false, {});
        return SerialRequestResult::Taken;
    }
    if (name == "batch baud code") {
        m_loadSendSpeed = SerialBaudFromCode(ParseLeadingInt32(value));
        if (m_system) m_system->SetLoadSendSpeeds(m_loadSendSpeed, m_loadSendSpeed);
        return SerialRequestResult::Taken;
    }
    if (name == "set status blob") {
        setStatusBlob(value);
        return SerialRequestResult::Taken;
    }
    if (name == "null status blob") {
        m_memoryCheck = false;
        if (m_system) m_system->SetMemoryCheck(false, m_memoryPage, m_memoryOffset);
        return SerialRequestResult::Taken;
    }
    if (name == "set pin code") {
        m_pinEnabled = true;
        m_pin = decimal16(value);
        if (m_system) m_system->SetPinCode(true, m_pin);
        return SerialRequestResult::Taken;
    }
    if (name == "release pin code") {
        m_pinEnabled = false;
        m_pin = 0xFFFF;
        if (m_system) m_system->SetPinCode(false, m_pin);
        return SerialRequestResult::Taken;
    }
    if (name == "save pin state") {
        m_savedPinEnabled = m_pinEnabled;
        m_savedPin = m_pin;
        return SerialRequestResult::Taken;
    }
    if (name == "restore pin state") {
        // The system keeps what it was last told.
        m_pinEnabled = m_savedPinEnabled;
        m_pin = m_savedPin;
        return SerialRequestResult::Taken;
    }
    if (name == "fetch pin code") return fetchPinCode();
    if (name == "send pin code") return sendPinCode(value);
    if (name == "code download source file") {
        m_codeSource = value;
        return SerialRequestResult::Taken;
    }
    if (name == "code download transfer speed") {
        m_codeSpeed = static_cast<std::uint32_t>(std::max(0, ParseLeadingInt32(value)));
        if (m_system) m_system->SetCodeSpeed(m_codeSpeed);
        return SerialRequestResult::Taken;
    }
    if (name == "code download start") return codeDownload();
    if (name == "boot block id") {
        m_bootBlockId = AsciiUpper(value);
        return SerialRequestResult::Taken;
    }
    if (name == "erase start") return eraseData();
    if (name == "special send code") {
        m_specialSendCode = decimal8(value);
        return SerialRequestResult::Taken;
    }
    if (name == "special send string") {
        m_specialSendString = value;
        return SerialRequestResult::Taken;
    }
    if (name == "special recieve code") {
        m_specialReceiveCode = decimal8(value);
        return SerialRequestResult::Taken;
    }
    if (name == "special confirm code") {
        m_specialConfirmCode = decimal8(value);
        return SerialRequestResult::Taken;
    }
    if (name == "special timeout") {
        m_specialTimeout = static_cast<std::uint32_t>(std::max(0, ParseLeadingInt32(value)));
        return SerialRequestResult::Taken;
    }
    if (name == "special function start") return specialFunction();
    if (name == "duplex stream") {
        m_duplexStream = value == "enable";
        return SerialRequestResult::Taken;
    }
    if (name == "ecu unlock") return securityRequest(true, value);
    if (name == "ecu lock") return securityRequest(false, value);
    return SerialRequestResult::Unknown;
}

void CSerialServices::setStatusBlob(const std::string& value) {
    m_memoryCheck = false;
    const std::int64_t key = ParseLeadingInt(value);
    const CCommsDataRecord* record =
        key >= 0 && key <= 0xFFFFFFFF ? FindRecord(static_cast<std::uint32_t>(key)) : nullptr;
    std::uint64_t linear = 0;
    // The status byte is read with a page select and an address low byte: 16-bit addresses.
    if (record && recordLinearAddress(record->binding, linear) && linear <= 0xFFFF) {
        m_memoryCheck = true;
        m_memoryPage = static_cast<std::uint8_t>(linear >> 8);
        m_memoryOffset = static_cast<std::uint8_t>(linear & 0xFF);
    }
    if (m_system) m_system->SetMemoryCheck(m_memoryCheck, m_memoryPage, m_memoryOffset);
}

int CSerialServices::fetchPinCode() {
    if (!idle()) return -1;
    std::uint16_t pin = 0;
    if (m_system->ReadPinCode(pin) != SystemResult::Success) return -1;
    // 0xFFFF is an ECU without a PIN.
    return pin == 0xFFFF ? -1 : int{pin};
}

int CSerialServices::sendPinCode(const std::string& value) {
    if (!idle()) return -1;
    return m_system->SendPinCode(decimal16(value)) == SystemResult::Success ? 0 : -1;
}

int CSerialServices::securityRequest(bool unlock, const std::string& code) {
    if (!idle()) return SerialRequestResult::Failed;
    const IOSystemResult r = unlock ? m_system->Unlock(code) : m_system->LockDown(code);
    return r == SystemResult::Success ? SerialRequestResult::Taken : SerialRequestResult::Failed;
}

// ---- the operation frame ----

void CSerialServices::beginOperation() {
    m_system->SetLog(&Log());
    m_device->SetLog(&Log());
    Log().Start(m_serialDebug ? LogBytes : LogPort);
    m_system->ClearTransactionWatchers();
    m_system->AddTransactionWatcher(this);
}

void CSerialServices::endOperation(const char* logFile) {
    m_system->ClearTransactionWatchers();
    if (!m_syslogFolder.empty()) {
        WriteCommsLog(Log(), m_syslogFolder, logFile);
    } else {
        Log().Stop();
    }
    m_system->SetLog(nullptr);
    m_device->SetLog(nullptr);
}

void CSerialServices::showWindow(const std::string& title, const std::string& text) {
    // The numbers of the last operation must not show in this one.
    CCommsServices::OnProgress(0, 0.0f, 0.0f);
    m_windowText = text;
    m_programmingAtStart = ProgrammingMode();
    m_windowPercent = -1;
    m_windowShown = prompts() != nullptr;
    if (!m_windowShown) return;
    prompts()->progressBegin(title, 100);
    updateWindow();
}

void CSerialServices::updateWindow() {
    if (!m_windowShown) return;
    const float total = ProgressTotal();
    const float done = ProgressDone();
    int percent = 0;
    if (total > 0.0f)
        percent = static_cast<int>(std::lround(std::clamp(done / total, 0.0f, 1.0f) * 100.0f));
    if (percent == m_windowPercent) return;
    m_windowPercent = percent;
    const bool programming = ProgrammingMode() && !m_programmingAtStart;
    prompts()->progressStep(static_cast<std::uint32_t>(percent),
                            programming ? kProgrammingText : m_windowText);
}

void CSerialServices::closeWindow() {
    if (!m_windowShown) return;
    updateWindow();
    prompts()->progressEnd();
    m_windowShown = false;
}

IOSystemResult CSerialServices::runWithWindow(IOSystemResult (CIOSystem::*run)(),
                                              const std::string& title, const std::string& text,
                                              bool show) {
    if (show) showWindow(title, text);
    const IOSystemResult result = ((*m_system).*run)();
    if (show) closeWindow();
    return result;
}

// ---- transfers ----

IOSystemResult CSerialServices::Transfer() {
    if (!ready()) return SystemResult::NoDevice;
    if (!idle()) return SystemResult::SystemBusy;
    CIOSerialECUSystem& system = *m_system;
    beginOperation();

    // Families whose loaders cannot follow the full speeds get lower ones for this transfer.
    const std::uint32_t savedLoad = system.GetLoadSpeed();
    const std::uint32_t savedSend = system.GetSendSpeed();
    system.SetSingleDownloadSession(true);
    if (const SerialEcuFamily* family = FindSerialEcuFamily(m_device->GetIdentifier())) {
        m_transferSpeedMode = family->speedMode;
        m_loadLimit = family->loadLimit;
        m_sendLimit = family->sendLimit;
        if (!family->singleSession) system.SetSingleDownloadSession(false);
    }
    if (m_transferSpeedMode != 0) {
        system.SetLoadSendSpeeds(std::min(savedLoad, m_loadLimit),
                                 std::min(savedSend, m_sendLimit));
    }

    system.ClearLoadList();
    system.ClearSendList();
    std::vector<TransferSpan> loads;
    std::uint64_t loadBytes = 0;
    std::uint64_t sendBytes = 0;
    for (const auto& r : m_records) {
        if (r->mode != RecordMode::Transfer || !r->InUse()) continue;
        TransferSpan span;
        if (!prepareSpan(*r, span)) continue;
        if (r->direction == RecordDirection::Send) {
            {
                std::unique_lock<std::mutex> lock = lockData(r->binding);
                r->blob.Assign(*r->binding.data);
            }
            std::vector<std::uint8_t> bytes(span.length);
            if (!r->blob.Read(span.offset, bytes.data(), bytes.size())) continue;
            ReverseCells(bytes, r->ElementSize());
            if (!system.AddSendRanges(span.ranges, bytes.data(), bytes.size())) continue;
            sendBytes += span.length;
        } else {
            r->blob.Resize(span.size);
            if (!system.AddLoadRanges(span.ranges)) continue;
            loadBytes += span.length;
            loads.push_back(std::move(span));
        }
    }

    IOSystemResult result = SystemResult::Ignored;
    bool loaded = false;
    if (loadBytes > 0) {
        IOSystemResult loadResult =
            runWithWindow(&CIOSystem::RunLoadData, kCopyTitle, kLoadText, loadBytes > 1);
        if (loadResult == SystemResult::Success) {
            for (const TransferSpan& span : loads) {
                std::vector<std::uint8_t> bytes(span.length);
                const bool copied = system.CopyLoadedData(span.ranges, bytes.data(), bytes.size());
                ReverseCells(bytes, span.record->ElementSize());
                if (!copied ||
                    !span.record->blob.Write(span.offset, bytes.data(), bytes.size())) {
                    loadResult |= SystemResult::MissingData;
                    continue;
                }
                std::unique_lock<std::mutex> lock = lockData(span.record->binding);
                std::vector<std::uint8_t>& out = *span.record->binding.data;
                if (span.offset >= out.size()) continue;
                const std::size_t n = std::min(bytes.size(), out.size() - span.offset);
                std::copy_n(bytes.begin(), n,
                            out.begin() + static_cast<std::ptrdiff_t>(span.offset));
            }
        }
        result = loadResult;
        loaded = true;
    }
    if (sendBytes > 0) {
        const IOSystemResult sendResult =
            runWithWindow(&CIOSystem::RunSendData, kCopyTitle, kSendText, sendBytes > 1);
        // A failed load is not hidden by a good send.
        result = loaded ? (result | sendResult) : sendResult;
    }

    Log().AddEvent(LogStep, LogInfo, system.DumpLists(false, false, false));
    system.ClearLoadList();
    system.ClearSendList();
    system.SetLoadSendSpeeds(savedLoad, savedSend);
    m_transferSpeedMode = 0;
    m_loadLimit = 9600;
    m_sendLimit = 4800;
    endOperation(CommsLogFile::SerialTransfer);
    return result;
}

std::optional<std::uint16_t> CSerialServices::askPin() {
    if (!prompts()) return std::nullopt;
    for (;;) {
        std::optional<std::string> text = prompts()->enterText(kPinPrompt, true);
        if (!text) return std::nullopt;
        // Digits only, at most five of them, up to 65535.
        const std::string& t = *text;
        if (t.empty() || t.size() > 5 ||
            !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::int32_t value = ParseLeadingInt32(t);
        if (value < 0 || value > 0xFFFF) continue;
        return static_cast<std::uint16_t>(value);
    }
}

int CSerialServices::TransferData(std::uint16_t, std::uint16_t) {
    if (!ready()) return 2;
    if (!idle()) return 1;
    IOSystemResult result = Transfer();
    while (result & SystemResult::PinCoded) {
        const std::optional<std::uint16_t> pin = askPin();
        if (!pin) break;
        // Kept for later transfers too.
        m_pinEnabled = true;
        m_pin = *pin;
        m_system->SetPinCode(true, m_pin);
        result = Transfer();
    }
    const std::string text = TransferResultMessage(result, true, false);
    if (!text.empty() && prompts()) {
        prompts()->message(text, kCaption, MessageButtons::Ok, MessageIcon::Warning);
    }
    return TransferResultCode(result, true, false);
}

// ---- code download, erase, special function ----

int CSerialServices::codeDownload() {
    if (!idle()) return CodeDownloadResult::Busy;
    if (!m_system->LoadCodeFile(m_codeSource, true)) {
        m_system->ClearCodeLines();
        return CodeDownloadResult::NoFile;
    }
    const bool newStyle = m_bootBlockId.size() != 8;
    const bool extended =
        std::any_of(std::begin(kExtendedFlashBootBlocks), std::end(kExtendedFlashBootBlocks),
                    [&](const char* id) { return m_bootBlockId == id; });
    m_system->SetFlashProtocol(newStyle, extended);

    beginOperation();
    int result = CodeDownloadResult::OtherFailure;
    IOSystemResult r = runWithWindow(&CIOSystem::RunEraseCode, kCodeTitle, kCodeEraseText, true);
    if (r != SystemResult::Success) {
        result = CodeDownloadResult::EraseFailed;
    } else {
        r = runWithWindow(&CIOSystem::RunSendCode, kCodeTitle, kCodeSendText, true);
        const std::uint8_t handshake = m_system->GetLastHandshake();
        if (r == SystemResult::Success) {
            result = CodeDownloadResult::Done;
        } else if (handshake > 0x20 && handshake < 0x7F) {
            // The ECU's own answer to a code line; printable, so it never reads as a result.
            result = handshake;
        } else if (r & (SystemResult::NoResponse | SystemResult::Timeout)) {
            result = CodeDownloadResult::NoResponse;
        } else if (r & SystemResult::ChecksumFail) {
            result = CodeDownloadResult::Checksum;
        }
    }
    m_system->ClearCodeLines();
    endOperation(CommsLogFile::SerialCode);
    return result;
}

int CSerialServices::eraseData() {
    if (!idle()) return SerialRequestResult::Failed;
    beginOperation();
    const IOSystemResult r = runWithWindow(&CIOSystem::RunEraseData, kEraseTitle, kEraseText, true);
    endOperation(CommsLogFile::SerialEraseData);
    return r == SystemResult::Success ? SerialRequestResult::Taken : SerialRequestResult::Failed;
}

int CSerialServices::specialFunction() {
    if (!idle()) return SerialRequestResult::Failed;
    if (!m_system->SetCommand(m_specialSendCode, m_specialConfirmCode, m_specialSendString,
                              m_specialReceiveCode, m_specialTimeout)) {
        return SerialRequestResult::Failed;
    }
    beginOperation();
    const IOSystemResult r =
        runWithWindow(&CIOSystem::RunSendCommand, kFunctionTitle, kFunctionText, true);
    endOperation(CommsLogFile::SerialFunction);
    return r == SystemResult::Success ? SerialRequestResult::Taken : SerialRequestResult::Failed;
}

// ---- immediate operations ----

int CSerialServices::DoQuery(std::string& text) {
    const bool bootId = text == "boot id?";
    const bool serial = text == "serial?";
    if (!bootId && !serial) {
        text.clear();
        return SerialQueryResult::Answered;
    }
    // A busy ECU gave no answer: that is a failure, not an empty answer.
    if (!idle()) return SerialQueryResult::Failed;
    std::string answer;
    const IOSystemResult r =
        bootId ? m_system->ReadBootBlockIdentifier(answer) : m_system->ReadSerialNumber(answer);
    if (r != SystemResult::Success) return SerialQueryResult::Failed;
    if (bootId) m_bootBlockId = AsciiUpper(answer);
    text = answer;
    return SerialQueryResult::Answered;
}

int CSerialServices::GetEcuIdentifier(std::string& out) {
    if (!idle()) return 1;
    return m_system->ReadIdentifier(out) == SystemResult::Success ? 0 : 2;
}

int CSerialServices::ReadRaw(std::size_t count, std::uint8_t* buffer) {
    if (!idle()) return 1;
    if (count > 0 && buffer == nullptr) return 3;
    if (!m_device->OpenAtBaud(m_baseBaud)) return 2;
    std::uint32_t received = 0;
    const bool all = m_device->ReadBytes(std::span<std::uint8_t>(buffer, count), received,
                                         kRawFirstMs, kRawNextMs);
    m_device->Close();
    return all && received == count ? 0 : 3;
}

int CSerialServices::WriteRaw(std::size_t count, const std::uint8_t* buffer) {
    if (!idle()) return 1;
    if (count > 0 && buffer == nullptr) return 3;
    if (!m_device->OpenAtBaud(m_baseBaud)) return 2;
    std::uint32_t written = 0;
    const bool all = m_device->WriteBlock(std::span<const std::uint8_t>(buffer, count), written);
    m_device->Close();
    return all && written == count ? 0 : 3;
}

// ---- realtime ----

int CSerialServices::StartRealtimeData() {
    if (!ready()) return 2;
    if (!idle()) return 1;
    CIOSerialECUSystem& system = *m_system;
    removeRealtimeClients(system);
    system.ClearRealtimeWatchers();

    bool substitution = false;
    for (const auto& r : m_records) {
        if (r->mode != RecordMode::Realtime || !r->InUse()) continue;
        const std::size_t size = r->Size();
        std::uint64_t linear = 0;
        if (size == 0 || !recordLinearAddress(r->binding, linear)) continue;
        // Realtime bytes are named by a page select and an address low byte.
        if (linear > 0xFFFF || linear + size > 0x10000) continue;
        r->ranges.RemoveAll();
        r->ranges.AddSpan(
            static_cast<std::uint8_t>(r->binding.location ? *r->binding.location >> 8 : 0), 0,
            static_cast<std::uint16_t>(linear), static_cast<std::uint32_t>(size));
        r->blob.Resize(size);
        if (!addRealtimeClient(system, &r->blob, r->ranges, 0, 1, {})) {
            removeRealtimeClients(system);
            Log().AddEvent(LogTransaction, LogError, "Realtime data could not be set up.");
            return 2;
        }
        // A value of several bytes from an even address asks for its odd bytes with the
        // substitution character.
        if (size > 1 && (linear & 1) == 0) substitution = true;
    }
    system.SetSubstitution(substitution, '#');
    system.AddRealtimeWatcher(this);
    system.SetNotifyPerFrame(true);

    system.SetMappingKnob(false, nullptr);
    if (m_duplexStream) {
        for (const auto& r : m_records) {
            if (r->mode != RecordMode::Knob || r->Size() < 3) continue;
            // The knob's raw value follows the first byte of the buffer.
            system.SetMappingKnob(true, r->binding.data->data() + 1);
            break;
        }
    }
    system.SetLog(&Log());
    m_device->SetLog(&Log());
    if (!system.StartRealtime()) {
        removeRealtimeClients(system);
        system.ClearRealtimeWatchers();
        system.SetMappingKnob(false, nullptr);
        system.SetLog(nullptr);
        m_device->SetLog(nullptr);
        return 2;
    }
    return 0;
}

int CSerialServices::StopRealtimeData() {
    if (!m_system || m_system->GetState() != SystemState::Realtime) return 0;
    m_system->StopRealtime();
    removeRealtimeClients(*m_system);
    m_system->ClearRealtimeWatchers();
    m_system->SetLog(nullptr);
    if (m_device) m_device->SetLog(nullptr);
    return 0;
}

// ---- connection ----

int CSerialServices::Connect(const std::string& name, int baudCode) {
    dropConnection();
    ResetServices();
    m_baseBaud = SerialBaudFromCode(baudCode);

    CIOSerialDevice::PortResolver resolver;
    if (m_settings) {
        const SettingsStore* settings = m_settings;
        resolver = [settings](const std::string& n) { return ResolveComPort(*settings, n); };
    }
    auto device = std::make_unique<CIOSerialECUDevice>(std::move(resolver));
    if (!device->SetPortName(name) || device->GetPortPath().empty() ||
        !device->OpenAtBaud(m_baseBaud)) {
        ResetServices();
        return 1;
    }
    device->Close();
    m_portName = name;
    device->SetState(DeviceState::Ready);

    auto system = std::make_unique<CIOSerialECUSystem>();
    system->SetDevice(device.get());
    system->SetBaseBaud(m_baseBaud);
    system->SetLoadSendSpeeds(m_loadSendSpeed, m_loadSendSpeed);
    system->SetSecurityKey(!m_securityKey.empty(), m_securityKey);
    system->SetMemoryCheck(m_memoryCheck, m_memoryPage, m_memoryOffset);
    system->SetPinCode(m_pinEnabled, m_pin);
    system->SetCodeSpeed(m_codeSpeed);
    system->SetProgressAfterDownload(true);
    system->SetWaitPump(&m_pump);
    m_device = std::move(device);
    m_system = std::move(system);
    return 0;
}

int CSerialServices::Disconnect() {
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
