// Parameter groups: members, binding to a consumer, activation and realtime delivery.

#include "devices/ParameterGroup.h"

#include <algorithm>

#include "config/Parameter.h"
#include "config/Sections.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"

namespace calvora {

// Alarm records answer with their alarm's base parameter, or null when the alarm is missing; other
// records answer with their parameter. Activation uses this to skip dummy parameters.
const CORVData_Parameter* CORVData_ParameterRecord::DataParameter() const {
    if (isAlarm || alarm) return alarm ? alarm->baseParameter : nullptr;
    return parameter;
}

// ---- realtime state shared with the worker ----

void GroupLiveState::Publish(std::vector<Watched> watched) {
    // The list is built before the lock is taken and swapped in whole, so a reader still holding
    // the previous list keeps scanning it unchanged.
    auto list = std::make_shared<const std::vector<Watched>>(std::move(watched));
    std::lock_guard guard(m_mutex);
    m_watched = std::move(list);
}

// Sets which group a delivery reaches and how it gets there. With a poster, deliveries are posted;
// with none, Finish delivers on the calling thread. A null group turns deliveries into no-ops.
void GroupLiveState::SetTarget(CORVData_ParameterGroup* group,
                               std::shared_ptr<UpdatePoster> poster) {
    std::lock_guard guard(m_mutex);
    m_group = group;
    m_poster = std::move(poster);
}

// Flags a change when the buffer is watched, its current tick still equals tick and its entry
// belongs to device. Only the first entry for the buffer is checked.
void GroupLiveState::Note(const CSharedBuffer* buffer, std::string_view device,
                          std::uint32_t tick) {
    // Once a change is flagged, further notes cost nothing until Finish consumes the flag.
    if (m_changed.load()) return;
    std::shared_ptr<const std::vector<Watched>> watched;
    {
        std::lock_guard guard(m_mutex);
        // Copying the shared list under the lock lets the scan run without the lock while Publish
        // replaces the list.
        watched = m_watched;
    }
    if (!watched) return;
    for (const Watched& w : *watched) {
        if (w.buffer.get() != buffer) continue;
        if (w.buffer->Tick().load() == tick && w.device == device) m_changed = true;
        return;
    }
}

// Works like Note, except that any watched buffer of the device whose tick equals tick flags the
// change.
void GroupLiveState::NoteDevice(std::string_view device, std::uint32_t tick) {
    if (m_changed.load()) return;
    std::shared_ptr<const std::vector<Watched>> watched;
    {
        std::lock_guard guard(m_mutex);
        watched = m_watched;
    }
    if (!watched) return;
    for (const Watched& w : *watched) {
        if (w.device == device && w.buffer->Tick().load() == tick) {
            m_changed = true;
            return;
        }
    }
}

void GroupLiveState::Finish() {
    // exchange consumes the flag, so each flagged change leads to at most one delivery attempt.
    if (!m_changed.exchange(false)) return;
    std::shared_ptr<UpdatePoster> poster;
    {
        std::lock_guard guard(m_mutex);
        poster = m_poster;
    }
    if (poster) {
        // One notification at a time: later ticks fold into the one still queued.
        if (m_pending.exchange(true)) return;
        // The posted call holds only a weak reference, so a state that is destroyed before the
        // call runs is not touched.
        std::weak_ptr<GroupLiveState> self = weak_from_this();
        poster->Post([self] {
            if (auto state = self.lock()) state->Deliver();
        });
        return;
    }
    // Finished on the worker: never wait for the user-interface thread. When a group operation
    // is under way the change is kept for the next tick.
    std::unique_lock structure(*m_structure, std::try_to_lock);
    if (!structure.owns_lock()) {
        m_changed = true;
        return;
    }
    CORVData_ParameterGroup* group = nullptr;
    {
        std::lock_guard guard(m_mutex);
        group = m_group;
    }
    if (group) group->DeliverUpdate();
}

void GroupLiveState::Deliver() {
    // Cleared before delivering, so a change noted during this delivery posts a fresh call instead
    // of being folded into this one.
    m_pending = false;
    std::lock_guard structure(*m_structure);
    CORVData_ParameterGroup* group = nullptr;
    {
        std::lock_guard guard(m_mutex);
        group = m_group;
    }
    if (group) group->DeliverUpdate();
}

// ---- the group ----

CORVData_ParameterGroup::CORVData_ParameterGroup(CORVVirtualECU& configuration)
    : m_configuration(configuration),
      m_live(std::make_shared<GroupLiveState>(&configuration.bufferPool.StructureLock())) {
    // No poster yet: until Bind supplies one, changes are delivered on the thread that finishes
    // the update.
    m_live->SetTarget(this, nullptr);
}

CORVData_ParameterGroup::~CORVData_ParameterGroup() {
    // A delivery on the worker holds the structure lock while it uses the group.
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    // The target and the watch list are dropped under the structure lock, so a delivery that takes
    // the lock after this finds no group and no buffers.
    m_live->SetTarget(nullptr, nullptr);
    m_live->Publish({});
}

// A record added for an unknown device has an empty device name and so no device; the same holds
// for a record whose device has since gone.
CORVData_Device* CORVData_ParameterGroup::DeviceOf(const CORVData_ParameterRecord& r) const {
    return r.device.empty() ? nullptr : m_configuration.FindDevice(r.device);
}

bool CORVData_ParameterGroup::Matches(const CORVData_ParameterRecord& r,
                                      std::string_view device) const {
    // Compares exactly against the display name that Add stored, so callers must pass the device's
    // display name.
    return r.device == device;
}

// Each call creates a record and always reports Added. Binding and lookup are checked by the
// callers before they get here.
int CORVData_ParameterGroup::Add(std::string_view device, CORVData_Switch* alarm,
                                 CORVData_Parameter* parameter, std::uint8_t priority,
                                 bool isPrivate, const std::string* group, const std::string* title,
                                 const std::uint64_t* address) {
    auto r = std::make_unique<CORVData_ParameterRecord>();
    // The device's display name is stored, not the name passed in. An unknown device leaves the
    // record without a device name.
    if (CORVData_Device* d = m_configuration.FindDevice(device)) r->device = d->displayName;
    r->configuration = &m_configuration;
    r->isPrivate = isPrivate;
    r->priority = priority;
    const CORVData_Parameter* data = parameter;
    if (alarm) {
        r->alarm = alarm;
        r->isAlarm = true;
        data = alarm->baseParameter;
    } else {
        r->parameter = parameter;
    }
    if (data) {
        // The low byte of layoutCode is the record mode, and a high byte of 2 clears
        // loadDirection. Example: 0x0204 gives mode 4 with loadDirection false; 0x0104 gives mode
        // 4 with loadDirection true.
        r->recordMode = data->layoutCode & 0xFF;
        r->loadDirection = (data->layoutCode >> 8) != 2;
        r->name = data->name;
        r->group = data->group;
        r->title = data->title;
        r->address = data->address;
    }
    // Explicit values, which AddByTitle passes, override the ones copied from the data parameter.
    if (group) r->group = *group;
    if (title) r->title = *title;
    if (address) r->address = *address;
    m_records.push_back(std::move(r));
    return AddResult::Added;
}

int CORVData_ParameterGroup::AddByPrototype(std::string_view device, CORVData_Parameter* parameter,
                                            std::uint8_t priority, MemberLookup lookup,
                                            MemberBuffer buffer) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    // Members can only be added before Bind; a bound group refuses them.
    if (m_bound) return AddResult::GroupBound;
    CORVData_Switch* alarm = nullptr;
    // With AlarmsFirst, an alarm with the parameter's group and title replaces the parameter as
    // the member.
    if (lookup == MemberLookup::AlarmsFirst && parameter)
        alarm = m_configuration.FindAlarm(parameter->group, parameter->title);
    if (!alarm && !parameter) return AddResult::NoParameter;
    return Add(device, alarm, alarm ? nullptr : parameter, priority, buffer == MemberBuffer::Private, nullptr, nullptr,
               nullptr);
}

