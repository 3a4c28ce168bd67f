/*
 * Serves a serial-line ECU through a CIOSerialECUSystem that drives a CIOSerialECUDevice, both
 * made in Connect and dropped system first. Named requests store protocol settings in members and,
 * while connected, pass them to the system at once. Transfers, code and data downloads, erases and
 * special functions each check that the system is idle, open an operation frame, run one or two
 * system operations with a progress window, then close the frame with their own log file. The free
 * functions build data download records and turn erase stages, handshakes and system results into
 * the result codes returned to callers.
 */
#include "comms/SerialServices.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <mutex>
#include <span>
#include <vector>

#include "comms/IntelHexLine.h"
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

// Progress window titles and texts; the data download reuses kEraseText for its erase step.
constexpr const char* kCodeTitle = "Sending ECU Software";
constexpr const char* kCodeEraseText = "Erasing current ECU software...";
constexpr const char* kCodeSendText = "Sending new ECU software...";
constexpr const char* kDataTitle = "Copying Data";
constexpr const char* kDataSendText = "Sending data to the ECU...";
constexpr const char* kEraseTitle = "Erasing Data";
constexpr const char* kEraseText = "Erasing current ECU data...";
constexpr const char* kFunctionTitle = "Executing Function";
constexpr const char* kFunctionText = "ECU is executing function...";

// Raw reads and writes: how long the first and each later byte may take.
constexpr std::uint32_t kRawFirstMs = 2000;
constexpr std::uint32_t kRawNextMs = 500;

// The cast keeps the low 16 bits of the parsed number, so "70000" gives 4464 and "-1" gives
// 0xFFFF.
std::uint16_t decimal16(const std::string& value) {
    return static_cast<std::uint16_t>(ParseLeadingInt32(value));
}

// The cast keeps the low 8 bits, so "300" gives 44.
std::uint8_t decimal8(const std::string& value) {
    return static_cast<std::uint8_t>(ParseLeadingInt32(value));
}

// Data bytes per record of a data download, as in a block send.
constexpr std::size_t kDataLineBytes = 32;

// The page command: an extended segment address record for the segment of linear.
std::string SegmentRecord(std::uint64_t linear) {
    // The segment (bits 16 and up) is shifted into the paragraph number: linear 0x2ABCD gives
    // value 0x2000, hi 0x20, lo 0x00, and the checksum -(2+2+0x20+0) is 0xDC as a byte, giving
    // ":020000022000DC".
    const auto value = static_cast<std::uint16_t>((linear >> 16) << 12);
    const std::uint8_t hi = value >> 8, lo = value & 0xFF;
    const auto sum = static_cast<std::uint8_t>(-(0x02 + 0x02 + hi + lo));
    return Format(":02000002%02X%02X%02X\r\n", hi, lo, sum);
}

}  // namespace

// Builds the Intel HEX lines of a data download and, in the same order, the kind of each line,
// which is used to name the line that failed. Input that is empty or that ends past 0x100000 gives
// no lines at all.
SerialDataLines MakeSerialDataLines(std::uint64_t start, std::span<const std::uint8_t> data) {
    SerialDataLines out;
    if (data.empty() || start + data.size() > 0x100000) return out;
    // No segment equals all ones, so the first pass always emits a page record.
    std::uint64_t segment = ~std::uint64_t{0};
    for (std::size_t offset = 0; offset < data.size();) {
        const std::uint64_t linear = start + offset;
        if ((linear >> 16) != segment) {
            segment = linear >> 16;
            out.lines.push_back(SegmentRecord(linear));
            out.kinds.push_back(DataLineKind::Page);
        }
        // A record never crosses into the next segment.
        const std::size_t room = static_cast<std::size_t>(0x10000 - (linear & 0xFFFF));
        // Example: start 0xFFF0 with 40 bytes gives Page, a 16-byte Data record up to the segment
        // end, Page, then a 24-byte Remainder.
        const std::size_t n = std::min({kDataLineBytes, data.size() - offset, room});
        out.lines.push_back(
            FormatHexRecord(static_cast<std::uint16_t>(linear & 0xFFFF), data.subspan(offset, n)));
        offset += n;
        // Only the last record can be a Remainder, and only when it is shorter than 32 bytes; a
        // short record that stops at a segment end counts as Data.
        out.kinds.push_back(offset == data.size() && n < kDataLineBytes ? DataLineKind::Remainder
                                                                        : DataLineKind::Data);
    }
    return out;
}

