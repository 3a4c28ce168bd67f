/*
 * Records the live values of registered ECU parameters into a mapping session file. Each
 * registered parameter becomes a template holding a live variable from the live-values link. The
 * link's batch callback marks on-change templates whose variable carries the batch tick, then
 * records them. WriteHeader opens the file and writes the maps and parameters. BeginRecording
 * clears records and sets the start time. RecordHit and RecordChanges each append a block of name
 * and value lines, timed from the start tick, then write and sync it. m_mutex guards the
 * templates, the records, the descriptor and the last error. ReadHeader and ReadLists read an
 * existing file back.
 */
#include "mapping/DataLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "config/Parameter.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "mapping/MappingLiveLink.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// A plain live value of the ECU has this layout code (realtime record mode, no dimensions).
constexpr std::uint16_t kLiveLayout = 0x0401;

// strftime returns 0 when the text does not fit in 128 bytes, which gives an empty string.
std::string TimeText(const std::tm& t, const char* format) {
    char buffer[128];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &t);
    return std::string(buffer, n);
}

// Joins group and name with '|', the form used in the map and parameter lists and for matching
// maps.
std::string Key(const std::string& group, const std::string& name) {
    return group + "|" + name;
}

}  // namespace

const char* MappingStrategyName(int strategy) {
    switch (strategy) {
        case 1: return "ZarIru";
        case 2: return "ZarirEde";
        case 3: return "ZazuzoZoz";
        // Codes 1 to 3 have their own names; any other code gives the default name.
        default: return "LiveMap";
    }
}

CORVDataLogger::CORVDataLogger(CORVVirtualECU* ecu, Clock& clock, IMappingLiveValues* live)
    : m_ecu(ecu), m_clock(clock), m_live(live) {
    // When an ECU is given but no live link, the logger creates one and owns it.
    if (!m_live && m_ecu) {
        m_ownLive = std::make_unique<CMappingLiveLink>(*m_ecu);
        m_live = m_ownLive.get();
    }
    if (m_live) {
        // Changes are marked under the lock, which is released before RecordChanges takes it
        // again, since std::mutex cannot be locked twice by one thread.
        m_live->onBatch = [this](std::uint32_t tick) {
            {
                std::lock_guard lock(m_mutex);
                for (CORVData_LogTemplate& t : m_templates)
                    if ((t.kind & kTemplateOnChange) && t.variable &&
                        t.variable->tick.load() == tick)
                        t.changed = true;
            }
            RecordChanges();
        };
    }
}

CORVDataLogger::~CORVDataLogger() {
    StopRecording();
    CloseFile();
    DropParameters();
    // The callback is cleared last, so the link no longer holds a function that refers to this
    // logger.
    if (m_live) m_live->onBatch = nullptr;
}

int CORVDataLogger::RegisterParameter(const std::string& device, const std::string& group,
                                      const std::string& name, std::uint16_t kind) {
    // Return codes: 1 means no ECU or link; 2 means the parameter or device was not found; 3 means
    // it is not a plain live ECU value; 4 means hidden; 5 means already registered; 6 means the
    // variable could not be made; 0 means registered.
    if (!m_ecu || !m_live) return 1;
    const CORVData_Parameter* p = m_ecu->FindParameter(group, name);
    const CORVData_Device* d = m_ecu->FindDevice(device);
    if (!p || !d) return 2;
    if (!d->isEcu || p->layoutCode != kLiveLayout || p->dummy) return 3;
    // A parameter whose every prototype is disabled is kept from the person: not recorded.
    if (m_ecu->IsHidden(p->name)) return 4;
    {
        std::lock_guard lock(m_mutex);
        for (const CORVData_LogTemplate& t : m_templates)
            if (t.parameter == p && t.device == device && t.kind == kind) return 5;
    }
    const CORVData_RawBlob* variable = m_live->Make(device, *p);
    if (!variable) return 6;
    std::lock_guard lock(m_mutex);
    m_templates.push_back({variable, p, device, group, name, kind, false});
    // -1 makes ParameterCount count the live templates again instead of the count read from a
    // file.
    m_readParameterCount = -1;
    return 0;
}

void CORVDataLogger::UnregisterParameter(const std::string& device, const std::string& group,
                                         const std::string& name, std::uint16_t kindMask) {
    const CORVData_RawBlob* released = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Only the first template that matches the names and shares any bit with kindMask is
        // removed by each call.
        auto it = std::find_if(m_templates.begin(), m_templates.end(), [&](const auto& t) {
            return t.device == device && t.group == group && t.name == name &&
                   (t.kind & kindMask) != 0;
        });
        if (it == m_templates.end()) return;
        const std::size_t index = static_cast<std::size_t>(it - m_templates.begin());
        released = it->variable;
        m_templates.erase(it);
        // Records point at templates by position: drop those of the removed one, renumber the rest.
        std::erase_if(m_records, [&](const CORVData_Log& r) { return r.templateIndex == index; });
        for (CORVData_Log& r : m_records)
            if (r.templateIndex > index) --r.templateIndex;
    }
    // The variable is released after the lock is dropped.
    if (m_live && released) m_live->Release(released);
}