int CORVData_ParameterGroup::AddByName(std::string_view device, std::string_view name,
                                       std::uint8_t priority, MemberLookup lookup,
                                            MemberBuffer buffer) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    if (m_bound) return AddResult::GroupBound;
    // Unless lookup is ParametersOnly, an alarm of that name wins over a parameter of the same
    // name.
    CORVData_Switch* alarm = lookup == MemberLookup::ParametersOnly ? nullptr : m_configuration.FindAlarm(name);
    CORVData_Parameter* parameter = alarm ? nullptr : m_configuration.FindParameter(name);
    if (!alarm && !parameter) return AddResult::NoParameterByName;
    return Add(device, alarm, parameter, priority, buffer == MemberBuffer::Private, nullptr, nullptr, nullptr);
}

int CORVData_ParameterGroup::AddByTitle(std::string_view device, std::string_view group,
                                        std::string_view title, std::uint64_t address,
                                        std::uint8_t priority, MemberLookup lookup,
                                            MemberBuffer buffer) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    if (m_bound) return AddResult::GroupBound;
    CORVData_Switch* alarm = lookup == MemberLookup::ParametersOnly ? nullptr : m_configuration.FindAlarm(group, title);
    CORVData_Parameter* parameter = nullptr;
    // Without an alarm, the title leads through the prototype to the parameter's name. A missing
    // prototype or parameter refuses the member.
    if (!alarm) {
        const CORVData_Prototype* proto = m_configuration.FindPrototype(group, title);
        if (proto) parameter = m_configuration.FindParameter(proto->name);
        if (!parameter) return AddResult::NoParameter;
    }
    // These local copies live through the call to Add, which stores the caller's group, title and
    // address in place of the parameter's own.
    const std::string g(group), t(title);
    return Add(device, alarm, parameter, priority, buffer == MemberBuffer::Private, &g, &t, &address);
}

