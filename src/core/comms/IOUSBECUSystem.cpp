/*
 * Reads and writes an ECU through a USB device for the ECU system, in two ways. The immediate
 * calls open the device, run one device command and usually close it again. The Do* thread bodies
 * each open the device, unlock group security where a key is set, do their work and close it.
 * Loading and sending data walk address ranges in chunks; code is sent from Intel hex lines;
 * erases wait out a time the ECU gives or poll a status byte. The realtime loop batches frame
 * addresses into word requests until a stop is requested. All of them reach the device through
 * usb(), and the data-erase wait reads m_dataEraseTimeout.
 */
#include "comms/IOUSBECUSystem.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "comms/IOSerialECUDevice.h"
#include "comms/IntelHexLine.h"
#include "comms/Timing.h"
#include "comms/AddressRange.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace calvora {

namespace {

using timing::SteadyClock;

// Every chunked loop splits its range or record into pieces of at most this many bytes, so a
// 130-byte range goes out as 56, 56 and 18.
constexpr std::uint32_t kChunk = 56;           // the most a Read/Write Data or Write Code carries
// A request takes at most 29 word addresses, and readLargeFrame sends 29 per part. A frame fits a
// request only if (bytes + 1) / 2 is below 30: a 58-byte frame needs 29 words and fits an empty
// request, while a 59-byte frame needs 30 words and is read on its own.
constexpr std::size_t kRequestWords = 30;      // a request holds fewer words than this
constexpr std::uint32_t kRequestPauseMs = 10;  // after each realtime request
constexpr std::uint32_t kIdleWalkMs = 20;      // a walk with nothing to read still sleeps
constexpr std::uint32_t kStatusPollMs = 10;
constexpr std::uint32_t kFinishWriteMs = 10000;
constexpr std::uint32_t kEraseTickMs = 100;
constexpr std::uint16_t kCommandTimeoutMs = 5000;

using timing::ElapsedMs;
using timing::SleepMs;
using timing::Tick;

}  // namespace

CIOUSBECUSystem::CIOUSBECUSystem() = default;

CIOUSBECUSystem::~CIOUSBECUSystem() {
    StopThread();  // no body may run while the members below go
}

// Puts the data-erase wait back to 8000 ms before the base class resets its own fields.
void CIOUSBECUSystem::resetOwnFields() {
    m_dataEraseTimeout = 8000;
    CIOLinkECUSystem::resetOwnFields();
}

// Refuses the change, returning false, unless the system is idle. DoEraseData reads the value only
// once, when its wait begins.
bool CIOUSBECUSystem::SetDataEraseTimeout(std::uint32_t ms) {
    if (!isIdle()) return false;
    m_dataEraseTimeout = ms;
    return true;
}

// Gives null when no device is set or when the device is not a CIOUSBDevice. Both callers in this
// file check for null before using the result.
CIOUSBDevice* CIOUSBECUSystem::usb() const {
    return dynamic_cast<CIOUSBDevice*>(GetDevice());
}

// Logs failText for both failures, a missing USB device and a failed Open, so the caller cannot
// tell them apart and returns NoPort for either.
CIOUSBDevice* CIOUSBECUSystem::openDevice(const char* failText) {
    CIOUSBDevice* device = usb();
    if (device == nullptr || !device->Open()) {
        LogError(LogTransaction, failText);
        return nullptr;
    }
    return device;
}

// ---- immediate operations ----

IOSystemResult CIOUSBECUSystem::runImmediateCommand(
    const std::function<IOPortResult(CIOUSBDevice&)>& command, bool closeAlways) {
    // The callback ignores the CIODevice it is handed and fetches the device again through usb().
    // A missing device maps to NoDevice and a failed Open to NoPort. Otherwise the command's port
    // result is converted by ToSystemResult.
    return RunImmediate([&](CIODevice&) -> IOSystemResult {
        CIOUSBDevice* device = usb();
        if (device == nullptr) return SystemResult::NoDevice;
        if (!device->Open()) return SystemResult::NoPort;
        const IOPortResult result = command(*device);
        // Otherwise a failed command leaves the device open; the next Open closes it first.
        if (closeAlways || result == PortResult::Success) device->Close();
        // When closeAlways is false, the device is closed only after a successful command.
        return ToSystemResult(result);
    });
}

