/*
 * Runs the framework's operations on one worker thread and holds the realtime structures, transfer
 * lists, code lines and watchers they use. startOperation moves the state from Idle to Busy or
 * Realtime by compare-exchange, checks the device and starts threadMain. threadMain dispatches on
 * the stored type to the subclass's Do body and records the result. collect then raises the stop
 * request, waits (optionally pumping events), joins and returns the state to Idle. RunImmediate
 * runs a body on the caller's thread under the same Busy state.
 */
#include "comms/IOSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string_view>

#include "comms/IntelHexLine.h"
#include "platform/AtomicFile.h"

namespace calvora {

namespace {

// How often a waiting caller looks at the worker (and pumps one event).
constexpr auto kWaitSlice = std::chrono::milliseconds(5);

}  // namespace

CIOSystem::CIOSystem() {
    // The constructor starts from the same field values ResetSystem leaves.
    resetFields();
}

CIOSystem::~CIOSystem() {
    // A subclass has stopped its thread already; this catches a base used on its own.
    StopThread();
}

// Rebuilds the frames from scratch, kept in address order. A client joins the first frame that
// covers it. A frame the client covers is rebuilt from the client and gets its earlier clients
// back. Otherwise a new frame is built from the client. Refused (false) while the realtime loop
// runs.
bool CIOSystem::BuildRealtimeFrames(int wordOption) {
    if (realtimeRunning()) return false;
    m_realtimeFrames.clear();
    // Inserts before the first frame lying after the new one, so frames that compare equal keep
    // their insertion order.
    auto placeInOrder = [this](std::unique_ptr<CIORealtimeData> frame) {
        auto at = std::find_if(m_realtimeFrames.begin(), m_realtimeFrames.end(),
                               [&](const auto& other) { return other->LiesAfter(*frame); });
        m_realtimeFrames.insert(at, std::move(frame));
    };
    for (const auto& owned : m_realtimeClients) {
        CIORealtimeClient* client = owned.get();
        bool taken = false;
        for (std::size_t i = 0; i < m_realtimeFrames.size() && !taken; ++i) {
            CIORealtimeData& frame = *m_realtimeFrames[i];
            if (frame.CoversClient(*client, wordOption)) {
                frame.AddClient(client);
                taken = true;
            } else if (frame.IsCoveredBy(*client, wordOption)) {
                // The clients are copied before the rebuild and added back after it, so they stay
                // in the frame whatever BuildFrom does to its list.
                const std::vector<CIORealtimeClient*> earlier = frame.GetClients();
                frame.BuildFrom(client, wordOption);
                for (auto* other : earlier) frame.AddClient(other);
                // Its first range may have moved: keep the list in address order.
                std::unique_ptr<CIORealtimeData> moved = std::move(m_realtimeFrames[i]);
                // After the erase, index i names another frame, but taken ends the loop before it
                // is used.
                m_realtimeFrames.erase(m_realtimeFrames.begin() + static_cast<std::ptrdiff_t>(i));
                placeInOrder(std::move(moved));
                taken = true;
            }
        }
        if (taken) continue;
        auto frame = std::make_unique<CIORealtimeData>();
        frame->BuildFrom(client, wordOption);
        placeInOrder(std::move(frame));
    }
    return true;
}

// Refused while realtime runs, for a null container, for empty ranges, and for a container already
// registered. Also refused when the range sizes do not add up to the container size, or when
// ranges overlap in addresses or in container offsets.
bool CIOSystem::AddRealtimeClient(CBlob* container, const CIOAddressRangeList& ranges,
                                  std::uint16_t divider, std::uint8_t active,
                                  const std::vector<CIORealtimeWatcher*>& watchers) {
    if (realtimeRunning() || container == nullptr || ranges.IsEmpty()) return false;
    for (const auto& client : m_realtimeClients) {
        if (client->GetContainer() == container) return false;
    }
    if (ranges.TotalBytes() != container->Size()) return false;
    if (ranges.HasOverlap()) return false;
    // Every pair is compared once: 4 ranges take 6 IntersectOffsets calls.
    for (std::size_t i = 0; i < ranges.GetCount(); ++i) {
        for (std::size_t j = i + 1; j < ranges.GetCount(); ++j) {
            std::uint32_t a = 0, b = 0, length = 0;
            if (ranges.GetAt(i)->IntersectOffsets(ranges.GetAt(j), a, b, length)) return false;
        }
    }
    m_realtimeClients.push_back(
        std::make_unique<CIORealtimeClient>(container, ranges, divider, active, watchers));
    return true;
}

bool CIOSystem::RemoveRealtimeClients() {
    if (realtimeRunning()) return false;
    // The frames only point at the clients; they go with them.
    m_realtimeFrames.clear();
    m_realtimeClients.clear();
    return true;
}

// Each range (word-aligned when asked) is served by the first variable that covers it, or by a new
// variable inserted in LiesBefore order. The variable counts one more user with this entry's
// activity and divider. The part records where the wanted bytes lie in the variable: wanted 0x103
// length 2 in a variable from 0x100 gives offset 3, length 2.
bool CIOSystem::AddRealtimeEntry(CBlob* container, const CIOAddressRangeList& ranges,
                                 std::uint8_t active, std::uint16_t divider,
                                 const std::vector<CIORealtimeWatcher*>& watchers, bool wordAlign) {
    if (realtimeRunning() || container == nullptr || ranges.IsEmpty()) return false;
    if (ranges.TotalBytes() != container->Size()) return false;
    auto entry = std::make_unique<CIOSystem_realtimeentry>(container, active, divider, watchers);
    std::size_t position = 0;
    while (const CIOAddressRange* wanted = ranges.GetNext(position)) {
        CIOAddressRange range(*wanted);
        if (wordAlign) range.WordAlign();
        CIORealtimeVariable* variable = nullptr;
        for (const auto& v : m_realtimeVariables) {
            if (v->Covers(range)) {
                variable = v.get();
                break;
            }
        }
        if (variable == nullptr) {
            auto created = std::make_unique<CIORealtimeVariable>(
                range.GetDataClass(), range.GetSegment(), range.GetStart(), range.GetLength());
            variable = created.get();
            auto at = std::find_if(m_realtimeVariables.begin(), m_realtimeVariables.end(),
                                   [&](const auto& v) { return variable->LiesBefore(*v); });
            m_realtimeVariables.insert(at, std::move(created));
        }
        variable->AddUser(active != 0, divider);
        // The container gets the bytes asked for, not the word-aligned extra ones.
        entry->AddPart({variable, std::uint32_t{wanted->GetStart()} - variable->GetStart(),
                        wanted->GetLength()});
    }
    m_realtimeEntries.push_back(std::move(entry));
    return true;
}

// Wraps the single range in a list, so it is checked and shared like an entry's ranges.
bool CIOSystem::AddRealtimeRange(CBlob* container, const CIOAddressRange& range,
                                 std::uint8_t active, std::uint16_t divider,
                                 const std::vector<CIORealtimeWatcher*>& watchers, bool wordAlign) {
    CIOAddressRangeList list;
    list.Add(&range, 0);
    return AddRealtimeEntry(container, list, active, divider, watchers, wordAlign);
}

// Each part's user is removed with the same activity and divider it was added with. Variables
// whose user count reaches zero are quiesced and dropped; the others stay.
bool CIOSystem::RemoveRealtimeEntries() {
    if (realtimeRunning()) return false;
    for (const auto& entry : m_realtimeEntries) {
        for (const auto& part : entry->GetParts()) {
            part.variable->RemoveUser(entry->GetActive() != 0, entry->GetDivider());
        }
    }
    m_realtimeEntries.clear();
    std::erase_if(m_realtimeVariables, [](const auto& v) {
        if (v->GetUsers() != 0) return false;
        v->Quiesce();
        return true;
    });
    return true;
}

// Frames go before clients because they point at them. Variables are quiesced before they are
// destroyed.
void CIOSystem::clearRealtimeStructures() {
    m_realtimeFrames.clear();
    m_realtimeClients.clear();
    m_realtimeEntries.clear();
    for (const auto& v : m_realtimeVariables) v->Quiesce();
    m_realtimeVariables.clear();
}

// Entries deliver their values when fresh for this tick. Each client that took an update tells its
// own watchers, and null watchers are skipped.
void CIOSystem::DistributeRealtimeValues(std::uint32_t tick) {
    for (const auto& entry : m_realtimeEntries) entry->DeliverIfFresh(tick);
    for (const auto& client : m_realtimeClients) {
        if (!client->TakeUpdate()) continue;
        for (auto* watcher : client->GetWatchers()) {
            if (watcher) watcher->OnRealtimeUpdate(tick);
        }
    }
}

void CIOSystem::ResetSystem() {
    if (m_waiting) return;  // called from an event pumped by a wait: the wait finishes first
    // Any worker is collected first, with events pumped, so the fields are not reset under a
    // running body.
    if (m_thread) collect(true);
    resetFields();
}

// Also drops the log and the device pointers, so SetDevice must be called again before the next
// operation.
void CIOSystem::resetFields() {
    m_state = SystemState::Idle;
    m_type = 0;
    m_result = 0;
    m_stopRequest = false;
    {
        std::lock_guard lock(m_transactionMutex);
        m_transactionWatchers.clear();
    }
    {
        std::lock_guard lock(m_realtimeMutex);
        m_realtimeWatchers.clear();
    }
    m_loadList.RemoveAll();
    m_sendList.RemoveAll();
    m_codeLines.clear();
    m_securityUnlockRequired = true;
    m_realtimeSuspended = false;
    clearRealtimeStructures();
    m_notifyPerFrame = false;
    m_securityKeyEnabled = false;
    // The key's characters are overwritten with zeros before the clear, so they do not stay in the
    // buffer.
    m_securityKey.assign(m_securityKey.size(), '\0');
    m_securityKey.clear();
    m_knobActive = false;
    m_knobPercent = 0.0f;
    m_knobRaw = nullptr;
    m_log = nullptr;
    m_device = nullptr;
}

// Collects without pumping events, and does nothing while another wait is in progress.
void CIOSystem::StopThread() {
    if (m_thread && !m_waiting) collect(false);
}

// ---- thread operations ----

IOSystemResult CIOSystem::startOperation(std::uint8_t type) {
    if (m_thread) {
        // The stored result belongs to the operation still to be collected; keep it.
        return SystemResult::SystemBusy;
    }
    std::uint8_t expected = SystemState::Idle;
    const std::uint8_t target =
        type == OperationType::RealtimeLoop ? SystemState::Realtime : SystemState::Busy;
    // Only one starter can leave Idle; the loser records SystemBusy as the result, unlike the
    // uncollected-thread case above.
    if (!m_state.compare_exchange_strong(expected, target)) {
        m_result = SystemResult::SystemBusy;
        return SystemResult::SystemBusy;
    }
    // The state is claimed before the device check, so a failing check must put it back to Idle.
    if (!m_device || m_device->GetState() != DeviceState::Ready) {
        m_state = SystemState::Idle;
        m_result = SystemResult::NoDevice;
        return SystemResult::NoDevice;
    }
    m_type = type;
    m_result = 0;
    m_stopRequest = false;
    {
        // Cleared under the mutex before the thread exists, so a waiter cannot see the previous
        // operation's flag.
        std::lock_guard lock(m_doneMutex);
        m_finished = false;
    }
    // Creating the thread can throw std::system_error; the claimed state is given back.
    try {
        m_thread = std::make_unique<std::jthread>([this] { threadMain(); });
    } catch (...) {
        m_thread.reset();
        m_state = SystemState::Idle;
        m_result = SystemResult::ThreadCouldntStart;
        return SystemResult::ThreadCouldntStart;
    }
    return 0;
}

void CIOSystem::threadMain() {
    IOSystemResult result = 0;
    try {
        switch (m_type.load()) {
            case OperationType::LoadData:
                result = DoLoadData();
                break;
            case OperationType::SendData:
                result = DoSendData();
                break;
            case OperationType::RealtimeLoop:
                result = DoRealtimeLoop();
                break;
            case OperationType::EraseCode:
                result = DoEraseCode();
                break;
            case OperationType::SendCode:
                result = DoSendCode();
                break;
            case OperationType::SendCommand:
                result = DoSendCommand();
                break;
            case OperationType::EraseData:
                result = DoEraseData();
                break;
            default:
                result = SystemResult::InvalidTransaction;
                break;
        }
    } catch (const std::exception& e) {
        // Nothing crosses the thread boundary; the operation simply failed.
        LogError(LogTransaction, std::string("<-Operation ended by an internal error: ") + e.what());
        result = SystemResult::InvalidTransaction;
    } catch (...) {
        LogError(LogTransaction, "<-Operation ended by an internal error.");
        result = SystemResult::InvalidTransaction;
    }
    // The result is stored before finished is set and signalled, so a waiter woken by the flag
    // reads this operation's result.
    m_result = result;
    {
        std::lock_guard lock(m_doneMutex);
        m_finished = true;
    }
    m_doneCv.notify_all();
}

// Raises the stop request for whatever body runs, then waits in 5 ms slices. When pumping is
// asked, a pump is set and transaction watchers exist, one event is pumped per slice. The mutex is
// released during the pump so the worker can finish meanwhile. The stop request is lowered once
// the body has ended.
void CIOSystem::waitForOperation(bool processMessages) {
    m_stopRequest = true;
    std::unique_lock lock(m_doneMutex);
    while (!m_finished) {
        m_doneCv.wait_for(lock, kWaitSlice);
        if (m_finished) break;
        if (processMessages && m_pump && !transactionWatchers().empty()) {
            lock.unlock();
            m_pump->PumpOnce();
            lock.lock();
        }
    }
    lock.unlock();
    m_stopRequest = false;
}

void CIOSystem::collect(bool processMessages) {
    if (!m_thread) return;
    // While set, ResetSystem, StopThread, StopRealtime and finishOperation called from a pumped
    // event return early instead of collecting the same thread twice.
    m_waiting = true;
    waitForOperation(processMessages);
    m_thread->join();
    m_thread.reset();
    m_state = SystemState::Idle;
    m_waiting = false;
}

// Starts and collects at once, so the caller blocks until the body ends, pumping events meanwhile;
// a refused start returns the refusal itself.
IOSystemResult CIOSystem::runOperation(std::uint8_t type) {
    const IOSystemResult refused = startOperation(type);
    if (refused != 0) return refused;
    collect(true);
    return m_result.load();
}

// False only while a wait is in progress. True when nothing of that type runs, or after that
// operation has been collected.
bool CIOSystem::finishOperation(std::uint8_t type) {
    if (m_waiting) return false;
    if (m_type.load() != type || !m_thread) return true;
    collect(true);
    return true;
}

bool CIOSystem::StartRealtime() {
    m_realtimeSuspended = false;
    // The subclass prepares its realtime structures before the loop starts.
    PrepareRealtime();
    return startOperation(OperationType::RealtimeLoop) == 0;
}

void CIOSystem::StopRealtime() {
    m_realtimeSuspended = false;
    if (m_waiting) return;
    if (m_thread && m_type.load() == OperationType::RealtimeLoop) collect(false);
}

// The loop is marked suspended only if it was running. ResumeRealtime then restarts only what was
// stopped, and returns true when nothing was suspended.
void CIOSystem::SuspendRealtime() {
    const bool wasRunning = m_state.load() == SystemState::Realtime;
    // StopRealtime clears the suspension flag, so it must be set after this call.
    StopRealtime();
    if (wasRunning) m_realtimeSuspended = true;
}

bool CIOSystem::ResumeRealtime() {
    if (!m_realtimeSuspended) return true;
    return StartRealtime();
}

// ---- immediate operations ----

IOSystemResult CIOSystem::RunImmediate(const std::function<IOSystemResult(CIODevice&)>& body) {
    std::uint8_t expected = SystemState::Idle;
    // A worker thread that still awaits collection blocks immediate operations even if the state
    // reads Idle.
    if (m_thread || !m_state.compare_exchange_strong(expected, SystemState::Busy)) {
        return SystemResult::SystemBusy;
    }
    if (!m_device || m_device->GetState() != DeviceState::Ready) {
        m_state = SystemState::Idle;
        return SystemResult::NoDevice;
    }
    IOSystemResult result = 0;
    try {
        // The body runs on the caller's thread; the state stays Busy until it returns or throws.
        result = body(*m_device);
    } catch (const std::exception& e) {
        // Nothing crosses the boundary, but the cause is kept where the operation's log is.
        LogError(LogTransaction, std::string("<-Immediate operation ended by an internal error: ") +
                                     e.what());
        result = SystemResult::InvalidTransaction;
    } catch (...) {
        LogError(LogTransaction, "<-Immediate operation ended by an internal error.");
        result = SystemResult::InvalidTransaction;
    }
    m_state = SystemState::Idle;
    return result;
}

// Base versions report NoSupport; systems that can do the operation override them.
IOSystemResult CIOSystem::ReadIdentifier(std::string&) {
    return SystemResult::NoSupport;
}
IOSystemResult CIOSystem::ReadSerialNumber(std::string&) {
    return SystemResult::NoSupport;
}
IOSystemResult CIOSystem::ReadBootBlockIdentifier(std::string&) {
    return SystemResult::NoSupport;
}
IOSystemResult CIOSystem::SendImmediateCommand(std::uint8_t, std::uint8_t, const std::string&,
                                               std::uint8_t, std::uint32_t) {
    return SystemResult::NoSupport;
}
IOSystemResult CIOSystem::SendMappingKnob(float) {
    return SystemResult::NoSupport;
}
IOSystemResult CIOSystem::SetSecurityCode(const std::string&) {
    return SystemResult::NoSupport;
}
IOSystemResult CIOSystem::ReadSecurityCode(std::string&) {
    return SystemResult::NoSupport;
}
IOSystemResult CIOSystem::LockDown(const std::string&) {
    return SystemResult::NoSupport;
}
IOSystemResult CIOSystem::ReadWord(std::uint32_t, std::uint16_t&) {
    return SystemResult::NoSupport;
}

std::string CIOSystem::GetDeviceIdentifier() const {
    return m_device ? m_device->GetIdentifier() : std::string();
}

// ---- configuration ----

bool CIOSystem::SetDevice(CIODevice* device) {
    // The device can change only while idle with no thread, since a running body uses it.
    if (m_state.load() != SystemState::Idle || m_thread) return false;
    m_device = device;
    return true;
}

bool CIOSystem::ClearLoadList() {
    // Only Busy refuses; the list can be cleared while the realtime loop runs.
    if (m_state.load() == SystemState::Busy) return false;
    m_loadList.RemoveAll();
    return true;
}

bool CIOSystem::ClearSendList() {
    if (m_state.load() == SystemState::Busy) return false;
    m_sendList.RemoveAll();
    return true;
}

bool CIOSystem::AddLoadRanges(const CIOAddressRangeList& list) {
    if (m_state.load() == SystemState::Busy) return false;
    return m_loadList.AddList(&list, AddFlags::WithData);
}

bool CIOSystem::AddSendRanges(const CIOAddressRangeList& list, const std::uint8_t* data,
                              std::size_t size) {
    if (m_state.load() == SystemState::Busy || data == nullptr) return false;
    // Filled on their own first, so bytes of ranges already in the send list stay as they are.
    CIOAddressRangeList filled;
    filled.AddList(&list, AddFlags::WithData);
    // Refused when data is shorter than the ranges: ranges of 16 bytes with size 12 fail.
    if (list.TotalBytes() > size || !filled.CopyFromCells(list, data, size, 1, 0, false)) {
        return false;
    }
    return m_sendList.AddList(&filled, 0);
}

bool CIOSystem::CopyLoadedData(const CIOAddressRangeList& list, std::uint8_t* data,
                               std::size_t size) const {
    if (m_state.load() == SystemState::Busy || data == nullptr) return false;
    return m_loadList.CopyToCells(list, data, size, 1, 0, false);
}

std::string CIOSystem::DumpLists(bool toConsole, bool toDebugger, bool detail) const {
    // Each heading goes to stdout and/or stderr as chosen and is also gathered into the returned
    // text; the lists dump themselves with the same flags.
    auto emit = [&](const std::string& text) {
        if (toConsole) std::fputs(text.c_str(), stdout);
        if (toDebugger) std::fputs(text.c_str(), stderr);
        return text;
    };
    std::string text = emit("LOAD DATA LIST:\n\n");
    text += m_loadList.Dump(toConsole, toDebugger, detail);
    text += emit("\nSAVE DATA LIST:\n\n");
    text += m_sendList.Dump(toConsole, toDebugger, detail);
    if (toConsole) std::fflush(stdout);
    if (toDebugger) std::fflush(stderr);
    return text;
}

bool CIOSystem::ClearCodeLines() {
    if (m_state.load() == SystemState::Busy) return false;
    m_codeLines.clear();
    return true;
}

bool CIOSystem::SetCodeLines(std::vector<std::string> lines) {
    if (m_state.load() == SystemState::Busy) return false;
    m_codeLines = std::move(lines);
    return true;
}

// Splits on '\n' and strips a trailing '\r'. Every line must parse as Intel HEX, or the load fails
// and the lines stored so far stay. End-of-file records (type 1) are skipped, and the others are
// stored with CRLF appended. True only when at least one line was stored.
bool CIOSystem::LoadCodeFile(const std::string& path, bool clearFirst) {
    if (m_state.load() == SystemState::Busy) return false;
    if (clearFirst) m_codeLines.clear();
    std::string content;
    if (!ReadWholeFile(path, content)) return false;
    std::size_t stored = 0;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        // The last line may lack a newline; a file ending in '\n' yields no empty extra line,
        // because pos then reaches the size.
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        IntelHexRecord record;
        if (!ParseIntelHexLine(line, record)) return false;
        if (record.type == 1) continue;
        m_codeLines.emplace_back(line);
        m_codeLines.back() += "\r\n";
        ++stored;
    }
    return stored > 0;
}