// ---- describing members to the consumer ----

void CORVData_ParameterGroup::DescribeParameter(std::size_t i, const CORVData_Parameter& p,
                                                bool toParameters) {
    // The frame gets the identity whether or not toParameters is set, so a record with no device
    // is still shown there.
    if (m_frame) {
        m_frame->SetFrameGroup(p.group);
        m_frame->SetFrameTitle(p.title);
        m_frame->SetFrameText3(p.text3);
        if (p.numericScale) m_frame->SetFrameUnits(p.numericScale->units);
    }
    IORVParameterInterface* P = toParameters ? m_parameters : nullptr;
    if (!P) return;
    const auto index = static_cast<std::uint32_t>(i);
    P->SetIdentity(index, p.group, p.title, p.text3, p.information, p.ondrelisColour,
                   p.ondrelisVariable, p.dummy);
    P->SetLocation(index, p.page, p.location, p.address);
    P->SetLayout(index, p.numberOfCells, p.bytesPerCell, p.addressWidth, p.isSigned, p.isMap,
                 p.scaleKind, p.checkbox, p.precision, p.layoutCode);
    P->SetPrescale(index, p.prescaled, p.prescaleMinimum, p.prescaleMaximum);
    if (const CORVData_ScaleInfo* s = p.numericScale) {
        P->SetUnits(index, s->units, s->precision);
        P->SetScaleRange(index, s->scaleMinimum, s->scaleMaximum, s->scaleInterval,
                         static_cast<float>(s->scalePoints));
        P->SetDisplayRange(index, s->displayMinimum, s->displayMaximum, s->displayInterval,
                           static_cast<float>(s->displayPoints));
    }
    if (const CORVData_StringStateInfo* s = p.stringScale) {
        P->SetStates(index, s->numberOfStates, s->texts, s->masks, s->values);
        P->SetStateColours(index, s->colourCoded, s->colours);
    }
    P->SetTrim(index, p.trimMinimum, p.trimMaximum, p.trimTitle, p.trimText3, p.trimUnits,
               p.trimGroup);
    P->SetDimensions(index, p.numberOfDimensions);
    // Axes are described only for parameters with two or more dimensions.
    if (p.numberOfDimensions < 2) return;
    static const std::string kNone;
    // Axis text lists shorter than numberOfDimensions yield an empty string for the missing
    // entries. An axis without a scale gets its texts only.
    auto at = [](const std::vector<std::string>& v, std::size_t a) -> const std::string& {
        return a < v.size() ? v[a] : kNone;
    };
    for (std::uint16_t a = 0; a < p.numberOfDimensions; ++a) {
        P->SetAxis(index, a, at(p.axisGroup, a), at(p.axisTitle, a), at(p.axisText3, a));
        const CORVData_ScaleInfo* s = a < p.axisScales.size() ? p.axisScales[a] : nullptr;
        if (!s) continue;
        P->SetAxisUnits(index, a, s->units, s->precision);
        P->SetAxisScaleRange(index, a, s->scaleMinimum, s->scaleMaximum, s->scaleInterval,
                             static_cast<float>(s->scalePoints));
        P->SetAxisDisplayRange(index, a, s->displayMinimum, s->displayMaximum, s->displayInterval,
                               static_cast<float>(s->displayPoints));
    }
}