// Maps the erase stage reached by a failed erase to a data download result. Erasing and Erased
// mean the erase began but did not report success.
int SerialDataEraseResult(CodeEraseStage stage) {
    switch (stage) {
        case CodeEraseStage::NotRequested:
            return DataDownloadResult::CommandFailed;
        case CodeEraseStage::Refused:
            return DataDownloadResult::NoPermission;
        case CodeEraseStage::Permitted:
            return DataDownloadResult::FlashCommandFailed;
        case CodeEraseStage::Erasing:
        case CodeEraseStage::Erased:
            break;
    }
    return DataDownloadResult::EraseUnconfirmed;
}

// linesSent counts the lines that went through, so it indexes the line that failed. When every
// line went through, the failure belongs to the end of the download.
int SerialDataSendResult(IOSystemResult result, std::uint8_t handshake,
                         const std::vector<DataLineKind>& kinds, std::size_t linesSent) {
    // A line the port would not take is named by its part; the ECU's answers as for code.
    if (handshake != 0 || result != SystemResult::NoPort) {
        // The code download mapping is reused, but its catch-all becomes LineFailed.
        const int r = SerialCodeSendResult(result, handshake);
        return r == CodeDownloadResult::OtherFailure ? DataDownloadResult::LineFailed : r;
    }
    if (linesSent >= kinds.size()) return DataDownloadResult::EndFailed;
    switch (kinds[linesSent]) {
        case DataLineKind::Page:
            return DataDownloadResult::PageFailed;
        case DataLineKind::Remainder:
            return DataDownloadResult::RemainderFailed;
        case DataLineKind::Data:
            break;
    }
    return DataDownloadResult::LineFailed;
}

// A digit handshake, 0xFF or any other printable character from '!' to '~' is returned as its own
// character value ('3' gives 51). The system result is used only when the handshake is 0, a space
// or a control or high byte. In that case no response or a timeout takes precedence over a
// checksum failure.
int SerialCodeSendResult(IOSystemResult result, std::uint8_t handshake) {
    // The handshake names the failure better than the system result does.
    if (handshake == 'C') return CodeDownloadResult::Checksum;
    if ((handshake >= '1' && handshake <= '9') || handshake == 0xFF) return handshake;
    // Any other printable answer is the ECU's own, unknown status.
    if (handshake > 0x20 && handshake < 0x7F) return handshake;
    if (result & (SystemResult::NoResponse | SystemResult::Timeout))
        return CodeDownloadResult::NoResponse;
    if (result & SystemResult::ChecksumFail) return CodeDownloadResult::Checksum;
    return CodeDownloadResult::OtherFailure;
}

// NotRequested and Permitted both mean the erase command itself did not go through; Refused means
// the ECU declined it.
int SerialCodeEraseResult(CodeEraseStage stage) {
    switch (stage) {
        case CodeEraseStage::NotRequested:
        case CodeEraseStage::Permitted:
            return CodeDownloadResult::CommandFailed;
        case CodeEraseStage::Refused:
            return CodeDownloadResult::EraseFailed;
        case CodeEraseStage::Erasing:
        case CodeEraseStage::Erased:
            break;
    }
    return CodeDownloadResult::EraseUnconfirmed;
}

// Compares only the first four characters of the identifier, case-sensitively. The pointer refers
// to the static table, so it stays valid.
const SerialEcuFamily* FindSerialEcuFamily(const std::string& identifier) {
    if (identifier.size() < 4) return nullptr;
    const std::string_view code(identifier.data(), 4);
    for (const SerialEcuFamily& f : kFamilies) {
        if (code == f.code) return &f;
    }
    return nullptr;
}

