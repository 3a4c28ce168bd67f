/*
 * Keeps a mutex-guarded list of timestamped events and renders it as a text file with a dashed
 * header, one line per event and an "END OF LOG." footer. Start opens a session and enables
 * recording, AddEvent filters and stores events, and Stop only disables. Reset clears everything
 * and brings the logger back to "no session", so Text then yields "NO LOG." until the next Start.
 */
#include "comms/IOCommsLogger.h"

#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

const std::string kDashLine(60, '-');

// English names whatever the machine's locale, so that logs read the same everywhere.
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// "%A %d %B, %Y @ %H:%M.%S %Z"
std::string FormatSessionStart(const std::tm& t) {
    // Fields outside the table ranges give an empty name instead of indexing past the arrays.
    const char* weekday = (t.tm_wday >= 0 && t.tm_wday < 7) ? kWeekdays[t.tm_wday] : "";
    const char* month = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "";
    // tm_zone may be null, in which case the zone is left empty.
    const char* zone = t.tm_zone ? t.tm_zone : "";
    return Format("%s %02d %s, %d @ %02d:%02d.%02d %s", weekday, t.tm_mday, month, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec, zone);
}

}  // namespace

CIOCommsLogger::CIOCommsLogger(Clock* clock)
    : m_clock(clock ? *clock : static_cast<Clock&>(SystemClock::instance())) {
    Reset();
}

CIOCommsLogger::~CIOCommsLogger() {
    Reset();
}

const char* CIOCommsLogger::CategoryTag(std::uint8_t category) {
    switch (category) {
        case LogBytes:
            return "BY";
        case LogPort:
            return "PA";
        case LogStep:
            return "ST";
        case LogTransaction:
            return "TR";
        case LogBus:
            return "GA";
        default:
            return "??";
    }
}

const char* CIOCommsLogger::LevelTag(std::uint8_t level) {
    switch (level) {
        case LogEvent:
            return "EVT";
        case LogError:
            return "E !";
        case LogInfo:
            return "INF";
        case LogWarning:
            return "W ?";
        default:
            return "???";
    }
}

void CIOCommsLogger::Reset() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
    m_events.shrink_to_fit();
    m_enabled = false;
    m_startTick = 0;
    m_threshold = LogTransaction;
    m_noSession = true;
}

void CIOCommsLogger::Start(std::uint8_t threshold) {
    std::lock_guard lock(m_mutex);
    m_threshold = threshold;
    // Only the first Start after a Reset records the session start and base tick, so later
    // Stop/Start pairs keep timing events from the original start.
    if (m_noSession) {
        m_noSession = false;
        m_sessionStart = m_clock.localTime();
        m_startTick = m_clock.tickMs();
    }
    m_enabled = true;
}

void CIOCommsLogger::Stop() {
    std::lock_guard lock(m_mutex);
    m_enabled = false;
}

bool CIOCommsLogger::IsEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void CIOCommsLogger::AddEvent(std::uint8_t category, std::uint8_t level, std::string_view text) {
    std::lock_guard lock(m_mutex);
    // Categories are compared by their numeric order: with the default threshold 3 ("TR"),
    // categories 3 and 4 are kept, while "ST", "PA" and "BY" are dropped.
    if (!m_enabled || category < m_threshold.load()) return;
    CIOCommsLogger_event event;
    // Unsigned difference: stays right across a wrap of the tick counter.
    event.elapsedMs = m_clock.tickMs() - m_startTick;
    event.level = level;
    event.category = category;
    event.text.assign(text);
    m_events.push_back(std::move(event));
}

std::vector<CIOCommsLogger_event> CIOCommsLogger::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::string CIOCommsLogger::Text() const {
    std::lock_guard lock(m_mutex);
    // Without a started session there is no start date to print, so no header or events are
    // written.
    if (m_noSession) return "NO LOG.\n";
    std::string out;
    out.reserve(256 + m_events.size() * 64);
    out += kDashLine;
    out += "\nDevice Communications Log\n\nSession started:\n";
    out += FormatSessionStart(m_sessionStart);
    out += "\n";
    out += kDashLine;
    out += "\n\n";
    for (const auto& e : m_events) {
        out += "+";
        // Milliseconds become seconds with three decimals, so 1234 ms prints as "+1.234s".
        out += FormatFixed(static_cast<double>(e.elapsedMs) / 1000.0, 3);
        out += "s   \t(";
        out += CategoryTag(e.category);
        out += ")";
        out += LevelTag(e.level);
        out += " : ";
        out += e.text;
        out += "\n";
    }
    out += kDashLine;
    out += "\nEND OF LOG.\n";
    return out;
}

bool CIOCommsLogger::Write(const std::string& path) const {
    return WriteFileAtomically(path, Text());
}

bool WriteCommsLog(CIOCommsLogger& log, const std::string& syslogFolder,
                   const std::string& fileName) {
    log.Stop();
    // The logger is stopped even when the name is rejected; a name containing '/' is refused so
    // that the file always lands directly in the syslog folder.
    if (fileName.empty() || fileName.find('/') != std::string::npos) return false;
    std::error_code ec;
    std::filesystem::create_directories(syslogFolder, ec);  // may exist already
    std::string path = syslogFolder;
    // For example, "logs" and "can[code].log" give "logs/can[code].log"; a folder that already
    // ends in '/' is not doubled, and an empty folder leaves just the file name.
    if (!path.empty() && path.back() != '/') path += '/';
    return log.Write(path + fileName);
}

}  // namespace calvora