// Sends the empty and zero counterparts of what DescribeParameter sent, at the same index. Scale
// and state fields are cleared only if p has them.
void CORVData_ParameterGroup::UndescribeParameter(std::size_t i, const CORVData_Parameter& p) {
    static const std::string kEmpty;
    static const std::vector<std::string> kNoTexts;
    static const std::vector<std::uint64_t> kNoNumbers;
    static const std::vector<std::uint32_t> kNoColours;
    if (m_frame) {
        m_frame->SetFrameGroup(kEmpty);
        m_frame->SetFrameTitle(kEmpty);
        m_frame->SetFrameText3(kEmpty);
        if (p.numericScale) m_frame->SetFrameUnits(kEmpty);
    }
    IORVParameterInterface* P = m_parameters;
    if (!P) return;
    const auto index = static_cast<std::uint32_t>(i);
    P->SetIdentity(index, kEmpty, kEmpty, kEmpty, kEmpty, 0, false, false);
    P->SetLocation(index, 0, 0, 0);
    P->SetLayout(index, 0, 0, 0, false, false, 0, 0, 0, 0);
    P->SetPrescale(index, false, 0, 0);
    if (p.numericScale) {
        P->SetUnits(index, kEmpty, 0);
        P->SetScaleRange(index, 0, 0, 0, 0);
        P->SetDisplayRange(index, 0, 0, 0, 0);
    }
    if (p.stringScale) {
        P->SetStates(index, 0, kNoTexts, kNoNumbers, kNoNumbers);
        P->SetStateColours(index, false, kNoColours);
    }
    P->SetTrim(index, 0, 0, kEmpty, kEmpty, kEmpty, kEmpty);
    P->SetDimensions(index, 0);
    if (p.numberOfDimensions < 2) return;
    for (std::uint16_t a = 0; a + 1 < p.numberOfDimensions; ++a) {
        P->SetAxis(index, a, kEmpty, kEmpty, kEmpty);
        const CORVData_ScaleInfo* s = a < p.axisScales.size() ? p.axisScales[a] : nullptr;
        if (!s) continue;
        P->SetAxisUnits(index, a, kEmpty, 0);
        P->SetAxisScaleRange(index, a, 0, 0, 0, 0);
        P->SetAxisDisplayRange(index, a, 0, 0, 0, 0);
    }
}

// Follows the same pattern as DescribeParameter, using the alarm's presentation. Units, ranges and
// states are always sent, and no axes are described.
void CORVData_ParameterGroup::DescribeAlarm(std::size_t i, const CORVData_Switch& alarm,
                                            bool toParameters) {
    const AlarmPresentation& a = alarm.presentation;
    if (m_frame) {
        m_frame->SetFrameGroup(a.group);
        m_frame->SetFrameTitle(a.title);
        m_frame->SetFrameText3(a.text3);
        m_frame->SetFrameUnits(a.units);
    }
    IORVParameterInterface* P = toParameters ? m_parameters : nullptr;
    if (!P) return;
    const auto index = static_cast<std::uint32_t>(i);
    P->SetIdentity(index, a.group, a.title, a.text3, a.information, a.ondrelisColour,
                   a.ondrelisVariable, a.dummy);
    P->SetLocation(index, a.page, a.location, a.address);
    P->SetLayout(index, a.numberOfCells, a.bytesPerCell, a.addressWidth, a.isSigned, a.isMap,
                 a.scaleKind, a.checkbox, a.precision, a.layoutCode);
    P->SetPrescale(index, a.prescaled, a.prescaleMinimum, a.prescaleMaximum);
    P->SetUnits(index, a.units, a.scalePrecision);
    P->SetScaleRange(index, a.scaleMinimum, a.scaleMaximum, a.scaleInterval, a.scalePoints);
    P->SetDisplayRange(index, a.displayMinimum, a.displayMaximum, a.displayInterval,
                       a.displayPoints);
    P->SetStates(index, a.numberOfStates, a.stateTexts, a.stateMasks, a.stateValues);
    P->SetStateColours(index, a.colourCoded, a.stateColours);
    P->SetDimensions(index, a.numberOfDimensions);
}

