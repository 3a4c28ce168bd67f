#pragma once
// The protocol-independent engine behind one connected ECU. Long operations run on a worker
// thread of their own while the caller waits (pumping its event loop if it has one); immediate
// operations run on the caller's thread. At most one of either runs at a time: a second request
// meanwhile is refused with SYSTEMBUSY.
//
// Threads: the controlling calls (Run*, Start*, Finish*, realtime start/stop, ResetSystem) come
// from one thread. The state, stop request, result and mapping knob are atomics; the watcher
// lists are guarded by their own mutexes and are copied before a notification, so a watcher
// may be called while the list is read elsewhere. The realtime clients, frames, entries and
// variables are changed only while realtime is stopped; the loop then writes the callers'
// containers under their own locks.
//
// A subclass whose thread bodies use its own members must call ResetSystem() (or StopThread())
// in its destructor, so that no body still runs while those members are destroyed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comms/Blob.h"
#include "comms/IOCommsLogger.h"
#include "comms/IODevice.h"
#include "comms/IORealtimeClient.h"
#include "comms/IORealtimeVariable.h"
#include "comms/IOResult.h"
#include "comms/IOWatcher.h"
#include "comms/AddressRangeList.h"

namespace calvora {

namespace SystemState {
inline constexpr std::uint8_t Idle = 0;
inline constexpr std::uint8_t Realtime = 1;
inline constexpr std::uint8_t Busy = 2;
}  // namespace SystemState

namespace OperationType {
inline constexpr std::uint8_t LoadData = 1;
inline constexpr std::uint8_t SendData = 2;
inline constexpr std::uint8_t RealtimeLoop = 3;
inline constexpr std::uint8_t EraseCode = 4;
inline constexpr std::uint8_t SendCode = 5;
inline constexpr std::uint8_t SendCommand = 6;
inline constexpr std::uint8_t EraseData = 7;
}  // namespace OperationType

class CIOSystem {
  public:
    CIOSystem();
    virtual ~CIOSystem();
    CIOSystem(const CIOSystem&) = delete;
    CIOSystem& operator=(const CIOSystem&) = delete;

    // Groups the realtime clients into frames, in address order: a client joins the first
    // frame that already holds its ranges, takes over the first frame whose ranges its own
    // hold (the frame's clients stay served), or gets a frame of its own. With wordOption 1
    // the frames hold word-aligned 2-byte pieces. Refused (false) while realtime runs.
    virtual bool BuildRealtimeFrames(int wordOption);
    virtual bool PrepareRealtime() { return BuildRealtimeFrames(0); }
    // Stops and collects a thread, then puts every field back to its default and detaches the
    // log and the device. Subclasses reset their own fields first, then call this.
    virtual void ResetSystem();
    // 1 RS232, 2 CAN, 3 USB.
    virtual std::uint32_t GetSystemKind() const = 0;

    // Run = start and wait; Start only starts (true when started); Finish waits for and collects
    // a thread of its own type and does nothing otherwise (false only when called from inside
    // another wait).
    IOSystemResult RunLoadData() { return runOperation(OperationType::LoadData); }
    bool StartLoadData() { return startOperation(OperationType::LoadData) == 0; }
    bool FinishLoadData() { return finishOperation(OperationType::LoadData); }
    IOSystemResult RunSendData() { return runOperation(OperationType::SendData); }
    bool StartSendData() { return startOperation(OperationType::SendData) == 0; }
    bool FinishSendData() { return finishOperation(OperationType::SendData); }
    IOSystemResult RunEraseCode() { return runOperation(OperationType::EraseCode); }
    bool StartEraseCode() { return startOperation(OperationType::EraseCode) == 0; }
    bool FinishEraseCode() { return finishOperation(OperationType::EraseCode); }
    IOSystemResult RunSendCode() { return runOperation(OperationType::SendCode); }
    bool StartSendCode() { return startOperation(OperationType::SendCode) == 0; }
    bool FinishSendCode() { return finishOperation(OperationType::SendCode); }
    IOSystemResult RunSendCommand() { return runOperation(OperationType::SendCommand); }
    bool StartSendCommand() { return startOperation(OperationType::SendCommand) == 0; }
    bool FinishSendCommand() { return finishOperation(OperationType::SendCommand); }
    IOSystemResult RunEraseData() { return runOperation(OperationType::EraseData); }
    bool StartEraseData() { return startOperation(OperationType::EraseData) == 0; }
    bool FinishEraseData() { return finishOperation(OperationType::EraseData); }

