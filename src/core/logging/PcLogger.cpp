/*
 * Runs the PC logger's commands over one logging session, its live-data link and the spool
 * journal, which is set as the session's packet sink. Before a recording is cleared (Clear, Reset,
 * mode or page change, EndSession), an unsaved recording is autosaved into the logging folder. The
 * journal is closed with a kept flag, and is left in place when the autosave fails. At start-up,
 * OfferRecovery turns a leftover journal into an autosave, then either deletes the autosaves or
 * renames them to "Recovered ..." names.
 */
#include "logging/PcLogger.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/Prompts.h"

namespace calvora::logging {

namespace {
constexpr std::string_view kAutosavePrefix = "Autosave ";
constexpr std::string_view kRecoveredPrefix = "Recovered ";

bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

void MakeFolder(const std::string& folder) {
    // Each level in turn: the logging folder may sit below folders not made yet.
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0755);
}
}  // namespace

CPcLogger::CPcLogger(CORVVirtualECU& ecu, Clock& clock, std::string folder)
    : m_ecu(ecu), m_clock(clock), m_folder(std::move(folder)), m_session(clock),
      m_link(ecu, m_session) {
    // From here on, every packet the session appends is handed to the journal.
    m_session.SetSink(&m_journal);
}

CPcLogger::~CPcLogger() {
    EndSession();
    // m_journal is declared after m_session and so is destroyed first; the sink is detached before
    // that happens.
    m_session.SetSink(nullptr);
}

void CPcLogger::Start() {
    m_link.Subscribe();
    m_session.Start();
    MakeFolder(m_folder);
    // The header comes from a snapshot taken after Start, so it carries the newly reset start date
    // and times.
    m_journal.Open(CSpoolJournal::PathIn(m_folder), m_session.Snapshot().header);
}

void CPcLogger::Stop() {
    m_session.Stop();
    m_link.Unsubscribe();
}

void CPcLogger::StartCommand() {
    if (m_session.Logging() && m_session.SuspendedByUser()) {
        m_session.Resume();
        return;
    }
    // When logging is suspended by realtime or by a condition, the command does nothing.
    if (!m_session.Logging()) {
        KeepBeforeClear();
        Start();
    }
}

void CPcLogger::StopCommand() {
    m_session.Suspend(true);
}

void CPcLogger::RealtimeStarted() {
    // Mode None, or a suspension made by the user, stays suspended when realtime starts.
    if (m_mode == LoggingMode::None || m_session.SuspendedByUser()) return;
    m_session.Resume();
}

void CPcLogger::RealtimeStopped() {
    m_session.Suspend(false);
}

void CPcLogger::KeepBeforeClear() {
    if (m_session.Unsaved() && !Autosave()) return;  // the journal stays for recovery
    m_journal.Close(true);
}

void CPcLogger::Clear() {
    KeepBeforeClear();
    Stop();
    m_session.ClearRecording();
}

void CPcLogger::Reset() {
    // Read before Clear, because Clear stops the session.
    const bool wasLogging = m_session.Logging() && !m_session.SuspendedByUser();
    Clear();
    m_session.ResetTimes();
    if (wasLogging) Start();
}

void CPcLogger::UsePageChannels(const std::string& device,
                                const std::vector<std::pair<std::string, std::string>>& channels) {
    Clear();
    m_link.ClearChannels();
    m_link.ClearConditions();
    for (const auto& [group, name] : channels) m_link.AddChannelByName(device, group, name);
    Start();
}

void CPcLogger::UseSetup(const std::string& device, const std::vector<SetupChannel>& channels,
                         const std::vector<SetupCondition>& conditions) {
    Clear();
    m_link.ClearChannels();
    m_link.ClearConditions();
    for (const SetupChannel& c : channels) m_link.AddChannelByTag(device, c.tag, c.value);
    for (const SetupCondition& c : conditions)
        m_link.AddCondition(device, c.tag, c.code, c.threshold);
    Start();
}

void CPcLogger::UseNoLogging() {
    Clear();
    m_link.ClearConditions();
    m_link.ClearChannels();
    m_session.ResetTimes();
}

