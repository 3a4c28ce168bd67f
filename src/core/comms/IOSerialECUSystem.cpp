/*
 * Drives one ECU over RS232 on a CIOSerialECUDevice, in two ways. Immediate calls open the port at
 * m_baseBaud inside RunImmediate and run one device command. The worker bodies (DoLoadData,
 * DoSendData, DoEraseCode, DoSendCode, DoEraseData, DoSendCommand, DoRealtimeLoop) also open at
 * the base rate, then chain steps such as the memory check, security unlock and baud increase
 * before exchanging Intel HEX lines or single confirmation characters, and they report through
 * NotifyStage and NotifyProgress. The setters change the m_ fields only while the system is idle,
 * and the bodies read them. Realtime passes turn frames or variables into reads, pack them with
 * PackRealtimeRequests, and send each reply byte back to its owner through a ReadTarget index.
 */
#include "comms/IOSerialECUSystem.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "comms/IntelHexLine.h"
#include "comms/Timing.h"
#include "comms/AddressRange.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace calvora {

namespace {

using timing::SteadyClock;

// Block loads: the longest line taken, and how long its characters may take.
constexpr std::uint32_t kHexLineLimit = 50;
constexpr std::uint32_t kFirstCharacterMs = 1250;
constexpr std::uint32_t kNextCharacterMs = 800;
// How long confirmDownload waits for the ECU's single answer after the end record.
constexpr std::uint32_t kConfirmDownloadMs = 1500;
// How long DoSendCode waits for the handshake character after each code line when the old-style
// handshake is in use.
constexpr std::uint32_t kHandshakeMs = 2000;
// The erase and confirmation loops wait in slices of this length, so the progress bar moves
// roughly every 10 ms while they wait.
constexpr std::uint32_t kPollMs = 10;
// Frame-style realtime replies.
constexpr std::uint32_t kRealtimePauseMs = 5;
// The first-byte timeout for a realtime reply. framePass hands it to ReadBytesPolled and
// variablePass to SendBytesGetReplies.
constexpr std::uint32_t kRealtimeFirstMs = 500;
// The gap allowed between later bytes of a frame-style reply, passed as the last timeout to
// ReadBytesPolled.
constexpr std::uint32_t kRealtimeNextMs = 100;
// A pass with nothing to read still sleeps, so the loop does not spin.
constexpr std::uint32_t kIdlePassMs = 20;

using timing::ElapsedMs;
using timing::SleepMs;
using timing::Tick;

// "%02Xh '%c'" of a received character; control bytes show as '.'.
std::string CharacterText(std::uint8_t c) {
    // Bytes below 0x20 are shown as '.', so 0x0D prints as "0Dh '.'" and 0x41 as "41h 'A'".
    return Format("%02Xh '%c'", c, c < 0x20 ? '.' : static_cast<char>(c));
}

// What an error character received during a download means.
bool DownloadErrorCharacter(std::uint8_t c, IOSystemResult& result, const char*& text) {
    // Returns true and fills result and text only for the five ECU error characters. On false both
    // are left as the caller set them, so confirmDownload keeps its preset BadResponse and
    // blockSend writes its own message.
    switch (c) {
        case SerialECU::kChecksumFailure:
            result = SystemResult::ChecksumFail;
            text = "Checksum failure.";
            return true;
        case SerialECU::kFlashFailure:
            result = SystemResult::WriteFail;
            text = "Flash write failure.";
            return true;
        case SerialECU::kLocked:
            result = SystemResult::SecurityLocked;
            text = "Security locked.";
            return true;
        case SerialECU::kMemoryBusy:
            result = SystemResult::MemoryAccessFail;
            text = "Memory access fail.";
            return true;
        case SerialECU::kPinCoded:
            result = SystemResult::PinCoded;
            text = "PIN coded.";
            return true;
        default:
            return false;
    }
}

}  // namespace

CIOSerialECUSystem::CIOSerialECUSystem() = default;

CIOSerialECUSystem::~CIOSerialECUSystem() {
    StopThread();  // no body may run while the members below go
}

// The worker thread is stopped first, so the defaults below never change under a running body.
void CIOSerialECUSystem::ResetSystem() {
    StopThread();
    // Still not idle: called from inside a wait further up; that wait finishes first.
    if (GetState() != SystemState::Idle) return;
    // Own settings go back to their defaults before the base class resets its part. This happens
    // only once the state is idle.
    resetOwnFields();
    CIOSystem::ResetSystem();
}

// Defaults: base rate 4800, load and send 19200, code 57600, PIN disabled with 0xFFFF,
// substitution on with '#', page select on, memory check off, and no command set up. The erase
// stage and the handshake record are cleared as well.
void CIOSerialECUSystem::resetOwnFields() {
    m_substitution = true;
    m_substitutionCharacter = '#';
    m_pageSelect = true;
    m_memoryCheck = false;
    m_memoryPage = 0;
    m_memoryOffset = 0;
    m_memoryTimeoutBefore = 2000;
    m_memoryTimeoutAfter = 8000;
    m_pinEnabled = false;
    m_pin = 0xFFFF;
    m_loadSpeed = 19200;
    m_sendSpeed = 19200;
    m_baseBaud = 4800;
    m_sendLineLength = 32;
    m_singleSession = false;
    m_pauseAfterDownload = 1250;
    m_progressAfterDownload = false;
    m_codeSpeed = 57600;
    m_codeEraseTimeout = 8000;
    m_newStyleFlash = false;
    m_extendedFlash = false;
    m_commandSet = false;
    m_command = 0;
    m_commandReply = 0;
    m_commandText.clear();
    m_commandConfirmation = 0;
    m_commandTimeout = 0;
    m_dataEraseTimeout = 8000;
    m_lastHandshake = 0;
    m_codeEraseStage = CodeEraseStage::NotRequested;
    m_codeLinesSent = 0;
}

// The dynamic_cast yields nullptr when no device is attached or the device is another kind. Every
// caller turns that into NoDevice or NoPort.
CIOSerialECUDevice* CIOSerialECUSystem::port() const {
    return dynamic_cast<CIOSerialECUDevice*>(GetDevice());
}

// Without an attached log the step text is dropped.
void CIOSerialECUSystem::logStep(std::string_view text, std::uint8_t level) {
    if (auto* log = GetLog()) log->AddEvent(LogStep, level, text);
}

// ---- settings ----

bool CIOSerialECUSystem::SetLoadSendSpeeds(std::uint32_t load, std::uint32_t send) {
    // Every setter follows this pattern: it returns false and leaves the fields alone unless the
    // system is idle. Settings therefore change only between operations.
    if (!isIdle()) return false;
    m_loadSpeed = load;
    m_sendSpeed = send;
    return true;
}

bool CIOSerialECUSystem::SetMemoryCheck(bool enabled, std::uint8_t page, std::uint8_t offset) {
    if (!isIdle()) return false;
    m_memoryCheck = enabled;
    m_memoryPage = page;
    m_memoryOffset = offset;
    return true;
}

bool CIOSerialECUSystem::SetPinCode(bool enabled, std::uint16_t pin) {
    if (!isIdle()) return false;
    m_pinEnabled = enabled;
    m_pin = pin;
    return true;
}