// Codes outside 1 to 5, including 0 and negatives, give 4800, the same as the default base baud.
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

// The resolver is handed to every device that Connect creates.
CSerialServices::CSerialServices(CIORealtimeWatcher* owner, Prompts* prompts,
                                 CIOSerialDevice::PortResolver portResolver,
                                 std::string syslogFolder)
    : CCommsServices(owner, prompts), m_portResolver(std::move(portResolver)) {
    SetSyslogFolder(std::move(syslogFolder));
}

CSerialServices::~CSerialServices() {
    // No worker may report to this object once it goes.
    dropConnection();
}

// The key's characters are overwritten with NULs before it is cleared. The load and send limits go
// back to the values Transfer restores after each run.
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

// The serial settings are reset first, then the shared services.
void CSerialServices::ResetServices() {
    resetSettings();
    CCommsServices::ResetServices();
}

// The system holds a raw pointer to the device (given in Connect), so it is released before the
// device.
void CSerialServices::dropConnection() {
    ShutDownConnection(m_system.get(), m_device.get());
    m_system.reset();
    m_device.reset();
}

// ---- named requests ----

int CSerialServices::DoRequest(const std::string& name, const std::string& value) {
    // Names are matched exactly. Connect resets every setting, so requests made before Connect do
    // not carry over.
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
    // One code sets both the load and the send speed.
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
        // 0xFFFF is also the value fetchPinCode treats as an ECU without a PIN.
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
    // Returns the PIN itself or -1, not a SerialRequestResult.
    if (name == "fetch pin code") return fetchPinCode();
    if (name == "send pin code") return sendPinCode(value);
    if (name == "code download source file") {
        m_codeSource = value;
        return SerialRequestResult::Taken;
    }
    if (name == "code download transfer speed") {
        // Negative numbers become 0.
        m_codeSpeed = static_cast<std::uint32_t>(std::max(0, ParseLeadingInt32(value)));
        if (m_system) m_system->SetCodeSpeed(m_codeSpeed);
        return SerialRequestResult::Taken;
    }
    if (name == "code download start") return codeDownload();
    if (name == "data download start") return dataDownload();
    if (name == "boot block id") {
        // Upper-cased so that the comparisons in useBootBlockFlashProtocol match.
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
    // The spelling is the one in RequestName::SpecialReceiveCode.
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
        // Any value other than exactly "enable" turns duplex streaming off.
        m_duplexStream = value == "enable";
        return SerialRequestResult::Taken;
    }
    if (name == "ecu unlock") return securityRequest(true, value);
    if (name == "ecu lock") return securityRequest(false, value);
    return SerialRequestResult::Unknown;
}

// Points the memory check at the status byte of the record whose key is value. Any failure leaves
// the check off.
void CSerialServices::setStatusBlob(const std::string& value) {
    m_memoryCheck = false;
    const std::int64_t key = ParseLeadingInt(value);
    const CCommsDataRecord* record =
        key >= 0 && key <= 0xFFFFFFFF ? FindRecord(static_cast<std::uint32_t>(key)) : nullptr;
    std::uint64_t linear = 0;
    // The status byte is read with a page select and an address low byte: 16-bit addresses.
    if (record && RecordLinearAddress(record->binding, linear) && linear <= 0xFFFF) {
        m_memoryCheck = true;
        // Example: linear 0x12AB gives page 0x12 and offset 0xAB.
        m_memoryPage = static_cast<std::uint8_t>(linear >> 8);
        m_memoryOffset = static_cast<std::uint8_t>(linear & 0xFF);
    }
    // The system is told even when the check is off, and the last page and offset are passed along
    // unchanged.
    if (m_system) m_system->SetMemoryCheck(m_memoryCheck, m_memoryPage, m_memoryOffset);
}

