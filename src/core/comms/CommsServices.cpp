/*
 * Keeps data records bound to the caller's buffers and moves their bytes through a CIOSystem.
 * CreateRecord makes a record, ActivateRecord gives it a mode, direction and element range,
 * ReleaseRecord releases it, and DeleteRecord removes it once it is no longer in use.
 * TransferRecords turns each active transfer record into address ranges on the system's load or
 * send list, runs the lists with a progress window and copies loaded bytes back under the
 * binding's lock. Realtime records instead register their blobs as realtime clients, and
 * OnRealtimeUpdate copies a blob into the caller's buffer when its tick matches. Results become
 * user messages and codes through one ordered table.
 */
#include "comms/CommsServices.h"

#include <algorithm>
#include <cmath>

#include "comms/IODevice.h"
#include "comms/IOSystem.h"
#include "platform/Numbers.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

constexpr const char* kCaption = "Calvora";
constexpr const char* kCopyTitle = "Copying Data";
constexpr const char* kLoadText = "Loading data from the ECU...";
constexpr const char* kSendText = "Sending data to the ECU...";
constexpr const char* kProgrammingText = "Programming data...";
constexpr const char* kPinPrompt =
    "Please enter the correct PIN code to unlock the data in this device.";

std::unique_lock<std::mutex> lockData(const CommsRecordBinding& binding) {
    // Gives an empty lock when the binding has no mutex, so callers can lock the same way either
    // way.
    return binding.lock ? std::unique_lock(*binding.lock) : std::unique_lock<std::mutex>();
}

// The span of a transfer record's active elements: byte offset and length in the caller's
// data, and the address ranges. False for a record that cannot take part.
struct TransferSpan {
    CCommsDataRecord* record = nullptr;
    std::size_t offset = 0;
    std::size_t length = 0;
    // The whole size of the bound data, used to size the blob before a load.
    std::size_t size = 0;
    // The span in address ranges, cut at 64 KiB segment boundaries by AddSpan.
    CIOAddressRangeList ranges;
};

// The linear address of a record's first byte in the given addressing.
bool recordBase(const CommsRecordBinding& b, bool bySector, std::uint64_t& base) {
    // In sector addressing the low byte of location picks a 64 KiB block. Example: location 0x0203
    // and address 0x1234 give sector 3 and base 0x31234, and prepareSpan takes data class 0x02
    // from the high byte.
    if (!bySector) return RecordLinearAddress(b, base);
    if (b.address == nullptr || *b.address > 0xFFFFFFFFull) return false;
    const std::uint64_t sector = b.location ? (*b.location & 0xFF) : 0;
    base = sector * 0x10000 + *b.address;
    return base <= 0xFFFFFFFFull;
}

