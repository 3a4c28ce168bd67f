/*
 * Ties the lifetime of an object to a realtime stream of parameter groups from one device. The
 * constructor joins the consumer to distribution, then activates the groups, then starts the
 * transfer. The destructor undoes these steps in reverse order. ActivateGroup and DeactivateGroup
 * return 1 for groups not in the list, and those results are ignored.
 */
#include "devices/RealtimeSubscription.h"

#include "devices/Device.h"
#include "devices/ParameterGroup.h"
#include "devices/VirtualECU.h"

namespace calvora {

// The single-group form delegates to the list form with a one-element list.
CRealtimeSubscription::CRealtimeSubscription(CORVVirtualECU& ecu, CORVData_ParameterGroup* group,
                                             std::string device, RealtimeConsumer* consumer)
    : CRealtimeSubscription(ecu, std::vector<CORVData_ParameterGroup*>{group}, std::move(device),
                            consumer) {}

CRealtimeSubscription::CRealtimeSubscription(CORVVirtualECU& ecu,
                                             std::vector<CORVData_ParameterGroup*> groups,
                                             std::string device, RealtimeConsumer* consumer)
    : m_ecu(ecu), m_groups(std::move(groups)), m_device(std::move(device)), m_consumer(consumer) {
    if (m_consumer) m_ecu.AddRealtimeConsumer(m_consumer);
    for (CORVData_ParameterGroup* g : m_groups) m_ecu.ActivateGroup(g, m_device, GroupFlags::Realtime);
    // Only a result of Done counts as running, and only then does the destructor stop the device's
    // loop.
    m_started = m_ecu.RunDeviceTransfer(m_device, GroupFlags::Realtime);
}

CRealtimeSubscription::~CRealtimeSubscription() {
    // The device is looked up again: it may have gone while the values streamed.
    if (Running())
        if (CORVData_Device* device = m_ecu.FindDevice(m_device)) device->StopRealtimeData();
    // Deactivation runs whether or not the loop started, since activation always ran in the
    // constructor.
    for (CORVData_ParameterGroup* g : m_groups)
        m_ecu.DeactivateGroup(g, m_device, GroupFlags::Realtime);
    if (m_consumer) m_ecu.RemoveRealtimeConsumer(m_consumer);
}

}  // namespace calvora
