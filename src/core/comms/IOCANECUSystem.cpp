/*
 * Drives a single ECU over CAN: it loads data from the ECU, sends data and code to it, erases
 * code, sends a command and runs a realtime read loop. Each worker body opens the CIOCANDevice,
 * does its work through the device's single-frame requests and the interface buffer, and closes
 * the device before returning. Data ranges and code runs are cut into pieces no larger than the
 * interface buffer, so a buffer size must be known before a transfer starts. Realtime frames are
 * packed into shared 47-address, single-page requests unless one frame alone is too large or spans
 * pages, in which case it is read on its own in pieces.
 */
#include "comms/IOCANECUSystem.h"

#include <algorithm>
#include <cstdio>

#include "comms/IntelHexLine.h"
#include "comms/Timing.h"
#include "comms/AddressRange.h"
#include "platform/Text.h"

namespace calvora {

namespace {

using timing::SleepMs;
using timing::Tick;

constexpr std::uint32_t kSectionPauseMs = 2;       // after each uploaded section
constexpr std::uint32_t kDownloadTimeoutMs = 252;  // a buffered data download
constexpr std::uint32_t kCodeTimeoutMs = 1500;     // a buffered code download
constexpr std::uint32_t kRetryPauseMs = 10;        // after a failed realtime read
constexpr std::uint32_t kIdleWalkMs = 20;          // a walk with nothing to read still sleeps

// The debugger output of this program is the standard error stream.
void DebugOutput(const std::string& text) {
    // The text is written as given, with no newline added, so callers end their messages with "\n"
    // themselves.
    std::fputs(text.c_str(), stderr);
}

}  // namespace

CIOCANECUSystem::CIOCANECUSystem() = default;

CIOCANECUSystem::~CIOCANECUSystem() {
    StopThread();  // no body may run while the members below go
}

// Restores this class's defaults (2 ms per uploaded byte, empty code mask) before letting the base
// class reset its own fields.
void CIOCANECUSystem::resetOwnFields() {
    m_uploadTimePerByte = 2;
    m_codeMask = 0;
    CIOLinkECUSystem::resetOwnFields();
}

// Null both when no device is set and when the device is not a CIOCANDevice, so every caller has
// to check the result.
CIOCANDevice* CIOCANECUSystem::GetCANDevice() const {
    return dynamic_cast<CIOCANDevice*>(GetDevice());
}

// Refused (false) unless the system is idle. loadRange multiplies each section's length by this
// value to get that section's upload timeout, e.g. 512 bytes × 2 ms gives 1024 ms.
bool CIOCANECUSystem::SetUploadTimePerByte(std::uint32_t ms) {
    if (!isIdle()) return false;
    m_uploadTimePerByte = ms;
    return true;
}

// The callback captures this, so it is only valid while this object lives; the device calls it
// while it waits for completion messages.
CIOCANProgress CIOCANECUSystem::progress() {
    return
        [this](std::uint8_t stage, float total, float done) { NotifyProgress(stage, total, done); };
}

// Logs the failure and gives null whether the device is missing or fails to open; on success the
// caller must close the device.
CIOCANDevice* CIOCANECUSystem::openDevice() {
    CIOCANDevice* device = GetCANDevice();
    if (device == nullptr || !device->Open()) {
        LogError(LogTransaction, "<-Couldn't open CAN path?");
        return nullptr;
    }
    return device;
}

// Opens the device, unlocks it when asked, and learns the interface buffer size. A zero size
// closes the device again, so the caller holds an open device only when Success comes back.
// Callers test the result with if (...) and treat any value that tests true as a failure.
IOSystemResult CIOCANECUSystem::openBuffered(bool unlock, CIOCANDevice*& device,
                                             std::uint16_t& buffer) {
    device = openDevice();
    if (device == nullptr) return SystemResult::NoPort;
    if (unlock) unlockStep(*device);
    buffer = device->GetInterfaceBufferSize();
    if (buffer == 0) {
        device->Close();
        LogError(LogTransaction,
                 "<-Couldn't perform buffered CAN operation. No CAN-interface buffer?");
        return SystemResult::InvalidParameters;
    }
    return SystemResult::Success;
}

// ---- immediate operations ----

IOSystemResult CIOCANECUSystem::runImmediateCommand(
    const std::function<IOPortResult(CIOCANDevice&)>& command) {
    // The device handed in by RunImmediate is not used; the CAN device is looked up again and is
    // closed on every path after the lookup, including when Open fails.
    return RunImmediate([&](CIODevice&) -> IOSystemResult {
        CIOCANDevice* device = GetCANDevice();
        if (device == nullptr) return SystemResult::NoDevice;
        if (!device->Open()) {
            device->Close();
            return SystemResult::NoPort;
        }
        // The port result is converted only after the device has been closed.
        const IOPortResult result = command(*device);
        device->Close();
        return ToSystemResult(result);
    });
}

IOSystemResult CIOCANECUSystem::ReadIdentifier(std::string& out) {
    // Cleared first, so a missing device or a failed open leaves no earlier value behind.
    out.clear();
    return runImmediateCommand([&](CIOCANDevice& d) { return d.CanIdentify(out); });
}

IOSystemResult CIOCANECUSystem::ReadSerialNumber(std::string& out) {
    out.clear();
    return runImmediateCommand([&](CIOCANDevice& d) { return d.CanReadSerialNumber(out); });
}

// ---- steps shared by the thread bodies ----

void CIOCANECUSystem::unlockStep(CIOCANDevice& device) {
    // Nothing is sent when no security key is enabled.
    if (!SecurityKeyEnabled()) return;
    CIOSecretScope secret(GetLog());
    // An ECU without the security system does not answer; the operation goes on regardless.
    if (device.CanUnlock(SecurityKey()) != PortResult::Success) {
        log(LogTransaction, LogWarning, "Didn't appear to support security system?");
    }
}

// ---- load and send data ----

std::uint64_t CIOCANECUSystem::bytesToMove(const CIOAddressRangeList& list, const char* verb) {
    // The total serves both as the check for an empty list (0 ends the caller with
    // InvalidParameters) and as the total for progress.
    const std::uint64_t total = list.TotalBytes();
    if (total == 0) {
        LogError(LogTransaction, Format("<-No bytes to %s?", verb));
        return 0;
    }
    log(LogTransaction, LogInfo,
        Format("Total number of bytes to %s: %llu in %zu maps", verb,
               static_cast<unsigned long long>(total), list.GetCount()));
    return total;
}

// at holds only the low 16 bits of the address, which is all the request carries.
IOSystemResult CIOCANECUSystem::sectionFailed(const char* what, IOPortResult r,
                                              std::uint16_t section, std::uint8_t dataClass,
                                              std::uint8_t segment, std::uint16_t at) {
    log(LogStep, calvora::LogError,
        Format("<-CAN %s operation failed with result %s. Section size %d. Class %02X, "
               "seg %02X, address %04X.",
               what, PortResultText(r).c_str(), section, dataClass, segment, at));
    return ToSystemResult(r);
}

IOSystemResult CIOCANECUSystem::DoLoadData() {
    LogEvent(LogTransaction, "->Entered Load Data Thread for Single CAN ECU System.");
    NotifyStage(ProgressStage::Entry);
    // Not const: the uploaded bytes are written into the ranges of this list.
    CIOAddressRangeList& list = LoadListForWorker();
    const std::uint64_t total = bytesToMove(list, "load");
    if (total == 0) return SystemResult::InvalidParameters;
    CIOCANDevice* device = nullptr;
    std::uint16_t buffer = 0;
    // A data load unlocks first; on failure openBuffered has already closed the device.
    if (IOSystemResult r = openBuffered(true, device, buffer)) return r;
    NotifyProgress(ProgressStage::Transfer, static_cast<float>(total), 0.0f);
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        CIOAddressRange* range = list.GetAt(i);
        // Null and empty ranges are skipped and add nothing to the progress count.
        if (range == nullptr || range->GetLength() == 0) continue;
        // The first failing range closes the device and ends the whole load.
        if (IOSystemResult r = loadRange(*device, *range, buffer, total, done)) {
            device->Close();
            return r;
        }
    }
    device->Close();
    LogEvent(LogTransaction, "<- Leaving Load Data from Single CAN ECU System with SUCCESS.");
    return SystemResult::Success;
}

