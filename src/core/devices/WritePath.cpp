/*
 * Reads a device's current cells for chosen parameters into private buffers, lets edits be staged
 * on copies of those cells, and sends only the span that differs. Each loaded parameter is a
 * Member: a buffer bound in the path's own parameter group, plus a staged byte vector. Load fills
 * both, Stage and StageBytes change only the staged vector, and Commit diffs staged against the
 * buffer, sends, then brings the buffer up to date. Write and Undo chain these steps for a single
 * parameter. Buffer bytes are read and written only under the blob's lock, because the buffer
 * lives in the ECU's group rather than in this object.
 */
#include "devices/WritePath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string_view>

#include "config/Parameter.h"
#include "config/Scales.h"
#include "comms/CommsServices.h"
#include "config/ValueConversion.h"
#include "devices/DeviceTransferResult.h"
#include "devices/ParameterGroup.h"
#include "devices/VirtualECU.h"

namespace calvora {

namespace {

// Used both when a parameter joins the group and when a buffer is activated for a send.
constexpr std::uint8_t kPriority = 1;

// The cell index of the first and last byte that differ, or nothing when the bytes are equal.
std::optional<CellSpan> ChangedCells(const std::vector<std::uint8_t>& before,
                                     const std::vector<std::uint8_t>& after,
                                     std::uint16_t bytesPerCell) {
    // Only the bytes both vectors hold are compared. For example, with 2 bytes per cell, if bytes
    // 3 and 5 differ, first is 3 and last is 5, giving cells 1 to 2.
    const std::size_t n = std::min(before.size(), after.size());
    std::optional<std::size_t> first, last;
    for (std::size_t b = 0; b < n; ++b) {
        if (before[b] == after[b]) continue;
        if (!first) first = b;
        last = b;
    }
    // A zero cell width yields nothing even when bytes differ, so the divisions below never divide
    // by zero.
    if (!first || bytesPerCell == 0) return std::nullopt;
    return CellSpan{*first / bytesPerCell, *last / bytesPerCell};
}

// NaN is refused before conversion. raw starts as the old cell value and is handed to ValueToRawEx
// to be overwritten. Any result other than InRange or Clamped is a failure.
bool RawForNumber(const CORVData_Parameter& p, double value, std::uint64_t old, std::uint64_t& raw,
                  bool& clamped) {
    clamped = false;
    if (std::isnan(value)) return false;
    raw = old;
    switch (ValueToRawEx(p.Format(), static_cast<float>(value), raw)) {
        case ValueToRawResult::InRange:
            return true;
        case ValueToRawResult::Clamped:
            clamped = true;
            return true;
        default:
            return false;
    }
}

}  // namespace

// Only the low byte of layoutCode holds the record mode.
bool IsLiveValue(const CORVData_Parameter& parameter) {
    return (parameter.layoutCode & 0xFF) == RecordMode::Realtime;
}

bool RawForText(const CORVData_Parameter& p, const std::string& text, std::uint64_t old,
                std::uint64_t& raw, bool& clamped) {
    clamped = false;
    // With a string scale, the text must exactly match a filled state, and the first match wins.
    // No match is a failure, and no numeric parse is attempted. Only the state's masked bits
    // change: old 0b1010, mask 0b0011 and value 0b0001 give 0b1001.
    if (p.stringScale) {
        const CORVData_StringStateInfo& s = *p.stringScale;
        for (std::size_t i = 0; i < s.numberOfStates; ++i) {
            if (i < s.filled.size() && s.filled[i] && s.texts[i] == text) {
                raw = (old & ~s.masks[i]) | (s.values[i] & s.masks[i]);
                return true;
            }
        }
        return false;
    }
    // std::from_chars uses no locale and rejects a leading '+', so the '+' is stripped first. The
    // whole text must be consumed, so "", "+", "1.5x" and surrounding spaces all fail.
    std::string_view t = text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double d = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return false;
    return RawForNumber(p, d, old, raw, clamped);
}

// A loaded parameter: its buffer in the path's private group and the cells staged for sending.
struct CWritePath::Member {
    // Compared by address, so the same parameter object must be passed each time.
    const CORVData_Parameter* parameter = nullptr;
    CSharedBuffer* buffer = nullptr;
    // A full copy of the buffer's bytes with edits applied; it becomes the new cells at Commit.
    std::vector<std::uint8_t> staged;
    // Sticky across Stage calls until the next Commit reports and clears it.
    bool clamped = false;
};

CWritePath::CWritePath(CORVVirtualECU& ecu, std::string device, ModStamp stamp)
    : m_ecu(ecu), m_device(std::move(device)), m_stamp(stamp) {}

// The group created by the first Load goes away with the path.
CWritePath::~CWritePath() {
    if (m_group) m_ecu.DeleteParameterGroup(m_group);
}

// Linear search by parameter address; null when not loaded.
CWritePath::Member* CWritePath::Find(const CORVData_Parameter& parameter) const {
    for (const auto& m : m_members)
        if (m->parameter == &parameter) return m.get();
    return nullptr;
}

const CORVData_RawBlob* CWritePath::Cells(const CORVData_Parameter& parameter) const {
    const Member* m = Find(parameter);
    return m && m->buffer ? m->buffer->blob.get() : nullptr;
}

const std::vector<std::uint8_t>* CWritePath::Staged(const CORVData_Parameter& parameter) const {
    const Member* m = Find(parameter);
    return m && m->buffer ? &m->staged : nullptr;
}

// m_refused and m_deviceResult describe only this call. Parameters that are null or already loaded
// are skipped, so repeat loads cost no transfer.
WriteResult CWritePath::Load(std::span<const CORVData_Parameter* const> parameters) {
    m_refused = nullptr;
    m_deviceResult = 0;
    if (!m_ecu.FindDevice(m_device)) return WriteResult::NoDevice;
    if (!m_group) m_group = m_ecu.CreateParameterGroup();
    const std::size_t before = m_members.size();
    for (const CORVData_Parameter* p : parameters) {
        if (!p || Find(*p)) continue;
        if (m_ecu.AddToGroupByName(m_group, m_device, p->name, kPriority, MemberLookup::ParametersOnly,
                                   MemberBuffer::Private) != 0) {
            m_refused = p;
            return WriteResult::NotLoaded;
        }
        auto member = std::make_unique<Member>();
        member->parameter = p;
        m_members.push_back(std::move(member));
    }
    // Nothing new was added, so no bind or transfer is needed.
    if (m_members.size() == before) return WriteResult::Done;
    // Binding gives every member its buffer; no display takes part.
    m_ecu.BindGroup(m_group, nullptr, nullptr, nullptr);
    // Every member's buffer is looked up again after binding, including those loaded earlier, by
    // matching the group's records to the parameter address.
    for (const auto& m : m_members) {
        for (const auto& record : m_group->Records())
            if (record->parameter == m->parameter) m->buffer = record->mainBuffer;
        if (!m->buffer) {
            m_refused = m->parameter;
            return WriteResult::NotLoaded;
        }
    }
    // The group is active only for the length of the load transfer, and it is deactivated whatever
    // the result.
    m_ecu.ActivateGroup(m_group, m_device, GroupFlags::Load);
    const DeviceTransferResult r = m_ecu.RunDeviceTransfer(m_device, GroupFlags::Load);
    m_ecu.DeactivateGroup(m_group, m_device, GroupFlags::Load);
    m_deviceResult = static_cast<int>(r);
    if (r == DeviceTransferResult::FeatureDisabled) return WriteResult::FeatureDisabled;
    if (r != DeviceTransferResult::Done) return WriteResult::LoadFailed;
    // Edits staged on members loaded before stay staged.
    for (std::size_t i = before; i < m_members.size(); ++i) {
        Member& m = *m_members[i];
        std::lock_guard lock(m.buffer->blob->lock);
        m.staged = m.buffer->blob->data;
    }
    return WriteResult::Done;
}

// The edit is applied to a scratch copy of the staged bytes. A failure on any cell returns before
// the copy replaces staged, so a partly applied span is never kept.
WriteResult CWritePath::Stage(const ValueEdit& edit, bool* clamped) {
    if (clamped) *clamped = false;
    if (!edit.parameter) return WriteResult::NotLoaded;
    if (IsLiveValue(*edit.parameter)) return WriteResult::LiveValue;
    Member* m = Find(*edit.parameter);
    if (!m || !m->buffer) return WriteResult::NotLoaded;

    CORVData_RawBlob scratch;
    scratch.bytesPerCell = m->buffer->blob->bytesPerCell;
    scratch.data = m->staged;
    scratch.size = static_cast<std::uint32_t>(scratch.data.size());
    // Example: 4 cells with a span of 2 to 5 gives CellOutside. An absent span covers cells 0 to
    // 3.
    const std::uint64_t cells = scratch.CellCount();
    if (cells == 0) return WriteResult::CellOutside;
    const CellSpan span = edit.cells.value_or(CellSpan{0, cells - 1});
    if (span.first > span.last || span.last >= cells) return WriteResult::CellOutside;

    bool anyClamped = false;
    for (std::uint64_t c = span.first; c <= span.last; ++c) {
        std::uint64_t old = 0, raw = 0;
        // Each cell is converted against its own old value, which matters for masked string
        // states.
        scratch.GetCell(c, old);
        bool cellClamped = false;
        bool ok = true;
        if (const auto* text = std::get_if<std::string>(&edit.value))
            ok = RawForText(*edit.parameter, *text, old, raw, cellClamped);
        else if (const auto* number = std::get_if<double>(&edit.value))
            ok = RawForNumber(*edit.parameter, *number, old, raw, cellClamped);
        else
            raw = std::get<std::uint64_t>(edit.value);
        if (!ok) return WriteResult::NotAValue;
        anyClamped = anyClamped || cellClamped;
        scratch.SetCell(c, raw);
    }
    m->staged = std::move(scratch.data);
    m->clamped = m->clamped || anyClamped;
    if (clamped) *clamped = anyClamped;
    return WriteResult::Done;
}

// The bounds are checked by subtracting from the staged size, not by adding to the offset.
// Example: 8 staged bytes at 2 per cell with firstCell 3 gives offset 6, so at most 2 bytes fit.
WriteResult CWritePath::StageBytes(const CORVData_Parameter& parameter, std::uint64_t firstCell,
                                   std::span<const std::uint8_t> bytes) {
    Member* m = Find(parameter);
    if (!m || !m->buffer) return WriteResult::NotLoaded;
    const std::uint64_t offset = firstCell * m->buffer->blob->bytesPerCell;
    if (offset > m->staged.size() || bytes.size() > m->staged.size() - offset)
        return WriteResult::CellOutside;
    std::copy(bytes.begin(), bytes.end(), m->staged.begin() + static_cast<std::ptrdiff_t>(offset));
    return WriteResult::Done;
}

// Every loaded member yields one record. Unchanged members keep the default Unchanged result and
// send nothing.
std::vector<ChangeRecord> CWritePath::Commit() {
    std::vector<ChangeRecord> records;
    bool stamping = false;
    for (const auto& m : m_members) {
        ChangeRecord record;
        record.parameter = m->parameter;
        record.device = m_device;
        record.clamped = m->clamped;
        // The clamp flag is cleared whether or not anything is sent.
        m->clamped = false;
        CORVData_RawBlob& blob = *m->buffer->blob;
        std::optional<CellSpan> span;
        {
            // The diff, the capture of old and new bytes and the buffer update happen under one
            // lock, so oldBytes is exactly what was replaced.
            std::lock_guard lock(blob.lock);
            span = ChangedCells(blob.data, m->staged, blob.bytesPerCell);
            if (span) {
                const std::size_t from = span->first * blob.bytesPerCell;
                const std::size_t to = (span->last + 1) * blob.bytesPerCell;
                record.oldBytes.assign(blob.data.begin() + from, blob.data.begin() + to);
                record.newBytes.assign(m->staged.begin() + from, m->staged.begin() + to);
                blob.data = m->staged;
            }
        }
        if (!span) {
            records.push_back(std::move(record));
            continue;
        }
        record.firstCell = span->first;
        record.lastCell = span->last;
        if (m_stamp == ModStamp::Write && !stamping) {
            m_ecu.bufferPool.BeginModStamp(m_device);
            stamping = true;
        }
        // Only the changed cells are activated, so the transfer sends just that span.
        m_ecu.ActivateBuffer(m->buffer, span->first, span->last, true, kPriority,
                             RecordMode::Transfer);
        const DeviceTransferResult r = m_ecu.RunDeviceTransfer(m_device, GroupFlags::Send);
        m_ecu.DeactivateBuffer(m->buffer, kPriority);
        m_deviceResult = static_cast<int>(r);
        if (r == DeviceTransferResult::Done) {
            record.result = WriteResult::Done;
        } else {
            record.result = r == DeviceTransferResult::FeatureDisabled ? WriteResult::FeatureDisabled
                                                                       : WriteResult::SendFailed;
            // The device keeps its old cells, so the buffer does too.
            std::lock_guard lock(blob.lock);
            std::copy(record.oldBytes.begin(), record.oldBytes.end(),
                      blob.data.begin() +
                          static_cast<std::ptrdiff_t>(span->first * blob.bytesPerCell));
            m->staged = blob.data;
        }
        records.push_back(std::move(record));
    }
    if (stamping) m_ecu.bufferPool.CompleteModStamp(m_device);
    return records;
}

namespace {

// A record with no bytes, so Changed() is false.
ChangeRecord Refusal(const CORVData_Parameter* parameter, const std::string& device,
                     WriteResult result) {
    ChangeRecord r;
    r.parameter = parameter;
    r.device = device;
    r.result = result;
    return r;
}

// The record of one parameter among those a commit returned.
ChangeRecord RecordOf(std::vector<ChangeRecord> records, const CORVData_Parameter* parameter,
                      const std::string& device) {
    // records is taken by value so the matching record can be moved out. No match is reported as
    // NotLoaded.
    for (ChangeRecord& r : records)
        if (r.parameter == parameter) return std::move(r);
    return Refusal(parameter, device, WriteResult::NotLoaded);
}

}  // namespace

WriteResult CWritePath::EnsureLoaded(const CORVData_Parameter& parameter) {
    if (Find(parameter)) return WriteResult::Done;
    const CORVData_Parameter* one[] = {&parameter};
    return Load(one);
}

// Commit sends every loaded member's staged changes, not just this edit's. Only this parameter's
// record is returned.
ChangeRecord CWritePath::Write(const ValueEdit& edit) {
    if (!edit.parameter) return Refusal(nullptr, m_device, WriteResult::NotLoaded);
    if (WriteResult r = EnsureLoaded(*edit.parameter); r != WriteResult::Done)
        return Refusal(edit.parameter, m_device, r);
    bool clamped = false;
    if (WriteResult r = Stage(edit, &clamped); r != WriteResult::Done)
        return Refusal(edit.parameter, m_device, r);
    return RecordOf(Commit(), edit.parameter, m_device);
}

// A record with no new bytes has nothing to undo. Otherwise its oldBytes are staged at firstCell
// and committed. The returned record has old and new swapped, so undoing it redoes the change.
ChangeRecord CWritePath::Undo(const ChangeRecord& record) {
    if (!record.parameter || !record.Changed())
        return Refusal(record.parameter, m_device, WriteResult::Unchanged);
    if (WriteResult r = EnsureLoaded(*record.parameter); r != WriteResult::Done)
        return Refusal(record.parameter, m_device, r);
    if (WriteResult r = StageBytes(*record.parameter, record.firstCell, record.oldBytes);
        r != WriteResult::Done)
        return Refusal(record.parameter, m_device, r);
    return RecordOf(Commit(), record.parameter, m_device);
}

}  // namespace calvora