    bool StartRealtime();
    void StopRealtime();
    // Stops realtime and remembers whether it had been running; Resume restarts it only then.
    void SuspendRealtime();
    bool ResumeRealtime();

    // The identifier stored in the device (no traffic).
    std::string GetDeviceIdentifier() const;

    // Immediate operations; not supported unless a protocol provides them.
    virtual IOSystemResult ReadIdentifier(std::string& out);
    virtual IOSystemResult ReadSerialNumber(std::string& out);
    virtual IOSystemResult ReadBootBlockIdentifier(std::string& out);
    virtual IOSystemResult SendImmediateCommand(std::uint8_t command, std::uint8_t expectedReply,
                                                const std::string& text, std::uint8_t confirmation,
                                                std::uint32_t timeoutMs);
    virtual IOSystemResult SendMappingKnob(float percent);
    virtual IOSystemResult SetSecurityCode(const std::string& code);
    virtual IOSystemResult ReadSecurityCode(std::string& out);
    virtual IOSystemResult LockDown(const std::string& code);
    virtual IOSystemResult ReadWord(std::uint32_t address, std::uint16_t& out);

    // The device driven; refused (false) unless idle.
    bool SetDevice(CIODevice* device);
    CIODevice* GetDevice() const { return m_device; }

    // The ranges to read from and write to the ECU. Every change is refused (false) while an
    // operation thread or an immediate operation runs, since the worker reads the lists.
    bool ClearLoadList();
    bool ClearSendList();
    // Appends the ranges of list to the load list, each with room for its bytes.
    bool AddLoadRanges(const CIOAddressRangeList& list);
    // Appends the ranges of list to the send list and fills them from data (size bytes, the
    // ranges' bytes one after the other). Nothing is appended when data is too short.
    bool AddSendRanges(const CIOAddressRangeList& list, const std::uint8_t* data, std::size_t size);
    // Copies the loaded bytes of list's ranges out of the load list into data, laid out as for
    // AddSendRanges. False when data is too short or a byte was not in the load list.
    bool CopyLoadedData(const CIOAddressRangeList& list, std::uint8_t* data,
                        std::size_t size) const;
    // "LOAD DATA LIST:", the load list, "SAVE DATA LIST:", the send list; written to stdout
    // and/or stderr only when asked, and returned.
    std::string DumpLists(bool toConsole, bool toDebugger, bool detail) const;
    const CIOAddressRangeList& LoadList() const { return m_loadList; }
    const CIOAddressRangeList& SendList() const { return m_sendList; }

    // Code lines to download, each ending in CR LF. Refused while busy.
    bool ClearCodeLines();
    // Reads an Intel HEX file: every line must parse; end-of-file records are skipped. True
    // only when every line parsed and at least one was stored. Lines before a bad one stay.
    bool LoadCodeFile(const std::string& path, bool clearFirst);
    // Lines made by the program rather than read from a file (each a record ending in CR LF).
    // Refused while busy.
    bool SetCodeLines(std::vector<std::string> lines);
    const std::vector<std::string>& CodeLines() const { return m_codeLines; }

    // Refused while busy (allowed when idle or in realtime). The key is never logged.
    bool SetSecurityKey(bool enabled, const std::string& key);
    bool IsSecurityKeyEnabled() const { return m_securityKeyEnabled; }
    void SetSecurityUnlockRequired(bool required) { m_securityUnlockRequired = required; }
    bool IsSecurityUnlockRequired() const { return m_securityUnlockRequired; }

    // Sets active, the percent to 0 and the raw value (kept only when active). The raw value is
    // two bytes of the caller's, which the caller changes under rawLock (when given); the
    // realtime loop copies them under that lock before each send.
    void SetMappingKnob(bool active, const std::uint8_t* rawValue, std::mutex* rawLock = nullptr);
    void SetMappingKnobPercent(float percent) { m_knobPercent = percent; }
    bool IsMappingKnobActive() const { return m_knobActive.load(); }
    float GetMappingKnobPercent() const { return m_knobPercent.load(); }
    const std::uint8_t* GetMappingKnobRaw() const;
    // Copies the two raw bytes under the caller's lock; false when no raw value is set.
    bool CopyMappingKnobRaw(std::uint8_t (&out)[2]) const;