IOSystemResult CIOCANECUSystem::loadRange(CIOCANDevice& device, CIOAddressRange& range,
                                          std::uint16_t buffer, std::uint64_t total,
                                          std::uint64_t& done) {
    // Storage is made on demand because each section is copied straight into the range's data.
    if (!range.HasData()) range.AllocateData();
    const auto dataClass = static_cast<std::uint8_t>(range.GetDataClass());
    const auto segment = static_cast<std::uint8_t>(range.GetSegment());
    std::vector<std::uint8_t> bytes;
    // End is inclusive. Each section is the rest of the range, capped at the buffer size: for
    // 0x1000-0x12FF (768 bytes) with a 512-byte buffer, 512 bytes at 0x1000, then 256 at 0x1200.
    for (std::uint32_t address = range.GetStart(); address <= range.GetEnd();) {
        const auto section = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(range.GetEnd() - address + 1, buffer));
        const auto at = static_cast<std::uint16_t>(address);
        // The ECU fills the interface buffer first, with a timeout that scales with the section's
        // length; the bytes are then read back from the buffer.
        if (IOPortResult r = device.UploadDataBuffer(dataClass, segment, section, at,
                                                     section * m_uploadTimePerByte)) {
            return sectionFailed("UploadDataBuffer", r, section, dataClass, segment, at);
        }
        if (IOPortResult r = device.ReadDataFromInterfaceBuffer(section, bytes)) {
            return sectionFailed("ReadDataFromInterfaceBuffer", r, section, dataClass, segment, at);
        }
        // The section lands at its offset from the range start, so the range's data ends up in
        // address order.
        std::copy_n(bytes.begin(), section, range.GetData() + (address - range.GetStart()));
        done += section;
        NotifyProgress(ProgressStage::Transfer, static_cast<float>(total),
                       static_cast<float>(done));
        // A short pause after each section before the next upload request.
        SleepMs(kSectionPauseMs);
        address += section;
    }
    return SystemResult::Success;
}