// m_commandSet is what lets DoSendCommand run. Until this has succeeded once since the last reset,
// DoSendCommand returns InvalidParameters.
bool CIOSerialECUSystem::SetCommand(std::uint8_t command, std::uint8_t expectedReply,
                                    const std::string& text, std::uint8_t confirmation,
                                    std::uint32_t timeoutMs) {
    if (!isIdle()) return false;
    m_command = command;
    m_commandReply = expectedReply;
    m_commandText = text;
    m_commandConfirmation = confirmation;
    m_commandTimeout = timeoutMs;
    m_commandSet = true;
    return true;
}

bool CIOSerialECUSystem::SetSubstitution(bool enabled, std::uint8_t character) {
    if (!isIdle()) return false;
    m_substitution = enabled;
    m_substitutionCharacter = character;
    return true;
}

bool CIOSerialECUSystem::SetPageSelect(bool enabled) {
    if (!isIdle()) return false;
    m_pageSelect = enabled;
    return true;
}

bool CIOSerialECUSystem::SetTimings(std::uint32_t pauseAfterDownload,
                                    std::uint32_t memoryBeforeTransfer,
                                    std::uint32_t memoryAfterDownload) {
    if (!isIdle()) return false;
    m_pauseAfterDownload = pauseAfterDownload;
    m_memoryTimeoutBefore = memoryBeforeTransfer;
    m_memoryTimeoutAfter = memoryAfterDownload;
    return true;
}

bool CIOSerialECUSystem::SetEraseTimeouts(std::uint32_t codeErase, std::uint32_t dataErase) {
    if (!isIdle()) return false;
    m_codeEraseTimeout = codeErase;
    m_dataEraseTimeout = dataErase;
    return true;
}

// ---- immediate operations ----

IOSystemResult CIOSerialECUSystem::runImmediateCommand(
    const std::function<IOPortResult(CIOSerialECUDevice&)>& command) {
    // Each immediate call opens the port at the base rate afresh. The device's PortResult becomes
    // a SystemResult, and a missing device or a failed open never reaches the command.
    return RunImmediate([&](CIODevice&) -> IOSystemResult {
        CIOSerialECUDevice* ecu = port();
        if (ecu == nullptr) return SystemResult::NoDevice;
        if (!ecu->OpenAtBaud(m_baseBaud)) return SystemResult::NoPort;
        const IOPortResult result = command(*ecu);
        // A failed command leaves the port as it was; the next open closes it first.
        if (result == PortResult::Success) ecu->Close();
        return ToSystemResult(result);
    });
}

IOSystemResult CIOSerialECUSystem::ReadIdentifier(std::string& out) {
    // The output is cleared before the exchange, so a failed read returns an empty string and
    // never stale text.
    out.clear();
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) { return ecu.Identify(out); });
}

IOSystemResult CIOSerialECUSystem::ReadSerialNumber(std::string& out) {
    out.clear();
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) { return ecu.ReadSerialNumber(out); });
}

IOSystemResult CIOSerialECUSystem::ReadBootBlockIdentifier(std::string& out) {
    out.clear();
    return runImmediateCommand(
        [&](CIOSerialECUDevice& ecu) { return ecu.ReadBootBlockIdentifier(out); });
}

IOSystemResult CIOSerialECUSystem::SendImmediateCommand(std::uint8_t command,
                                                        std::uint8_t expectedReply,
                                                        const std::string& text,
                                                        std::uint8_t confirmation,
                                                        std::uint32_t timeoutMs) {
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) {
        // The command's own failure is returned at once. Only after it succeeds is the
        // confirmation character awaited, with a streaming check afterwards.
        if (IOPortResult r = ecu.CommandRequest(command, expectedReply, text)) return r;
        return ecu.WaitForReply(confirmation, timeoutMs, true);
    });
}

IOSystemResult CIOSerialECUSystem::SendMappingKnob(float percent) {
    return runImmediateCommand(
        [&](CIOSerialECUDevice& ecu) { return ecu.SendMappingKnob(percent); });
}

IOSystemResult CIOSerialECUSystem::SetSecurityCode(const std::string& code) {
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) { return ecu.SetSecurityCode(code); });
}

IOSystemResult CIOSerialECUSystem::ReadSecurityCode(std::string& out) {
    out.clear();
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) { return ecu.ReadSecurityCode(out); });
}

IOSystemResult CIOSerialECUSystem::LockDown(const std::string& code) {
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) { return ecu.SecurityLock(code); });
}

IOSystemResult CIOSerialECUSystem::Unlock(const std::string& key) {
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) { return ecu.SecurityUnlock(key); });
}

IOSystemResult CIOSerialECUSystem::SendPinCode(std::uint16_t pin) {
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) { return ecu.SendPinCode(pin); });
}

IOSystemResult CIOSerialECUSystem::ReadPinCode(std::uint16_t& pin) {
    pin = 0;
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) { return ecu.ReadPinCode(pin); });
}

// Only the low 16 bits of address count: bits 8–15 choose the page and bits 0–7 the first offset.
// For 0x12FF, page 0x12 is selected and offsets 0xFF and 0x00 are asked for, because low + 1 wraps
// within the byte.
IOSystemResult CIOSerialECUSystem::ReadWord(std::uint32_t address, std::uint16_t& out) {
    out = 0;
    return runImmediateCommand([&](CIOSerialECUDevice& ecu) -> IOPortResult {
        const auto low = static_cast<std::uint8_t>(address & 0xFF);
        if (IOPortResult r = ecu.SelectPage(static_cast<std::uint8_t>((address >> 8) & 0xFF))) {
            return r;
        }
        const std::uint8_t request[] = {low, static_cast<std::uint8_t>(low + 1)};
        std::uint8_t replies[2] = {};
        if (IOPortResult r = ecu.SendBytesGetReplies(request, replies, 350)) return r;
        // The first reply is the low byte. Replies 0x34 and 0x12 give 0x1234.
        out = static_cast<std::uint16_t>(replies[0] + 256 * replies[1]);
        return PortResult::Success;
    });
}

