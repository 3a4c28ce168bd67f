/*
 * Connects PC logger channels and suspend conditions to live data. Each added parameter gets its
 * own group from MakeLiveValueGroup, and its blob is handed to the logging session. Subscribe
 * switches every group to realtime and registers as a consumer; on the worker, FinishRealtime
 * records a batch only for the device last given. Groups are deleted on clear and in the
 * destructor.
 */
#include "logging/LoggerLink.h"

#include "devices/Device.h"
#include "devices/LiveValueGroup.h"
#include "devices/ParameterGroup.h"

namespace calvora::logging {

namespace {
constexpr std::uint8_t kPriority = 1;
}

CLoggerLink::CLoggerLink(CORVVirtualECU& ecu, CORVData_LoggingSession& session)
    : m_ecu(ecu), m_session(session) {}

CLoggerLink::~CLoggerLink() {
    // Unsubscribing first removes the consumer before any group is deleted, and DeleteMembers then
    // skips deactivation because m_subscribed is false.
    Unsubscribe();
    DeleteMembers(m_channels);
    DeleteMembers(m_conditions);
}

CORVData_ParameterGroup* CLoggerLink::MakeGroup(std::string_view device,
                                                const CORVData_Parameter& p,
                                                const CORVData_RawBlob*& blob) {
    const LiveValueGroup live = MakeLiveValueGroup(m_ecu, device, p, kPriority);
    if (!live.group) return nullptr;
    CORVData_ParameterGroup* group = live.group;
    blob = live.blob;
    {
        std::lock_guard lock(m_deviceMutex);
        // Each call overwrites the device, so channels added for different devices are all
        // filtered and activated by the last one.
        m_device = std::string(device);
    }
    // A group made while subscribed is switched to realtime at once, so channels added later need
    // no new Subscribe.
    if (m_subscribed) m_ecu.ActivateGroup(group, m_device, GroupFlags::Realtime);
    return group;
}

bool CLoggerLink::AddChannelByName(std::string_view device, std::string_view group,
                                   std::string_view name) {
    const CORVData_Parameter* p = m_ecu.FindParameter(group, name);
    // Going through the tag reuses AddChannelByTag's lookup and duplicate check.
    return p && AddChannelByTag(device, p->name);
}

bool CLoggerLink::AddChannelByTag(std::string_view device, std::string_view tag,
                                  std::uint32_t value) {
    const CORVData_Parameter* p = m_ecu.FindParameter(tag);
    if (!p) return false;
    // Duplicates are found by parameter pointer; AddCondition has no such check, so one parameter
    // can carry several conditions.
    for (const Member& m : m_channels)
        if (m.parameter == p) return false;
    const CORVData_RawBlob* blob = nullptr;
    CORVData_ParameterGroup* group = MakeGroup(device, *p, blob);
    if (!group) return false;
    m_channels.push_back({group, p});
    m_session.AddChannel({p->name, p->group, p->title, p, blob, value});
    return true;
}

bool CLoggerLink::AddCondition(std::string_view device, std::string_view tag, std::uint8_t code,
                               std::uint16_t threshold) {
    const CORVData_Parameter* p = m_ecu.FindParameter(tag);
    if (!p) return false;
    const CORVData_RawBlob* blob = nullptr;
    CORVData_ParameterGroup* group = MakeGroup(device, *p, blob);
    if (!group) return false;
    m_conditions.push_back({group, p});
    m_session.AddCondition({blob, code, threshold});
    return true;
}

void CLoggerLink::DeleteMembers(std::vector<Member>& members) {
    for (const Member& m : members) {
        // Deactivating only while subscribed mirrors the activation done by Subscribe and
        // MakeGroup.
        if (m_subscribed) m_ecu.DeactivateGroup(m.group, m_device, GroupFlags::Realtime);
        m_ecu.DeleteParameterGroup(m.group);
    }
    members.clear();
}

void CLoggerLink::ClearChannels() {
    m_session.ClearChannels();
    DeleteMembers(m_channels);
}

void CLoggerLink::ClearConditions() {
    m_session.ClearConditions();
    DeleteMembers(m_conditions);
}

void CLoggerLink::Subscribe() {
    if (m_subscribed) return;
    m_subscribed = true;
    for (const auto* list : {&m_channels, &m_conditions})
        for (const Member& m : *list) m_ecu.ActivateGroup(m.group, m_device, GroupFlags::Realtime);
    // Groups are activated before the consumer is added; Unsubscribe reverses this, removing the
    // consumer before deactivating.
    m_ecu.AddRealtimeConsumer(this);
}

void CLoggerLink::Unsubscribe() {
    if (!m_subscribed) return;
    m_ecu.RemoveRealtimeConsumer(this);
    for (const auto* list : {&m_channels, &m_conditions})
        for (const Member& m : *list)
            m_ecu.DeactivateGroup(m.group, m_device, GroupFlags::Realtime);
    m_subscribed = false;
}

std::vector<CORVData_ParameterGroup*> CLoggerLink::Groups() const {
    std::vector<CORVData_ParameterGroup*> out;
    for (const auto* list : {&m_channels, &m_conditions})
        for (const Member& m : *list) out.push_back(m.group);
    return out;
}

std::string CLoggerLink::Device() const {
    std::lock_guard lock(m_deviceMutex);
    return m_device;
}

void CLoggerLink::FinishRealtime(CORVData_Device& device, std::uint32_t tick) {
    {
        std::lock_guard lock(m_deviceMutex);
        // Batches from other devices are ignored, and the lock is released before RecordBatch so
        // the session's work does not hold the device mutex.
        if (device.displayName != m_device) return;
    }
    m_session.RecordBatch(tick);
}

}  // namespace calvora::logging
