#pragma once
// Live values of one parameter group from one device for as long as the object lives.
// Construction joins the consumer to realtime distribution, switches the group's records to
// realtime and starts the device's realtime loop; destruction stops the loop, switches the
// records back and leaves distribution, whatever happened in between.
//
// Threads: create and destroy it on the thread that owns the configuration object. The
// consumer's TakeRealtime and FinishRealtime run on the device's comms worker: there the
// consumer may read the group's buffers under their locks and hand ticks to its own thread, but
// must not touch groups, devices or the configuration object, nor wait for the owning thread.

#include <string>
#include <vector>

#include "devices/DeviceTransferResult.h"

namespace calvora {

class CORVData_ParameterGroup;
class CORVVirtualECU;
class RealtimeConsumer;

class CRealtimeSubscription {
  public:
    // consumer may be null: the group's own displays are told of new values either way.
    CRealtimeSubscription(CORVVirtualECU& ecu, CORVData_ParameterGroup* group, std::string device,
                          RealtimeConsumer* consumer = nullptr);
    // Several groups on one device (a page of panels): one realtime loop streams them all.
    CRealtimeSubscription(CORVVirtualECU& ecu, std::vector<CORVData_ParameterGroup*> groups,
                          std::string device, RealtimeConsumer* consumer = nullptr);
    ~CRealtimeSubscription();
    CRealtimeSubscription(const CRealtimeSubscription&) = delete;
    CRealtimeSubscription& operator=(const CRealtimeSubscription&) = delete;

    // How starting the device's realtime loop went.
    DeviceTransferResult StartResult() const { return m_started; }
    bool Running() const { return m_started == DeviceTransferResult::Done; }

  private:
    CORVVirtualECU& m_ecu;
    std::vector<CORVData_ParameterGroup*> m_groups;
    std::string m_device;
    RealtimeConsumer* m_consumer;
    DeviceTransferResult m_started;
};

}  // namespace calvora
