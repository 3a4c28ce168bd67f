#pragma once
// The configuration object: the loaded configuration (config/Configuration.h) and the live side
// built on it for one session: the devices, the shared buffer pool, the parameter groups,
// realtime distribution and the transfers on a device.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/Configuration.h"
#include "devices/BufferPool.h"
#include "devices/DeviceTransferResult.h"
#include "devices/ParameterGroup.h"

namespace calvora {

class CORVData_Device;
class CGroupRealtime;

// Whoever wants to hear about device events the engine cannot handle itself (the application).
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    // A realtime loop ended with an error (worker thread).
    virtual void OnRealtimeError(CORVData_Device& device, std::uint32_t result) = 0;
    // The connection to an ECU was lost: the device search should start.
    virtual void OnConnectionLost(CORVData_Device& device) = 0;
};

// When a delivered batch of realtime values was read: its 32-bit millisecond tick and the same
// moment on the monotonic clock without the wrap, in milliseconds (steady clock).
struct RealtimeStamp {
    std::uint32_t tick = 0;
    std::int64_t monotonicMs = 0;
};

// The monotonic time of a tick taken from the system clock a short while ago: the tick is
// unwrapped against the clock now, so it holds for ticks up to 2^32 ms (49 days) old.
RealtimeStamp StampRealtimeTick(std::uint32_t tick);

// A user of realtime values: told of each new tick of a device (worker thread) and then asked to
// finish its update once every user has taken the values of that tick. Users that need the time
// of a batch override the stamped forms, which by default pass the tick on.
class RealtimeConsumer {
public:
    virtual ~RealtimeConsumer() = default;
    virtual void TakeRealtime(CORVData_Device& device, std::uint32_t tick) = 0;
    virtual void FinishRealtime(CORVData_Device& device, std::uint32_t tick) = 0;
    virtual void TakeRealtimeAt(CORVData_Device& device, const RealtimeStamp& stamp) {
        TakeRealtime(device, stamp.tick);
    }
    virtual void FinishRealtimeAt(CORVData_Device& device, const RealtimeStamp& stamp) {
        FinishRealtime(device, stamp.tick);
    }
};

// Communication settings held beside the configuration (set by the application).
struct CommsSettings {
    std::uint16_t timeOuts = 50;
    std::uint16_t packetSize = 4096;
    std::uint32_t mapBaudRate = 19200;
    std::uint32_t realtimeBaudRate = 0;
    std::string unlockCode;
};

class CORVVirtualECU : public CORVConfiguration {
public:
    explicit CORVVirtualECU(Prompts* prompts = nullptr);
    ~CORVVirtualECU() override;

    // Communication settings the application hands over (not read from the file).
    CommsSettings comms;

    // Devices. The list is the only owner of a device; display names are unique.
    std::vector<std::unique_ptr<CORVData_Device>> devices;
    DeviceEvents* deviceEvents = nullptr;
    CORVData_Device* FindDevice(std::string_view name) const;
    CORVData_Device* AddDevice(std::unique_ptr<CORVData_Device> device);
    std::unique_ptr<CORVData_Device> DetachDevice(CORVData_Device* device,
                                                  CORVVirtualECU* newOwner);
    void RemoveAllDevices();
    // 0 done, 1 no such device, else the device's result.
    int ReadIdentifier(std::string_view name);
    // 10 when there is no such device, else the device's answer.
    int QueryDevice(std::string_view name, std::string& text);
    // 0 added, 1 the name exists. Connection happens in discovery.
    int AddUsbDevice(const std::string& name, const std::string& devicePath,
                     std::uint16_t usbIndex);
    int AddCanDevice(const std::string& name, const std::string& connectionString,
                     std::uint16_t canNode);
    // 0 added, 1 the name exists, 2 the server could not be attached, 3 it could not connect.
    int AddModemDevice(const std::string& name, const std::string& port, int baudCode,
                       const std::string& phoneNumber, std::uint16_t a, std::uint16_t b);
    // 0 added, 1 the name exists or the file is open already, 2 the file could not be opened.
    int OpenChipfileDevice(const std::string& name, const std::string& path);

