#pragma once
// The mapping session recorder: the parameters registered for a mapping run (the maps' axis
// inputs and trim parameters, and the extra parameters the person chose), one record of each per
// hit, and the session file those records are streamed to. Every data block is on disk (written
// and flushed) before a hit reports success.
//
// Threads: the user-interface thread, except MarkChanged / RecordChanges, which the realtime
// dispatcher may call on the comms worker; m_mutex keeps the records and the file consistent.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mapping/SessionLiveValues.h"
#include "mapping/MappingRecorder.h"
#include "mapping/SessionFile.h"

namespace calvora {

class Clock;
class CORVData_Parameter;
class CORVData_RawBlob;
class CORVVirtualECU;

// One registered parameter.
struct CORVData_LogTemplate {
    const CORVData_RawBlob* variable = nullptr;  // its live cells
    const CORVData_Parameter* parameter = nullptr;
    std::string device, group, name;
    std::uint16_t kind = 0;
    bool changed = false;
};

// One recorded value.
struct CORVData_Log {
    std::size_t templateIndex = 0;
    std::uint64_t raw = 0;  // the cell bytes, most significant first
    std::uint32_t tick = 0;
};

// The strategy names the header and the run use.
const char* MappingStrategyName(int strategy);

class CORVDataLogger : public IMappingRecorder {
  public:
    // ecu may be null (a reader of headers only, or no configuration loaded); live may be null
    // when ecu is: the recorder then makes its own link to the ECU's realtime data.
    CORVDataLogger(CORVVirtualECU* ecu, Clock& clock, IMappingLiveValues* live = nullptr);
    ~CORVDataLogger() override;
    CORVDataLogger(const CORVDataLogger&) = delete;
    CORVDataLogger& operator=(const CORVDataLogger&) = delete;

    int RegisterParameter(const std::string& device, const std::string& group,
                          const std::string& name, std::uint16_t kind) override;
    void UnregisterParameter(const std::string& device, const std::string& group,
                             const std::string& name, std::uint16_t kindMask) override;
    void AddMap(const std::string& group, const std::string& name) override;
    void RemoveMap(const std::string& group, const std::string& name) override;

    void SetStartTime() override;
    bool WriteHeader(const std::string& path, const std::string& description,
                     const std::string& strategyName, std::uint16_t kindMask,
                     std::string& error) override;
    void BeginRecording() override;
    bool RecordHit(std::string& error) override;
    void StopRecording() override;
    void CloseFile() override;
    void DropRecords() override;
    void DropParameters() override;

    bool IsRecording() const override { return m_recording; }
    bool IsPaused() const override { return m_paused; }
    void SetPaused(bool paused) override { m_paused = paused; }

    // The realtime dispatcher: the variable got a new value; then a block of the kind-2
    // parameters that changed since the last one (only while recording and not paused). False
    // with the reason in LastError() when the block could not be written.
    void MarkChanged(const CORVData_RawBlob* variable);
    bool RecordChanges();
    std::string LastError() const;

    // Reading a session file: 0 when it yields at least one token (the header fields are then
    // filled), 1 when it yields none (an empty or unreadable file).
    int ReadHeader(const std::string& path);
    MappingSessionLists ReadLists(const std::string& path) const;
    // The extra parameters as a list shows them ("group - name", '|' shown as '\') and as their
    // keys ("group|name").
    void ListExtraParameters(std::vector<std::string>& shown, std::vector<std::string>& keys) const;

    const std::vector<CORVData_LogTemplate>& Parameters() const { return m_templates; }
    std::size_t ParameterCount() const;
    const std::vector<std::string>& Maps() const { return m_maps; }
    std::size_t MapCount() const;
    std::vector<CORVData_Log> Records() const;

    const std::string& Description() const { return m_description; }
    const std::string& Strategy() const { return m_strategy; }
    const std::string& StartDate() const { return m_startDate; }
    const std::string& StartTime() const { return m_startTime; }
    std::uint32_t StartTick() const { return m_startTick; }
    bool FileOpen() const { return m_fd >= 0; }

  private:
    std::uint64_t ReadRaw(const CORVData_RawBlob* blob) const;
    std::string ValueText(const CORVData_LogTemplate& t, std::uint64_t raw) const;
    // Records the templates (indices) with one tick and writes their block; m_mutex held.
    bool RecordBlock(const std::vector<std::size_t>& which, std::uint32_t tick, std::string& error);
    bool WriteAll(const std::string& bytes, std::string& error);
    void CloseLocked();

    CORVVirtualECU* m_ecu;
    Clock& m_clock;
    std::unique_ptr<IMappingLiveValues> m_ownLive;
    IMappingLiveValues* m_live;

    mutable std::mutex m_mutex;  // guards m_templates' changed flags, m_records, the file
    std::vector<CORVData_LogTemplate> m_templates;
    std::vector<std::string> m_maps;  // "group|name"
    std::vector<CORVData_Log> m_records;
    std::string m_description, m_strategy, m_startDate, m_startTime;
    std::int64_t m_readParameterCount = -1;  // from a file read; -1 while none was read
    std::int64_t m_readMapCount = -1;
    std::uint32_t m_startTick = 0;
    std::atomic<bool> m_recording{false};  // read by RecordChanges on the worker
    std::atomic<bool> m_paused{false};
    int m_fd = -1;
    std::string m_path;
    std::string m_lastError;
};

}  // namespace calvora