void CORVData_ParameterGroup::UndescribeAlarm(std::size_t i) {
    static const std::string kEmpty;
    if (m_frame) {
        m_frame->SetFrameGroup(kEmpty);
        m_frame->SetFrameTitle(kEmpty);
        m_frame->SetFrameText3(kEmpty);
        m_frame->SetFrameUnits(kEmpty);
    }
    IORVParameterInterface* P = m_parameters;
    if (!P) return;
    const auto index = static_cast<std::uint32_t>(i);
    P->SetIdentity(index, kEmpty, kEmpty, kEmpty, kEmpty, 0, false, false);
    P->SetLocation(index, 0, 0, 0);
    P->SetLayout(index, 0, 0, 0, false, false, 0, 0, 0, 0);
    P->SetPrescale(index, false, 0, 0);
    P->SetUnits(index, kEmpty, 0);
    P->SetScaleRange(index, 0, 0, 0, 0);
    P->SetDisplayRange(index, 0, 0, 0, 0);
    P->SetStates(index, 0, {}, {}, {});
    P->SetStateColours(index, false, {});
    P->SetDimensions(index, 0);
}

// ---- binding ----

int CORVData_ParameterGroup::Bind(IORVParameterInterface* parameters, IORVGroupFrame* frame,
                                  IORVGroupDisplay* display, std::shared_ptr<UpdatePoster> poster) {
    // The records are bound under the structure lock, so no delivery sees a half-bound group.
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    // Set first: from here on, Add calls are refused.
    m_bound = true;
    m_parameters = parameters;
    m_frame = frame;
    m_display = display;
    // Per-record results are not collected. A record that fails to bind stays unbound, and Bind
    // still returns 0.
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i]->isAlarm) {
            m_hasAlarms = true;
            BindAlarm(i);
        } else {
            BindParameter(i);
        }
    }
    m_live->SetTarget(this, std::move(poster));
    // The watch list now holds the buffers just bound, which is what lets realtime notes reach
    // this group.
    Republish();
    return 0;
}

// Returns 3 for a record without a parameter and 0 when the record is already bound or active.
// Returns 2 with no device, after describing to the frame only; 1 when no buffer could be made; 0
// on success.
int CORVData_ParameterGroup::BindParameter(std::size_t i) {
    CORVData_ParameterRecord& r = *m_records[i];
    if (!r.parameter) return 3;
    if (r.bound || r.active) return 0;
    CORVData_Device* device = DeviceOf(r);
    if (!device) {
        DescribeParameter(i, *r.parameter, false);
        return 2;
    }
    DescribeParameter(i, *r.parameter, true);
    // A non-private record lets the pool share its buffer with other holders; a private record
    // gets its own buffer.
    r.mainBuffer = m_configuration.bufferPool.CreateSharedBuffer(*r.parameter, device->displayName,
                                                                 !r.isPrivate);
    if (!r.mainBuffer) return 1;
    // Without a parameters interface, as for a group bound with none, the buffer is made but no
    // pointers are handed out.
    if (m_parameters) {
        CSharedBuffer& b = *r.mainBuffer;
        m_parameters->SetData(static_cast<std::uint32_t>(i), &b.blob->data, &b.blob->marks, &b.Tick(),
                              &b.flags, &b.blob->name, &b.Lock());
    }
    r.bound = true;
    r.isAlarm = false;
    return 0;
}