    // Whole-image and record transfers on a device. The feature check answers whether the
    // current user profile allows a feature set (and shows the refusal itself when it does not);
    // without one every feature is allowed.
    std::function<bool(std::string_view featureSet)> featureCheck;
    // Runs the records activated on a device: flags low byte 1 realtime, 2 record mode two,
    // 4 transfer (high byte 2 or 8 send, 4 load).
    DeviceTransferResult RunDeviceTransfer(std::string_view name, std::uint16_t flags);
    // What precedes every transfer on a device: the serial load/send speed and the unlock key
    // (the configured unlock code, or characters 2-4 of the identifier).
    void PrepareDeviceForTransfer(CORVData_Device& device) const;
    // Whole-image transfers: one record of element size 1 over the calibration image (Chip
    // Start, Chip Length), guarded by the feature set of reading or writing the device. Results
    // of ImageResult (app/ImageTransfer.h): 0 done (a device answer of 200 too, on loading),
    // 1 no such device, 2 the device refused the record, 3 the transfer failed (deviceCode, when
    // given, receives the device's own result), 4 the feature set is disabled, 5 the buffer is
    // not the size of the image (sending) or the configuration has no image. Loading resizes
    // the buffer to the image.
    int LoadDeviceImage(std::string_view name, std::vector<std::uint8_t>& buffer,
                        int* deviceCode = nullptr);
    int SendDeviceImage(std::string_view name, const std::vector<std::uint8_t>& buffer,
                        int* deviceCode = nullptr);
    bool FeatureAllowed(std::string_view featureSet) const {
        return !featureCheck || featureCheck(featureSet);
    }

    // Realtime distribution (worker thread): every consumer takes the tick, then finishes it.
    void AddRealtimeConsumer(RealtimeConsumer* consumer);
    void RemoveRealtimeConsumer(RealtimeConsumer* consumer);
    void DistributeRealtime(CORVData_Device& device, std::uint32_t tick);

    // The shared buffer pool and the parameter groups (user-interface thread). The pool is
    // declared first so that it outlives the groups.
    CBufferPool bufferPool{*this};
    std::vector<std::unique_ptr<CORVData_ParameterGroup>> parameterGroups;
    // A new empty group, appended to the list and joined to realtime distribution.
    CORVData_ParameterGroup* CreateParameterGroup();
    // The group's result, or -1 when the group is not in the list.
    int AddToGroupByTitle(CORVData_ParameterGroup* group, std::string_view device,
                          std::string_view groupText, std::string_view title,
                          std::uint64_t address, std::uint8_t priority,
                          MemberLookup lookup, MemberBuffer buffer);
    int AddToGroupByName(CORVData_ParameterGroup* group, std::string_view device,
                         std::string_view name, std::uint8_t priority,
                         MemberLookup lookup, MemberBuffer buffer);
    // 0, or 1 when the group is not in the list.
    int BindGroup(CORVData_ParameterGroup* group, IORVParameterInterface* parameters,
                  IORVGroupFrame* frame, IORVGroupDisplay* display,
                  std::shared_ptr<UpdatePoster> poster = nullptr);
    int UnbindGroup(CORVData_ParameterGroup* group);
    int DeleteParameterGroup(CORVData_ParameterGroup* group);
    int MoveGroupToDevice(CORVData_ParameterGroup* group, std::string_view oldDevice,
                          std::string_view newDevice);
    // 0, or 1 when the group is not in the list. A transfer send to an ECU begins (activation)
    // and completes (deactivation) the modification stamp of the reserved field.
    int ActivateGroup(CORVData_ParameterGroup* group, std::string_view device,
                      std::uint16_t flags);
    int ActivateGroupExceptIndexMaps(CORVData_ParameterGroup* group, std::string_view device,
                                     std::uint16_t flags);
    int ActivateGroups(std::string_view device, std::uint16_t flags);
    int DeactivateGroup(CORVData_ParameterGroup* group, std::string_view device,
                        std::uint16_t flags);
    int DeactivateGroupExceptMarked(CORVData_ParameterGroup* group, std::string_view device,
                                    std::uint16_t flags);
    int DeactivateGroups(std::string_view device, std::uint16_t flags);
    // Deletes every group (deactivating, unbinding and releasing); call before the devices go.
    void DeleteAllParameterGroups();
    bool HasGroup(const CORVData_ParameterGroup* group) const;
    // Shared buffers (see CBufferPool).
    CSharedBuffer* CreateSharedBuffer(const CORVData_Parameter& parameter,
                                      std::string_view device, bool share);
    CSharedBuffer* CreateBufferAt(std::uint16_t page, std::uint16_t location,
                                  std::uint64_t address, std::uint16_t addressWidth,
                                  std::uint64_t numberOfCells, std::uint16_t bytesPerCell,
                                  std::string_view device, bool isSigned, bool withMarks,
                                  bool share);
    int ReleaseBuffer(CSharedBuffer* buffer);
    void MoveBuffer(CSharedBuffer* buffer, CORVData_Device* newDevice);
    int ActivateBuffer(CSharedBuffer* buffer, std::uint64_t first, std::uint64_t last, bool send,
                       std::uint8_t priority, std::uint8_t mode);
    int DeactivateBuffer(CSharedBuffer* buffer, std::uint8_t priority);

private:
    // The groups' realtime consumer, made with the first group.
    std::shared_ptr<CGroupRealtime> m_groupRealtime;
    mutable std::mutex m_consumersMutex;  // guards m_consumers
    std::vector<RealtimeConsumer*> m_consumers;

};

}  // namespace calvora
