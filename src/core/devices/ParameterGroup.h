#pragma once
// A parameter group: the members (parameters or alarms) one consumer shows or edits, bound to
// one device. The group takes a pooled buffer for each member, registers it with the device,
// describes each member to the consumer's plug-in, switches the records between realtime and
// transfer use, and tells the consumer when fresh realtime data has arrived.
//
// Groups are used on the user-interface thread. Realtime updates are noted on the comms worker;
// a group bound with an UpdatePoster gets one coalesced notification on its own thread and
// never makes the worker wait; a group without one is finished on the worker itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devices/BufferPool.h"
#include "devices/ParameterInterface.h"

namespace calvora {

class CORVData_Parameter;
class CORVData_Switch;
class CORVVirtualECU;
class CORVData_ParameterGroup;

// Activation flags: low byte the record mode (1 realtime, 4 transfer, 8 mapping knob), high
// byte 2 send (anything else load).
namespace GroupFlags {
inline constexpr std::uint8_t kRealtimeMode = 1;
inline constexpr std::uint8_t kTransferMode = 4;
inline constexpr std::uint16_t Realtime = 0x0401;
inline constexpr std::uint16_t Load = 0x0404;
inline constexpr std::uint16_t Send = 0x0204;
inline std::uint8_t Mode(std::uint16_t flags) {
    return static_cast<std::uint8_t>(flags & 0xFF);
}
inline bool IsLoad(std::uint16_t flags) {
    return (flags >> 8) != 2;
}
inline bool IsSendTransfer(std::uint16_t flags) {
    return Mode(flags) == kTransferMode && !IsLoad(flags);
}
}  // namespace GroupFlags

// Whether a member's name or title is looked up among the alarms before the parameters.
enum class MemberLookup { AlarmsFirst, ParametersOnly };
// Whether a member's buffer may be shared with other groups that show the same cells.
enum class MemberBuffer { Shared, Private };

// One member of a group.
class CORVData_ParameterRecord {
  public:
    CSharedBuffer* mainBuffer = nullptr;
    std::vector<CSharedBuffer*> inputBuffers;  // one per alarm case (alarm records only)
    bool isAlarm = false;
    CORVData_Switch* alarm = nullptr;
    CORVData_Parameter* parameter = nullptr;
    // The device is found by name at every use: a device removed meanwhile is simply absent.
    // Empty when no device of the given name existed when the member was added.
    std::string device;
    CORVVirtualECU* configuration = nullptr;
    bool bound = false;
    bool active = false;
    bool isPrivate = false;
    std::uint8_t priority = 0;
    std::uint16_t recordMode = 0;
    bool loadDirection = true;
    // Identity as given or found when the member was added.
    std::string group, title;
    std::uint64_t address = 0;
    std::string name;

    std::uint16_t InputCount() const { return static_cast<std::uint16_t>(inputBuffers.size()); }
    // The parameter whose layout and cells the member uses (the alarm's base for alarms).
    const CORVData_Parameter* DataParameter() const;
};

// Results of the group's add operations.
namespace AddResult {
inline constexpr int Added = 0;
inline constexpr int GroupBound = 1;
inline constexpr int NoParameter = 2;        // by prototype, by title
inline constexpr int NoParameterByName = 3;  // by name
}  // namespace AddResult

// What the comms worker sees of a group: the buffers to watch (an immutable snapshot, replaced
// as a whole) and where to deliver. Shared between the group and the realtime distribution, so
// that a group deleted meanwhile is never touched.
class GroupLiveState : public std::enable_shared_from_this<GroupLiveState> {
  public:
    struct Watched {
        std::shared_ptr<CSharedBuffer> buffer;
        std::string device;
    };

    explicit GroupLiveState(std::recursive_mutex* structure) : m_structure(structure) {}

    // User-interface thread.
    void Publish(std::vector<Watched> watched);
    void SetTarget(CORVData_ParameterGroup* group, std::shared_ptr<UpdatePoster> poster);
    // Any thread: marks the group changed when the buffer is watched, carries this tick and
    // belongs to the named device.
    void Note(const CSharedBuffer* buffer, std::string_view device, std::uint32_t tick);
    // Worker: the same for every watched buffer of the device.
    void NoteDevice(std::string_view device, std::uint32_t tick);
    // Worker: delivers a change (posted, or in place when there is no poster).
    void Finish();
    bool Changed() const { return m_changed.load(); }

  private:
    void Deliver();

    std::recursive_mutex* m_structure;  // the pool's structure lock
    std::mutex m_mutex;                 // guards m_watched, m_group and m_poster
    std::shared_ptr<const std::vector<Watched>> m_watched;
    CORVData_ParameterGroup* m_group = nullptr;
    std::shared_ptr<UpdatePoster> m_poster;
    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_pending{false};  // a posted delivery has not run yet
};

// The first member's identity.
struct GroupIdentity {
    std::string group, title;
    std::uint64_t address = 0;
    std::string name;
};

class CORVData_ParameterGroup {
  public:
    explicit CORVData_ParameterGroup(CORVVirtualECU& configuration);
    ~CORVData_ParameterGroup();
    CORVData_ParameterGroup(const CORVData_ParameterGroup&) = delete;
    CORVData_ParameterGroup& operator=(const CORVData_ParameterGroup&) = delete;

