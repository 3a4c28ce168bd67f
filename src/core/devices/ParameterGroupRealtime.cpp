/*
 * Keeps the parameter groups' shared live states and, on each realtime tick of a device, tells
 * every state which device ticked and then has each one finish. Both realtime calls walk a copy
 * taken under the mutex. A state removed during a tick therefore stays alive until that walk ends,
 * and states are called without the lock held.
 */
#include "devices/ParameterGroupRealtime.h"

#include <algorithm>

#include "devices/Device.h"

namespace calvora {

void CGroupRealtime::Add(std::shared_ptr<GroupLiveState> state) {
    std::lock_guard guard(m_mutex);
    m_states.push_back(std::move(state));
}

void CGroupRealtime::Remove(const GroupLiveState* state) {
    std::lock_guard guard(m_mutex);
    std::erase_if(m_states, [&](const auto& s) { return s.get() == state; });
}

std::vector<std::shared_ptr<GroupLiveState>> CGroupRealtime::States() {
    std::lock_guard guard(m_mutex);
    return m_states;
}

void CGroupRealtime::TakeRealtime(CORVData_Device& device, std::uint32_t tick) {
    for (const auto& s : States()) s->NoteDevice(device.displayName, tick);
}

// The device and tick are not used: every state finishes, whichever device ticked.
void CGroupRealtime::FinishRealtime(CORVData_Device&, std::uint32_t) {
    for (const auto& s : States()) s->Finish();
}

}  // namespace calvora