// The string is cleared before the device is touched, so an early NoDevice or NoPort still leaves
// it empty. With closeAlways true, the device is closed even after a failed read.
IOSystemResult CIOUSBECUSystem::ReadIdentifier(std::string& out) {
    out.clear();
    return runImmediateCommand([&](CIOUSBDevice& d) { return d.ReadIdentifier(out); }, true);
}

IOSystemResult CIOUSBECUSystem::ReadSerialNumber(std::string& out) {
    out.clear();
    return runImmediateCommand([&](CIOUSBDevice& d) { return d.ReadSerialNumber(out); }, true);
}

IOSystemResult CIOUSBECUSystem::ReadBootBlockIdentifier(std::string& out) {
    out.clear();
    return runImmediateCommand([&](CIOUSBDevice& d) { return d.ReadBootBlockIdentifier(out); },
                               true);
}

// The expected reply and the confirmation byte are not used. Only the command, the text and the
// clamped timeout reach the device.
IOSystemResult CIOUSBECUSystem::SendImmediateCommand(std::uint8_t command,
                                                     std::uint8_t /*expectedReply*/,
                                                     const std::string& text,
                                                     std::uint8_t /*confirmation*/,
                                                     std::uint32_t timeoutMs) {
    // The device takes a 16-bit timeout, so longer waits are clamped: 70000 ms becomes 65535 ms.
    const auto timeout = static_cast<std::uint16_t>(std::min<std::uint32_t>(timeoutMs, 0xFFFF));
    return runImmediateCommand(
        [&](CIOUSBDevice& d) { return d.SendLegacyCommand(command, timeout, text); }, true);
}

// Passes closeAlways as false, so a failed attempt leaves the device open.
IOSystemResult CIOUSBECUSystem::SetSecurityCode(const std::string& code) {
    return runImmediateCommand(
        [&](CIOUSBDevice& d) {
            // The scope object is bound to the log and lives exactly as long as the device call
            // that handles the code.
            CIOSecretScope secret(GetLog());
            return d.SetGroupSecurityCode(code);
        },
        false);
}

IOSystemResult CIOUSBECUSystem::ReadSecurityCode(std::string& out) {
    out.clear();
    return runImmediateCommand(
        [&](CIOUSBDevice& d) {
            CIOSecretScope secret(GetLog());
            return d.GetGroupSecurityCode(out);
        },
        false);
}

// The code argument is not used; the device's LockDown takes none.
IOSystemResult CIOUSBECUSystem::LockDown(const std::string& /*code*/) {
    return runImmediateCommand([&](CIOUSBDevice& d) { return d.LockDown(); }, false);
}

// out is zeroed first so that it holds 0 on any failure.
IOSystemResult CIOUSBECUSystem::ReadWord(std::uint32_t address, std::uint16_t& out) {
    out = 0;
    return runImmediateCommand(
        [&](CIOUSBDevice& d) -> IOPortResult {
            // Only the low 16 bits of the address are sent, so address 12345h reads word 2345h.
            const std::uint16_t addresses[] = {static_cast<std::uint16_t>(address & 0xFFFF)};
            std::vector<std::uint16_t> values;
            // Like the other `if (result = ...)` tests in this file, this relies on Success
            // testing false, so any result that tests true is passed back as the failure.
            if (IOPortResult r = d.ReadRealtime16(addresses, values)) return r;
            // An empty reply counts as an invalid response. Any values after the first are
            // ignored.
            if (values.empty()) return PortResult::InvalidResponse;
            out = values[0];
            return PortResult::Success;
        },
        false);
}

// ---- steps shared by the thread bodies ----

IOSystemResult CIOUSBECUSystem::unlockIfKeySet(CIOUSBDevice& device) {
    // With no key enabled, this returns Success without contacting the device.
    if (!SecurityKeyEnabled()) return SystemResult::Success;
    IOPortResult r = PortResult::Success;
    {
        CIOSecretScope secret(GetLog());
        // The secret scope ends as soon as the unlock call returns, before its result is examined.
        r = device.UnlockGroupSecurity(SecurityKey());
    }
    // An ECU without group security answers "not supported": nothing to unlock.
    if (r == PortResult::Success || r == PortResult::NoSupport) return SystemResult::Success;
    // The device is closed here on failure, so callers just return the result without closing it
    // themselves.
    device.Close();
    LogError(LogTransaction, "<-Security unlock function failed.");
    return ToSystemResult(r);
}

