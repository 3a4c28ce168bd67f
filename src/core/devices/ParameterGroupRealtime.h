#pragma once
// The parameter groups' part in realtime distribution: on each tick of a device (comms worker)
// every group notes whether one of its buffers received the tick's values, then finishes its
// update. Only the groups' live states are touched here, never the groups themselves.

#include <memory>
#include <mutex>
#include <vector>

#include "devices/VirtualECU.h"
#include "devices/ParameterGroup.h"

namespace calvora {

class CGroupRealtime : public RealtimeConsumer {
  public:
    void Add(std::shared_ptr<GroupLiveState> state);
    void Remove(const GroupLiveState* state);

    void TakeRealtime(CORVData_Device& device, std::uint32_t tick) override;
    void FinishRealtime(CORVData_Device& device, std::uint32_t tick) override;

  private:
    std::vector<std::shared_ptr<GroupLiveState>> States();

    std::mutex m_mutex;  // guards m_states
    std::vector<std::shared_ptr<GroupLiveState>> m_states;
};

}  // namespace calvora