// Uses the same return codes as BindParameter, plus 2 when any case's input buffer cannot be made.
int CORVData_ParameterGroup::BindAlarm(std::size_t i) {
    CORVData_ParameterRecord& r = *m_records[i];
    if (!r.alarm || !r.alarm->baseParameter) return 3;
    if (r.bound || r.active) return 0;
    CORVData_Device* device = DeviceOf(r);
    if (!device) {
        DescribeAlarm(i, *r.alarm, false);
        return 2;
    }
    DescribeAlarm(i, *r.alarm, true);
    CBufferPool& pool = m_configuration.bufferPool;
    const bool share = !r.isPrivate;
    r.mainBuffer = pool.CreateSharedBuffer(*r.alarm->baseParameter, device->displayName, share);
    if (!r.mainBuffer) return 1;
    if (m_parameters) {
        CSharedBuffer& b = *r.mainBuffer;
        m_parameters->SetData(static_cast<std::uint32_t>(i), &b.blob->data, &b.blob->marks, &b.Tick(),
                              &b.flags, &b.blob->name, &b.Lock());
    }
    for (AlarmCase& c : r.alarm->cases) {
        // Each case's input buffer is as wide as the significant bytes of its address, and that
        // width is passed for all three width arguments.
        const std::uint16_t w = SignificantBytes(c.address);
        CSharedBuffer* input = pool.CreateBufferAt(c.page, c.location, c.address, w, w, w,
                                                   device->displayName, false, false, share);
        if (!input) {
            // Half an alarm is no use: hand nothing out and hold nothing, so a later bind
            // starts clean.
            if (m_parameters)
                m_parameters->SetData(static_cast<std::uint32_t>(i), nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
            ReleaseBuffers(r);
            return 2;
        }
        r.inputBuffers.push_back(input);
        // The case keeps the blob so alarm evaluation can read it. ReleaseBuffers clears it when
        // the buffer is deleted.
        c.inputBuffer = input->blob.get();
    }
    r.isAlarm = true;
    r.bound = true;
    return 0;
}

// Leaves the record with no buffers. Calling it again on a released record does nothing, since the
// pointer and the list are already cleared.
void CORVData_ParameterGroup::ReleaseBuffers(CORVData_ParameterRecord& r) {
    CBufferPool& pool = m_configuration.bufferPool;
    if (r.mainBuffer) pool.ReleaseBuffer(r.mainBuffer);
    r.mainBuffer = nullptr;
    for (CSharedBuffer* input : r.inputBuffers) {
        // The blob is read before the release, since the release may delete the buffer that owns
        // it.
        const CORVData_RawBlob* blob = input->blob.get();
        // The alarm keeps a reference only while the buffer lives (another holder may keep it).
        const bool gone = pool.ReleaseBuffer(input) == ReleaseResult::Deleted;
        if (!gone || !r.alarm) continue;
        for (AlarmCase& c : r.alarm->cases)
            if (c.inputBuffer == blob) c.inputBuffer = nullptr;
    }
    r.inputBuffers.clear();
}

// Returns 1 for an active record and 2 for an unbound one. A private record stays bound unless
// force is set, and the call still returns 0.
int CORVData_ParameterGroup::UnbindRecord(std::size_t i, bool force) {
    CORVData_ParameterRecord& r = *m_records[i];
    if (r.active) return 1;
    if (!r.bound) return 2;
    if (!force && r.isPrivate) return 0;
    if (r.isAlarm)
        UndescribeAlarm(i);
    else if (r.parameter)
        UndescribeParameter(i, *r.parameter);
    if (m_parameters)
        m_parameters->SetData(static_cast<std::uint32_t>(i), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    ReleaseBuffers(r);
    r.bound = false;
    return 0;
}

int CORVData_ParameterGroup::Unbind() {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    // With force false, private records keep their buffers and descriptions across Unbind.
    for (std::size_t i = 0; i < m_records.size(); ++i) UnbindRecord(i, false);
    m_bound = false;
    m_parameters = nullptr;
    m_frame = nullptr;
    m_display = nullptr;
    // The group stays the target but loses its poster, so further changes are delivered without
    // posting.
    m_live->SetTarget(this, nullptr);
    Republish();
    return 0;
}

// Brings every record to unbound with no buffers, ending device use first. It leaves the group
// with no consumer and an empty watch list.
void CORVData_ParameterGroup::Dismantle() {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        CORVData_ParameterRecord& r = *m_records[i];
        // An active record still has device records in use: end that use first, so the device
        // lets go of the buffers before they are deleted.
        if (r.active) {
            // The flags are rebuilt from the record's own mode and direction so that the checks in
            // DeactivateRecord pass. Example: mode 4 with loadDirection true gives 0x0404.
            const std::uint16_t flags = static_cast<std::uint16_t>(
                (r.loadDirection ? 0x0400 : 0x0200) | (r.recordMode & 0xFF));
            if (DeactivateRecord(i, flags) != 0) {
                // No device any more (or it changed under us): nothing to end on a device.
                r.active = false;
            }
        }
        UnbindRecord(i, true);
        // This also reaches records that UnbindRecord refused; on a record already released it
        // does nothing.
        ReleaseBuffers(r);
    }
    m_bound = false;
    m_parameters = nullptr;
    m_frame = nullptr;
    m_display = nullptr;
    m_live->SetTarget(nullptr, nullptr);
    m_live->Publish({});
}

// Rebuilds the watch list from the main and input buffers of the bound records, pairing each with
// its blob's name, which Note compares with device. An unbound group publishes an empty list, so
// Note and NoteDevice ignore every buffer.
void CORVData_ParameterGroup::Republish() {
    std::vector<GroupLiveState::Watched> watched;
    if (m_bound) {
        CBufferPool& pool = m_configuration.bufferPool;
        auto watch = [&](const CSharedBuffer* b) {
            if (auto shared = pool.Share(b)) watched.push_back({shared, shared->blob->name});
        };
        for (const auto& r : m_records) {
            if (!r->bound) continue;
            watch(r->mainBuffer);
            for (const CSharedBuffer* input : r->inputBuffers) watch(input);
        }
    }
    m_live->Publish(std::move(watched));
}

// ---- activation ----

int CORVData_ParameterGroup::ActivateRecord(std::size_t index, std::uint16_t flags) {
    // Returns 3 for a bad index, 5 without a device, and 3 when the record is already active or
    // unbound. Returns 1 when the flag mode differs from the record's, and 2 when the direction
    // differs outside transfer mode. In transfer mode the direction is taken from flags.
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    if (index >= m_records.size()) return 3;
    CORVData_ParameterRecord& r = *m_records[index];
    if (!DeviceOf(r)) return 5;
    if (r.active || !r.bound) return 3;
    const std::uint8_t mode = GroupFlags::Mode(flags);
    const bool load = GroupFlags::IsLoad(flags);
    if (mode != r.recordMode) return 1;
    if (mode != GroupFlags::kTransferMode && load != r.loadDirection) return 2;
    r.loadDirection = load;
    const CORVData_Parameter* p = r.DataParameter();
    // A dummy parameter activates no buffer but is still marked active, so a later deactivation
    // passes its checks.
    if (p && !p->dummy) {
        CBufferPool& pool = m_configuration.bufferPool;
        if (r.mainBuffer) {
            const std::uint64_t cells = r.mainBuffer->blob->CellCount();
            // The main buffer is activated over its whole cell range: 16 cells activate 0 to 15,
            // and an empty blob gives 0 to 0.
            pool.ActivateBuffer(r.mainBuffer, 0, cells ? cells - 1 : 0, !load, r.priority, mode);
        }
        // Input buffers are activated over cells 0 to 1.
        for (CSharedBuffer* input : r.inputBuffers)
            pool.ActivateBuffer(input, 0, 1, !load, r.priority, mode);
    }
    r.active = true;
    return 0;
}

// Uses the same checks and return codes as ActivateRecord, except that the record must be active;
// the direction is never changed here.
int CORVData_ParameterGroup::DeactivateRecord(std::size_t index, std::uint16_t flags) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    if (index >= m_records.size()) return 3;
    CORVData_ParameterRecord& r = *m_records[index];
    if (!DeviceOf(r)) return 5;
    if (!r.active || !r.bound) return 3;
    const std::uint8_t mode = GroupFlags::Mode(flags);
    const bool load = GroupFlags::IsLoad(flags);
    if (mode != r.recordMode) return 1;
    if (mode != GroupFlags::kTransferMode && load != r.loadDirection) return 2;
    const CORVData_Parameter* p = r.DataParameter();
    if (p && !p->dummy) {
        CBufferPool& pool = m_configuration.bufferPool;
        if (r.mainBuffer) pool.DeactivateBuffer(r.mainBuffer, r.priority);
        for (CSharedBuffer* input : r.inputBuffers) pool.DeactivateBuffer(input, r.priority);
    }
    r.active = false;
    return 0;
}

