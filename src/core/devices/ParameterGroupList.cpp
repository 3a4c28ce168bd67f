// The configuration object's list of parameter groups and its group operations.

#include <algorithm>

#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/ParameterGroupRealtime.h"

namespace calvora {

// Groups are matched by pointer identity. A null pointer, a foreign pointer, or a pointer to a
// group already deleted gives false.
bool CORVVirtualECU::HasGroup(const CORVData_ParameterGroup* group) const {
    return group && std::any_of(parameterGroups.begin(), parameterGroups.end(),
                                [&](const auto& g) { return g.get() == group; });
}

CORVData_ParameterGroup* CORVVirtualECU::CreateParameterGroup() {
    // Groups are added under the pool's structure lock. The group consumer is made and joined to
    // distribution only once, with the first group. Later groups just hand their live state to
    // that consumer.
    std::lock_guard structure(bufferPool.StructureLock());
    if (!m_groupRealtime) {
        m_groupRealtime = std::make_shared<CGroupRealtime>();
        AddRealtimeConsumer(m_groupRealtime.get());
    }
    parameterGroups.push_back(std::make_unique<CORVData_ParameterGroup>(*this));
    CORVData_ParameterGroup* group = parameterGroups.back().get();
    // The consumer keeps a shared pointer to the live state, so the comms worker can reach the
    // state without touching the group.
    m_groupRealtime->Add(group->Live());
    return group;
}

int CORVVirtualECU::AddToGroupByTitle(CORVData_ParameterGroup* group, std::string_view device,
                                      std::string_view groupText, std::string_view title,
                                      std::uint64_t address, std::uint8_t priority,
                                      MemberLookup lookup, MemberBuffer buffer) {
    // An unknown group gives -1 here, unlike the other group operations. Any other value is the
    // group's own result passed through unchanged.
    if (!HasGroup(group)) return -1;
    return group->AddByTitle(device, groupText, title, address, priority, lookup, buffer);
}

int CORVVirtualECU::AddToGroupByName(CORVData_ParameterGroup* group, std::string_view device,
                                     std::string_view name, std::uint8_t priority,
                                     MemberLookup lookup, MemberBuffer buffer) {
    if (!HasGroup(group)) return -1;
    return group->AddByName(device, name, priority, lookup, buffer);
}

int CORVVirtualECU::BindGroup(CORVData_ParameterGroup* group, IORVParameterInterface* parameters,
                              IORVGroupFrame* frame, IORVGroupDisplay* display,
                              std::shared_ptr<UpdatePoster> poster) {
    if (!HasGroup(group)) return 1;
    group->Bind(parameters, frame, display, std::move(poster));
    return 0;
}

int CORVVirtualECU::UnbindGroup(CORVData_ParameterGroup* group) {
    if (!HasGroup(group)) return 1;
    group->Unbind();
    return 0;
}

int CORVVirtualECU::DeleteParameterGroup(CORVData_ParameterGroup* group) {
    // The membership check, the removal from realtime and the erase all happen under one hold of
    // the lock. No other structure change can interleave with them.
    std::lock_guard structure(bufferPool.StructureLock());
    if (!HasGroup(group)) return 1;
    // The live state leaves realtime before the group is dismantled, so later ticks no longer
    // reach it. A tick already walking its copy still holds the state alive until that walk ends.
    if (m_groupRealtime) m_groupRealtime->Remove(group->Live().get());
    group->Dismantle();
    // Erasing destroys the group through its unique pointer. The caller's pointer is invalid from
    // here on.
    std::erase_if(parameterGroups, [&](const auto& g) { return g.get() == group; });
    return 0;
}

// The back group is always in the list, so each call removes exactly one group and the loop ends
// once the list is empty.
void CORVVirtualECU::DeleteAllParameterGroups() {
    std::lock_guard structure(bufferPool.StructureLock());
    while (!parameterGroups.empty()) DeleteParameterGroup(parameterGroups.back().get());
}

int CORVVirtualECU::MoveGroupToDevice(CORVData_ParameterGroup* group, std::string_view oldDevice,
                                      std::string_view newDevice) {
    if (!HasGroup(group)) return 1;
    group->MoveToDevice(oldDevice, newDevice);
    return 0;
}

namespace {

// Whether the flags send a transfer to an existing device: that begins or completes the stamp.
bool StampsSend(const CORVVirtualECU& ecu, std::string_view device, std::uint16_t flags) {
    // A stamp is begun or completed only when both hold: the flags mark a send transfer and a
    // device of that name exists. For example, realtime flags or an unknown device name give no
    // stamp.
    return GroupFlags::IsSendTransfer(flags) && ecu.FindDevice(device) != nullptr;
}

}  // namespace

int CORVVirtualECU::ActivateGroup(CORVData_ParameterGroup* group, std::string_view device,
                                  std::uint16_t flags) {
    if (!HasGroup(group)) return 1;
    // The stamp begins before any record is activated. The matching deactivation completes it only
    // after the records are deactivated, so the stamp brackets the whole send.
    if (StampsSend(*this, device, flags)) bufferPool.BeginModStamp(device);
    group->ActivateAll(device, flags);
    return 0;
}

int CORVVirtualECU::ActivateGroupExceptIndexMaps(CORVData_ParameterGroup* group,
                                                 std::string_view device, std::uint16_t flags) {
    if (!HasGroup(group)) return 1;
    if (StampsSend(*this, device, flags)) bufferPool.BeginModStamp(device);
    group->ActivateAllExceptIndexMaps(device, flags);
    return 0;
}

int CORVVirtualECU::ActivateGroups(std::string_view device, std::uint16_t flags) {
    // One stamp covers all groups. There is no membership check, and the result is always 0, even
    // with no groups.
    if (StampsSend(*this, device, flags)) bufferPool.BeginModStamp(device);
    for (const auto& g : parameterGroups) g->ActivateAll(device, flags);
    return 0;
}

int CORVVirtualECU::DeactivateGroup(CORVData_ParameterGroup* group, std::string_view device,
                                    std::uint16_t flags) {
    if (!HasGroup(group)) return 1;
    group->DeactivateAll(device, flags);
    // Completion comes after deactivation, the mirror of ActivateGroup.
    if (StampsSend(*this, device, flags)) bufferPool.CompleteModStamp(device);
    return 0;
}

int CORVVirtualECU::DeactivateGroupExceptMarked(CORVData_ParameterGroup* group,
                                                std::string_view device, std::uint16_t flags) {
    if (!HasGroup(group)) return 1;
    group->DeactivateAllExceptMarked(device, flags);
    if (StampsSend(*this, device, flags)) bufferPool.CompleteModStamp(device);
    return 0;
}

int CORVVirtualECU::DeactivateGroups(std::string_view device, std::uint16_t flags) {
    for (const auto& g : parameterGroups) g->DeactivateAll(device, flags);
    // Always returns 0; the stamp is completed once for all groups.
    if (StampsSend(*this, device, flags)) bufferPool.CompleteModStamp(device);
    return 0;
}

}  // namespace calvora