int CSerialServices::fetchPinCode() {
    // -1 covers a busy system, a failed read and an ECU without a PIN; otherwise the result is 0
    // to 0xFFFE.
    if (!idle()) return -1;
    std::uint16_t pin = 0;
    if (m_system->ReadPinCode(pin) != SystemResult::Success) return -1;
    // 0xFFFF is an ECU without a PIN.
    return pin == 0xFFFF ? -1 : int{pin};
}

int CSerialServices::sendPinCode(const std::string& value) {
    if (!idle()) return -1;
    // 0 on success, -1 when busy or refused.
    return m_system->SendPinCode(decimal16(value)) == SystemResult::Success ? 0 : -1;
}

int CSerialServices::securityRequest(bool unlock, const std::string& code) {
    if (!idle()) return SerialRequestResult::Failed;
    const IOSystemResult r = unlock ? m_system->Unlock(code) : m_system->LockDown(code);
    return r == SystemResult::Success ? SerialRequestResult::Taken : SerialRequestResult::Failed;
}

// ---- the operation frame ----

void CSerialServices::beginOperation() {
    // m_serialDebug chooses LogBytes over LogPort for this operation.
    BeginOperation(*m_system, *m_device, m_serialDebug ? LogBytes : LogPort);
}

void CSerialServices::endOperation(const char* logFile) {
    EndOperation(*m_system, *m_device, logFile);
}

IOSystemResult CSerialServices::runWithWindow(IOSystemResult (CIOSystem::*run)(),
                                              const std::string& title, const std::string& text,
                                              bool show) {
    // Every caller in this file passes show as true.
    return RunWithWindow(*m_system, run, title, text, show);
}

// ---- transfers ----

IOSystemResult CSerialServices::Transfer() {
    // ready() is checked first, so a missing connection gives NoDevice rather than SystemBusy.
    if (!ready()) return SystemResult::NoDevice;
    if (!idle()) return SystemResult::SystemBusy;
    CIOSerialECUSystem& system = *m_system;
    beginOperation();

    // Families whose loaders cannot follow the full speeds get lower ones for this transfer.
    const std::uint32_t savedLoad = system.GetLoadSpeed();
    // The configured speeds are saved before any limit applies and are restored after the
    // transfer, whatever its result.
    const std::uint32_t savedSend = system.GetSendSpeed();
    // Single-session mode is on unless a matched family has singleSession false; it is not reset
    // afterwards.
    system.SetSingleDownloadSession(true);
    if (const SerialEcuFamily* family = FindSerialEcuFamily(m_device->GetIdentifier())) {
        m_transferSpeedMode = family->speedMode;
        m_loadLimit = family->loadLimit;
        m_sendLimit = family->sendLimit;
        if (!family->singleSession) system.SetSingleDownloadSession(false);
    }
    // The speed mode stays 0 for an identifier with no family, so the full speeds are kept.
    // Example: saved 57600/57600 with limits 19200/4800 runs at 19200/4800.
    if (m_transferSpeedMode != 0) {
        system.SetLoadSendSpeeds(std::min(savedLoad, m_loadLimit),
                                 std::min(savedSend, m_sendLimit));
    }

    // The records are addressed by page.
    const IOSystemResult result = TransferRecords(system, RecordAddressing::Page);
    system.SetLoadSendSpeeds(savedLoad, savedSend);
    m_transferSpeedMode = 0;
    m_loadLimit = 9600;
    m_sendLimit = 4800;
    endOperation(CommsLogFile::SerialTransfer);
    return result;
}

int CSerialServices::TransferData(std::uint16_t, std::uint16_t) {
    // 2 means no connection and 1 means busy. The two parameters are not used.
    if (!ready()) return 2;
    if (!idle()) return 1;
    IOSystemResult result = Transfer();
    // Each retry is a full Transfer with the new PIN. A cancelled prompt ends the loop with the
    // PIN-coded result.
    while (result & SystemResult::PinCoded) {
        const std::optional<std::uint16_t> pin = AskPin();
        if (!pin) break;
        // Kept for later transfers too.
        m_pinEnabled = true;
        m_pin = *pin;
        m_system->SetPinCode(true, m_pin);
        result = Transfer();
    }
    return ReportTransfer(result, true, false);
}

