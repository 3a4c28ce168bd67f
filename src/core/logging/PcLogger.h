#pragma once
// The PC logger of a session: the logging session, its link to live data, the spool journal, the
// mode, and the commands (start, stop, reset, mode changes, save). Before anything clears an
// unsaved recording (reset, mode or page change, session end) the recording is kept as an
// autosave in the logging folder; start-up offers what was kept (OfferRecovery).
//
// Threads: the user-interface thread, except what the session and the link run on the worker.
// Realtime data is stopped by the caller around the commands that restructure the session.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logging/LoggerLink.h"
#include "logging/LoggingSession.h"
#include "logging/SpoolJournal.h"
#include "logging/StatusTexts.h"

namespace calvora {
class Clock;
class Prompts;
}  // namespace calvora

namespace calvora::logging {

// A channel of a manual setup: the parameter's tag and the setup's rate value; a condition.
struct SetupChannel {
    std::string tag;
    std::uint32_t value = 0;
};
struct SetupCondition {
    std::string tag;
    std::uint8_t code = 0;
    std::uint16_t threshold = 0;
};

class CPcLogger {
  public:
    // folder: the logging folder (created when missing) for autosaves and the journal.
    CPcLogger(CORVVirtualECU& ecu, Clock& clock, std::string folder);
    ~CPcLogger();
    CPcLogger(const CPcLogger&) = delete;
    CPcLogger& operator=(const CPcLogger&) = delete;

    CORVData_LoggingSession& Session() { return m_session; }
    const CORVData_LoggingSession& Session() const { return m_session; }
    CLoggerLink& Link() { return m_link; }
    CSpoolJournal& Journal() { return m_journal; }
    const std::string& Folder() const { return m_folder; }

    LoggingMode Mode() const { return m_mode; }
    // The mode as read from the settings, without touching the session.
    void SetMode(LoggingMode mode) { m_mode = mode; }

    // Start: subscribe, clear and begin a recording, open the journal.
    void Start();
    // Stop: end the recording (kept in memory) and unsubscribe.
    void Stop();
    // "Start PC Logger": resumes a user suspension, or starts.
    void StartCommand();
    // "Stop PC Logger": suspends by user.
    void StopCommand();
    // Realtime data started or stopped (with the profile allowing logging).
    void RealtimeStarted();
    void RealtimeStopped();
    // The reset command: keeps the unsaved recording, clears it, restarts if it was logging.
    void Reset();
    // Automatic mode: the current page's channels (parameter group and name) replace the
    // channels and logging starts. Also the page change in automatic mode.
    void UsePageChannels(const std::string& device,
                         const std::vector<std::pair<std::string, std::string>>& channels);
    // Manual mode: the channels and conditions of a setup, then logging starts.
    void UseSetup(const std::string& device, const std::vector<SetupChannel>& channels,
                  const std::vector<SetupCondition>& conditions);
    // No logging: stopped, cleared, without channels and conditions.
    void UseNoLogging();

    // Saves to the chosen path (".lsn" appended when missing) and its data file; a failure
    // (errno in errorCode) leaves any old files as they were. The chosen path is returned in
    // savedPath. Saving neither stops nor clears the logger.
    bool Save(const std::string& chosen, std::string* savedPath = nullptr, int* errorCode = nullptr,
              FileWriteOps* ops = nullptr);
    // Keeps an unsaved recording as an autosave in the logging folder; its path, or nothing
    // when there was nothing unsaved or the save failed (the journal then stays for recovery).
    std::optional<std::string> Autosave();
    // Session end: keeps the recording, stops, closes the journal (kept when the autosave
    // failed), forgets the channels.
    void EndSession();

  private:
    // Keeps an unsaved recording before it is cleared; the journal goes once it is kept.
    void KeepBeforeClear();
    void Clear();

    CORVVirtualECU& m_ecu;
    Clock& m_clock;
    std::string m_folder;
    CORVData_LoggingSession m_session;
    CLoggerLink m_link;
    CSpoolJournal m_journal;
    LoggingMode m_mode = LoggingMode::Automatic;
    bool m_ended = false;
};

// Recordings kept for the person: autosaves in the folder, and a journal left by a crash.
struct UnsavedRecordings {
    std::optional<std::string> journal;
    std::vector<std::string> autosaves;
    bool Empty() const { return !journal && autosaves.empty(); }
};
UnsavedRecordings FindUnsavedRecordings(const std::string& folder);
// The autosave name for a local time: "Autosave YYYY-MM-DD HH-MM-SS.lsn" (a number is added
// when the name exists).
std::string AutosavePath(const std::string& folder, const std::tm& now);
// At start-up: a journal left by a crash becomes an autosave; then the person is asked whether
// to delete the autosaves. Only Yes deletes them; otherwise they are kept as "Recovered ..."
// sessions in the folder (not offered again), whose paths are returned.
std::vector<std::string> OfferRecovery(const std::string& folder, Prompts& prompts, Clock& clock);

}  // namespace calvora::logging