IOSystemResult CIOCANECUSystem::DoSendData() {
    LogEvent(LogTransaction, "->Entered Send Data Thread for Single CAN ECU System.");
    NotifyStage(ProgressStage::Entry);
    const CIOAddressRangeList& list = SendList();
    const std::uint64_t total = bytesToMove(list, "send");
    if (total == 0) return SystemResult::InvalidParameters;
    CIOCANDevice* device = nullptr;
    std::uint16_t buffer = 0;
    if (IOSystemResult r = openBuffered(true, device, buffer)) return r;
    // Logs a failed TerminateDataDownload and converts its port result.
    const auto terminateFailed = [&](IOPortResult r) {
        log(LogStep, calvora::LogError,
            Format("<-CAN TerminateDataDownload operation failed with result %s.",
                   PortResultText(r).c_str()));
        return ToSystemResult(r);
    };
    NotifyProgress(ProgressStage::Transfer, static_cast<float>(total), 0.0f);
    std::uint64_t done = 0;
    // The previous non-empty range, used to see where the segment changes.
    const CIOAddressRange* previous = nullptr;
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        const CIOAddressRange* range = list.GetAt(i);
        if (range == nullptr || range->GetLength() == 0) continue;
        // A data download is ended before the next segment is begun.
        if (previous && (previous->GetSegment() & 0xFF) != (range->GetSegment() & 0xFF)) {
            if (IOPortResult r = device->TerminateDataDownload()) {
                device->Close();
                return terminateFailed(r);
            }
        }
        if (IOSystemResult r = sendRange(*device, *range, buffer, total, done)) {
            device->Close();
            return r;
        }
        previous = range;
    }
    // The last download is ended once after every range has been sent; the device is closed before
    // the result is checked.
    const IOPortResult r = device->TerminateDataDownload();
    device->Close();
    if (r != PortResult::Success) return terminateFailed(r);
    LogEvent(LogTransaction, "<- Leaving Send Data to Single CAN ECU System with SUCCESS.");
    return SystemResult::Success;
}

