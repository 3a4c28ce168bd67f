#include "comms/CommsServices.h"

#include <algorithm>

#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

struct TransferMessage {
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
    if (elementSize < 2) return;
    for (std::size_t at = 0; at + elementSize <= bytes.size(); at += elementSize)
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + elementSize));
}

int TransferResultCode(IOSystemResult result, bool serial, bool can) {
    if (result == 0) return 0;
    if (const TransferMessage* m = FindMessage(result, serial, can)) return m->code;
    return 7;
}

std::string TransferResultMessage(IOSystemResult result, bool serial, bool can) {
    if (result == 0) return {};
    if (const TransferMessage* m = FindMessage(result, serial, can)) return m->text ? m->text : "";
    return Format(
        "DATA TRANSFER FAILED (unspecified reason, code %04Xh)\n\nPlease check that the "
        "ECU is powered and correctly connected and try again.",
        result);
}

CCommsServices::CCommsServices(CIORealtimeWatcher* owner, Prompts* prompts)
    : m_owner(owner), m_prompts(prompts) {}

CCommsServices::~CCommsServices() = default;

void CCommsServices::ResetServices() {
    m_records.clear();
    m_log.Reset();
    m_progressTotal = 0;
    m_progressDone = 0;
    m_programming = false;
}

void CCommsServices::OnRealtimeUpdate(std::uint32_t tick) {
    bool any = false;
    for (const auto& r : m_records) {
        if (r->mode != RecordMode::Realtime || !r->binding.data) continue;
        std::uint32_t blobTick = 0;
        std::vector<std::uint8_t> bytes = r->blob.Snapshot(&blobTick);
        if (blobTick != tick) continue;
        {
            std::unique_lock<std::mutex> lock;
            if (r->binding.lock) lock = std::unique_lock(*r->binding.lock);
            std::vector<std::uint8_t>& out = *r->binding.data;
            std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
        }
        if (r->binding.tick) r->binding.tick->store(tick);
        any = true;
    }
    if (any && m_owner) m_owner->OnRealtimeUpdate(tick);
}

void CCommsServices::OnRealtimeError(IOSystemResult result) {
    if (m_owner) m_owner->OnRealtimeError(result);
}

void CCommsServices::OnProgress(std::uint8_t stage, float total, float done) {
    m_progressTotal = total;
    m_progressDone = done;
    if (stage == 2 || stage == 6) m_programming = true;
}

int CCommsServices::DoRequest(const std::string&, const std::string&) {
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
    r->direction = direction == 1 ? RecordDirection::Send : RecordDirection::Load;
    r->first = first;
    r->last = last;
    auto it = std::find_if(r->priorities.begin(), r->priorities.end(),
                           [&](const auto& p) { return p.key == priority; });
    if (it == r->priorities.end())
        r->priorities.push_back({priority, 1});
    else
        ++it->uses;
    RecomputeLowest(*r);
    if (r->binding.tick) r->binding.tick->store(0);
    return RecordResult::Done;
}

int CCommsServices::ReleaseRecord(std::uint32_t key, std::uint8_t priority) {
    CCommsDataRecord* r = FindRecord(key);
    if (!r) return RecordResult::NoRecord;
    auto it = std::find_if(r->priorities.begin(), r->priorities.end(),
                           [&](const auto& p) { return p.key == priority; });
    if (it != r->priorities.end() && --it->uses == 0) r->priorities.erase(it);
    RecomputeLowest(*r);
    r->mode = RecordMode::Idle;
    return RecordResult::Done;
}

int CCommsServices::DeleteRecord(std::uint32_t key) {
    auto it = std::find_if(m_records.begin(), m_records.end(),
                           [&](const auto& r) { return r->key == key; });
    if (it == m_records.end()) return RecordResult::NoRecord;
    if ((*it)->InUse()) return RecordResult::InUse;
    m_records.erase(it);
    return RecordResult::Done;
}

}  // namespace calvora
