#pragma once
// The recorder's live values from the ECU: a one-member parameter group per registered
// parameter, activated for realtime while subscribed, and a realtime consumer that reports each
// delivered batch.
//
// Threads: everything but the consumer calls runs on the thread that owns the configuration
// object; FinishRealtime runs on the comms worker and only calls onBatch.

#include <mutex>
#include <string>
#include <vector>

#include "devices/VirtualECU.h"
#include "mapping/SessionLiveValues.h"

namespace calvora {

class CMappingLiveLink : public IMappingLiveValues, public RealtimeConsumer {
  public:
    explicit CMappingLiveLink(CORVVirtualECU& ecu) : m_ecu(ecu) {}
    ~CMappingLiveLink() override;
    CMappingLiveLink(const CMappingLiveLink&) = delete;
    CMappingLiveLink& operator=(const CMappingLiveLink&) = delete;

    const CORVData_RawBlob* Make(const std::string& device,
                                 const CORVData_Parameter& parameter) override;
    void Release(const CORVData_RawBlob* blob) override;
    void Subscribe() override;
    void Unsubscribe() override;

    void TakeRealtime(CORVData_Device&, std::uint32_t) override {}
    void FinishRealtime(CORVData_Device& device, std::uint32_t tick) override;

  private:
    struct Member {
        CORVData_ParameterGroup* group = nullptr;
        const CORVData_RawBlob* blob = nullptr;
        std::string device;
    };
    CORVVirtualECU& m_ecu;
    std::vector<Member> m_members;
    bool m_subscribed = false;
    mutable std::mutex m_devicesMutex;  // guards m_devices: the worker checks each batch's device
    std::vector<std::string> m_devices;
};

}  // namespace calvora