bool prepareSpan(CCommsDataRecord& record, bool bySector, TransferSpan& out) {
    // Example: element size 2, 20 bytes of data (10 elements), first 2, last 4, base 0x31234. This
    // gives offset 4, length 6 and start 0x31238, which is added as segment 3, start 0x1238, 6
    // bytes.
    const CommsRecordBinding& b = record.binding;
    if (b.data == nullptr || b.elementSize == nullptr) return false;
    std::size_t size = 0;
    {
        // The size is read under the binding's lock, as every access to the bound data is here.
        std::unique_lock<std::mutex> lock = lockData(b);
        size = b.data->size();
    }
    const std::size_t elementSize = *b.elementSize;
    // Refuses empty data, a zero element size and data that ends in a partial element.
    if (size == 0 || elementSize == 0 || size % elementSize != 0) return false;
    const std::size_t elements = size / elementSize;
    // first and last are inclusive element indexes, and both must lie within the data.
    if (record.first > record.last || record.last >= elements) return false;
    std::uint64_t base = 0;
    if (!recordBase(b, bySector, base)) return false;
    const std::uint64_t offset = std::uint64_t{record.first} * elementSize;
    const std::uint64_t length = std::uint64_t{record.last - record.first + 1} * elementSize;
    const std::uint64_t start = base + offset;
    // The span's length must fit AddSpan's 32-bit count, and the span must end within the 32-bit
    // address space.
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

struct TransferMessage {
    // serialOnly and canOnly restrict a row to serial or CAN links; code is what
    // TransferResultCode returns for the row.
    IOSystemResult bit;
    bool serialOnly, canOnly;
    const char* text;  // null: no message
    int code;
};

// Tried in order; the first bit that is set decides.
constexpr TransferMessage kTransferMessages[] = {
    {SystemResult::SecurityLocked, false, false,
     "THIS IS A PROTECTED ECU\n\nYou are not authorised to view or modify data in this unit\n"
     "using this PC software and user profile.\n\nPlease contact your ECU supplier for further "
     "help.",
     1},
    {SystemResult::PinCoded, false, false,
     "THIS ECU IS LOCKED WITH A PIN CODE\n\nYou must supply the correct code before you can view "
     "or modify data in this unit.\n\nPlease contact your ECU supplier for further help.",
     2},
    {SystemResult::ChecksumFail, true, false,
     "CHECKSUM MISMATCH\n\nPlease check that the ECU is powered and correctly connected and try "
     "again.",
     3},
    {SystemResult::Timeout, false, false,
     "THE ECU TIMED-OUT DURING THE DATA TRANSFER\n\nPlease check that the ECU is powered and "
     "correctly connected and try again.",
     4},
    {SystemResult::MemoryAccessFail, true, false,
     "ECU IS BUSY\n\nThe ECU is busy and cannot transfer data. Please wait a few seconds and try "
     "again.",
     5},
    {SystemResult::NoResponse, false, false,
     "ECU FAILED TO RESPOND\n\nPlease check that the ECU is powered and correctly connected and "
     "try again.",
     6},
    {SystemResult::Layer1, false, true,
     "AN ERROR OCCURED BETWEEN THE PC AND THE USB-CAN INTERFACE\n\nThe USB-CAN interface returned "
     "a communications error. Please check that all devices are connectly connected and try "
     "again.",
     7},
    {SystemResult::Layer2, false, true,
     "THE ECU RETURNED AN ERROR.\n\nThe ECU returned a general error code.\nPlease check that the "
     "ECU is powered and correctly connected and try again.",
     8},
    {SystemResult::Ignored, false, false, nullptr, 0},
};

const TransferMessage* FindMessage(IOSystemResult result, bool serial, bool can) {
    // A row matches when its bit is in result and the link passes its restriction. Example:
    // Timeout with ChecksumFail on a link that is not serial skips the serial-only checksum row
    // and returns the timeout row, code 4.
    for (const TransferMessage& m : kTransferMessages) {
        if (!(result & m.bit)) continue;
        if (m.serialOnly && !serial) continue;
        if (m.canOnly && !can) continue;
        return &m;
    }
    return nullptr;
}

}  // namespace

void ReverseCells(std::vector<std::uint8_t>& bytes, std::uint16_t elementSize) {
    // Reverses the bytes inside each whole element; sizes 0 and 1 do nothing and a trailing
    // partial element is left as it is. Applying it twice gives back the original order, so loads
    // and sends use the same call.
    if (elementSize < 2) return;
    for (std::size_t at = 0; at + elementSize <= bytes.size(); at += elementSize)
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + elementSize));
}

int TransferResultCode(IOSystemResult result, bool serial, bool can) {
    // Zero means success. A result with bits set that no row matches gives 7, and a result whose
    // only matching row is the Ignored one gives 0.
    if (result == 0) return 0;
    if (const TransferMessage* m = FindMessage(result, serial, can)) return m->code;
    return 7;
}