IOSystemResult CIOSerialECUSystem::WriteValue(std::uint32_t address, std::uint32_t value,
                                              std::uint8_t byteCount) {
    // The Intel HEX records the ECU takes address 16 bits only.
    if (byteCount < 1 || byteCount > 4 || address > 0xFFFF) return SystemResult::InvalidParameters;
    return RunImmediate([&](CIODevice&) -> IOSystemResult {
        CIOSerialECUDevice* ecu = port();
        if (ecu == nullptr) return SystemResult::NoDevice;
        if (!ecu->OpenAtBaud(m_baseBaud)) return SystemResult::NoPort;
        // The PIN sent is whatever pinToSend gives for the current PIN settings. A refused request
        // closes the port and maps the device result.
        if (IOPortResult r = ecu->DownloadRequest(pinToSend())) {
            ecu->Close();
            return ToSystemResult(r);
        }
        // The value is split little-endian. Value 0x00012345 with byteCount 3 gives bytes 45 23 01
        // in one data record.
        std::uint8_t bytes[4] = {};
        for (std::uint8_t i = 0; i < byteCount; ++i) {
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        const bool written = ecu->WriteHexRecord(static_cast<std::uint16_t>(address),
                                                 std::span<const std::uint8_t>(bytes, byteCount)) &&
                             ecu->WriteHexEnd();
        // The pause and the close happen whether or not the record and end record were written. A
        // write failure is reported as NoPort.
        SleepMs(50);
        ecu->Close();
        return written ? SystemResult::Success : SystemResult::NoPort;
    });
}

// ---- steps shared by the thread bodies ----

IOSystemResult CIOSerialECUSystem::securityUnlockStep(CIOSerialECUDevice& ecu) {
    // With no key enabled the step succeeds without sending anything. When an ECU gives no answer
    // or an unexpected one, it is taken as one without a security system, so the transfer goes on
    // with a warning. Any other failure stops the caller.
    if (!SecurityKeyEnabled()) return SystemResult::Success;
    logStep("Unlocking with security key", calvora::LogEvent);
    NotifyStage(ProgressStage::Unlock);
    const IOPortResult r = ecu.SecurityUnlock(SecurityKey());
    if (r == PortResult::Success) {
        logStep("Unlocked OK.", calvora::LogEvent);
        return SystemResult::Success;
    }
    if (r == PortResult::NoResponse || r == PortResult::InvalidResponse) {
        logStep("Didn't appear to support security system?", LogWarning);
        return SystemResult::Success;
    }
    logStep("Security unlock failed with result: " + PortResultText(r), calvora::LogError);
    return ToSystemResult(r);
}

IOSystemResult CIOSerialECUSystem::baudIncreaseStep(CIOSerialECUDevice& ecu, std::uint32_t baud) {
    // Skipped when the target rate is the base rate. Per the device's contract, only the rates
    // BaudCode knows (9600 to 128000) can succeed, so 115200, for example, fails here.
    if (baud == m_baseBaud) return SystemResult::Success;
    logStep("Increasing baud rate", calvora::LogEvent);
    logStep(Format("Required baud = %u", baud), calvora::LogEvent);
    NotifyStage(ProgressStage::BaudIncrease);
    const IOPortResult r = ecu.IncreaseBaud(baud);
    if (r != PortResult::Success) {
        logStep("Baud rate increase failed with result: " + PortResultText(r), calvora::LogError);
        return ToSystemResult(r);
    }
    logStep("Baud rate set OK.", calvora::LogEvent);
    return SystemResult::Success;
}

// Polls the status byte at m_memoryPage:m_memoryOffset until bits 4 and 5 are clear. Bit 2 set
// ends the wait with DefaultedData, and it is tested first, so 0x24 gives DefaultedData. 0x20
// keeps waiting and 0x00 succeeds. Time is checked after each read, so at least one read happens
// even with a timeout of 0.
IOSystemResult CIOSerialECUSystem::memoryCheckStep(CIOSerialECUDevice& ecu, std::uint32_t timeoutMs,
                                                   bool showProgress) {
    if (!m_memoryCheck) return SystemResult::Success;
    const auto total = static_cast<float>(timeoutMs);
    if (showProgress) NotifyProgress(ProgressStage::MemoryWait, total, 0.0f);
    logStep("Checking memory status", calvora::LogEvent);
    logStep(Format("%02Xh:%02Xh", m_memoryPage, m_memoryOffset), calvora::LogEvent);
    const auto start = SteadyClock::now();
    for (;;) {
        std::uint16_t value = 0;
        const IOPortResult r = ecu.ReadByteAt(m_memoryPage, m_memoryOffset, value);
        if (r != PortResult::Success) {
            logStep("Memory status function failed: " + PortResultText(r), calvora::LogError);
            return ToSystemResult(r);
        }
        // ReadByteAt sets bit 15 of value to mark the reply, so only the low byte carries the
        // status.
        const std::uint8_t status = value & 0xFF;
        if (status & 0x04) {
            logStep("Device is running out of read-only configuration area.", calvora::LogError);
            return SystemResult::DefaultedData;
        }
        if ((status & 0x30) == 0) {
            logStep("Memory check OK.", calvora::LogEvent);
            // The wait is over: the bar starts again at 0 for the transfer that follows, rather
            // than standing at 100 % until its first bytes.
            if (showProgress) NotifyProgress(ProgressStage::MemoryWait, 0.0f, 0.0f);
            return SystemResult::Success;
        }
        // Each retry costs the 5 ms sleep plus the read itself, so with the 2000 ms default about
        // a few hundred reads fit before the timeout.
        SleepMs(5);
        const std::uint32_t elapsed = ElapsedMs(start);
        if (showProgress) {
            NotifyProgress(ProgressStage::MemoryWait, total, static_cast<float>(elapsed));
        }
        if (elapsed >= timeoutMs) {
            logStep("Timed out waiting for memory to be free.", calvora::LogError);
            return SystemResult::MemoryAccessFail;
        }
    }
}

// ---- load data ----

IOSystemResult CIOSerialECUSystem::DoLoadData() {
    // Reads every range of the load list back from the ECU as Intel HEX. The steps are open,
    // memory check and unlock (in openForTransfer), a speed change to m_loadSpeed, then one
    // blockLoad per range.
    LogEvent(LogTransaction, "->Entered Load Data Thread for Single RS232 ECU System.");
    NotifyStage(ProgressStage::Entry);
    // The list is taken without const because blockLoad allocates and fills each range's data.
    CIOAddressRangeList& list = LoadListForWorker();
    const std::uint64_t total = list.TotalBytes();
    // An empty list fails before the port is touched.
    if (total == 0) {
        LogEvent(LogTransaction, "<-No bytes to load?");
        return SystemResult::InvalidParameters;
    }
    if (auto* log = GetLog()) {
        log->AddEvent(LogTransaction, LogInfo,
                      Format("Total number of bytes to load: %llu in %zu maps at requested speed "
                             "of %u baud",
                             static_cast<unsigned long long>(total), list.GetCount(), m_loadSpeed));
    }
    CIOSerialECUDevice* ecu = nullptr;
    if (IOSystemResult r = openForTransfer(ecu)) return r;
    if (IOSystemResult r = baudIncreaseStep(*ecu, m_loadSpeed)) {
        ecu->Close();
        LogEvent(LogTransaction, "<-Baud rate increase function failed.");
        return r;
    }
    NotifyProgress(ProgressStage::Transfer, static_cast<float>(total), 0.0f);
    LogEvent(LogStep, "Load data first pass");
    IOSystemResult result = SystemResult::Success;
    std::uint64_t done = 0;
    std::size_t position = 0;
    while (CIOAddressRange* range = list.GetNext(position)) {
        // Every range is tried even after one fails. The result ORs the flags of all of them, so a
        // missing range and a checksum error elsewhere are both reported.
        result |= blockLoad(*ecu, range, total, done);
    }
    ecu->Close();
    SleepMs(500);
    LogEvent(LogTransaction,
             "<-Leaving Load Data Procedure with result: " + SystemResultText(result));
    return result;
}

// Sends one upload request and then reads records until the end record. Records are checked
// against the range and stored, and the problems found are returned as ORed flags. Port loss,
// timeout, and the PIN, lock and busy characters end the block at once.
IOSystemResult CIOSerialECUSystem::blockLoad(CIOSerialECUDevice& ecu, CIOAddressRange* range,
                                             std::uint64_t total, std::uint64_t& done) {
    if (range == nullptr) {
        logStep("NULL block!?", calvora::LogError);
        return SystemResult::InvalidParameters;
    }
    // A range without a buffer gets one here, so SetBytes below always has somewhere to write.
    if (!range->HasData()) range->AllocateData();
    const std::uint32_t start = range->GetStart();
    const std::uint32_t end = range->GetEnd();
    // A nonzero segment selects the 32-bit request with eight-digit addresses. Segment 0x0001 with
    // start 0x8000 asks for 0x18000. Segment 0 uses the 16-bit form with the bare offsets.
    const std::uint32_t segmentBase = std::uint32_t{range->GetSegment()} << 16;
    logStep(Format("Loading block %04Xh-%04Xh", start, end), calvora::LogEvent);

    const IOPortResult request =
        range->GetSegment() != 0
            ? ecu.UploadRequest32(segmentBase + start, segmentBase + end, pinToSend())
            : ecu.UploadRequest16(start, end, pinToSend());
    if (request != PortResult::Success) {
        logStep("Block request function failed with result: " + PortResultText(request),
                calvora::LogError);
        return ToSystemResult(request);
    }

    IOSystemResult flags = SystemResult::Success;
    std::uint32_t expected = start;
    std::uint8_t data[256] = {};
    // Every good data line brings at least one byte of the range; a peer that sends far more
    // lines than that is not answering this request.
    const std::uint64_t maxLines = std::uint64_t{range->GetLength()} * 2 + 16;
    for (std::uint64_t lines = 0;; ++lines) {
        if (lines >= maxLines) {
            logStep("Too many lines for the block.", calvora::LogError);
            return flags | SystemResult::BadResponse;
        }
        std::uint8_t type = 0;
        std::uint8_t count = 0;
        std::uint16_t address = 0;
        std::uint8_t offending = 0;
        // The status is a set of bits. Port loss, a missing buffer and a timeout end the block.
        // The remaining problems flag the exchange and go on to the next line, which keeps the
        // rest of the range readable.
        const std::uint16_t status =
            ecu.ReadHexLine(type, count, address, data, kHexLineLimit, offending, kFirstCharacterMs,
                            kNextCharacterMs);
        if (status & HexLineStatus::PortClosed) {
            logStep("No port?", calvora::LogError);
            return SystemResult::NoPort;
        }
        if (status & HexLineStatus::NoBuffer) {
            logStep("Parameters invalid?", calvora::LogError);
            return SystemResult::InvalidParameters;
        }
        if (status & HexLineStatus::TimedOut) {
            logStep("Timeout during load.", calvora::LogError);
            return SystemResult::Timeout;
        }
        if (status & HexLineStatus::IllegalCharacter) {
            // Only the PIN, lock and busy characters are final. Any other stray character is
            // logged and the next line is read.
            switch (offending) {
                case SerialECU::kPinCoded:
                    logStep("PIN coded.", calvora::LogError);
                    return SystemResult::PinCoded;
                case SerialECU::kLocked:
                    logStep("Security locked.", calvora::LogError);
                    return SystemResult::SecurityLocked;
                case SerialECU::kMemoryBusy:
                    logStep("Memory access fail.", calvora::LogError);
                    return SystemResult::MemoryAccessFail;
                default:
                    logStep("Illegal character during load " + CharacterText(offending),
                            calvora::LogError);
                    flags |= SystemResult::BadResponse;
                    continue;
            }
        }
        if (status & HexLineStatus::ChecksumError) {
            logStep("Checksum error.", calvora::LogError);
            flags |= SystemResult::ChecksumFail;
            continue;
        }
        if (status & HexLineStatus::NoLineStart) {
            logStep("Line missing colon.", calvora::LogError);
            flags |= SystemResult::BadResponse;
            continue;
        }
        if (status & HexLineStatus::LineLimit) {
            logStep("Line limit overflow.", calvora::LogError);
            flags |= SystemResult::BadResponse;
            continue;
        }
        if (status & HexLineStatus::ShortLine) {
            // The buffer holds the bytes that came and stale ones after them: nothing is stored.
            logStep("Line ends before its checksum.", calvora::LogError);
            flags |= SystemResult::BadResponse;
            continue;
        }
        if (status != 0) {
            // Noise before the colon, or a broken line end: the record itself checked out, so
            // it is taken, but the exchange is not clean.
            logStep(Format("Bad line (status %04Xh).", status), calvora::LogError);
            flags |= SystemResult::BadResponse;
        }

        // Type 1 is the end record. If expected has not passed end, the tail is missing. For a
        // range 0x0000-0x00FF whose last line ended at 0x00EF, expected is 0x00F0, so 00F0h-00FFh
        // is reported missing.
        if (type == 1) {
            if (expected <= end) {
                // The end came before the whole range did.
                logStep(Format("Missing block from %04Xh to %04Xh", expected, end),
                        calvora::LogError);
                flags |= SystemResult::MissingData;
            }
            logStep("End of block.", calvora::LogEvent);
            return flags;
        }
        // Other record types and empty data lines carry no bytes for the range and are skipped.
        if (type != 0 || count == 0) continue;

        // The sum is done in 32 bits, so a line at 0xFFF0 with 16 bytes ends at 0xFFFF without
        // wrapping. Address 0x0010 with count 16 ends at 0x001F.
        const std::uint32_t lineEnd = std::uint32_t{address} + count - 1;
        if (address < start || lineEnd > end) {
            logStep(Format("Line %04Xh-%04Xh lies outside the block.", address, lineEnd),
                    calvora::LogError);
            flags |= SystemResult::BadResponse;
            continue;
        }
        // Gaps and overlaps are only flagged: the line's bytes are still stored, and expected
        // moves to just after this line.
        if (address > expected) {
            logStep(Format("Missing block from %04Xh to %04Xh", expected, address - 1u),
                    calvora::LogError);
            flags |= SystemResult::MissingData;
        } else if (address < expected) {
            logStep(Format("Line %04Xh-%04Xh repeats loaded bytes.", address, lineEnd),
                    calvora::LogError);
            flags |= SystemResult::BadResponse;
        }
        range->SetBytes(address, count, data);
        expected = lineEnd + 1;
        // Progress counts every stored byte, repeats included.
        done += count;
        NotifyProgress(ProgressStage::Transfer, static_cast<float>(total),
                       static_cast<float>(done));
    }
}

// ---- send data ----

IOSystemResult CIOSerialECUSystem::DoSendData() {
    LogEvent(LogTransaction, "->Entered Send Data Thread for Single RS232 ECU System.");
    NotifyStage(ProgressStage::Entry);
    // Writes every range of the send list into the ECU as Intel HEX data records. Segments are
    // checked first, then the port is opened with memory check and unlock, and rangeDownload is
    // called per range.
    const CIOAddressRangeList& list = SendList();
    const std::uint64_t total = list.TotalBytes();
    if (total == 0) {
        LogEvent(LogTransaction, "<-No bytes to send?");
        return SystemResult::InvalidParameters;
    }
    if (auto* log = GetLog()) {
        log->AddEvent(LogTransaction, LogInfo,
                      Format("Total number of bytes to send: %llu at requested speed of %u baud",
                             static_cast<unsigned long long>(total), m_sendSpeed));
    }
    // Intel HEX data records carry 16-bit addresses only: a range in another segment would land
    // in segment 0. Refused before anything is sent.
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        const CIOAddressRange* range = list.GetAt(i);
        if (range->GetSegment() != 0) {
            LogError(LogTransaction, Format("<-Cannot send to segment %04Xh with 16-bit records.",
                                            static_cast<unsigned>(range->GetSegment())));
            return SystemResult::InvalidParameters;
        }
    }
    CIOSerialECUDevice* ecu = nullptr;
    if (IOSystemResult r = openForTransfer(ecu)) return r;
    NotifyProgress(ProgressStage::Transfer, static_cast<float>(total), 0.0f);
    LogEvent(LogStep, "Send data first pass");
    // With m_singleSession, the baud increase and download request come only before the first
    // range, and the end record and confirmation only after the last. For three ranges: i=0 first
    // only, i=1 neither, i=2 end and last. Without it, every range has its own session, and last
    // is true only for i=2.
    const bool single = m_singleSession;
    const std::size_t n = list.GetCount();
    IOSystemResult result = SystemResult::Success;
    std::uint64_t done = 0;
    // The loop stops at the first range that does not return Success, so later ranges are not
    // sent.
    for (std::size_t i = 0; i < n && result == SystemResult::Success; ++i) {
        const bool first = i == 0 || !single;
        const bool last = i + 1 == n;
        result = rangeDownload(*ecu, list.GetAt(i), first, last || !single, last, total, done);
    }
    ecu->Close();
    LogEvent(LogTransaction,
             "<-Leaving Send Data Procedure with result: " + SystemResultText(result));
    return result;
}

