#pragma once
// The layer between the device model and the ECU systems. A services object keeps the data
// records the model wants loaded, sent or watched, the protocol settings the configuration
// supplies as named requests, and runs each operation with progress and a communications log.
// This base answers -1 ("not supported") for every communication operation; the serial, USB,
// CAN and chipfile services override what their link can do.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comms/Blob.h"
#include "comms/IOCommsLogger.h"
#include "comms/IOResult.h"
#include "comms/IOWatcher.h"
#include "comms/AddressRangeList.h"

namespace calvora {

class CIODevice;
class CIOSystem;
class Prompts;

// Where a record's data lives on the caller's side. The services read the addressing fields
// when an operation starts and write the data (under `lock`, when given) and the tick.
struct CommsRecordBinding {
    std::vector<std::uint8_t>* data = nullptr;  // the caller's bytes; their count is the size
    const std::uint16_t* page = nullptr;
    const std::uint16_t* location = nullptr;  // segment word: data class << 8 | sector
    const std::uint64_t* address = nullptr;
    const std::uint16_t* elementSize = nullptr;
    std::atomic<std::uint32_t>* tick = nullptr;  // tick of the last realtime update
    std::mutex* lock = nullptr;                  // guards *data against the comms worker
    const std::uint16_t* addressWidth = nullptr;
};

namespace RecordMode {
inline constexpr std::uint8_t Idle = 0;
inline constexpr std::uint8_t Realtime = 1;
inline constexpr std::uint8_t ModeTwo = 2;
inline constexpr std::uint8_t Transfer = 4;
inline constexpr std::uint8_t Knob = 8;
}  // namespace RecordMode

enum class RecordDirection : std::uint8_t { Load = 0, Send = 1 };

struct CCommsPriorityRecord {
    std::uint8_t key = 0;
    std::uint16_t uses = 0;
};

class CCommsDataRecord {
  public:
    std::uint32_t key = 0;
    CommsRecordBinding binding;
    RecordDirection direction = RecordDirection::Load;
    std::uint8_t lowestPriority = 0xFF;
    std::uint32_t users = 0;
    std::uint8_t mode = RecordMode::Idle;
    std::uint32_t first = 0, last = 0;
    CBlob blob;  // the data in transfer or as last streamed
    CIOAddressRangeList ranges;
    std::vector<CCommsPriorityRecord> priorities;

    bool InUse() const { return users > 0; }
    std::size_t Size() const { return binding.data ? binding.data->size() : 0; }
    std::uint16_t ElementSize() const { return binding.elementSize ? *binding.elementSize : 1; }
};

// Results of the record operations.
namespace RecordResult {
inline constexpr int Done = 0;
inline constexpr int NoRecord = 1;
inline constexpr int InUse = 2;
}  // namespace RecordResult

// Results of "data download start": the first 16 KB of a calibration image written to the ECU
// through its boot loader (RS232) or its data download (USB, CAN).
namespace DataDownloadResult {
inline constexpr int Done = 1;
inline constexpr int NoData = 2;              // no block registered for it
inline constexpr int CommandFailed = 3;       // busy, or the erase request never reached the ECU
inline constexpr int NoPermission = 4;        // the ECU did not permit the erase
inline constexpr int FlashCommandFailed = 5;  // "Flash" could not be written
inline constexpr int EraseUnconfirmed = 6;
inline constexpr int PageFailed = 10;       // the segment address record
inline constexpr int LineFailed = 11;       // a data record (or a chunk of the data)
inline constexpr int RemainderFailed = 12;  // the last, shorter data record
inline constexpr int EndFailed = 13;        // the end record (or the end of the data download)
inline constexpr int NoResponse = 16;
inline constexpr int Checksum = 17;
}  // namespace DataDownloadResult

// ECU memory holds each multi-byte cell least significant byte first, data buffers most
// significant byte first: transfers reverse every whole cell on the way.
void ReverseCells(std::vector<std::uint8_t>& bytes, std::uint16_t elementSize);

// What TransferData reports after showing its message (0 = nothing shown).
int TransferResultCode(IOSystemResult result, bool serial, bool can);
// The message shown for a failed transfer, empty when none is shown.
std::string TransferResultMessage(IOSystemResult result, bool serial, bool can);

class CCommsServices : public CIORealtimeWatcher, public CIOTransactionWatcher {
  public:
    // owner receives realtime updates and errors (the device's realtime watcher); prompts shows
    // messages and progress. Either may be null.
    CCommsServices(CIORealtimeWatcher* owner, Prompts* prompts);
    ~CCommsServices() override;
    CCommsServices(const CCommsServices&) = delete;
    CCommsServices& operator=(const CCommsServices&) = delete;