// ---- code download, erase, special function ----

// The boot loader's handshakes follow its boot block: eight-character ids speak the old style,
// and a few boot blocks address the extended flash.
void CSerialServices::useBootBlockFlashProtocol() {
    // A boot block id never read (empty) counts as new style. Only exact upper-case matches select
    // the extended flash.
    const bool newStyle = m_bootBlockId.size() != 8;
    const bool extended =
        std::any_of(std::begin(kExtendedFlashBootBlocks), std::end(kExtendedFlashBootBlocks),
                    [&](const char* id) { return m_bootBlockId == id; });
    m_system->SetFlashProtocol(newStyle, extended);
}

int CSerialServices::codeDownload() {
    // idle() implies ready(), so m_system is present from here on.
    if (!idle()) return CodeDownloadResult::Busy;
    // A failed load may leave partial lines, so they are cleared.
    if (!m_system->LoadCodeFile(m_codeSource, true)) {
        m_system->ClearCodeLines();
        return CodeDownloadResult::NoFile;
    }
    useBootBlockFlashProtocol();

    beginOperation();
    int result = CodeDownloadResult::OtherFailure;
    // The code is sent only after the erase succeeds. A failed erase is named by the stage it
    // reached.
    IOSystemResult r = runWithWindow(&CIOSystem::RunEraseCode, kCodeTitle, kCodeEraseText, true);
    if (r != SystemResult::Success) {
        result = SerialCodeEraseResult(m_system->GetCodeEraseStage());
    } else {
        r = runWithWindow(&CIOSystem::RunSendCode, kCodeTitle, kCodeSendText, true);
        result = r == SystemResult::Success
                     ? CodeDownloadResult::Done
                     : SerialCodeSendResult(r, m_system->GetLastHandshake());
    }
    // The lines are cleared on both paths before the frame closes.
    m_system->ClearCodeLines();
    endOperation(CommsLogFile::SerialCode);
    return result;
}

int CSerialServices::dataDownload() {
    // Busy is reported as CommandFailed; this result set has no separate busy code.
    if (!idle()) return DataDownloadResult::CommandFailed;
    CCommsDataRecord* block = DataDownloadBlock();
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
    if (block == nullptr || !RecordSendBytes(*block, RecordAddressing::Page, start, bytes))
        return DataDownloadResult::NoData;
    // Empty when the block ends past 0x100000.
    SerialDataLines data = MakeSerialDataLines(start, bytes);
    if (data.lines.empty()) return DataDownloadResult::NoData;
    // The kinds are copied before the lines are moved into the system, because they are needed to
    // name a failed line.
    const std::vector<DataLineKind> kinds = data.kinds;
    if (!m_system->SetCodeLines(std::move(data.lines))) return DataDownloadResult::CommandFailed;
    // The boot loader takes the data as it takes code.
    useBootBlockFlashProtocol();

    beginOperation();
    int result = DataDownloadResult::Done;
    // The data goes through the same code erase and code send operations as a code download.
    IOSystemResult r = runWithWindow(&CIOSystem::RunEraseCode, kDataTitle, kEraseText, true);
    if (r != SystemResult::Success) {
        result = SerialDataEraseResult(m_system->GetCodeEraseStage());
    } else {
        r = runWithWindow(&CIOSystem::RunSendCode, kDataTitle, kDataSendText, true);
        if (r != SystemResult::Success)
            result = SerialDataSendResult(r, m_system->GetLastHandshake(), kinds,
                                          m_system->GetCodeLinesSent());
    }
    m_system->ClearCodeLines();
    endOperation(CommsLogFile::SerialDataDownload);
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
    // A command that the system rejects fails before any operation frame is opened.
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
    // An unknown question gets an empty answer and counts as answered.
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
    // The stored boot block id is upper-cased for the flash protocol choice, while the caller gets
    // the ECU's own text.
    if (bootId) m_bootBlockId = AsciiUpper(answer);
    text = answer;
    return SerialQueryResult::Answered;
}