// Logs and rejects a null or zero-length range. The block loops then get InvalidParameters, which
// ends their walk at that range.
bool CIOUSBECUSystem::usableBlock(const CIOAddressRange* range) {
    if (range == nullptr) {
        log(LogStep, calvora::LogError, "NULL block!?");
        return false;
    }
    if (range->GetLength() == 0) {
        log(LogStep, calvora::LogError, "Zero length block!?");
        return false;
    }
    return true;
}

// ---- load and send data ----

IOSystemResult CIOUSBECUSystem::DoLoadData() {
    // Fills each range of the worker's load list with bytes read from the ECU, one range after
    // another.
    LogEvent(LogTransaction, "->Entered Load Data Thread for Single USB ECU System.");
    NotifyStage(ProgressStage::Entry);
    CIOAddressRangeList& list = LoadListForWorker();
    const std::uint64_t total = list.TotalBytes();
    // An empty list, or one whose ranges total zero bytes, is rejected before the device is
    // opened.
    if (total == 0) {
        LogError(LogTransaction, "<-No bytes to load?");
        return SystemResult::InvalidParameters;
    }
    log(LogTransaction, LogInfo,
        Format("Total number of bytes to load: %llu in %zu maps.",
               static_cast<unsigned long long>(total), list.GetCount()));
    CIOUSBDevice* device = openDevice("<-Couldn't USB path?");
    if (device == nullptr) return SystemResult::NoPort;
    if (IOSystemResult r = unlockIfKeySet(*device)) return r;
    // Progress is counted in bytes over the whole list. done runs on across blocks instead of
    // restarting for each one.
    NotifyProgress(ProgressStage::Transfer, static_cast<float>(total), 0.0f);
    LogEvent(LogStep, "Load data first pass");
    IOSystemResult result = SystemResult::Success;
    std::uint64_t done = 0;
    // The walk stops at the first failing block, leaving later ranges unread. The device is closed
    // once, whatever the result.
    for (std::size_t i = 0; i < list.GetCount() && result == SystemResult::Success; ++i) {
        result = loadBlock(*device, list.GetAt(i), total, done);
    }
    device->Close();
    LogEvent(LogTransaction, "<-Leaving Load Data Procedure (Single USB system) with result: " +
                                 SystemResultText(result));
    return result;
}

IOSystemResult CIOUSBECUSystem::loadBlock(CIOUSBDevice& device, CIOAddressRange* range,
                                          std::uint64_t total, std::uint64_t& done) {
    if (!usableBlock(range)) return SystemResult::InvalidParameters;
    // A range without a buffer gets one here, so the copy below has somewhere to write.
    if (!range->HasData()) range->AllocateData();
    // The device call takes only the low 8 bits of the segment, while the log line above shows the
    // full value.
    const auto segment = static_cast<std::uint8_t>(range->GetSegment());
    log(LogStep, calvora::LogEvent,
        Format("Loading block dev[%04Xh] cls[%02Xh] seg[%04Xh]: %04Xh-%04Xh", range->GetDevice(),
               range->GetDataClass(), range->GetSegment(), range->GetStart(), range->GetEnd()));
    std::vector<std::uint8_t> bytes;
    // The end address is inclusive. For 100h-17Fh (128 bytes), reads of 56 bytes start at 100h and
    // 138h, and a last read of 16 bytes starts at 170h.
    for (std::uint32_t address = range->GetStart(); address <= range->GetEnd();) {
        const std::uint32_t n = std::min<std::uint32_t>(range->GetEnd() - address + 1, kChunk);
        const IOPortResult r = device.ReadData(range->GetDataClass(), segment,
                                               static_cast<std::uint16_t>(address), n, bytes);
        // A successful read that returns fewer than n bytes is reported as BadResponse. Any extra
        // bytes are dropped by copy_n.
        if (r != PortResult::Success || bytes.size() < n) {
            log(LogPort, calvora::LogError,
                Format("Failed to read USB data line. dev[%04Xh],dcls[%02Xh],seg[%02Xh],"
                       "address[%04Xh],size[%u] reason = %s",
                       range->GetDevice(), range->GetDataClass(), segment, address, n,
                       PortResultText(r).c_str()));
            return r != PortResult::Success ? ToSystemResult(r) : SystemResult::BadResponse;
        }
        // The byte offset into the buffer is the address minus the range start, so the buffer
        // mirrors the range exactly.
        std::copy_n(bytes.begin(), n, range->GetData() + (address - range->GetStart()));
        done += n;
        NotifyProgress(ProgressStage::Transfer, static_cast<float>(total),
                       static_cast<float>(done));
        address += n;
    }
    return SystemResult::Success;
}