std::string TransferResultMessage(IOSystemResult result, bool serial, bool can) {
    if (result == 0) return {};
    // The Ignored row has no text, so its result yields an empty string and ReportTransfer shows
    // nothing; an unmatched result gets the generic text with its code in hex.
    if (const TransferMessage* m = FindMessage(result, serial, can)) return m->text ? m->text : "";
    return Format(
        "DATA TRANSFER FAILED (unspecified reason, code %04Xh)\n\nPlease check that the "
        "ECU is powered and correctly connected and try again.",
        result);
}

bool RecordLinearAddress(const CommsRecordBinding& b, std::uint64_t& linear) {
    if (b.address == nullptr || *b.address > 0xFFFFFFFFull) return false;
    // Without a page the page is 0. Example: page 2 and address 0x10 give linear 0x20010.
    const std::uint64_t page = b.page ? *b.page : 0;
    linear = page * 0x10000 + *b.address;
    return linear <= 0xFFFFFFFFull;
}

CCommsServices::CCommsServices(CIORealtimeWatcher* owner, Prompts* prompts)
    : m_owner(owner), m_prompts(prompts) {}

CCommsServices::~CCommsServices() = default;

void CCommsServices::ResetServices() {
    // Drops every record along with the log contents and the progress numbers of the last
    // operation.
    m_records.clear();
    m_log.Reset();
    m_progressTotal = 0;
    m_progressDone = 0;
    m_programming = false;
}

void CCommsServices::OnRealtimeUpdate(std::uint32_t tick) {
    bool any = false;
    // Every realtime record with bound data is checked; a record whose blob tick differs from this
    // tick was not refreshed in this frame and is skipped.
    for (const auto& r : m_records) {
        if (r->mode != RecordMode::Realtime || !r->binding.data) continue;
        std::uint32_t blobTick = 0;
        // Bytes and tick come out of the blob together under its lock, so they always belong to
        // the same update.
        std::vector<std::uint8_t> bytes = r->blob.Snapshot(&blobTick);
        if (blobTick != tick) continue;
        {
            std::unique_lock<std::mutex> lock;
            if (r->binding.lock) lock = std::unique_lock(*r->binding.lock);
            std::vector<std::uint8_t>& out = *r->binding.data;
            // Copies into the caller's buffer under the caller's lock, cut to the shorter of the
            // two.
            std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
        }
        if (r->binding.tick) r->binding.tick->store(tick);
        any = true;
    }
    // The owner is told once per tick, and only when at least one record was copied.
    if (any && m_owner) m_owner->OnRealtimeUpdate(tick);
}

void CCommsServices::OnRealtimeError(IOSystemResult result) {
    if (m_owner) m_owner->OnRealtimeError(result);
}

void CCommsServices::OnProgress(std::uint8_t stage, float total, float done) {
    m_progressTotal = total;
    m_progressDone = done;
    // Stages 2 and 6 set the programming flag; only ResetServices clears it again.
    if (stage == 2 || stage == 6) m_programming = true;
}

// ---- the operation frame and its progress window ----

void CCommsServices::Pump::PumpOnce() {
    // Redraws the progress window first, then lets the front pump, if there is one, run its own
    // step.
    m_services.updateWindow();
    if (m_services.m_frontPump) m_services.m_frontPump->PumpOnce();
}

void CCommsServices::BeginOperation(CIOSystem& system, CIODevice& device, std::uint8_t threshold) {
    // The log is attached to the system, the device and any linked device before it starts.
    // Clearing the transaction watchers leaves this object as the only one.
    system.SetLog(&m_log);
    device.SetLog(&m_log);
    if (m_linkedDevice) m_linkedDevice->SetLog(&m_log);
    m_log.Start(threshold);
    system.ClearTransactionWatchers();
    system.AddTransactionWatcher(this);
}

void CCommsServices::EndOperation(CIOSystem& system, CIODevice& device, const char* logFile) {
    // Undoes BeginOperation in reverse. The log is written to the syslog folder when one is set
    // and stopped otherwise, and then detached from every device.
    system.ClearTransactionWatchers();
    if (!m_syslogFolder.empty()) {
        WriteCommsLog(m_log, m_syslogFolder, logFile);
    } else {
        m_log.Stop();
    }
    system.SetLog(nullptr);
    device.SetLog(nullptr);
    if (m_linkedDevice) m_linkedDevice->SetLog(nullptr);
}