// start opens a download session (speed change, then the download request). end closes it with
// confirmDownload, but only if the block went out cleanly. last decides whether the memory wait
// after it shows progress.
IOSystemResult CIOSerialECUSystem::rangeDownload(CIOSerialECUDevice& ecu,
                                                 const CIOAddressRange* range, bool start, bool end,
                                                 bool last, std::uint64_t total,
                                                 std::uint64_t& done) {
    if (start) {
        if (IOSystemResult r = baudIncreaseStep(ecu, m_sendSpeed)) {
            LogEvent(LogTransaction, "<-Baud rate increase function failed.");
            return r;
        }
        if (IOPortResult r = ecu.DownloadRequest(pinToSend())) {
            LogError(LogTransaction, "<-Download request failed with result: " + PortResultText(r));
            return ToSystemResult(r);
        }
    }
    IOSystemResult result = blockSend(ecu, range, total, done);
    if (result == SystemResult::Success && end) result = confirmDownload(ecu, last);
    return result;
}

IOSystemResult CIOSerialECUSystem::blockSend(CIOSerialECUDevice& ecu, const CIOAddressRange* range,
                                             std::uint64_t total, std::uint64_t& done) {
    // A range without data is refused here rather than sending zeros.
    if (range == nullptr || !range->HasData()) {
        logStep("NULL block!?", calvora::LogError);
        return SystemResult::InvalidParameters;
    }
    if (range->GetSegment() != 0) {
        logStep(Format("Cannot send to segment %04Xh with 16-bit records.",
                       static_cast<unsigned>(range->GetSegment())),
                calvora::LogError);
        return SystemResult::InvalidParameters;
    }
    const std::uint32_t start = range->GetStart();
    const std::uint32_t length = range->GetLength();
    logStep(Format("Sending block %04Xh-%04Xh", start, static_cast<unsigned>(range->GetEnd())),
            calvora::LogEvent);
    // A line length of 0 falls back to 32 bytes per record.
    const std::uint32_t lineLength = m_sendLineLength == 0 ? 32 : m_sendLineLength;
    IOSystemResult result = SystemResult::Success;
    std::uint8_t line[255] = {};
    for (std::uint32_t offset = 0; offset < length; offset += lineLength) {
        std::uint8_t c = 0;
        // A timeout of 0 only looks at bytes already received. The ECU sends nothing during a good
        // download, so any byte is an error report, and sending stops before the next record.
        if (ecu.ReadOne(c, 0)) {
            const char* text = nullptr;
            if (DownloadErrorCharacter(c, result, text)) {
                logStep(text, calvora::LogError);
            } else {
                logStep("Illegal character recieved during download: " + CharacterText(c),
                        calvora::LogError);
                result = SystemResult::BadResponse;
            }
            break;
        }
        // The last record is shorter: 70 bytes at 32 per line go out as 32, 32 and 6.
        const std::uint32_t n = std::min(lineLength, length - offset);
        range->GetBytesAt(offset, n, line);
        // The 16-bit cast is exact because segment 0 was checked above and record addresses are
        // 16-bit.
        if (!ecu.WriteHexRecord(static_cast<std::uint16_t>(start + offset),
                                std::span<const std::uint8_t>(line, n))) {
            logStep("Write to port failed.", calvora::LogError);
            result = SystemResult::NoPort;
            break;
        }
        done += n;
        NotifyProgress(ProgressStage::Transfer, static_cast<float>(total),
                       static_cast<float>(done));
    }
    logStep("Leaving block download with result: " + SystemResultText(result),
            result ? calvora::LogError : calvora::LogEvent);
    return result;
}