// Writes every range of the send list to the ECU in chunks, then closes the data write.
IOSystemResult CIOUSBECUSystem::DoSendData() {
    LogEvent(LogTransaction, "->Entered Send Data Thread for Single USB ECU System.");
    NotifyStage(ProgressStage::Entry);
    const CIOAddressRangeList& list = SendList();
    const std::uint64_t total = list.TotalBytes();
    if (total == 0) {
        LogError(LogTransaction, "<-No bytes to send?");
        return SystemResult::InvalidParameters;
    }
    log(LogTransaction, LogInfo,
        Format("Total number of bytes to send: %llu", static_cast<unsigned long long>(total)));
    CIOUSBDevice* device = openDevice("<-Couldn't open USB path?");
    if (device == nullptr) return SystemResult::NoPort;
    if (IOSystemResult r = unlockIfKeySet(*device)) return r;
    NotifyProgress(ProgressStage::Transfer, static_cast<float>(total), 0.0f);
    LogEvent(LogStep, "Send data first pass");
    IOSystemResult result = SystemResult::Success;
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < list.GetCount() && result == SystemResult::Success; ++i) {
        result = sendBlock(*device, list.GetAt(i), total, done);
    }
    // The data write is closed and confirmed only if every block was written.
    if (result == SystemResult::Success) result = finishDataWrite(*device);
    device->Close();
    LogEvent(LogTransaction, "<-Leaving Send Data Procedure (Single USB system) with result: " +
                                 SystemResultText(result));
    return result;
}

IOSystemResult CIOUSBECUSystem::sendBlock(CIOUSBDevice& device, const CIOAddressRange* range,
                                          std::uint64_t total, std::uint64_t& done) {
    if (!usableBlock(range)) return SystemResult::InvalidParameters;
    // A range without bytes has nothing that could be written.
    if (!range->HasData()) return SystemResult::MissingData;
    const auto segment = static_cast<std::uint8_t>(range->GetSegment());
    log(LogStep, calvora::LogEvent,
        Format("Sending block dev[%04Xh] cls[%02Xh] seg[%04Xh]: %04Xh-%04Xh", range->GetDevice(),
               range->GetDataClass(), range->GetSegment(), range->GetStart(), range->GetEnd()));
    for (std::uint32_t address = range->GetStart(); address <= range->GetEnd();) {
        const std::uint32_t n = std::min<std::uint32_t>(range->GetEnd() - address + 1, kChunk);
        // The span points straight into the range's buffer at the chunk's offset, so no bytes are
        // copied.
        const std::span<const std::uint8_t> bytes(range->GetData() + (address - range->GetStart()),
                                                  n);
        const IOPortResult r = device.WriteData(range->GetDataClass(), segment,
                                                static_cast<std::uint16_t>(address), bytes);
        if (r != PortResult::Success) {
            log(LogPort, calvora::LogError,
                Format("Failed to write USB data line. dev[%04Xh],dcls[%02Xh],seg[%02Xh],"
                       "address[%04Xh],size[%u] reason = %s",
                       range->GetDevice(), range->GetDataClass(), segment, address, n,
                       PortResultText(r).c_str()));
            return ToSystemResult(r);
        }
        done += n;
        NotifyProgress(ProgressStage::Transfer, static_cast<float>(total),
                       static_cast<float>(done));
        address += n;
    }
    return SystemResult::Success;
}

// Ends the data write, then polls the memory status every 10 ms until both of its top two bits
// (mask C0h) are set. A failed status read returns at once.
IOSystemResult CIOUSBECUSystem::finishDataWrite(CIOUSBDevice& device) {
    if (IOPortResult r = device.TerminateDataWrite()) return ToSystemResult(r);
    const auto start = SteadyClock::now();
    for (;;) {
        std::uint8_t status = 0;
        if (IOPortResult r = device.GetMemoryStatus(status)) return ToSystemResult(r);
        if ((status & 0xC0) == 0xC0) return SystemResult::Success;
        SleepMs(kStatusPollMs);
        // Time is checked after the sleep, so the last poll comes just before more than 10000 ms
        // have passed, and the result is then Timeout.
        if (ElapsedMs(start) > kFinishWriteMs) return SystemResult::Timeout;
    }
}