void CCommsServices::showWindow(const std::string& title, const std::string& text) {
    // The numbers of the last operation must not show in this one.
    CCommsServices::OnProgress(0, 0.0f, 0.0f);
    m_windowText = text;
    // Records the programming state at the start, so the programming text appears only when
    // programming begins during this operation.
    m_programmingAtStart = ProgrammingMode();
    // -1 matches no real percentage, so the first updateWindow always draws.
    m_windowPercent = -1;
    m_windowShown = m_prompts != nullptr;
    if (!m_windowShown) return;
    m_prompts->progressBegin(title, 100);
    updateWindow();
}

void CCommsServices::updateWindow() {
    if (!m_windowShown) return;
    const float total = ProgressTotal();
    const float done = ProgressDone();
    int percent = 0;
    // Example: 512 bytes done of 2048 gives 25; a zero total gives 0 and no byte counts. The
    // window is redrawn only when the rounded percentage changes.
    if (total > 0.0f)
        percent = static_cast<int>(std::lround(std::clamp(done / total, 0.0f, 1.0f) * 100.0f));
    if (percent == m_windowPercent) return;
    m_windowPercent = percent;
    const bool programming = ProgrammingMode() && !m_programmingAtStart;
    if (total > 0.0f)
        m_prompts->progressBytes(static_cast<std::uint64_t>(std::max(done, 0.0f)),
                                 static_cast<std::uint64_t>(total));
    m_prompts->progressStep(static_cast<std::uint32_t>(percent),
                            programming ? kProgrammingText : m_windowText);
}

void CCommsServices::closeWindow() {
    // One last update before ending, so the final percentage is drawn.
    if (!m_windowShown) return;
    updateWindow();
    m_prompts->progressEnd();
    m_windowShown = false;
}

IOSystemResult CCommsServices::RunWithWindow(CIOSystem& system, IOSystemResult (CIOSystem::*run)(),
                                             const std::string& title, const std::string& text,
                                             bool show) {
    if (show) showWindow(title, text);
    // Calls the given CIOSystem member on system; the window is shown around it only when show is
    // set.
    const IOSystemResult result = (system.*run)();
    if (show) closeWindow();
    return result;
}

// ---- transfers ----

CCommsDataRecord* CCommsServices::DataDownloadBlock() {
    // The first in-use send transfer record whose location's high byte names the second chipfile
    // class.
    for (const auto& r : m_records) {
        if (r->mode != RecordMode::Transfer || !r->InUse() ||
            r->direction != RecordDirection::Send || r->binding.location == nullptr) {
            continue;
        }
        if ((*r->binding.location >> 8) == DataClass::SecondChipfile) return r.get();
    }
    return nullptr;
}

bool CCommsServices::RecordSendBytes(CCommsDataRecord& record, RecordAddressing addressing,
                                     std::uint64_t& start, std::vector<std::uint8_t>& bytes) {
    TransferSpan span;
    // Uses the same span and byte order as TransferRecords, so the caller gets exactly what a send
    // would carry. start is the linear address of the first piece, 0x31238 in the prepareSpan
    // example.
    if (!prepareSpan(record, addressing == RecordAddressing::Sector, span)) return false;
    {
        std::unique_lock<std::mutex> lock = lockData(record.binding);
        record.blob.Assign(*record.binding.data);
    }
    bytes.assign(span.length, 0);
    if (!record.blob.Read(span.offset, bytes.data(), bytes.size())) return false;
    ReverseCells(bytes, record.ElementSize());
    const CIOAddressRange* first = span.ranges.GetAt(0);
    if (first == nullptr) return false;
    start = std::uint64_t{first->GetSegment()} * 0x10000 + first->GetStart();
    return true;
}