// Writes the end record and then expects 'E' within 1500 ms. Known error characters map to their
// results and anything else is BadResponse. After 'E' it pauses m_pauseAfterDownload ms and, if
// the memory check is enabled, waits for memory to be free.
IOSystemResult CIOSerialECUSystem::confirmDownload(CIOSerialECUDevice& ecu, bool last) {
    if (!ecu.WriteHexEnd()) {
        logStep("Write to port failed.", calvora::LogError);
        return SystemResult::NoPort;
    }
    std::uint8_t c = 0;
    if (!ecu.ReadOne(c, kConfirmDownloadMs)) {
        logStep("No confirmation of data download.", calvora::LogError);
        return SystemResult::Timeout;
    }
    if (c != 'E') {
        IOSystemResult result = SystemResult::BadResponse;
        const char* text = nullptr;
        if (DownloadErrorCharacter(c, result, text)) {
            logStep(text, calvora::LogError);
        } else {
            logStep("Illegal character at end of download: " + CharacterText(c), calvora::LogError);
        }
        return result;
    }
    logStep("Download confirmed.", calvora::LogEvent);
    SleepMs(m_pauseAfterDownload);
    if (!m_memoryCheck) return SystemResult::Success;
    // The port is set back to the base rate and left for 250 ms before the memory status is
    // polled.
    if (!ecu.SetBaudRate(m_baseBaud)) return SystemResult::NoPort;
    SleepMs(250);
    // The wait after download uses its own timeout, which defaults to 8000 ms against 2000 before
    // transfer. Its progress is shown only for the last range, and only when
    // m_progressAfterDownload is set.
    return memoryCheckStep(ecu, m_memoryTimeoutAfter, m_progressAfterDownload && last);
}

// ---- code ----