// ---- code ----

IOSystemResult CIOUSBECUSystem::DoEraseCode() {
    LogEvent(LogTransaction, "->Entered Erase Code Thread for Single USB ECU System.");
    NotifyStage(ProgressStage::Entry);
    CIOUSBDevice* device = openDevice("<-Couldn't open USB path?");
    if (device == nullptr) return SystemResult::NoPort;
    // Unlocking happens only when it is required and a key is set. A failed unlock has already
    // closed the device.
    if (IsSecurityUnlockRequired()) {
        if (IOSystemResult r = unlockIfKeySet(*device)) return r;
    }
    std::uint16_t eraseMs = 0;
    // On success, eraseMs holds the time in milliseconds the ECU gives for the erase.
    const IOPortResult r = device->EraseCode(eraseMs);
    // The device is closed before the wait, because the wait asks nothing more of it.
    device->Close();
    if (r != PortResult::Success) {
        log(LogStep, calvora::LogError,
            Format("<-USB EraseCode operation failed to start with result %s. CPU mask was "
                   "%02Xh.",
                   PortResultText(r).c_str(), static_cast<unsigned>(GetCPUMask())));
        return ToSystemResult(r);
    }
    // The ECU says how long the erase takes and is not asked again. The wait ticks in steps of
    // 100 ms for the progress, the last one ending as soon as that time has passed.
    const auto total = static_cast<float>(eraseMs);
    NotifyProgress(ProgressStage::CodeEraseWait, total, 0.0f);
    const auto start = SteadyClock::now();
    // With eraseMs 250, sleeps are 100, 100 and then min(100, 51) ms, ending once about 251 ms
    // have passed. With eraseMs 0, a single 1 ms sleep ends the wait.
    for (std::uint32_t elapsed = 0; elapsed <= eraseMs; elapsed = ElapsedMs(start)) {
        NotifyProgress(ProgressStage::CodeEraseWait, total, static_cast<float>(elapsed));
        SleepMs(std::min<std::uint32_t>(kEraseTickMs, eraseMs - elapsed + 1));
    }
    LogEvent(LogTransaction, "<- Leaving Erase Code Thread for USB ECU System with result " +
                                 SystemResultText(SystemResult::Success) + ".");
    // After the wait, this always reports Success; the erase itself is not checked.
    return SystemResult::Success;
}

// Sends the code lines as Intel hex records. Data records become Write Code pieces, and other
// record types set the segment for later data.
IOSystemResult CIOUSBECUSystem::DoSendCode() {
    LogEvent(LogTransaction, "->Entered Send Code Thread for Single USB ECU System.");
    NotifyStage(ProgressStage::Entry);
    const std::vector<std::string>& lines = CodeLines();
    if (lines.empty()) {
        LogError(LogTransaction, "<-No code to send?");
        return SystemResult::InvalidParameters;
    }
    CIOUSBDevice* device = openDevice("<-Couldn't open USB path?");
    if (device == nullptr) return SystemResult::NoPort;
    const auto count = static_cast<float>(lines.size());
    NotifyProgress(ProgressStage::CodeDownload, count, 0.0f);
    // Data records that come before any segment record land in segment 0.
    std::uint32_t segment = 0;
    IOSystemResult result = SystemResult::Success;
    std::size_t handled = 0;
    for (const std::string& line : lines) {
        IntelHexRecord record;
        // A line that does not decode stops the download with InvalidParameters.
        if (!decodeCodeLine(line, record)) {
            result = SystemResult::InvalidParameters;
            break;
        }
        if (record.type == 0) {
            // A record longer than one Write Code carries goes in pieces; a piece that runs
            // past the 16-bit address continues in the next segment.
            for (std::uint32_t offset = 0; offset < record.count && result == 0;) {
                const std::uint32_t n = std::min<std::uint32_t>(record.count - offset, kChunk);
                // With segment 2, address FFE0h and 64 bytes, the first 56 go to segment 2 at
                // FFE0h. The remaining 8 start at linear 30018h, so they go to segment 3 at 0018h.
                const std::uint32_t linear = (segment << 16) + record.address + offset;
                const IOPortResult r = device->WriteCode(
                    static_cast<std::uint8_t>(linear >> 16), static_cast<std::uint16_t>(linear),
                    std::span<const std::uint8_t>(record.data + offset, n));
                result = ToSystemResult(r);
                offset += n;
            }
            if (result != SystemResult::Success) break;
        } else if (!takeSegmentRecord(record, line, segment)) {
            result = SystemResult::InvalidParameters;
            break;
        }
        ++handled;
        NotifyProgress(ProgressStage::CodeDownload, count, static_cast<float>(handled));
    }
    // The code write is closed only when every line was handled, that is, when no break ended the
    // loop.
    if (handled == lines.size()) device->TerminateCodeWrite();
    device->Close();
    LogEvent(LogTransaction, "<- Leaving Send Code Thread for USB ECU System with result " +
                                 SystemResultText(result));
    return result;
}