    // Realtime clients: container receives the bytes of ranges (whose total length must be the
    // container's size and which must not overlap), last ECU byte first. Refused while
    // realtime runs, without container or ranges, or when the container already has a client.
    bool AddRealtimeClient(CBlob* container, const CIOAddressRangeList& ranges,
                           std::uint16_t divider, std::uint8_t active,
                           const std::vector<CIORealtimeWatcher*>& watchers);
    // Deletes every client (and the frames built from them). Refused while realtime runs.
    bool RemoveRealtimeClients();

    // Realtime entries on shared variables (the older style). Each range is found in (or gets)
    // a variable; the container receives each range's bytes last ECU byte first, ranges in
    // their order. Refused while realtime runs, without container, or when the ranges' total
    // length differs from the container's size.
    virtual bool AddRealtimeEntry(CBlob* container, const CIOAddressRangeList& ranges,
                                  std::uint8_t active, std::uint16_t divider,
                                  const std::vector<CIORealtimeWatcher*>& watchers, bool wordAlign);
    virtual bool AddRealtimeRange(CBlob* container, const CIOAddressRange& range,
                                  std::uint8_t active, std::uint16_t divider,
                                  const std::vector<CIORealtimeWatcher*>& watchers, bool wordAlign);
    // Detaches and deletes every entry, and deletes the variables left without users.
    bool RemoveRealtimeEntries();

    // The realtime structures, for inspection while realtime is stopped.
    const std::vector<std::unique_ptr<CIORealtimeClient>>& GetRealtimeClients() const {
        return m_realtimeClients;
    }
    const std::vector<std::unique_ptr<CIORealtimeData>>& GetRealtimeFrames() const {
        return m_realtimeFrames;
    }
    const std::vector<std::unique_ptr<CIORealtimeVariable>>& GetRealtimeVariables() const {
        return m_realtimeVariables;
    }
    const std::vector<std::unique_ptr<CIOSystem_realtimeentry>>& GetRealtimeEntries() const {
        return m_realtimeEntries;
    }

    // Notify after every frame (or request) that changed something rather than once a pass.
    void SetNotifyPerFrame(bool value) { m_notifyPerFrame = value; }
    bool IsNotifyPerFrame() const { return m_notifyPerFrame.load(); }

    // Refused while busy / while realtime runs; a watcher is added once.
    bool AddTransactionWatcher(CIOTransactionWatcher* watcher);
    bool ClearTransactionWatchers();
    bool AddRealtimeWatcher(CIORealtimeWatcher* watcher);
    bool ClearRealtimeWatchers();

    void NotifyStage(std::uint8_t stage);
    void NotifyProgress(std::uint8_t stage, float total, float done);
    void NotifyRealtimeError(IOSystemResult result);
    void NotifyRealtimeUpdate(std::uint32_t tick);

    void SetLog(CIOCommsLogger* log) { m_log = log; }
    CIOCommsLogger* GetLog() const { return m_log.load(); }
    void LogEvent(std::uint8_t category, std::string_view text);
    void LogError(std::uint8_t category, std::string_view text);

    // The front end's event pump, used while waiting when a transaction watcher is registered.
    void SetWaitPump(CIOWaitPump* pump) { m_pump = pump; }

    std::uint8_t GetState() const { return m_state.load(); }
    std::uint8_t GetOperationType() const { return m_type.load(); }
    // Result of the last thread operation, or why the last start failed.
    IOSystemResult GetOperationResult() const { return m_result.load(); }
    bool IsRealtimeSuspended() const { return m_realtimeSuspended; }

  protected:
    // The seven thread bodies, run on the worker thread; each returns its result.
    virtual IOSystemResult DoLoadData() { return SystemResult::NoSupport; }
    virtual IOSystemResult DoSendData() { return SystemResult::NoSupport; }
    virtual IOSystemResult DoRealtimeLoop() { return SystemResult::NoSupport; }
    virtual IOSystemResult DoEraseCode() { return SystemResult::NoSupport; }
    virtual IOSystemResult DoSendCode() { return SystemResult::NoSupport; }
    virtual IOSystemResult DoSendCommand() { return SystemResult::NoSupport; }
    virtual IOSystemResult DoEraseData() { return SystemResult::NoSupport; }