IOSystemResult CIOSerialECUSystem::DoEraseCode() {
    // Asks the ECU to erase its code and waits for one confirmation character. m_codeEraseStage
    // records how far it got, and every path closes the port once it is open.
    LogEvent(LogTransaction, "->Entered Erase Code Procedure for Single RS232 ECU System.");
    NotifyStage(ProgressStage::Entry);
    // Cleared first, so the stage always describes this run, even when opening fails.
    m_codeEraseStage = CodeEraseStage::NotRequested;
    CIOSerialECUDevice* ecu = port();
    if (ecu == nullptr || !ecu->OpenAtBaud(m_baseBaud)) {
        LogEvent(LogTransaction, "<-Couldn't open port?");
        return SystemResult::NoPort;
    }
    // Unlock happens here only when the system requires it. Send and load paths always go through
    // securityUnlockStep.
    if (IsSecurityUnlockRequired()) {
        if (IOSystemResult r = securityUnlockStep(*ecu)) {
            ecu->Close();
            LogEvent(LogTransaction, "<-Security unlock function failed.");
            return r;
        }
    }
    const std::uint32_t timeout = m_codeEraseTimeout;
    NotifyProgress(ProgressStage::CodeEraseWait, static_cast<float>(timeout), 0.0f);
    bool permitted = false;
    // permitted separates "the ECU accepted but a later write failed" (Permitted) from a refusal.
    // A refusal is a missing, wrong or locked answer (Refused). Any other failure leaves
    // NotRequested.
    if (IOPortResult r = ecu->FlashEraseRequest(m_extendedFlash, &permitted)) {
        if (permitted) {
            m_codeEraseStage = CodeEraseStage::Permitted;
        } else if (r == PortResult::NoResponse || r == PortResult::InvalidResponse ||
                   r == PortResult::SecurityLocked) {
            m_codeEraseStage = CodeEraseStage::Refused;
        }
        ecu->Close();
        LogError(LogTransaction, "<-Start erasing code function failed: " + PortResultText(r));
        return ToSystemResult(r);
    }
    m_codeEraseStage = CodeEraseStage::Erasing;
    // A new-style flash confirms with 'E', the old style with '0'. The first character received
    // decides, and anything else is BadResponse.
    const std::uint8_t expected = m_newStyleFlash ? 'E' : '0';
    const auto start = SteadyClock::now();
    for (;;) {
        std::uint8_t c = 0;
        if (ecu->ReadOne(c, kPollMs)) {
            if (c != expected) {
                ecu->Close();
                LogError(LogTransaction,
                         "<-Recieved illegal character as erase confirm: " + CharacterText(c));
                return SystemResult::BadResponse;
            }
            m_codeEraseStage = CodeEraseStage::Erased;
            logStep("Code erased.", calvora::LogEvent);
            NotifyProgress(ProgressStage::CodeEraseDone, static_cast<float>(timeout),
                           static_cast<float>(timeout));
            SleepMs(250);
            ecu->Close();
            LogEvent(LogTransaction, "<-Leaving Erase Code Procedure with SUCCESS");
            return SystemResult::Success;
        }
        const std::uint32_t elapsed = ElapsedMs(start);
        // Progress is clamped to the timeout, so the bar never passes full while the last slice
        // runs over.
        NotifyProgress(ProgressStage::CodeEraseWait, static_cast<float>(timeout),
                       static_cast<float>(std::min(elapsed, timeout)));
        if (elapsed >= timeout) {
            ecu->Close();
            LogError(LogTransaction, "<-Code erased timed out");
            return SystemResult::Timeout;
        }
    }
}

// Streams the prepared code lines at m_codeSpeed after a baud increase from the base rate. In
// old-style mode each line needs a handshake. An end record follows the last line.
IOSystemResult CIOSerialECUSystem::DoSendCode() {
    LogEvent(LogTransaction, "->Entered Send Code Procedure for Single RS232 ECU System.");
    NotifyStage(ProgressStage::Entry);
    // Both records are reset, so after a failure they tell how many lines got through this run and
    // which handshake character stopped it.
    m_lastHandshake = 0;
    m_codeLinesSent = 0;
    const std::vector<std::string>& lines = CodeLines();
    if (lines.empty()) {
        LogEvent(LogTransaction, "<-No code to send?");
        return SystemResult::InvalidParameters;
    }
    const std::uint32_t speed = m_codeSpeed;
    LogEvent(LogTransaction, Format("Number of lines in code buffer: %zu at required speed of %u "
                                    "baud",
                                    lines.size(), speed));
    CIOSerialECUDevice* ecu = port();
    if (ecu == nullptr || !ecu->OpenAtBaud(m_baseBaud)) {
        LogEvent(LogTransaction, "<-Couldn't open port?");
        return SystemResult::NoPort;
    }
    if (IOSystemResult r = baudIncreaseStep(*ecu, speed)) {
        ecu->Close();
        LogError(LogTransaction, "<-Failed to increase baud rate?");
        return r;
    }
    const auto count = static_cast<float>(lines.size());
    NotifyProgress(ProgressStage::CodeDownload, count, 0.0f);
    LogEvent(LogStep, "Starting to send code.");
    // Only old-style flashing answers each line. '0' means accepted; '1', '2' and 'C' map to
    // write-protect, no programming voltage and checksum failure; any other character is
    // BadResponse.
    const bool handshake = !m_newStyleFlash;
    std::size_t sent = 0;
    for (const std::string& line : lines) {
        if (!ecu->WriteString(line)) {
            ecu->Close();
            LogError(LogTransaction, "<-Failed to write a code line.");
            return SystemResult::NoPort;
        }
        if (handshake) {
            std::uint8_t c = 0;
            IOSystemResult failure = SystemResult::Success;
            std::string text;
            if (!ecu->ReadOne(c, kHandshakeMs)) {
                failure = SystemResult::NoResponse;
                text = "<-Timeout waiting for handshake.";
            } else if (c == '1') {
                failure = SystemResult::WriteFail;
                text = "<-Memory write protected";
            } else if (c == '2') {
                failure = SystemResult::NoProgramVoltage;
                text = "<-Programming voltage not present";
            } else if (c == 'C') {
                failure = SystemResult::ChecksumFail;
                text = "<-Checksum failure";
            } else if (c != '0') {
                failure = SystemResult::BadResponse;
                text = "<- Recieved illegal handshake character: " + CharacterText(c);
            }
            if (failure != SystemResult::Success) {
                m_lastHandshake = c;
                ecu->Close();
                LogError(LogTransaction, text);
                return failure;
            }
        }
        ++sent;
        // Counts lines written and, in handshake mode, accepted. It is left as it stands when a
        // later line fails.
        m_codeLinesSent = sent;
        NotifyProgress(ProgressStage::CodeDownload, count, static_cast<float>(sent));
    }
    // The port is closed after the 250 ms pause whether or not the end record was written, and
    // only then is the write result reported.
    const bool ended = ecu->WriteHexEnd();
    SleepMs(250);
    ecu->Close();
    if (!ended) {
        LogError(LogTransaction, "<-Failed to write the end record.");
        return SystemResult::NoPort;
    }
    LogEvent(LogTransaction, "<-Leaving Send Code Procedure with SUCCESS");
    return SystemResult::Success;
}

// ---- data erase and commands ----

IOSystemResult CIOSerialECUSystem::openForTransfer(CIOSerialECUDevice*& ecu) {
    ecu = port();
    if (ecu == nullptr || !ecu->OpenAtBaud(m_baseBaud)) {
        LogEvent(LogTransaction, "<-Couldn't open port?");
        return SystemResult::NoPort;
    }
    if (IOSystemResult r = memoryCheckStep(*ecu, m_memoryTimeoutBefore, false)) {
        ecu->Close();
        LogEvent(LogTransaction, "<-Memory check function failed.");
        return r;
    }
    if (IOSystemResult r = securityUnlockStep(*ecu)) {
        ecu->Close();
        LogEvent(LogTransaction, "<-Security unlock function failed.");
        return r;
    }
    return SystemResult::Success;
}

