#pragma once
// The communications log of one connection: timestamped events kept in memory and written out
// as a text file in the syslog folder after each user-visible operation.
//
// Secrets (unlock keys, PIN bytes, security codes) never reach the log. Protocol code wraps the
// exchange of such bytes in a CIOSecretScope; while one is open the port devices write every
// byte they send or receive as "**".

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class Clock;

// Ordered: a logger drops events whose category is below its threshold.
enum LogCategory : std::uint8_t {
    LogBytes = 0,        // "BY": every byte or raw packet on a port
    LogPort = 1,         // "PA": port events and single commands
    LogStep = 2,         // "ST": steps inside an operation
    LogTransaction = 3,  // "TR": operation entry and exit, totals
    LogBus = 4,          // "GA": USB bus events
};

enum LogLevel : std::uint8_t {
    LogEvent = 0,    // "EVT"
    LogError = 1,    // "E !"
    LogInfo = 2,     // "INF"
    LogWarning = 3,  // "W ?"
};

struct CIOCommsLogger_event {
    std::uint32_t elapsedMs = 0;
    std::uint8_t level = 0;
    std::uint8_t category = 0;
    std::string text;
};

class CIOCommsLogger {
  public:
    // The clock gives the tick count and the session start date; the system clock by default.
    explicit CIOCommsLogger(Clock* clock = nullptr);
    ~CIOCommsLogger();
    CIOCommsLogger(const CIOCommsLogger&) = delete;
    CIOCommsLogger& operator=(const CIOCommsLogger&) = delete;

    // Deletes all events, disables, threshold back to "TR", no session.
    void Reset();
    // Sets the threshold and enables; the first start after a reset records the session start.
    void Start(std::uint8_t threshold);
    // Disables; the events are kept.
    void Stop();
    // Stored only while enabled and when category >= threshold.
    void AddEvent(std::uint8_t category, std::uint8_t level, std::string_view text);
    // Writes the whole log to path (replacing the file atomically). False when it cannot.
    bool Write(const std::string& path) const;
    // The file text that Write would produce.
    std::string Text() const;
    // True when the threshold is "BY": only then are per-byte lines worth building.
    bool IsByteLogging() const { return m_threshold.load() == LogBytes; }

    bool IsEnabled() const;
    std::uint8_t Threshold() const { return m_threshold.load(); }
    std::vector<CIOCommsLogger_event> Events() const;

    // Secret marking, counted so that scopes may nest. Used through CIOSecretScope.
    void BeginSecret() { ++m_secretDepth; }
    void EndSecret() { --m_secretDepth; }
    bool IsSecret() const { return m_secretDepth.load() > 0; }

    static const char* CategoryTag(std::uint8_t category);
    static const char* LevelTag(std::uint8_t level);

  private:
    Clock& m_clock;
    mutable std::mutex m_mutex;  // guards everything below except the atomics
    std::atomic<std::uint8_t> m_threshold{LogTransaction};
    std::atomic<int> m_secretDepth{0};
    std::vector<CIOCommsLogger_event> m_events;
    bool m_enabled = false;
    bool m_noSession = true;
    std::tm m_sessionStart{};
    std::uint32_t m_startTick = 0;
};

// Marks the bytes exchanged while it lives as secret; a null logger is allowed.
class CIOSecretScope {
  public:
    explicit CIOSecretScope(CIOCommsLogger* log) : m_log(log) {
        if (m_log) m_log->BeginSecret();
    }
    ~CIOSecretScope() {
        if (m_log) m_log->EndSecret();
    }
    CIOSecretScope(const CIOSecretScope&) = delete;
    CIOSecretScope& operator=(const CIOSecretScope&) = delete;

  private:
    CIOCommsLogger* m_log;
};

// File names of the logs in the syslog folder.
namespace CommsLogFile {
inline constexpr const char* SerialTransfer = "ser[mapt].log";
inline constexpr const char* UsbTransfer = "usb[mapt].log";
inline constexpr const char* CanTransfer = "can[mapt].log";
inline constexpr const char* SerialCode = "ser[code].log";
inline constexpr const char* UsbCode = "usb[code].log";
inline constexpr const char* CanCode = "can[code].log";
inline constexpr const char* SerialDataDownload = "ser[datdl].log";
inline constexpr const char* UsbDataDownload = "usb[datdl].log";
inline constexpr const char* CanDataDownload = "can[datdl].log";
inline constexpr const char* SerialEraseData = "ser[eradat].log";
inline constexpr const char* UsbEraseData = "usb[eradat].log";
inline constexpr const char* CanEraseData = "can[erad].log";
inline constexpr const char* SerialFunction = "ser[func].log";
inline constexpr const char* UsbFunction = "usb[func].log";
inline constexpr const char* CanFunction = "can[func].log";
inline constexpr const char* UsbRealtime = "usb[rt].log";
}  // namespace CommsLogFile

// Stops the logger, creates the syslog folder (a failure there is ignored) and writes the log
// as folder/fileName. The file name must be a plain name, not a path.
bool WriteCommsLog(CIOCommsLogger& log, const std::string& syslogFolder,
                   const std::string& fileName);

}  // namespace calvora