// ---- command and data erase ----

IOSystemResult CIOUSBECUSystem::DoSendCommand() {
    LogEvent(LogTransaction, "->Entered Send Command Thread for Single USB ECU System.");
    // Without a command set, this returns before the Entry stage is reported or the device is
    // opened.
    if (!commandSet()) return SystemResult::InvalidParameters;
    NotifyStage(ProgressStage::Entry);
    CIOUSBDevice* device = openDevice("<-Couldn't open USB path?");
    if (device == nullptr) return SystemResult::NoPort;
    // Thread-run commands always use the fixed 5000 ms timeout, unlike SendImmediateCommand, which
    // takes its timeout from the caller.
    const IOPortResult r = device->SendLegacyCommand(command(), kCommandTimeoutMs, commandText());
    device->Close();
    const IOSystemResult result = ToSystemResult(r);
    LogEvent(LogTransaction, "<- Leaving Send Command Thread for USB ECU System with result " +
                                 SystemResultText(result));
    return result;
}

// Starts a data erase, then polls the memory status until bit 10h clears, the wait runs out or a
// status read fails.
IOSystemResult CIOUSBECUSystem::DoEraseData() {
    LogEvent(LogTransaction, "->Entered Erase Data Procedure for Single USB ECU System.");
    NotifyStage(ProgressStage::Entry);
    CIOUSBDevice* device = openDevice("<-Couldn't open port?");
    if (device == nullptr) return SystemResult::NoPort;
    if (IOSystemResult r = unlockIfKeySet(*device)) return r;
    IOSystemResult result = SystemResult::Success;
    if (IOPortResult r = device->EraseData(1)) {
        result = ToSystemResult(r);
        LogError(LogTransaction, "Failed to start erasing data.");
    } else {
        // The timeout is read once, so a later SetDataEraseTimeout does not affect a wait already
        // running.
        const std::uint32_t timeout = m_dataEraseTimeout;
        const auto total = static_cast<float>(timeout);
        NotifyProgress(ProgressStage::DataEraseWait, total, 0.0f);
        const auto start = SteadyClock::now();
        for (;;) {
            std::uint8_t status = 0;
            // An unread status says nothing about the erase: it is a failure, not an end.
            if (IOPortResult s = device->GetMemoryStatus(status)) {
                result = ToSystemResult(s);
                LogError(LogTransaction, "Failed to read memory status: " + PortResultText(s));
                break;
            }
            // Once bit 10h is clear, the erase is taken as finished and the progress jumps to its
            // full total.
            if ((status & 0x10) == 0) {
                NotifyProgress(ProgressStage::DataEraseWait, total, total);
                break;
            }
            const std::uint32_t elapsed = ElapsedMs(start);
            // Progress is capped at the total, so a slow last poll cannot push the bar past its
            // end.
            NotifyProgress(ProgressStage::DataEraseWait, total,
                           static_cast<float>(std::min(elapsed, timeout)));
            SleepMs(kStatusPollMs);
            // As in finishDataWrite, time is checked after the sleep. With the default 8000 ms,
            // the wait gives up on the first check after more than 8000 ms.
            if (ElapsedMs(start) > timeout) {
                result = SystemResult::Timeout;
                LogError(LogTransaction, "Time out waiting to confirm erase.");
                break;
            }
        }
    }
    LogEvent(LogTransaction,
             "<-Leaving Erase Data Procedure with result " + SystemResultText(result) + ".");
    // Every path that got past the unlock closes the device here. A failed unlock has closed it
    // already.
    device->Close();
    return result;
}