// Waits in 10 ms slices for one character. The expected one succeeds, and any other is BadResponse
// with texts.illegal. With timeout 0, one poll is made and then Timeout is returned. Progress runs
// from 0 to timeout in milliseconds under the given stage.
IOSystemResult CIOSerialECUSystem::awaitConfirmation(CIOSerialECUDevice& ecu, std::uint8_t stage,
                                                     std::uint32_t timeout, std::uint8_t expected,
                                                     const ConfirmationTexts& texts) {
    NotifyProgress(stage, static_cast<float>(timeout), 0.0f);
    const auto start = SteadyClock::now();
    for (;;) {
        std::uint8_t c = 0;
        if (ecu.ReadOne(c, kPollMs)) {
            if (c == expected) {
                logStep(texts.confirmed, calvora::LogEvent);
                return SystemResult::Success;
            }
            logStep(texts.illegal + CharacterText(c), calvora::LogError);
            return SystemResult::BadResponse;
        }
        const std::uint32_t elapsed = ElapsedMs(start);
        NotifyProgress(stage, static_cast<float>(timeout),
                       static_cast<float>(std::min(elapsed, timeout)));
        if (elapsed >= timeout) {
            logStep(texts.timedOut, calvora::LogError);
            return SystemResult::Timeout;
        }
    }
}

// Unlocks (a no-op without a key), starts the data erase, then waits m_dataEraseTimeout ms for
// 'S'. The port is closed on every path after a successful open.
IOSystemResult CIOSerialECUSystem::DoEraseData() {
    LogEvent(LogTransaction, "->Entered Erase Data Procedure for Single RS232 ECU System.");
    NotifyStage(ProgressStage::Entry);
    CIOSerialECUDevice* ecu = port();
    if (ecu == nullptr || !ecu->OpenAtBaud(m_baseBaud)) {
        LogEvent(LogTransaction, "<-Couldn't open port?");
        return SystemResult::NoPort;
    }
    IOSystemResult result = securityUnlockStep(*ecu);
    if (result != SystemResult::Success) {
        LogEvent(LogTransaction, "<-Security unlock function failed.");
    } else if (IOPortResult r = ecu->DataEraseRequest()) {
        logStep("Failed to start erasing data.", calvora::LogError);
        result = ToSystemResult(r);
    } else {
        result = awaitConfirmation(*ecu, ProgressStage::DataEraseWait, m_dataEraseTimeout, 'S',
                                   {"Data erased.", "Recieved illegal character as erase confirm: ",
                                    "Time out waiting to confirm erase."});
    }
    LogEvent(LogTransaction,
             "<-Leaving Erase Data Procedure with result " + SystemResultText(result) + ".");
    ecu->Close();
    return result;
}

// Sends the command set up by SetCommand, with no unlock, then waits m_commandTimeout ms for the
// configured confirmation character.
IOSystemResult CIOSerialECUSystem::DoSendCommand() {
    LogEvent(LogTransaction, "->Entered Send Command Procedure for Single RS232 ECU System.");
    NotifyStage(ProgressStage::Entry);
    if (!m_commandSet) {
        LogEvent(LogTransaction, "<-Command sequence not setup?");
        return SystemResult::InvalidParameters;
    }
    CIOSerialECUDevice* ecu = port();
    if (ecu == nullptr || !ecu->OpenAtBaud(m_baseBaud)) {
        LogEvent(LogTransaction, "<-Couldn't open port?");
        return SystemResult::NoPort;
    }
    IOSystemResult result = SystemResult::Success;
    if (IOPortResult r = ecu->CommandRequest(m_command, m_commandReply, m_commandText)) {
        logStep("Failed to send command.", calvora::LogError);
        result = ToSystemResult(r);
    } else {
        result = awaitConfirmation(*ecu, ProgressStage::CommandWait, m_commandTimeout,
                                   m_commandConfirmation,
                                   {"Command complete.",
                                    "Recieved illegal character as command confirm: ",
                                    "Time out waiting to confirm command."});
    }
    LogEvent(LogTransaction,
             "<-Leaving Send Command Procedure with result " + SystemResultText(result) + ".");
    ecu->Close();
    return result;
}

// ---- realtime ----

IOSystemResult CIOSerialECUSystem::DoRealtimeLoop() {
    LogEvent(LogTransaction, "->Entered Realtime Loop Thread for Single RS232 ECU System.");
    NotifyStage(ProgressStage::Entry);
    CIOSerialECUDevice* ecu = port();
    // Realtime always runs at the base rate.
    if (ecu == nullptr || !ecu->OpenAtBaud(m_baseBaud)) {
        LogEvent(LogTransaction, "<-Couldn't open port?");
        NotifyRealtimeError(SystemResult::NoPort);
        return SystemResult::NoPort;
    }
    // Whatever is waiting on the line is discarded before the first pass. The streaming answer is
    // not acted on here; each frame request checks again.
    ecu->IsStreaming();
    // Frames when there are any, the variables otherwise; the lists do not change while the
    // loop runs.
    const bool frameStyle = !RealtimeFramesForWorker().empty();
    // -1 means no page is known to be selected. The value lives across passes and is handed to
    // PackRealtimeRequests by reference each time.
    int selectedPage = -1;
    IOSystemResult result = SystemResult::Success;
    while (!StopRequested()) {
        const std::uint32_t passTick = Tick();
        bool changed = false;
        bool asked = false;
        bool cut = false;
        result = frameStyle ? framePass(*ecu, selectedPage, passTick, changed, asked, cut)
                            : variablePass(*ecu, selectedPage, passTick, changed, asked, cut);
        if (result != SystemResult::Success) break;
        // Without per-frame notification, one update per pass carries the pass's start tick.
        if (changed && !IsNotifyPerFrame()) NotifyRealtimeUpdate(passTick);
        // A pass cut short by the stop request sends no knob after it.
        if (cut) break;
        // The knob goes out after every complete pass. Raw bytes are used when CopyMappingKnobRaw
        // supplies them, otherwise the percent. A failed send ends the loop with its result.
        if (IsMappingKnobActive()) {
            std::uint8_t raw[2] = {};
            const IOPortResult r = CopyMappingKnobRaw(raw)
                                       ? ecu->SendMappingKnobRaw(raw)
                                       : ecu->SendMappingKnob(GetMappingKnobPercent());
            if (r != PortResult::Success) {
                result = ToSystemResult(r);
                break;
            }
        }
        // A pass that asked for data paces itself through the replies. Only a pass with nothing to
        // ask sleeps.
        if (!asked) SleepMs(kIdlePassMs);
    }
    if (result != SystemResult::Success) NotifyRealtimeError(result);
    LogEvent(LogTransaction,
             "<-Leaving Realtime Loop Thread with result: " + SystemResultText(result));
    ecu->Close();
    return result;
}

// Frame passes leave keepReadsWhole off, because framePass can reassemble a frame from any number
// of requests. Variable passes turn it on.
CIOSerialRealtimePacking CIOSerialECUSystem::realtimePacking(bool frameStyle) const {
    CIOSerialRealtimePacking packing;
    packing.frameStyle = frameStyle;
    packing.pageSelect = m_pageSelect;
    packing.substitution = m_substitution;
    packing.substitutionCharacter = m_substitutionCharacter;
    packing.keepReadsWhole = !frameStyle;
    return packing;
}