IOSystemResult CCommsServices::TransferRecords(CIOSystem& system, RecordAddressing addressing,
                                               const CCommsDataRecord* only) {
    // Every load is queued and run before any send. Records that cannot be spanned, read or added
    // to a list are skipped without a result bit.
    const bool bySector = addressing == RecordAddressing::Sector;
    system.ClearLoadList();
    system.ClearSendList();
    std::vector<TransferSpan> loads;
    std::uint64_t loadBytes = 0;
    std::uint64_t sendBytes = 0;
    for (const auto& r : m_records) {
        if (r->mode != RecordMode::Transfer || !r->InUse()) continue;
        if (only != nullptr && r.get() != only) continue;
        TransferSpan span;
        if (!prepareSpan(*r, bySector, span)) continue;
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
            // The blob is sized to the whole data so that the write at span.offset after the load
            // fits.
            r->blob.Resize(span.size);
            if (!system.AddLoadRanges(span.ranges)) continue;
            loadBytes += span.length;
            loads.push_back(std::move(span));
        }
    }

    // Stays Ignored when nothing was queued in either direction.
    IOSystemResult result = SystemResult::Ignored;
    bool loaded = false;
    if (loadBytes > 0) {
        IOSystemResult loadResult =
            RunWithWindow(system, &CIOSystem::RunLoadData, kCopyTitle, kLoadText, loadBytes > 1);
        if (loadResult == SystemResult::Success) {
            for (const TransferSpan& span : loads) {
                std::vector<std::uint8_t> bytes(span.length);
                const bool copied = system.CopyLoadedData(span.ranges, bytes.data(), bytes.size());
                ReverseCells(bytes, span.record->ElementSize());
                if (!copied || !span.record->blob.Write(span.offset, bytes.data(), bytes.size())) {
                    // A span that could not be copied out or stored marks the whole result with
                    // MissingData, and the other spans still go on.
                    loadResult |= SystemResult::MissingData;
                    continue;
                }
                std::unique_lock<std::mutex> lock = lockData(span.record->binding);
                std::vector<std::uint8_t>& out = *span.record->binding.data;
                // The bound data is measured again under its lock; a span now past its end is
                // skipped and one partly past it is cut.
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
            RunWithWindow(system, &CIOSystem::RunSendData, kCopyTitle, kSendText, sendBytes > 1);
        // A failed load is not hidden by a good send.
        result = loaded ? (result | sendResult) : sendResult;
    }

    // The lists are dumped into the log before they are cleared.
    m_log.AddEvent(LogStep, LogInfo, system.DumpLists(false, false, false));
    system.ClearLoadList();
    system.ClearSendList();
    return result;
}

std::optional<std::uint16_t> CCommsServices::AskPin() {
    if (!m_prompts) return std::nullopt;
    // Asks again until the text is valid, and returns nullopt with no prompts or when the user
    // cancels. Example: 70000 has five digits but exceeds 65535, so the user is asked again.
    for (;;) {
        std::optional<std::string> text = m_prompts->enterText(kPinPrompt, true);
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

int CCommsServices::ReportTransfer(IOSystemResult result, bool serial, bool can) {
    // The message box appears only for a non-empty text and when prompts exist; the code is
    // returned either way.
    const std::string text = TransferResultMessage(result, serial, can);
    if (!text.empty() && m_prompts) {
        m_prompts->message(text, kCaption, MessageButtons::Ok, MessageIcon::Warning);
    }
    return TransferResultCode(result, serial, can);
}

// ---- realtime ----

bool CCommsServices::AddRealtimeRecords(
    CIOSystem& system,
    const std::function<void(const CCommsDataRecord&, std::uint64_t, std::size_t)>& added) {
    // Each in-use realtime record gets one range in segment 0 and a blob of its size, and then
    // becomes a realtime client.
    for (const auto& r : m_records) {
        if (r->mode != RecordMode::Realtime || !r->InUse()) continue;
        const std::size_t size = r->Size();
        std::uint64_t linear = 0;
        if (size == 0 || !RecordLinearAddress(r->binding, linear)) continue;
        // Realtime bytes are named by a page select and an address low byte.
        if (linear > 0xFFFF || linear + size > 0x10000) continue;
        r->ranges.RemoveAll();
        r->ranges.AddSpan(
            static_cast<std::uint8_t>(r->binding.location ? *r->binding.location >> 8 : 0), 0,
            static_cast<std::uint16_t>(linear), static_cast<std::uint32_t>(size));
        r->blob.Resize(size);
        if (!system.AddRealtimeClient(&r->blob, r->ranges, 0, 1, {})) {
            // One failure removes every client added so far, so the system is never left half set
            // up.
            system.RemoveRealtimeClients();
            m_log.AddEvent(LogTransaction, LogError, "Realtime data could not be set up.");
            return false;
        }
        if (added) added(*r, linear, size);
    }
    return true;
}

const CCommsDataRecord* CCommsServices::KnobRecord() const {
    for (const auto& r : m_records) {
        // The first knob record that has at least three bytes.
        if (r->mode == RecordMode::Knob && r->Size() >= 3) return r.get();
    }
    return nullptr;
}

void CCommsServices::ArmMappingKnob(CIOSystem& system, bool duplexStream) {
    // Disarmed first, so without a duplex stream or without a knob record the knob stays off.
    system.SetMappingKnob(false, nullptr);
    if (!duplexStream) return;
    // The knob's raw value follows the first byte of the buffer; the worker copies it under the
    // record's own lock, as it does for realtime data.
    if (const CCommsDataRecord* r = KnobRecord())
        system.SetMappingKnob(true, r->binding.data->data() + 1, r->binding.lock);
}

bool CCommsServices::WatchRealtimeRecords(
    CIOSystem& system,
    const std::function<void(const CCommsDataRecord&, std::uint64_t, std::size_t)>& added) {
    // Clears earlier clients and watchers first; the watcher and per-frame notification are set
    // only after every client was added.
    UnwatchRealtime(system);
    if (!AddRealtimeRecords(system, added)) return false;
    system.AddRealtimeWatcher(this);
    system.SetNotifyPerFrame(true);
    return true;
}

void CCommsServices::UnwatchRealtime(CIOSystem& system) {
    system.RemoveRealtimeClients();
    system.ClearRealtimeWatchers();
}

void CCommsServices::StopRealtimeWatch(CIOSystem& system) {
    // The loop stops before its clients and watchers are removed.
    system.StopRealtime();
    UnwatchRealtime(system);
}

// ---- what every connection shares ----

void CCommsServices::ShutDownConnection(CIOSystem* system, CIODevice* device) {
    // Either argument may be null; the system is stopped and reset before the device is closed.
    if (system) {
        system->StopRealtime();
        system->RemoveRealtimeClients();
        system->ResetSystem();
    }
    if (device) device->Close();
}

bool CCommsServices::SettleSystem(CIOSystem* system) {
    // True when there is no system or it is not busy; otherwise it is reset, and the result says
    // whether it left Busy.
    if (!system || system->GetState() != SystemState::Busy) return true;
    system->ResetSystem();
    return system->GetState() != SystemState::Busy;
}

int CCommsServices::ReadEcuIdentifier(CIOSystem* idleSystem, std::string& out) {
    // 1 without a system, 2 when the read fails, and 0 with out filled.
    if (!idleSystem) return 1;
    return idleSystem->ReadIdentifier(out) == SystemResult::Success ? 0 : 2;
}

// ---- operations this base does not support ----

int CCommsServices::DoRequest(const std::string&, const std::string&) {
    // Each of these answers -1 and leaves its arguments untouched.
    return -1;
}
int CCommsServices::DoQuery(std::string&) {
    return -1;
}
int CCommsServices::ReadRaw(std::size_t, std::uint8_t*) {
    return -1;
}
int CCommsServices::WriteRaw(std::size_t, const std::uint8_t*) {
    return -1;
}
int CCommsServices::GetEcuIdentifier(std::string&) {
    return -1;
}
int CCommsServices::SetImageEnd(std::uint16_t, std::uint16_t) {
    return -1;
}
int CCommsServices::SetImageStart(std::uint16_t, std::uint16_t) {
    return -1;
}
int CCommsServices::StopRealtimeData() {
    return -1;
}
int CCommsServices::TransferData(std::uint16_t, std::uint16_t) {
    return -1;
}
int CCommsServices::StartRecordModeTwo(std::uint16_t, std::uint16_t) {
    return -1;
}
int CCommsServices::StartRealtimeData() {
    return -1;
}
int CCommsServices::Disconnect() {
    return -1;
}
int CCommsServices::Connect(const std::string&, int) {
    return -1;
}

CCommsDataRecord* CCommsServices::FindRecord(std::uint32_t key) {
    // CreateRecord does not check for an existing key, so this returns the first record made with
    // the key.
    for (const auto& r : m_records)
        if (r->key == key) return r.get();
    return nullptr;
}

int CCommsServices::CreateRecord(std::uint32_t key, const CommsRecordBinding& binding) {
    auto r = std::make_unique<CCommsDataRecord>();
    r->key = key;
    r->binding = binding;
    m_records.push_back(std::move(r));
    return RecordResult::Done;
}

namespace {

void RecomputeLowest(CCommsDataRecord& r) {
    // users is the sum of all uses and lowestPriority the smallest priority key, 0xFF when none is
    // left. Example: priority 5 used twice and priority 3 once give users 3 and lowest 3.
    r.lowestPriority = 0xFF;
    r.users = 0;
    for (const auto& p : r.priorities) {
        r.users += p.uses;
        r.lowestPriority = std::min(r.lowestPriority, p.key);
    }
}

}  // namespace

int CCommsServices::ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last,
                                   int direction, std::uint8_t priority, std::uint8_t mode) {
    CCommsDataRecord* r = FindRecord(key);
    if (!r) return RecordResult::NoRecord;
    r->mode = mode;
    // Direction 1 means send and any other value means load.
    r->direction = direction == 1 ? RecordDirection::Send : RecordDirection::Load;
    r->first = first;
    r->last = last;
    // Each activation at a priority adds one use of it, so the record stays counted until it has
    // been released as many times.
    auto it = std::find_if(r->priorities.begin(), r->priorities.end(),
                           [&](const auto& p) { return p.key == priority; });
    if (it == r->priorities.end())
        r->priorities.push_back({priority, 1});
    else
        ++it->uses;
    RecomputeLowest(*r);
    // A zero tick marks the bound data as not yet updated by this activation.
    if (r->binding.tick) r->binding.tick->store(0);
    return RecordResult::Done;
}

int CCommsServices::ReleaseRecord(std::uint32_t key, std::uint8_t priority) {
    CCommsDataRecord* r = FindRecord(key);
    if (!r) return RecordResult::NoRecord;
    auto it = std::find_if(r->priorities.begin(), r->priorities.end(),
                           [&](const auto& p) { return p.key == priority; });
    // Removes one use of the priority and drops the entry when none is left; the mode becomes Idle
    // even while other uses remain.
    if (it != r->priorities.end() && --it->uses == 0) r->priorities.erase(it);
    RecomputeLowest(*r);
    r->mode = RecordMode::Idle;
    return RecordResult::Done;
}

int CCommsServices::DeleteRecord(std::uint32_t key) {
    auto it = std::find_if(m_records.begin(), m_records.end(),
                           [&](const auto& r) { return r->key == key; });
    if (it == m_records.end()) return RecordResult::NoRecord;
    // A record still in use is kept, and InUse is returned.
    if ((*it)->InUse()) return RecordResult::InUse;
    m_records.erase(it);
    return RecordResult::Done;
}

}  // namespace calvora
