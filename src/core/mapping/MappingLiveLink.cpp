/*
 * Keeps one live-value group per registered parameter and gives all of them the same subscribed
 * state. Make and Release add and drop groups. Subscribe and Unsubscribe activate or deactivate
 * every group for realtime and join or leave the realtime consumers. The list of devices that have
 * a member is shared with the comms worker under a mutex, so FinishRealtime can ignore other
 * devices' batches before calling onBatch.
 */
#include "mapping/MappingLiveLink.h"

#include <algorithm>

#include "devices/Device.h"
#include "devices/LiveValueGroup.h"
#include "devices/ParameterGroup.h"

namespace calvora {

namespace {
constexpr std::uint8_t kPriority = 1;
}

CMappingLiveLink::~CMappingLiveLink() {
    // Unsubscribing first leaves the consumer list and deactivates every group before the groups
    // are deleted.
    Unsubscribe();
    for (const Member& m : m_members) m_ecu.DeleteParameterGroup(m.group);
}

const CORVData_RawBlob* CMappingLiveLink::Make(const std::string& device,
                                               const CORVData_Parameter& parameter) {
    const LiveValueGroup live = MakeLiveValueGroup(m_ecu, device, parameter, kPriority);
    // A parameter that yields no group is not recorded, and the caller gets null.
    if (!live.group) return nullptr;
    m_members.push_back({live.group, live.blob, device});
    {
        std::lock_guard lock(m_devicesMutex);
        if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end())
            m_devices.push_back(device);
    }
    // A member made while subscribed is activated at once, so it streams without a new Subscribe.
    if (m_subscribed) m_ecu.ActivateGroup(live.group, device, GroupFlags::Realtime);
    return live.blob;
}

void CMappingLiveLink::Release(const CORVData_RawBlob* blob) {
    auto it = std::find_if(m_members.begin(), m_members.end(),
                           [&](const Member& m) { return m.blob == blob; });
    if (it == m_members.end()) return;
    // An active group is deactivated before it is deleted.
    if (m_subscribed) m_ecu.DeactivateGroup(it->group, it->device, GroupFlags::Realtime);
    m_ecu.DeleteParameterGroup(it->group);
    m_members.erase(it);
}

void CMappingLiveLink::Subscribe() {
    if (m_subscribed) return;
    m_subscribed = true;
    for (const Member& m : m_members) m_ecu.ActivateGroup(m.group, m.device, GroupFlags::Realtime);
    m_ecu.AddRealtimeConsumer(this);
}

void CMappingLiveLink::Unsubscribe() {
    if (!m_subscribed) return;
    m_ecu.RemoveRealtimeConsumer(this);
    for (const Member& m : m_members)
        m_ecu.DeactivateGroup(m.group, m.device, GroupFlags::Realtime);
    m_subscribed = false;
}

void CMappingLiveLink::FinishRealtime(CORVData_Device& device, std::uint32_t tick) {
    {
        std::lock_guard lock(m_devicesMutex);
        if (std::find(m_devices.begin(), m_devices.end(), device.displayName) == m_devices.end())
            return;
    }
    if (onBatch) onBatch(tick);
}

}  // namespace calvora