bool CIOSystem::SetSecurityKey(bool enabled, const std::string& key) {
    if (m_state.load() == SystemState::Busy) return false;
    m_securityKeyEnabled = enabled;
    m_securityKey = key;
    return true;
}

// The pointer and its lock change together under the knob mutex. Going inactive clears both, and
// the percent restarts at zero either way.
void CIOSystem::SetMappingKnob(bool active, const std::uint8_t* rawValue, std::mutex* rawLock) {
    m_knobPercent = 0.0f;
    {
        std::lock_guard lock(m_knobMutex);
        m_knobRaw = active ? rawValue : nullptr;
        m_knobRawLock = active ? rawLock : nullptr;
    }
    m_knobActive = active;
}

const std::uint8_t* CIOSystem::GetMappingKnobRaw() const {
    std::lock_guard lock(m_knobMutex);
    return m_knobRaw;
}

// The knob mutex is taken before the caller's lock, so the pointer cannot change mid-copy and both
// bytes are read as one pair. Returns false when no raw value is set.
bool CIOSystem::CopyMappingKnobRaw(std::uint8_t (&out)[2]) const {
    std::lock_guard lock(m_knobMutex);
    if (!m_knobRaw) return false;
    std::unique_lock<std::mutex> caller;
    if (m_knobRawLock) caller = std::unique_lock(*m_knobRawLock);
    out[0] = m_knobRaw[0];
    out[1] = m_knobRaw[1];
    return true;
}