int CORVData_ParameterGroup::ActivateAll(std::string_view device, std::uint16_t flags) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    // Per-record failures are ignored and the call always returns 0. ActivateRecord takes the
    // structure lock again, so that lock must let the same thread lock it a second time.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (Matches(*m_records[i], device)) ActivateRecord(i, flags);
    return 0;
}

namespace {

// True for a two-dimensional parameter listed among of's index maps.
bool IsIndexMapOf(const CORVData_Parameter* p, const CORVData_Parameter* of) {
    if (!p || !of || p->numberOfDimensions != 2) return false;
    return std::find(of->indexMaps.begin(), of->indexMaps.end(), p) != of->indexMaps.end();
}

}  // namespace

// Returns 1 for an empty group and 2 when the first member is an alarm. The first member's
// parameter decides which records count as its index maps; those records stay inactive.
int CORVData_ParameterGroup::ActivateAllExceptIndexMaps(std::string_view device,
                                                        std::uint16_t flags) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    if (m_records.empty()) return 1;
    if (m_records.front()->isAlarm) return 2;
    const CORVData_Parameter* first = m_records.front()->parameter;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const CORVData_ParameterRecord& r = *m_records[i];
        if (!Matches(r, device) || IsIndexMapOf(r.parameter, first)) continue;
        ActivateRecord(i, flags);
    }
    return 0;
}

int CORVData_ParameterGroup::DeactivateAll(std::string_view device, std::uint16_t flags) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (Matches(*m_records[i], device)) DeactivateRecord(i, flags);
    return 0;
}