IOSystemResult CIOCANECUSystem::sendRange(CIOCANDevice& device, const CIOAddressRange& range,
                                          std::uint16_t buffer, std::uint64_t total,
                                          std::uint64_t& done) {
    // A range without bytes has nothing that could be written.
    if (!range.HasData()) return SystemResult::MissingData;
    const auto dataClass = static_cast<std::uint8_t>(range.GetDataClass());
    const auto segment = static_cast<std::uint8_t>(range.GetSegment());
    // Sections are cut the same way as in loadRange.
    for (std::uint32_t address = range.GetStart(); address <= range.GetEnd();) {
        const auto section = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(range.GetEnd() - address + 1, buffer));
        const auto at = static_cast<std::uint16_t>(address);
        const std::span<const std::uint8_t> bytes(range.GetData() + (address - range.GetStart()),
                                                  section);
        // Every section is written from the start of the interface buffer, so each one has to be
        // downloaded before the next write replaces it.
        if (IOPortResult r = device.WriteDataToInterfaceBuffer(bytes)) {
            return sectionFailed("WriteDataToInterfaceBuffer", r, section, dataClass, segment, at);
        }
        if (IOPortResult r =
                device.DownloadDataBuffer(dataClass, segment, section, at, kDownloadTimeoutMs)) {
            return sectionFailed("DownloadDataBuffer", r, section, dataClass, segment, at);
        }
        done += section;
        NotifyProgress(ProgressStage::Transfer, static_cast<float>(total),
                       static_cast<float>(done));
        address += section;
    }
    return SystemResult::Success;
}

// ---- code ----

IOSystemResult CIOCANECUSystem::DoEraseCode() {
    LogEvent(LogTransaction, "->Entered Erase Code Thread for Single CAN ECU System.");
    NotifyStage(ProgressStage::Entry);
    CIOCANDevice* device = openDevice();
    if (device == nullptr) return SystemResult::NoPort;
    // Unlocks only when an unlock is required, and unlockStep then also needs an enabled key.
    if (IsSecurityUnlockRequired()) unlockStep(*device);
    const std::uint8_t mask = GetCPUMask();
    // The device waits for the ECU's completion message and reports the wait under CodeEraseWait.
    const IOPortResult r = device->CanEraseCode(mask, progress(), ProgressStage::CodeEraseWait);
    device->Close();
    if (r != PortResult::Success) {
        log(LogStep, calvora::LogError,
            Format("<-CAN EraseCode operation failed with result %s. CPU mask was %02Xh.",
                   PortResultText(r).c_str(), static_cast<unsigned>(mask)));
        return ToSystemResult(r);
    }
    LogEvent(LogTransaction, "<- Leaving Erase Code Thread for CAN ECU System with SUCCESS.");
    return SystemResult::Success;
}

// Sends one run of contiguous code bytes: writes it into the interface buffer, then has the ECU
// take it at run.start using m_codeMask. An empty run is a no-op that succeeds. The bytes are
// cleared only on success, so a failed run keeps its data.
IOSystemResult CIOCANECUSystem::flushRun(CIOCANDevice& device, CodeRun& run, std::uint8_t segment) {
    if (run.bytes.empty()) return SystemResult::Success;
    const std::uint8_t mask = m_codeMask;
    const auto failed = [&](const char* what, IOPortResult r) {
        LogError(LogTransaction,
                 Format("<- CAN %s failed with result %s. Nbytes=%d, Seg=%02X, Mask=%02X, "
                        "Address=%04X.",
                        what, PortResultText(r).c_str(), static_cast<int>(run.bytes.size()),
                        segment, mask, run.start));
        return ToSystemResult(r);
    };
    if (IOPortResult r = device.WriteDataToInterfaceBuffer(run.bytes)) {
        return failed("WriteDataToInterfaceBuffer", r);
    }
    if (IOPortResult r =
            device.DownloadCodeBuffer(mask, segment, static_cast<std::uint16_t>(run.bytes.size()),
                                      run.start, kCodeTimeoutMs)) {
        return failed("DownloadCodeBuffer", r);
    }
    run.bytes.clear();
    return SystemResult::Success;
}