void CORVDataLogger::AddMap(const std::string& group, const std::string& name) {
    const std::string key = Key(group, name);
    // Adding a map twice keeps a single entry.
    if (std::find(m_maps.begin(), m_maps.end(), key) == m_maps.end()) m_maps.push_back(key);
}

void CORVDataLogger::RemoveMap(const std::string& group, const std::string& name) {
    std::erase(m_maps, Key(group, name));
}

void CORVDataLogger::SetStartTime() {
    const std::tm now = m_clock.localTime();
    m_startDate = TimeText(now, "%A %d %B, %Y");
    m_startTime = TimeText(now, "%H:%M:%S");
    m_startTick = m_clock.tickMs();
}

bool CORVDataLogger::WriteHeader(const std::string& path, const std::string& description,
                                 const std::string& strategyName, std::uint16_t kindMask,
                                 std::string& error) {
    CloseFile();
    // A paused recording is kept, so it can resume into the new file; a running one is stopped.
    if (m_recording && !m_paused) StopRecording();
    m_description = description;
    m_strategy = strategyName;
    // The header carries the date and time from the most recent SetStartTime.
    MappingSessionHeader header{description, strategyName, m_startDate, m_startTime, m_maps, {},
                                {}};
    {
        std::lock_guard lock(m_mutex);
        for (const CORVData_LogTemplate& t : m_templates) {
            if (!(t.kind & kindMask)) continue;
            (t.kind & kTemplateMapping ? header.mappingParameters : header.auxiliaryParameters)
                .push_back(Key(t.group, t.name));
        }
    }
    std::lock_guard lock(m_mutex);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = Format("Tried to open the following file for writing:\n%s\nOpen failed with code %d",
                       path.c_str(), errno);
        m_lastError = error;
        return false;
    }
    m_fd = fd;
    m_path = path;
    // The header is written while m_mutex is still held, as WriteAll uses m_fd and m_lastError.
    return WriteAll(RenderMappingHeader(header), error);
}

void CORVDataLogger::BeginRecording() {
    // Resuming from a pause keeps the records and the start time; a fresh start clears the
    // records, resets the clock origin and subscribes.
    if (!m_paused) {
        DropRecords();
        SetStartTime();
        if (m_live) m_live->Subscribe();
    }
    m_recording = true;
    m_paused = false;
}

bool CORVDataLogger::RecordHit(std::string& error) {
    std::lock_guard lock(m_mutex);
    // Every template is recorded at one common tick.
    std::vector<std::size_t> all(m_templates.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return RecordBlock(all, m_clock.tickMs(), error);
}

void CORVDataLogger::MarkChanged(const CORVData_RawBlob* variable) {
    std::lock_guard lock(m_mutex);
    for (CORVData_LogTemplate& t : m_templates)
        if (t.variable == variable) t.changed = true;
}

bool CORVDataLogger::RecordChanges() {
    std::lock_guard lock(m_mutex);
    // Returns true while not recording, so batches that arrive then record nothing and report no
    // error.
    if (!m_recording || m_paused) return true;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < m_templates.size(); ++i) {
        CORVData_LogTemplate& t = m_templates[i];
        if ((t.kind & kTemplateOnChange) && t.changed) {
            changed.push_back(i);
            // Flags are cleared as they are collected, so the next batch records only newer
            // changes.
            t.changed = false;
        }
    }
    if (changed.empty()) return true;
    std::string error;
    return RecordBlock(changed, m_clock.tickMs(), error);
}

std::string CORVDataLogger::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool CORVDataLogger::RecordBlock(const std::vector<std::size_t>& which, std::uint32_t tick,
                                 std::string& error) {
    std::vector<MappingBlockLine> lines;
    lines.reserve(which.size());
    for (std::size_t i : which) {
        // Both callers hold m_mutex here.
        const CORVData_LogTemplate& t = m_templates[i];
        const std::uint64_t raw = ReadRaw(t.variable);
        // Values are stored in m_records before the file check, so a block is kept in memory even
        // when it cannot be written.
        m_records.push_back({i, raw, tick});
        lines.push_back({t.name, ValueText(t, raw)});
    }
    if (m_fd < 0) {
        error = "The mapping session file is not open.";
        m_lastError = error;
        return false;
    }
    // Unsigned subtraction keeps elapsed time right across a tick wrap: a start of 0xFFFFFF00 and
    // a tick of 0x100 give 0x200.
    return WriteAll(RenderMappingBlock(tick - m_startTick, lines), error);
}