    // Where the realtime structures hand the latest values on; called by NotifyRealtimeUpdate
    // before the system's watchers hear of the pass. Delivers the entries that are fresh at
    // tick and tells the watchers of the clients written since the last notification.
    virtual void DistributeRealtimeValues(std::uint32_t tick);

    // Set while a caller waits for the worker; the realtime loop ends when it sees it.
    bool StopRequested() const { return m_stopRequest.load(); }

    // The frame of an immediate operation: busy -> SYSTEMBUSY; no device or device not ready
    // -> NODEVICE; otherwise the state is busy while body runs, and body's result is returned.
    IOSystemResult RunImmediate(const std::function<IOSystemResult(CIODevice&)>& body);

    // Waits for and collects a running thread without processing events.
    void StopThread();

    // The worker's view of the lists (it stores the loaded bytes into the load list).
    CIOAddressRangeList& LoadListForWorker() { return m_loadList; }

    bool SecurityKeyEnabled() const { return m_securityKeyEnabled; }
    const std::string& SecurityKey() const { return m_securityKey; }

    // The worker's view of the realtime structures (their layout does not change while it runs).
    std::vector<std::unique_ptr<CIORealtimeData>>& RealtimeFramesForWorker() {
        return m_realtimeFrames;
    }
    std::vector<std::unique_ptr<CIORealtimeVariable>>& RealtimeVariablesForWorker() {
        return m_realtimeVariables;
    }

  private:
    IOSystemResult startOperation(std::uint8_t type);
    IOSystemResult runOperation(std::uint8_t type);
    bool finishOperation(std::uint8_t type);
    void threadMain();
    void waitForOperation(bool processMessages);
    void collect(bool processMessages);
    std::vector<CIOTransactionWatcher*> transactionWatchers() const;
    std::vector<CIORealtimeWatcher*> realtimeWatchers() const;
    void resetFields();
    void clearRealtimeStructures();
    bool realtimeRunning() const { return m_state.load() == SystemState::Realtime; }

    std::atomic<std::uint8_t> m_state{SystemState::Idle};
    std::atomic<std::uint8_t> m_type{0};
    std::atomic<IOSystemResult> m_result{0};
    std::unique_ptr<std::jthread> m_thread;
    std::atomic<bool> m_stopRequest{false};
    bool m_waiting = false;  // inside a wait (events pumped from there may call back in)

    std::mutex m_doneMutex;  // guards m_finished
    std::condition_variable m_doneCv;
    bool m_finished = false;

    mutable std::mutex m_transactionMutex;  // guards m_transactionWatchers
    std::vector<CIOTransactionWatcher*> m_transactionWatchers;
    mutable std::mutex m_realtimeMutex;  // guards m_realtimeWatchers
    std::vector<CIORealtimeWatcher*> m_realtimeWatchers;

    CIOAddressRangeList m_loadList;
    CIOAddressRangeList m_sendList;
    std::vector<std::string> m_codeLines;
    bool m_securityUnlockRequired = true;
    bool m_realtimeSuspended = false;
    std::vector<std::unique_ptr<CIORealtimeVariable>> m_realtimeVariables;  // sorted
    std::vector<std::unique_ptr<CIOSystem_realtimeentry>> m_realtimeEntries;
    std::atomic<bool> m_notifyPerFrame{false};
    std::vector<std::unique_ptr<CIORealtimeClient>> m_realtimeClients;
    std::vector<std::unique_ptr<CIORealtimeData>> m_realtimeFrames;  // in address order
    bool m_securityKeyEnabled = false;
    std::string m_securityKey;
    std::atomic<bool> m_knobActive{false};
    std::atomic<float> m_knobPercent{0.0f};
    mutable std::mutex m_knobMutex;  // guards m_knobRaw and m_knobRawLock
    const std::uint8_t* m_knobRaw = nullptr;
    std::mutex* m_knobRawLock = nullptr;
    std::atomic<CIOCommsLogger*> m_log{nullptr};
    CIODevice* m_device = nullptr;
    CIOWaitPump* m_pump = nullptr;
};

}  // namespace calvora