IOSystemResult CIOCANECUSystem::DoSendCode() {
    LogEvent(LogTransaction, "->Entered Send Code Thread for Single CAN ECU System.");
    NotifyStage(ProgressStage::Entry);
    const std::vector<std::string>& lines = CodeLines();
    if (lines.empty()) {
        LogError(LogTransaction, "<-No code to send?");
        return SystemResult::InvalidParameters;
    }
    CIOCANDevice* device = nullptr;
    std::uint16_t buffer = 0;
    // No unlock is done for a code download.
    if (IOSystemResult r = openBuffered(false, device, buffer)) return r;
    // Progress for code is counted in lines, not in bytes.
    const auto count = static_cast<float>(lines.size());
    NotifyProgress(ProgressStage::CodeDownload, count, 0.0f);
    CodeRun run;
    std::uint32_t segment = 0;
    IOSystemResult result = SystemResult::Success;
    std::size_t handled = 0;
    for (const std::string& line : lines) {
        IntelHexRecord record;
        if (!decodeCodeLine(line, record)) {
            result = SystemResult::InvalidParameters;
            break;
        }
        // The run is sent before this record when the record is not a data record, would bring the
        // run to the buffer size or past it, or does not start where the run ends. With a 256-byte
        // buffer, a 240-byte run and a 16-byte record give 256 ≥ 256, so the run is flushed and a
        // run never holds more than buffer − 1 bytes.
        if (!run.bytes.empty() && (record.type != 0 || run.bytes.size() + record.count >= buffer ||
                                   record.address != run.next)) {
            result = flushRun(*device, run, static_cast<std::uint8_t>(segment));
            if (result != SystemResult::Success) break;
        }
        if (record.type == 0) {
            // A run's start address comes from its first data record.
            if (run.bytes.empty()) run.start = static_cast<std::uint16_t>(record.address);
            run.bytes.insert(run.bytes.end(), record.data, record.data + record.count);
            // next is 16-bit, so a record that ends at 0xFFFF wraps it to 0.
            run.next = static_cast<std::uint16_t>(record.address + record.count);
        } else if (!takeSegmentRecord(record, line, segment)) {
            result = SystemResult::InvalidParameters;
            break;
        }
        ++handled;
        NotifyProgress(ProgressStage::CodeDownload, count, static_cast<float>(handled));
    }
    // The last run goes out only when nothing failed; CanEndCodeDownload follows only after that
    // flush succeeds, and its own result is not part of the returned result.
    if (result == SystemResult::Success) {
        result = flushRun(*device, run, static_cast<std::uint8_t>(segment));
        if (result == SystemResult::Success) device->CanEndCodeDownload();
    }
    device->Close();
    LogEvent(LogTransaction, "<- Leaving Send Code Thread for CAN ECU System with result " +
                                 SystemResultText(result));
    return result;
}

// ---- command ----

IOSystemResult CIOCANECUSystem::DoSendCommand() {
    LogEvent(LogTransaction, "->Entered Send Command Thread for Single CAN ECU System.");
    // Without a command set it returns before the entry stage is reported and without opening the
    // device.
    if (!commandSet()) return SystemResult::InvalidParameters;
    NotifyStage(ProgressStage::Entry);
    CIOCANDevice* device = openDevice();
    if (device == nullptr) return SystemResult::NoPort;
    // The ECU's answer and the completion wait run inside the device call, with progress reported
    // under CommandWait.
    const IOPortResult r =
        device->CanSendCommand(command(), commandText(), progress(), ProgressStage::CommandWait);
    device->Close();
    const IOSystemResult result = ToSystemResult(r);
    LogEvent(LogTransaction, "<- Leaving Send Command Thread for CAN ECU System with result " +
                                 SystemResultText(result));
    return result;
}

// ---- realtime ----

bool CIOCANECUSystem::needsSplit(CIORealtimeData& frame) {
    // A frame is read on its own when it has more than 47 bytes or when its addresses span more
    // than one 256-byte page (address >> 8); 0x12F0 and 0x1305, for example, are on pages 0x12 and
    // 0x13.
    if (frame.GetTotalBytes() > CANMaxRealtimeBytes) return true;
    std::uint16_t device = 0, segment = 0;
    std::uint8_t dataClass = 0;
    std::uint32_t address = 0;
    bool more = frame.First(device, dataClass, segment, address);
    const std::uint32_t page = address >> 8;
    while (more) {
        if ((address >> 8) != page) return true;
        more = frame.Next(device, dataClass, segment, address);
    }
    return false;
}