bool CPcLogger::Save(const std::string& chosen, std::string* savedPath, int* errorCode,
                     FileWriteOps* ops) {
    const std::string path = SessionPathFor(chosen);
    if (savedPath) *savedPath = path;
    // The snapshot is taken under the session's lock; the files are written without it.
    const SessionSnapshot snapshot = m_session.Snapshot();
    if (!WriteSessionFiles(path, RenderHeader(snapshot.header), RenderData(snapshot.packets),
                           errorCode, ops))
        return false;
    m_session.MarkSaved(snapshot.generation);
    return true;
}

std::optional<std::string> CPcLogger::Autosave() {
    if (!m_session.Unsaved()) return std::nullopt;
    MakeFolder(m_folder);
    const std::string path = AutosavePath(m_folder, m_clock.localTime());
    if (!Save(path)) return std::nullopt;
    return path;
}

void CPcLogger::EndSession() {
    // Runs once; the destructor's call is a no-op after an explicit EndSession.
    if (m_ended) return;
    m_ended = true;
    // Kept when there was nothing unsaved or the autosave succeeded. Autosave runs only in the
    // first case, which checks Unsaved.
    const bool kept = !m_session.Unsaved() || Autosave();
    Stop();
    m_journal.Close(kept);
    m_link.ClearConditions();
    m_link.ClearChannels();
}

std::string AutosavePath(const std::string& folder, const std::tm& now) {
    char stamp[64];
    // struct tm counts years from 1900 and months from 0, hence the added 1900 and 1.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    std::string base = folder + "/" + std::string(kAutosavePrefix) + stamp;
    std::string path = base + ".lsn";
    // Repeated names get " (2)", " (3)" and so on until a name is free.
    for (int n = 2; Exists(path); ++n) path = base + " (" + std::to_string(n) + ").lsn";
    return path;
}

UnsavedRecordings FindUnsavedRecordings(const std::string& folder) {
    UnsavedRecordings out;
    const std::string journal = CSpoolJournal::PathIn(folder);
    if (Exists(journal)) out.journal = journal;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.starts_with(kAutosavePrefix) && name.ends_with(".lsn"))
                out.autosaves.push_back(folder + "/" + name);
        }
        ::closedir(dir);
    }
    // With the same prefix and a fixed-width year-first stamp, name order is time order.
    std::sort(out.autosaves.begin(), out.autosaves.end());
    return out;
}

std::vector<std::string> OfferRecovery(const std::string& folder, Prompts& prompts,
                                       Clock& clock) {
    UnsavedRecordings found = FindUnsavedRecordings(folder);
    if (found.journal) {
        const std::string target = AutosavePath(folder, clock.localTime());
        // A journal that cannot be recovered is neither listed nor removed here.
        if (RecoverJournal(*found.journal, target)) found.autosaves.push_back(target);
    }
    if (found.autosaves.empty()) return {};
    std::string list;
    for (const std::string& p : found.autosaves) list += "\n" + p;
    // Only an explicit Yes deletes: a closed dialog keeps the data.
    const bool remove =
        prompts.message("Logged data that was not saved has been kept in the logging folder:" +
                            list + "\n\nDo you want to delete it?",
                        "PC Logger", MessageButtons::YesNoDefaultNo,
                        MessageIcon::Question) == MessageAnswer::Yes;
    std::vector<std::string> kept;
    for (const std::string& p : found.autosaves) {
        if (remove) {
            ::unlink(DataPathFor(p).c_str());
            ::unlink(p.c_str());
            continue;
        }
        // Kept as a recovered session, which is not offered again.
        const std::size_t name = p.rfind('/') + 1 + kAutosavePrefix.size();
        std::string target = folder + "/" + std::string(kRecoveredPrefix) + p.substr(name);
        // The data file is renamed first. When either rename fails, the autosave path is reported
        // as kept.
        if (::rename(DataPathFor(p).c_str(), DataPathFor(target).c_str()) == 0 &&
            ::rename(p.c_str(), target.c_str()) == 0)
            kept.push_back(target);
        else
            kept.push_back(p);
    }
    return kept;
}

}  // namespace calvora::logging