// ---- watchers ----

bool CIOSystem::AddTransactionWatcher(CIOTransactionWatcher* watcher) {
    // A watcher already present is not added twice, yet the call still returns true. Refused only
    // while Busy; realtime watchers are refused instead while realtime runs.
    if (!watcher || m_state.load() == SystemState::Busy) return false;
    std::lock_guard lock(m_transactionMutex);
    if (std::find(m_transactionWatchers.begin(), m_transactionWatchers.end(), watcher) ==
        m_transactionWatchers.end()) {
        m_transactionWatchers.push_back(watcher);
    }
    return true;
}

bool CIOSystem::ClearTransactionWatchers() {
    if (m_state.load() == SystemState::Busy) return false;
    std::lock_guard lock(m_transactionMutex);
    m_transactionWatchers.clear();
    return true;
}

bool CIOSystem::AddRealtimeWatcher(CIORealtimeWatcher* watcher) {
    if (!watcher || m_state.load() == SystemState::Realtime) return false;
    std::lock_guard lock(m_realtimeMutex);
    if (std::find(m_realtimeWatchers.begin(), m_realtimeWatchers.end(), watcher) ==
        m_realtimeWatchers.end()) {
        m_realtimeWatchers.push_back(watcher);
    }
    return true;
}

bool CIOSystem::ClearRealtimeWatchers() {
    if (m_state.load() == SystemState::Realtime) return false;
    std::lock_guard lock(m_realtimeMutex);
    m_realtimeWatchers.clear();
    return true;
}