// Appends the frame's address low bytes to the request when it fits; false means the request must
// be sent and cleared first. A frame with no addresses fits and adds nothing.
bool CIOCANECUSystem::addFrameToRequest(CIORealtimeData& frame, RealtimeRequest& request) {
    std::uint16_t device = 0, segment = 0;
    std::uint8_t dataClass = 0;
    std::uint32_t address = 0;
    if (!frame.First(device, dataClass, segment, address)) return true;
    const auto page = static_cast<std::uint8_t>(address >> 8);
    // A request covers one page only, so a frame on another page does not fit a non-empty request.
    if (!request.empty() && request.page != page) return false;
    if (request.lows.size() + frame.GetTotalBytes() > CANMaxRealtimeBytes) return false;
    request.hasPage = true;
    request.page = page;
    bool first = true;
    // The first pass uses the address that First already produced.
    for (bool more = true; more; more = frame.Next(device, dataClass, segment, address)) {
        request.lows.push_back(static_cast<std::uint8_t>(address));
        request.frames.push_back(&frame);
        // Only the first address of each frame is marked, which is where that frame's bytes start
        // in the reply.
        request.starts.push_back(first);
        first = false;
    }
    return true;
}

// One read covers the whole request, and the values come back in the order of the low bytes. Each
// frame gets the slice that starts at its marked index and is as long as its byte count: frame A
// with 3 bytes at 0..2 and frame B with 2 bytes at 3..4 get values[0..3) and values[3..5).
IOSystemResult CIOCANECUSystem::sendRealtimeRequest(CIOCANDevice& device,
                                                    const RealtimeRequest& request,
                                                    std::uint32_t passTick, bool& changed) {
    changed = false;
    // The tick is taken before the request goes out, and it stamps every frame in the reply.
    const std::uint32_t requestTick = Tick();
    std::vector<std::uint8_t> values;
    if (IOPortResult r = device.CanReadRealtime(request.page, request.lows, values))
        return ToSystemResult(r);
    // A reply with fewer values than addresses is rejected before any frame is updated.
    if (values.size() < request.lows.size()) return SystemResult::BadResponse;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < request.lows.size(); ++i) {
        if (!request.starts[i]) continue;
        CIORealtimeData* frame = request.frames[i];
        const std::size_t n = std::min<std::size_t>(frame->GetTotalBytes(), values.size() - i);
        bytes.assign(values.begin() + static_cast<std::ptrdiff_t>(i),
                     values.begin() + static_cast<std::ptrdiff_t>(i + n));
        deliverFrame(*frame, bytes, requestTick, passTick, changed);
    }
    // With per-frame notification, one update is sent per request that changed something.
    if (IsNotifyPerFrame() && changed) NotifyRealtimeUpdate(requestTick);
    return SystemResult::Success;
}

IOSystemResult CIOCANECUSystem::readSplitFrame(CIOCANDevice& device, CIORealtimeData& frame,
                                               std::uint32_t passTick, bool& changed) {
    changed = false;
    // The frame's addresses in order, cut where the page changes or a request is full.
    struct Piece {
        std::uint8_t page = 0;
        std::vector<std::uint8_t> lows;
    };
    std::vector<Piece> pieces;
    std::uint16_t dev = 0, segment = 0;
    std::uint8_t dataClass = 0;
    std::uint32_t address = 0;
    // 60 addresses all on page 0x20 become two pieces, of 47 and 13 addresses.
    for (bool more = frame.First(dev, dataClass, segment, address); more;
         more = frame.Next(dev, dataClass, segment, address)) {
        const auto page = static_cast<std::uint8_t>(address >> 8);
        if (pieces.empty() || pieces.back().page != page ||
            pieces.back().lows.size() == CANMaxRealtimeBytes) {
            pieces.push_back({page, {}});
        }
        pieces.back().lows.push_back(static_cast<std::uint8_t>(address));
    }
    const std::uint32_t requestTick = Tick();
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> values;
    for (const Piece& piece : pieces) {
        // Each piece gets its own retries; values is refilled by each read and appended to bytes
        // in piece order.
        const IOSystemResult r = withRetry([&]() -> IOSystemResult {
            if (IOPortResult p = device.CanReadRealtime(piece.page, piece.lows, values))
                return ToSystemResult(p);
            return values.size() < piece.lows.size() ? SystemResult::BadResponse
                                                     : SystemResult::Success;
        });
        if (r != SystemResult::Success) return r;
        bytes.insert(bytes.end(), values.begin(), values.end());
        // A stop request ends the read without delivering the partly read frame, and this still
        // counts as success.
        if (StopRequested()) return SystemResult::Success;
    }
    // The frame is delivered only when every one of its bytes was read.
    if (bytes.size() < frame.GetTotalBytes()) return SystemResult::BadResponse;
    deliverFrame(frame, bytes, requestTick, passTick, changed);
    if (IsNotifyPerFrame() && changed) NotifyRealtimeUpdate(requestTick);
    return SystemResult::Success;
}