namespace {

// Where the bytes of one packed read go: the frame or variable and the first byte's offset.
struct ReadTarget {
    std::size_t owner = 0;
    // Position of the read's first byte within the owner's bytes.
    std::uint32_t offset = 0;
};

// The reads of a run of bytes at a 16-bit address, cut where a read's count would overflow.
void AddReads(std::uint16_t start, std::uint32_t length, std::size_t owner,
              std::uint32_t ownerOffset, std::vector<CIOSerialRealtimeRead>& reads,
              std::vector<ReadTarget>& targets) {
    // Each read is at most 0x8000 bytes. A run of 0x9000 bytes at 0x1000 becomes a read at page
    // 0x10, offset 0x00 for 0x8000 bytes and one at page 0x90, offset 0x00 for 0x1000. Their
    // targets start at owner offsets 0 and 0x8000.
    constexpr std::uint32_t kLongestRead = 0x8000;
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t count = std::min(length - done, kLongestRead);
        const std::uint32_t address = std::uint32_t{start} + done;
        reads.push_back({static_cast<std::uint8_t>(address >> 8),
                         static_cast<std::uint8_t>(address & 0xFF),
                         static_cast<std::uint16_t>(count)});
        targets.push_back({owner, ownerOffset + done});
        done += count;
    }
}

}  // namespace

// Reads every active frame once per pass, over as many packed requests as needed. Each frame is
// delivered the moment its last byte arrives. Stops early with cut set when a stop is requested
// between requests.
IOSystemResult CIOSerialECUSystem::framePass(CIOSerialECUDevice& ecu, int& selectedPage,
                                             std::uint32_t passTick, bool& changed, bool& asked,
                                             bool& cut) {
    // A frame's bytes are collected over as many requests as they take; the frame is delivered
    // once its last byte is in, with the start tick of the request that began it.
    struct Collect {
        CIORealtimeData* frame = nullptr;
        std::vector<std::uint8_t> bytes;
        std::uint32_t received = 0;
        std::uint32_t tick = 0;
    };
    std::vector<Collect> frames;
    std::vector<CIOSerialRealtimeRead> reads;
    std::vector<ReadTarget> targets;
    for (const auto& frame : RealtimeFramesForWorker()) {
        // Every active frame is read every pass; the divider is not used on RS232.
        if (frame->GetActive() == 0 || frame->GetTotalBytes() == 0) continue;
        const std::size_t owner = frames.size();
        frames.push_back({frame.get(), std::vector<std::uint8_t>(frame->GetTotalBytes(), 0), 0, 0});
        // A frame's ranges are laid end to end in list order. Ranges of 4 and 6 bytes fill offsets
        // 0–3 and 4–9 of its buffer.
        std::uint32_t offset = 0;
        std::size_t position = 0;
        while (const CIOAddressRange* range = frame->GetRanges().GetNext(position)) {
            AddReads(range->GetStart(), range->GetLength(), owner, offset, reads, targets);
            offset += range->GetLength();
        }
    }
    // With no active frame, asked stays false, so the loop sleeps instead of spinning.
    if (reads.empty()) return SystemResult::Success;
    asked = true;

    const bool perFrame = IsNotifyPerFrame();
    const auto requests = PackRealtimeRequests(reads, realtimePacking(true), selectedPage);
    std::vector<std::uint8_t> replies;
    for (const auto& request : requests) {
        if (StopRequested()) {
            cut = true;
            return SystemResult::Success;
        }
        const std::uint32_t requestTick = Tick();
        replies.assign(request.answers.size(), 0);
        // Any data waiting before a request means the ECU is streaming. The pass ends with
        // PortBusy instead of mixing that data into the replies.
        if (ecu.IsStreaming()) return SystemResult::PortBusy;
        std::uint32_t written = 0;
        if (!ecu.WriteBlock(request.wire, written)) return SystemResult::NoPort;
        std::uint32_t got = 0;
        if (!ecu.ReadBytesPolled(replies, got, kRealtimePauseMs, kRealtimeFirstMs,
                                 kRealtimeNextMs)) {
            return SystemResult::Timeout;
        }
        // answers[i] names the read and the byte within it that reply i belongs to. The target
        // turns that into the frame and the position in its buffer.
        for (std::size_t i = 0; i < request.answers.size(); ++i) {
            const auto& answer = request.answers[i];
            const ReadTarget& target = targets[answer.read];
            Collect& c = frames[target.owner];
            // The tick recorded is that of the first request that brought the frame a byte.
            if (c.received == 0) c.tick = requestTick;
            c.bytes[target.offset + answer.byte] = replies[i];
            // Delivery waits until the count of received bytes reaches the frame's size. A frame
            // whose Deliver refuses the bytes is not passed on to clients.
            if (++c.received < c.bytes.size()) continue;
            if (!c.frame->Deliver(c.bytes.data(), c.bytes.size())) continue;
            const std::uint32_t tick = perFrame ? c.tick : passTick;
            c.frame->DeliverToClients(tick);
            changed = true;
            if (perFrame) NotifyRealtimeUpdate(tick);
        }
    }
    return SystemResult::Success;
}

// Reads each variable that has users and is due. Its bytes are handed to a CIORealtimeFrame per
// packed request, with the page selected when the frame names one. Changes are reported with the
// pass's tick.
IOSystemResult CIOSerialECUSystem::variablePass(CIOSerialECUDevice& ecu, int& selectedPage,
                                                std::uint32_t passTick, bool& changed, bool& asked,
                                                bool& cut) {
    std::vector<CIORealtimeVariable*> variables;
    std::vector<CIOSerialRealtimeRead> reads;
    std::vector<ReadTarget> targets;
    for (const auto& variable : RealtimeVariablesForWorker()) {
        if (variable->GetUsers() == 0 || !variable->IsDue()) continue;
        // The owner offset is 0 because a variable's read starts at its own first byte. AddReads
        // adds the offset of later pieces.
        AddReads(variable->GetStart(), variable->GetByteCount(), variables.size(), 0, reads,
                 targets);
        variables.push_back(variable.get());
    }
    if (reads.empty()) return SystemResult::Success;
    asked = true;

    const bool perFrame = IsNotifyPerFrame();
    const CIOSerialRealtimePacking packing = realtimePacking(false);
    const auto requests = PackRealtimeRequests(reads, packing, selectedPage);
    CIORealtimeFrame frame(packing.capacity);
    for (const auto& request : requests) {
        if (StopRequested()) {
            cut = true;
            return SystemResult::Success;
        }
        frame.Begin(request.selectPage);
        // Consecutive answers of one read are one piece of its variable.
        for (std::size_t i = 0; i < request.answers.size();) {
            const auto& first = request.answers[i];
            std::size_t n = 1;
            while (i + n < request.answers.size() && request.answers[i + n].read == first.read &&
                   request.answers[i + n].byte == first.byte + n) {
                ++n;
            }
            const ReadTarget& target = targets[first.read];
            // A piece the frame cannot take ends the pass with InvalidParameters.
            if (!frame.Add(variables[target.owner], target.offset + first.byte,
                           request.wire.data() + i, n)) {
                return SystemResult::InvalidParameters;
            }
            i += n;
        }
        // A negative page means the request needs no page selection before it.
        if (frame.GetPage() >= 0) {
            if (IOPortResult r = ecu.SelectPage(static_cast<std::uint16_t>(frame.GetPage()))) {
                return ToSystemResult(r);
            }
        }
        if (IOPortResult r =
                ecu.SendBytesGetReplies(frame.GetRequest(), frame.GetReply(), kRealtimeFirstMs)) {
            return ToSystemResult(r);
        }
        // HandOver reports whether anything changed. Only then is an update raised, per request
        // when per-frame notification is on.
        if (frame.HandOver(passTick)) {
            changed = true;
            if (perFrame) NotifyRealtimeUpdate(passTick);
        }
    }
    return SystemResult::Success;
}

}  // namespace calvora