bool CORVDataLogger::WriteAll(const std::string& bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 is reported as EIO, so the loop cannot spin.
            const int err = n < 0 ? errno : EIO;
            error = Format("The mapping session file\n%s\ncould not be written: %s",
                           m_path.c_str(), std::strerror(err));
            m_lastError = error;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The block must survive a crash of the program or the machine during the run.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL) {
        error = Format("The mapping session file\n%s\ncould not be written: %s", m_path.c_str(),
                       std::strerror(errno));
        m_lastError = error;
        return false;
    }
    return true;
}

std::uint64_t CORVDataLogger::ReadRaw(const CORVData_RawBlob* blob) const {
    if (!blob) return 0;
    std::lock_guard lock(blob->lock);
    std::uint64_t v = 0;
    const std::size_t n = std::min<std::size_t>(blob->data.size(), 8);
    // Up to the first 8 bytes are read big-endian: data 01 02 gives 0x0102.
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | blob->data[i];
    return v;
}

std::string CORVDataLogger::ValueText(const CORVData_LogTemplate& t, std::uint64_t raw) const {
    const CORVData_Parameter* p = t.parameter;
    if (!p) return {};
    if (p->numericScale) {
        float value = 0;
        if (!p->RawToValue(raw, value)) return {};
        // Numeric values get four decimals; a failed conversion gives an empty value.
        return FormatFixed(value, 4);
    }
    if (p->stringScale) {
        const int state = p->stringScale->LastMatch(raw);
        // A negative or out-of-range state index gives an empty value.
        if (state < 0 || static_cast<std::size_t>(state) >= p->stringScale->texts.size()) return {};
        return p->stringScale->texts[static_cast<std::size_t>(state)];
    }
    return {};
}

void CORVDataLogger::StopRecording() {
    if (m_live) m_live->Unsubscribe();
    m_recording = false;
    // Stopping also clears the pause, so the next BeginRecording starts afresh.
    m_paused = false;
}

void CORVDataLogger::CloseFile() {
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

// The caller must hold m_mutex.
void CORVDataLogger::CloseLocked() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

void CORVDataLogger::DropRecords() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

void CORVDataLogger::DropParameters() {
    if (m_live) m_live->Unsubscribe();
    std::vector<CORVData_LogTemplate> gone;
    {
        std::lock_guard lock(m_mutex);
        gone.swap(m_templates);
        // Records are cleared with the templates because they refer to templates by position.
        m_records.clear();
    }
    if (m_live)
        for (const CORVData_LogTemplate& t : gone) m_live->Release(t.variable);
    m_readParameterCount = -1;
}

int CORVDataLogger::ReadHeader(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return 1;
    const MappingSessionInfo info = ReadMappingSessionInfo(bytes);
    // A file without tokens is rejected with the same code as an unreadable one.
    if (!info.hasTokens) return 1;
    m_description = info.description;
    m_strategy = info.strategy;
    m_startDate = info.startDate;
    m_startTime = info.startTime;
    // These counts from the file override the live ones until a parameter is registered or the
    // parameters are dropped.
    m_readParameterCount = info.parameterCount;
    m_readMapCount = info.mapCount;
    return 0;
}

MappingSessionLists CORVDataLogger::ReadLists(const std::string& path) const {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return {};
    return ReadMappingSessionLists(bytes);
}

void CORVDataLogger::ListExtraParameters(std::vector<std::string>& shown,
                                         std::vector<std::string>& keys) const {
    std::lock_guard lock(m_mutex);
    for (const CORVData_LogTemplate& t : m_templates) {
        if (!(t.kind & kTemplateExtra)) continue;
        // Each shown entry reads "group - name", and keys holds the matching Key at the same
        // position.
        shown.push_back(ShowTreePath(t.group) + " - " + ShowTreePath(t.name));
        keys.push_back(Key(t.group, t.name));
    }
}

std::size_t CORVDataLogger::ParameterCount() const {
    // A count read from a file, when set (zero or more), takes precedence over the live templates.
    if (m_readParameterCount >= 0) return static_cast<std::size_t>(m_readParameterCount);
    std::lock_guard lock(m_mutex);
    return m_templates.size();
}

std::size_t CORVDataLogger::MapCount() const {
    return m_readMapCount >= 0 ? static_cast<std::size_t>(m_readMapCount) : m_maps.size();
}

std::vector<CORVData_Log> CORVDataLogger::Records() const {
    std::lock_guard lock(m_mutex);
    // A copy is returned under the lock, so the caller can read it while recording continues.
    return m_records;
}

}  // namespace calvora