int CSerialServices::GetEcuIdentifier(std::string& out) {
    // A system that is not idle is passed as null.
    return ReadEcuIdentifier(idle() ? m_system.get() : nullptr, out);
}

// 0 when every byte arrived, 1 when busy, 2 when the port would not open at the base baud, and 3
// for a null buffer with a nonzero count or a short read. The port is opened and closed around
// each call.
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

// Uses the same result codes and the same open and close around the call as ReadRaw.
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
    // 2 when not connected or when watching or starting fails, 1 when busy, 0 once realtime is
    // running.
    if (!ready()) return 2;
    if (!idle()) return 1;
    CIOSerialECUSystem& system = *m_system;
    bool substitution = false;
    const bool added = WatchRealtimeRecords(
        system, [&](const CCommsDataRecord&, std::uint64_t linear, std::size_t size) {
            // A value of several bytes from an even address asks for its odd bytes with the
            // substitution character.
            if (size > 1 && (linear & 1) == 0) substitution = true;
        });
    // Substitution is turned on if any watched value needs it. Example: a 2-byte value at 0x1000
    // turns it on, while one at 0x1001 does not.
    if (!added) return 2;
    system.SetSubstitution(substitution, '#');
    ArmMappingKnob(system, m_duplexStream);
    system.SetLog(&Log());
    m_device->SetLog(&Log());
    // A failed start undoes the watch, the mapping knob and both logs.
    if (!system.StartRealtime()) {
        UnwatchRealtime(system);
        system.SetMappingKnob(false, nullptr);
        system.SetLog(nullptr);
        m_device->SetLog(nullptr);
        return 2;
    }
    return 0;
}

int CSerialServices::StopRealtimeData() {
    // Does nothing unless the system is in its realtime state, and always returns 0.
    if (!m_system || m_system->GetState() != SystemState::Realtime) return 0;
    StopRealtimeWatch(*m_system);
    m_system->SetLog(nullptr);
    if (m_device) m_device->SetLog(nullptr);
    return 0;
}

// ---- connection ----

int CSerialServices::Connect(const std::string& name, int baudCode) {
    // Every connect first drops the old connection and resets all settings, both serial and
    // shared.
    dropConnection();
    ResetServices();
    m_baseBaud = SerialBaudFromCode(baudCode);

    auto device = std::make_unique<CIOSerialECUDevice>(m_portResolver);
    // The name must resolve to a non-empty port path that opens at the base baud. The trial open
    // is closed again, and a failure returns 1 with the settings reset.
    if (!device->SetPortName(name) || device->GetPortPath().empty() ||
        !device->OpenAtBaud(m_baseBaud)) {
        ResetServices();
        return 1;
    }
    device->Close();
    m_portName = name;
    device->SetState(DeviceState::Ready);

    // The new system gets the current settings, which are the defaults after the reset, together
    // with the base baud and the wait pump.
    auto system = std::make_unique<CIOSerialECUSystem>();
    system->SetDevice(device.get());
    system->SetBaseBaud(m_baseBaud);
    system->SetLoadSendSpeeds(m_loadSendSpeed, m_loadSendSpeed);
    system->SetSecurityKey(!m_securityKey.empty(), m_securityKey);
    system->SetMemoryCheck(m_memoryCheck, m_memoryPage, m_memoryOffset);
    system->SetPinCode(m_pinEnabled, m_pin);
    system->SetCodeSpeed(m_codeSpeed);
    system->SetProgressAfterDownload(true);
    system->SetWaitPump(WaitPump());
    // The device and system become members only once they are fully configured.
    m_device = std::move(device);
    m_system = std::move(system);
    return 0;
}

int CSerialServices::Disconnect() {
    // If the system does not settle, 2 is returned and the connection is kept.
    if (!SettleSystem(m_system.get())) return 2;
    dropConnection();
    resetSettings();
    return 0;
}

}  // namespace calvora