// ---- realtime ----

bool CIOUSBECUSystem::addFrameToRequest(CIORealtimeData& frame, RealtimeRequest& request) {
    // The byte count is rounded up to whole 16-bit words, so a 5-byte frame takes 3 words.
    const std::size_t words = (frame.GetTotalBytes() + 1) / 2;
    // Returns false when the frame would bring the request to 30 words. The caller then sends and
    // clears the request and tries again.
    if (request.addresses.size() + words >= kRequestWords) return false;
    std::uint16_t device = 0;
    std::uint8_t dataClass = 0;
    std::uint16_t segment = 0;
    std::uint32_t address = 0;
    bool more = frame.First(device, dataClass, segment, address);
    bool first = true;
    // Every second address the frame yields, counting from the first, becomes one word address.
    // Device, class and segment are not put into the request.
    for (std::uint32_t i = 0; more; ++i) {
        if (i % 2 == 0) {
            request.addresses.push_back(static_cast<std::uint16_t>(address));
            // frames and starts run in step with addresses. starts marks the word where each frame
            // begins, so the reply can be split back into frames.
            request.frames.push_back(&frame);
            request.starts.push_back(first);
            first = false;
        }
        more = frame.Next(device, dataClass, segment, address);
    }
    return true;
}

// Reads all the word addresses in one request and rebuilds each frame's bytes from the reply,
// starting at that frame's first word.
IOSystemResult CIOUSBECUSystem::sendRealtimeRequest(CIOUSBDevice& device,
                                                    const RealtimeRequest& request,
                                                    std::uint32_t passTick, bool& changed) {
    changed = false;
    // One tick, taken before the read, stamps every frame delivered from this request.
    const std::uint32_t requestTick = Tick();
    std::vector<std::uint16_t> values;
    if (IOPortResult r = device.ReadRealtime16(request.addresses, values)) return ToSystemResult(r);
    // A reply shorter than the request fails as BadResponse, so the indexing below stays in range.
    if (values.size() < request.addresses.size()) return SystemResult::BadResponse;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < request.addresses.size(); ++i) {
        if (!request.starts[i]) continue;
        CIORealtimeData* frame = request.frames[i];
        bytes.clear();
        // Each word gives its low byte and then its high byte, up to the frame's byte count. A
        // 5-byte frame therefore drops the high byte of its third word.
        for (std::size_t j = i; j < values.size() && bytes.size() < frame->GetTotalBytes(); ++j) {
            bytes.push_back(static_cast<std::uint8_t>(values[j] & 0xFF));
            if (bytes.size() < frame->GetTotalBytes()) {
                bytes.push_back(static_cast<std::uint8_t>(values[j] >> 8));
            }
        }
        deliverFrame(*frame, bytes, requestTick, passTick, changed);
    }
    // In per-frame mode, listeners hear after each request that changed something. Otherwise the
    // loop notifies once per walk.
    if (IsNotifyPerFrame() && changed) NotifyRealtimeUpdate(requestTick);
    return SystemResult::Success;
}