    // Realtime watcher side (worker thread).
    void OnRealtimeUpdate(std::uint32_t tick) override;
    void OnRealtimeError(IOSystemResult result) override;
    // Transaction watcher side (worker thread): only stores the numbers.
    void OnProgress(std::uint8_t stage, float total, float done) override;

    // Communication operations; each returns its result code.
    virtual int DoRequest(const std::string& name, const std::string& value);
    virtual int DoQuery(std::string& text);
    virtual int ReadRaw(std::size_t count, std::uint8_t* buffer);
    virtual int WriteRaw(std::size_t count, const std::uint8_t* buffer);
    virtual int GetEcuIdentifier(std::string& out);
    virtual int SetImageEnd(std::uint16_t segment, std::uint16_t address);
    virtual int SetImageStart(std::uint16_t segment, std::uint16_t address);
    virtual int StopRealtimeData();
    virtual int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize);
    virtual int StartRecordModeTwo(std::uint16_t a, std::uint16_t b);
    virtual int StartRealtimeData();
    virtual int Disconnect();
    virtual int Connect(const std::string& name, int baudCode);

    // Records: the same for every kind of services.
    int CreateRecord(std::uint32_t key, const CommsRecordBinding& binding);
    int ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last, int direction,
                       std::uint8_t priority, std::uint8_t mode);
    int ReleaseRecord(std::uint32_t key, std::uint8_t priority);
    int DeleteRecord(std::uint32_t key);
    CCommsDataRecord* FindRecord(std::uint32_t key);
    const std::vector<std::unique_ptr<CCommsDataRecord>>& Records() const { return m_records; }

    // Last progress numbers (for a progress display polled from the waiting thread).
    float ProgressTotal() const { return m_progressTotal.load(); }
    float ProgressDone() const { return m_progressDone.load(); }
    bool ProgrammingMode() const { return m_programming.load(); }

    CIOCommsLogger& Log() { return m_log; }

    // The front end's event pump, run while an operation is waited for.
    void SetWaitPump(CIOWaitPump* pump) { m_frontPump = pump; }
    // Where the communications logs are written after each operation (empty: none written).
    void SetSyslogFolder(std::string folder) { m_syslogFolder = std::move(folder); }

  protected:
    // How a transfer record's memory is addressed: by page (RS232: page * 0x10000 + address) or
    // by the sector of its location word (USB, CAN: sector * 0x10000 + address).
    enum class RecordAddressing { Page, Sector };

    // Settings back to their defaults; records cleared.
    virtual void ResetServices();
    Prompts* prompts() const { return m_prompts; }
    CIORealtimeWatcher* owner() const { return m_owner; }
    // The pump to give the ECU system: updates the progress window, then runs the front end's.
    CIOWaitPump* WaitPump() { return &m_pump; }

    // The frame of the long operations: the log attached to system and device and started at
    // threshold, the services as the only transaction watcher; EndOperation clears the
    // watchers, writes the log as logFile in the syslog folder and detaches it.
    void BeginOperation(CIOSystem& system, CIODevice& device, std::uint8_t threshold);
    void EndOperation(CIOSystem& system, CIODevice& device, const char* logFile);
    // A device that takes the operation's log along with the port device (the CAN device on
    // its interface); null for none.
    void SetLinkedDevice(CIODevice* device) { m_linkedDevice = device; }
    CIODevice* LinkedDevice() const { return m_linkedDevice; }
    // Runs one system operation, with the progress window (title, text) when show is set.
    IOSystemResult RunWithWindow(CIOSystem& system, IOSystemResult (CIOSystem::*run)(),
                                 const std::string& title, const std::string& text, bool show);

    // The load and send of every active transfer record through system, inside an operation
    // frame: IGNORED when there was nothing to move. Loaded bytes reach the callers' buffers.
    // With only, that record alone is moved.
    IOSystemResult TransferRecords(CIOSystem& system, RecordAddressing addressing,
                                   const CCommsDataRecord* only = nullptr);
    // The block of a data download: the first send transfer record in use whose data lies in
    // the second calibration space (data class 3). Null when there is none.
    CCommsDataRecord* DataDownloadBlock();
    // The bytes of a send transfer record's active elements as the ECU holds them, and the
    // linear address of the first. False when the record cannot be sent.
    bool RecordSendBytes(CCommsDataRecord& record, RecordAddressing addressing,
                         std::uint64_t& start, std::vector<std::uint8_t>& bytes);
    // The PIN code dialog until a number 0-65535 is given; nothing when it is cancelled.
    std::optional<std::uint16_t> AskPin();
    // Shows the message of a transfer's result (if any) and answers its code.
    int ReportTransfer(IOSystemResult result, bool serial, bool can);

    // Registers every realtime record with a size, users and an address in the first 64 KB as
    // a realtime client of system; added is told of each (record, linear address, size). False
    // (with the clients removed) when the system refuses one.
    bool AddRealtimeRecords(
        CIOSystem& system,
        const std::function<void(const CCommsDataRecord&, std::uint64_t, std::size_t)>& added);
    // The first mapping knob record (its raw value is its buffer from the second byte on), or
    // null when there is none.
    const CCommsDataRecord* KnobRecord() const;
    // The realtime records (AddRealtimeRecords) as the clients of system and these services as
    // its only watcher, told per frame; false when a record could not be added.
    bool WatchRealtimeRecords(
        CIOSystem& system,
        const std::function<void(const CCommsDataRecord&, std::uint64_t, std::size_t)>& added = {});
    // The mapping knob of system: off, or (with a duplex stream) the first knob record's value.
    void ArmMappingKnob(CIOSystem& system, bool duplexStream);
    // The realtime clients and watchers of system removed.
    static void UnwatchRealtime(CIOSystem& system);
    // The realtime data of system stopped, its clients and watchers removed.
    static void StopRealtimeWatch(CIOSystem& system);

    // The steps every connection shares (system and device may be null): stop the realtime
    // data, reset the system, close the device.
    static void ShutDownConnection(CIOSystem* system, CIODevice* device);
    // Before a disconnect, which may come from an event handled while an operation is waited
    // for: a busy system is reset; false when it stays busy (the operation still uses it).
    static bool SettleSystem(CIOSystem* system);
    // GetEcuIdentifier of an idle system (null: no device, or busy): 0 with the identifier, 1
    // no device or busy, 2 the ECU did not answer.
    static int ReadEcuIdentifier(CIOSystem* idleSystem, std::string& out);

    std::vector<std::unique_ptr<CCommsDataRecord>> m_records;

  private:
    // Updates the progress window, then runs the front end's pump.
    class Pump : public CIOWaitPump {
      public:
        explicit Pump(CCommsServices& services) : m_services(services) {}
        void PumpOnce() override;

      private:
        CCommsServices& m_services;
    };

    void showWindow(const std::string& title, const std::string& text);
    void updateWindow();
    void closeWindow();

    CIORealtimeWatcher* m_owner;
    Prompts* m_prompts;
    CIOCommsLogger m_log;
    std::atomic<float> m_progressTotal{0}, m_progressDone{0};
    std::atomic<bool> m_programming{false};
    std::string m_syslogFolder;
    CIOWaitPump* m_frontPump = nullptr;
    CIODevice* m_linkedDevice = nullptr;
    Pump m_pump{*this};

    // The progress window as the front end shows it.
    bool m_windowShown = false;
    std::string m_windowText;
    bool m_programmingAtStart = false;
    int m_windowPercent = -1;
};

// The linear address of a record's first byte: page * 0x10000 + address.
bool RecordLinearAddress(const CommsRecordBinding& binding, std::uint64_t& linear);

}  // namespace calvora
