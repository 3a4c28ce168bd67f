#pragma once
// The PC logger's link to live data: a parameter group per channel and condition on the ECU
// device, and the realtime consumer that hands every delivered batch of that device to the
// logging session.
//
// Threads: everything but the consumer calls runs on the thread that owns the configuration
// object. The consumer calls run on the comms worker and only touch the session.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devices/VirtualECU.h"
#include "logging/LoggingSession.h"

namespace calvora::logging {

class CLoggerLink : public RealtimeConsumer {
  public:
    CLoggerLink(CORVVirtualECU& ecu, CORVData_LoggingSession& session);
    ~CLoggerLink() override;
    CLoggerLink(const CLoggerLink&) = delete;
    CLoggerLink& operator=(const CLoggerLink&) = delete;

    // Channels by the parameter's group and name (title), or by its tag; nothing happens when
    // the parameter is unknown, already logged, or its live cells cannot be had.
    bool AddChannelByName(std::string_view device, std::string_view group, std::string_view name);
    bool AddChannelByTag(std::string_view device, std::string_view tag, std::uint32_t value = 0);
    // A suspend condition on the parameter of the tag (dropped when it cannot be had).
    bool AddCondition(std::string_view device, std::string_view tag, std::uint8_t code,
                      std::uint16_t threshold);
    // Unsubscribes and forgets every channel and condition (in the session too).
    void ClearChannels();
    void ClearConditions();

    // Joins realtime distribution with the groups switched to realtime: values flow once the
    // device's realtime loop (re)starts. Subscribing again changes nothing.
    void Subscribe();
    void Unsubscribe();
    bool Subscribed() const { return m_subscribed; }
    // The groups, for callers that start realtime data on exactly them.
    std::vector<CORVData_ParameterGroup*> Groups() const;
    std::string Device() const;

    // RealtimeConsumer (worker).
    void TakeRealtime(CORVData_Device&, std::uint32_t) override {}
    void FinishRealtime(CORVData_Device& device, std::uint32_t tick) override;

  private:
    struct Member {
        CORVData_ParameterGroup* group = nullptr;
        const CORVData_Parameter* parameter = nullptr;
    };
    // A bound one-member group for the parameter, or null.
    CORVData_ParameterGroup* MakeGroup(std::string_view device, const CORVData_Parameter& p,
                                       const CORVData_RawBlob*& blob);
    void DeleteMembers(std::vector<Member>& members);

    CORVVirtualECU& m_ecu;
    CORVData_LoggingSession& m_session;
    mutable std::mutex m_deviceMutex;  // guards m_device: the worker compares it per batch
    std::string m_device;              // the device of the channels (the last one given)
    std::vector<Member> m_channels, m_conditions;
    bool m_subscribed = false;
};

}  // namespace calvora::logging