int CORVData_ParameterGroup::DeactivateAllExceptMarked(std::string_view device,
                                                       std::uint16_t flags) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const CORVData_ParameterRecord& r = *m_records[i];
        if (!Matches(r, device)) continue;
        // A two-dimensional parameter whose buffer carries any mark equal to 0x10 stays active.
        if (r.parameter && r.parameter->numberOfDimensions == 2 && r.mainBuffer) {
            const auto& marks = r.mainBuffer->blob->marks;
            if (std::find(marks.begin(), marks.end(), 0x10) != marks.end()) continue;
        }
        DeactivateRecord(i, flags);
    }
    return 0;
}

void CORVData_ParameterGroup::MoveToDevice(std::string_view oldDevice, std::string_view newDevice) {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    CBufferPool& pool = m_configuration.bufferPool;
    CORVData_Device* target = m_configuration.FindDevice(newDevice);
    for (const auto& r : m_records) {
        // Records on either name move; their buffers go to the new device and each record takes
        // that device's display name. If newDevice is not found, the buffers are still moved with
        // a null target and the names stay.
        if (r->device.empty() || (r->device != oldDevice && r->device != newDevice)) continue;
        if (r->mainBuffer) pool.MoveBuffer(r->mainBuffer, target);
        for (CSharedBuffer* input : r->inputBuffers) pool.MoveBuffer(input, target);
        // The member follows its buffers, so the old device may go away afterwards.
        if (target) r->device = target->displayName;
    }
    // The watch list is rebuilt after the move.
    Republish();
}

// ---- realtime ----

void CORVData_ParameterGroup::NoteUpdate(const CSharedBuffer* buffer, std::string_view device,
                                         std::uint32_t tick) {
    // Notes only flag a change; FinishUpdate turns a flagged change into a delivery.
    m_live->Note(buffer, device, tick);
}

void CORVData_ParameterGroup::FinishUpdate() {
    m_live->Finish();
}

void CORVData_ParameterGroup::EvaluateAlarms() {
    CBufferPool& pool = m_configuration.bufferPool;
    for (const auto& r : m_records) {
        if (!r->isAlarm || !r->alarm || !r->bound) continue;
        CORVData_Switch& alarm = *r->alarm;
        // Each input is noted first, and only alarms whose inputs left them changed are evaluated.
        for (const CSharedBuffer* input : r->inputBuffers) NoteAlarmInput(alarm, input->blob.get());
        if (!alarm.changed) continue;
        // Read the inputs as the worker left them: hold each input's lock while evaluating.
        std::vector<std::unique_lock<std::mutex>> locks;
        std::vector<const CSharedBuffer*> locked;
        for (const AlarmCase& c : alarm.cases) {
            const CSharedBuffer* b = pool.FindByBlob(c.inputBuffer);
            // Several cases may share a buffer, so each buffer is locked once; locking the same
            // mutex twice would deadlock. The locks are released when the vector goes out of scope
            // at the end of the alarm.
            if (!b || std::find(locked.begin(), locked.end(), b) != locked.end()) continue;
            locks.emplace_back(b->Lock());
            locked.push_back(b);
        }
        EvaluateAlarm(alarm);
        alarm.changed = false;
    }
}

void CORVData_ParameterGroup::DeliverUpdate() {
    std::lock_guard structure(m_configuration.bufferPool.StructureLock());
    // An unbound group ignores deliveries still queued from before Unbind.
    if (!m_bound) return;
    if (m_hasAlarms) EvaluateAlarms();
    if (m_frame && m_hasAlarms) m_frame->Refresh(0);
    if (!m_display) return;
    // Alarm states may change on evaluation, so they are sent again before the display refreshes.
    if (m_hasAlarms && m_parameters) {
        for (const auto& r : m_records) {
            if (!r->isAlarm || !r->alarm) continue;
            const AlarmPresentation& a = r->alarm->presentation;
            m_parameters->SetStates(0, a.numberOfStates, a.stateTexts, a.stateMasks, a.stateValues);
            m_parameters->SetStateColours(0, a.colourCoded, a.stateColours);
        }
    }
    m_display->Refresh(0);
}

// Copies the first member's stored identity; returns false for an empty group.
bool CORVData_ParameterGroup::GetFirstIdentity(GroupIdentity& out) const {
    if (m_records.empty()) return false;
    const CORVData_ParameterRecord& r = *m_records.front();
    out.group = r.group;
    out.title = r.title;
    out.address = r.address;
    out.name = r.name;
    return true;
}

}  // namespace calvora