    // AddResult codes.
    int AddByPrototype(std::string_view device, CORVData_Parameter* parameter,
                       std::uint8_t priority, MemberLookup lookup, MemberBuffer buffer);
    int AddByName(std::string_view device, std::string_view name, std::uint8_t priority,
                  MemberLookup lookup, MemberBuffer buffer);
    int AddByTitle(std::string_view device, std::string_view group, std::string_view title,
                   std::uint64_t address, std::uint8_t priority, MemberLookup lookup, MemberBuffer buffer);

    // Binds every member to the consumer. With a poster, realtime notifications reach the
    // consumer through it; without one they are delivered on the comms worker.
    int Bind(IORVParameterInterface* parameters, IORVGroupFrame* frame, IORVGroupDisplay* display,
             std::shared_ptr<UpdatePoster> poster = nullptr);
    int Unbind();

    // 0; ActivateAllExceptIndexMaps answers 1 for an empty group and 2 when its first member
    // is an alarm (nothing activated).
    int ActivateAll(std::string_view device, std::uint16_t flags);
    int ActivateAllExceptIndexMaps(std::string_view device, std::uint16_t flags);
    int DeactivateAll(std::string_view device, std::uint16_t flags);
    int DeactivateAllExceptMarked(std::string_view device, std::uint16_t flags);

    void MoveToDevice(std::string_view oldDevice, std::string_view newDevice);

    // Realtime: NoteUpdate may be called on any thread, FinishUpdate on the comms worker.
    void NoteUpdate(const CSharedBuffer* buffer, std::string_view device, std::uint32_t tick);
    void FinishUpdate();
    // The consumer's side of a finished update: evaluates the alarms, refreshes frame and
    // display. Runs on the consumer's thread (posted) or on the worker (no poster).
    void DeliverUpdate();

    bool GetFirstIdentity(GroupIdentity& out) const;

    // Per member; the group operations above do not report these results.
    // Bind: 0 bound, 1 no buffer, 2 no device (described to the frame only) / an alarm input
    // failed, 3 no parameter or alarm. Unbind: 0, 1 active, 2 not bound.
    // Activate / deactivate: 0, 1 wrong mode, 2 wrong direction, 3 active already (or not
    // active) or not bound, 5 no device.
    int ActivateRecord(std::size_t index, std::uint16_t flags);
    int DeactivateRecord(std::size_t index, std::uint16_t flags);

    // Unbinds every member by force (deactivating active ones first) and releases every buffer.
    void Dismantle();

    const std::vector<std::unique_ptr<CORVData_ParameterRecord>>& Records() const {
        return m_records;
    }
    std::uint32_t RecordCount() const { return static_cast<std::uint32_t>(m_records.size()); }
    bool IsBound() const { return m_bound; }
    bool HasAlarms() const { return m_hasAlarms; }
    bool Changed() const { return m_live->Changed(); }
    const std::shared_ptr<GroupLiveState>& Live() const { return m_live; }
    CORVVirtualECU& Configuration() const { return m_configuration; }

  private:
    int Add(std::string_view device, CORVData_Switch* alarm, CORVData_Parameter* parameter,
            std::uint8_t priority, bool isPrivate, const std::string* group,
            const std::string* title, const std::uint64_t* address);
    int BindParameter(std::size_t i);
    int BindAlarm(std::size_t i);
    int UnbindRecord(std::size_t i, bool force);
    void DescribeParameter(std::size_t i, const CORVData_Parameter& p, bool toParameters);
    void UndescribeParameter(std::size_t i, const CORVData_Parameter& p);
    void DescribeAlarm(std::size_t i, const CORVData_Switch& alarm, bool toParameters);
    void UndescribeAlarm(std::size_t i);
    void ReleaseBuffers(CORVData_ParameterRecord& r);
    void EvaluateAlarms();
    void Republish();
    CORVData_Device* DeviceOf(const CORVData_ParameterRecord& r) const;
    bool Matches(const CORVData_ParameterRecord& r, std::string_view device) const;

    CORVVirtualECU& m_configuration;
    std::vector<std::unique_ptr<CORVData_ParameterRecord>> m_records;
    bool m_bound = false;
    IORVParameterInterface* m_parameters = nullptr;
    IORVGroupFrame* m_frame = nullptr;
    IORVGroupDisplay* m_display = nullptr;
    bool m_hasAlarms = false;
    std::shared_ptr<GroupLiveState> m_live;
};

}  // namespace calvora