// Two tries in all. Every failure is followed by a 10 ms pause and a debug line; the first shows 1
// retry left, the second shows 0 and returns that result.
IOSystemResult CIOCANECUSystem::withRetry(const std::function<IOSystemResult()>& read) {
    for (int retries = 1;; --retries) {
        const IOSystemResult r = read();
        if (r == SystemResult::Success) return r;
        SleepMs(kRetryPauseMs);
        DebugOutput(Format("CAN realtime failed with result %s. %d retries left\n",
                           SystemResultText(r).c_str(), retries));
        if (retries == 0) return r;
    }
}

IOSystemResult CIOCANECUSystem::DoRealtimeLoop() {
    auto& frames = RealtimeFramesForWorker();
    DebugOutput(Format("Size of RT list=%d\n", static_cast<int>(frames.size())));
    LogEvent(LogTransaction, "->Entered Realtime Loop Thread for Single CAN ECU System.");
    NotifyStage(ProgressStage::Entry);
    CIOCANDevice* device = openDevice();
    if (device == nullptr) {
        NotifyRealtimeError(SystemResult::NoPort);
        return SystemResult::NoPort;
    }
    if (frames.empty()) return SystemResult::Success;

    IOSystemResult result = SystemResult::Success;
    // The start of the current walk, handed to deliverFrame for every frame read during it.
    std::uint32_t passTick = Tick();
    bool changedInPass = false;
    RealtimeRequest request;
    // The request is not sent at the end of a walk: the next walk keeps filling it.
    while (result == SystemResult::Success && !StopRequested()) {
        bool gathered = false;
        for (auto& owned : frames) {
            if (StopRequested()) break;
            CIORealtimeData& frame = *owned;
            // CountDown is called only for active frames that have bytes, so only those frames
            // count down toward their next read.
            if (frame.GetActive() == 0 || frame.GetTotalBytes() == 0 || !frame.CountDown()) {
                continue;
            }
            gathered = true;
            bool changed = false;
            // A split frame is read right away and does not touch the pending request.
            if (needsSplit(frame)) {
                result = readSplitFrame(*device, frame, passTick, changed);
                if (result != SystemResult::Success) break;
                changedInPass = changedInPass || changed;
                continue;
            }
            // While the frame does not fit, the pending request is sent and cleared. needsSplit
            // has already ruled out frames over 47 bytes or spanning pages, so an empty request
            // always takes the frame and this loop ends.
            while (!addFrameToRequest(frame, request)) {
                result = withRetry(
                    [&] { return sendRealtimeRequest(*device, request, passTick, changed); });
                if (result != SystemResult::Success) break;
                changedInPass = changedInPass || changed;
                request.clear();
            }
            if (result != SystemResult::Success) break;
        }
        if (result != SystemResult::Success || StopRequested()) break;
        // Without per-frame notification, one update per walk is sent, and only when some frame
        // changed.
        if (!IsNotifyPerFrame() && changedInPass) NotifyRealtimeUpdate(passTick);
        changedInPass = false;
        passTick = Tick();
        // Nothing due in this walk: wait a little rather than spin.
        if (!gathered) SleepMs(kIdleWalkMs);
    }
    // Any failure ends the loop, and the error is reported before the thread leaves.
    if (result != SystemResult::Success) NotifyRealtimeError(result);
    LogEvent(LogTransaction,
             "<-Leaving Realtime Loop Thread with result: " + SystemResultText(result));
    return result;
}

}  // namespace calvora