// Returns a copy taken under the lock, so notifications call watchers without holding the mutex.
std::vector<CIOTransactionWatcher*> CIOSystem::transactionWatchers() const {
    std::lock_guard lock(m_transactionMutex);
    return m_transactionWatchers;
}

std::vector<CIORealtimeWatcher*> CIOSystem::realtimeWatchers() const {
    std::lock_guard lock(m_realtimeMutex);
    return m_realtimeWatchers;
}

void CIOSystem::NotifyStage(std::uint8_t stage) {
    for (auto* w : transactionWatchers()) w->OnStage(stage);
}

void CIOSystem::NotifyProgress(std::uint8_t stage, float total, float done) {
    for (auto* w : transactionWatchers()) w->OnProgress(stage, total, done);
}

void CIOSystem::NotifyRealtimeError(IOSystemResult result) {
    for (auto* w : realtimeWatchers()) w->OnRealtimeError(result);
}

// Values reach entries and clients before the system's watchers hear of the tick.
void CIOSystem::NotifyRealtimeUpdate(std::uint32_t tick) {
    DistributeRealtimeValues(tick);
    for (auto* w : realtimeWatchers()) w->OnRealtimeUpdate(tick);
}

// Events are dropped while no log is set.
void CIOSystem::LogEvent(std::uint8_t category, std::string_view text) {
    if (auto* log = m_log.load()) log->AddEvent(category, calvora::LogEvent, text);
}

void CIOSystem::LogError(std::uint8_t category, std::string_view text) {
    if (auto* log = m_log.load()) log->AddEvent(category, calvora::LogError, text);
}

}  // namespace calvora