// Reads a frame too large for one request by splitting its word addresses into parts of at most
// 29, then delivers the frame once, after all parts are read.
IOSystemResult CIOUSBECUSystem::readLargeFrame(CIOUSBDevice& device, CIORealtimeData& frame,
                                               std::uint32_t passTick, bool& changed) {
    changed = false;
    std::vector<std::uint16_t> addresses;
    std::uint16_t dev = 0;
    std::uint8_t dataClass = 0;
    std::uint16_t segment = 0;
    std::uint32_t address = 0;
    bool more = frame.First(dev, dataClass, segment, address);
    for (std::uint32_t i = 0; more; ++i) {
        if (i % 2 == 0) addresses.push_back(static_cast<std::uint16_t>(address));
        more = frame.Next(dev, dataClass, segment, address);
    }
    // One tick, taken before the first part, stamps the whole frame.
    const std::uint32_t requestTick = Tick();
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> values;
    for (std::size_t at = 0; at < addresses.size();) {
        // A 70-word frame goes out as parts of 29, 29 and 12 words, with a 10 ms pause after each.
        const std::size_t n = std::min(addresses.size() - at, kRequestWords - 1);
        const std::span<const std::uint16_t> part(addresses.data() + at, n);
        if (IOPortResult r = device.ReadRealtime16(part, values)) return ToSystemResult(r);
        if (values.size() < n) return SystemResult::BadResponse;
        // Both bytes of every returned value are appended. The resize after the loop trims the
        // bytes to the frame's length, dropping a trailing high byte when the count is odd.
        for (std::uint16_t v : values) {
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        at += n;
        SleepMs(kRequestPauseMs);
        // A stop between parts returns Success without delivering the partially read frame.
        if (StopRequested()) return SystemResult::Success;
    }
    bytes.resize(frame.GetTotalBytes());
    deliverFrame(frame, bytes, requestTick, passTick, changed);
    if (IsNotifyPerFrame() && changed) NotifyRealtimeUpdate(requestTick);
    return SystemResult::Success;
}

// Walks the realtime frames over and over until a stop is requested or a device call fails. Small
// frames are packed into shared requests, and large ones are read on their own.
IOSystemResult CIOUSBECUSystem::DoRealtimeLoop() {
    LogEvent(LogTransaction, "->Entered Realtime Loop Thread for Single USB ECU System.");
    NotifyStage(ProgressStage::Entry);
    CIOUSBDevice* device = openDevice("<-Couldn't open USB path?");
    if (device == nullptr) {
        // Realtime listeners are told of the missing port, not just the caller.
        NotifyRealtimeError(SystemResult::NoPort);
        return SystemResult::NoPort;
    }
    auto& frames = RealtimeFramesForWorker();
    if (frames.empty()) return SystemResult::Success;

    IOSystemResult result = SystemResult::Success;
    std::uint32_t passTick = Tick();
    bool changedInPass = false;
    RealtimeRequest request;
    // The request is not sent at the end of a walk: the next walk keeps filling it.
    bool stopped = false;
    while (result == SystemResult::Success && !stopped) {
        bool gathered = false;
        for (auto& owned : frames) {
            if (StopRequested()) {
                stopped = true;
                break;
            }
            CIORealtimeData& frame = *owned;
            // Frames that are inactive, empty, or whose CountDown returns false are skipped in
            // this walk.
            if (frame.GetActive() == 0 || frame.GetTotalBytes() == 0 || !frame.CountDown()) {
                continue;
            }
            gathered = true;
            // A frame that no request can hold is read on its own, over several requests.
            if ((frame.GetTotalBytes() + 1) / 2 >= kRequestWords) {
                bool changed = false;
                result = readLargeFrame(*device, frame, passTick, changed);
                if (result != SystemResult::Success) break;
                changedInPass = changedInPass || changed;
                continue;
            }
            // When the frame does not fit, the pending request is sent, followed by a pause, and
            // then cleared even after a failure. Every frame reaching this point is under 30
            // words, so it always fits the emptied request.
            while (!addFrameToRequest(frame, request)) {
                bool changed = false;
                result = sendRealtimeRequest(*device, request, passTick, changed);
                SleepMs(kRequestPauseMs);
                request.clear();
                if (result != SystemResult::Success) break;
                changedInPass = changedInPass || changed;
            }
            if (result != SystemResult::Success) break;
        }
        if (result != SystemResult::Success || stopped) break;
        // In per-walk mode, one notification covers the whole walk, stamped with the tick taken
        // when the walk began.
        if (!IsNotifyPerFrame() && changedInPass) NotifyRealtimeUpdate(passTick);
        changedInPass = false;
        passTick = Tick();
        if (IsMappingKnobActive()) {
            std::uint8_t raw[2] = {};
            // Raw knob bytes are read low byte first, so {34h, 12h} gives 1234h. Without raw
            // bytes, the value comes from the knob percentage.
            const std::uint16_t value = CopyMappingKnobRaw(raw)
                                            ? static_cast<std::uint16_t>(raw[1] * 256 + raw[0])
                                            : MappingKnobValue(GetMappingKnobPercent());
            if (IOPortResult r = device->SendVirtualMappingKnob(value)) {
                result = ToSystemResult(r);
                break;
            }
        }
        // Nothing due in this walk: wait a little rather than spin.
        if (!gathered) SleepMs(kIdleWalkMs);
    }
    // A stop request leaves the result at Success, so only a failure reaches the realtime error
    // listeners.
    if (result != SystemResult::Success) NotifyRealtimeError(result);
    LogEvent(LogTransaction,
             "<-Leaving Realtime Loop Thread with result: " + SystemResultText(result));
    return result;
}

}  // namespace calvora
