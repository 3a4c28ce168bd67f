/*
 * Moves the Settings struct to and from one SettingsStore key, value by value. It also holds the
 * helpers around it: bypass and language lists, serial device discovery, COM-name resolution, the
 * control state file and a serial debug flag. LoadSettings reloads the store before reading, and
 * SaveSettings ends with store.Save(). Each control state line is re-read through the tokeniser
 * before it is written, to check that it comes back unchanged. The debug flag is process-wide
 * state, set by UpdateSerialDebugMode and read by SerialDebugMode.
 */
#include "settings/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "platform/FileTokeniser.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// The value name of the backup path. It is kept in the same key as the settings but outside the
// Settings struct.
constexpr std::string_view kBackupName = "Backup";
// A 16 MiB cap on the control file, checked both before and after reading.
constexpr std::size_t kMaxControlFileSize = 16u * 1024 * 1024;

// Atomic, so reading and updating it from different threads is well defined.
std::atomic<bool> g_serialDebugMode{false};

// Maps a zero-based slot to its value name: slot 0 is "COM1".
std::string ComSlotName(std::size_t slot) {
    return "COM" + std::to_string(slot + 1);
}

// Reads one value of the key into a member, leaving the member alone when the value is missing
// or of another type.
class Reader {
  public:
    explicit Reader(const SettingsStore& store) : m_store(store) {}

    void text(std::string_view name, std::string& out) const {
        m_store.GetText(kSettingsKeyPath, name, out);
    }
    void number(std::string_view name, std::uint32_t& out) const {
        m_store.GetNumber(kSettingsKeyPath, name, out);
    }
    void number16(std::string_view name, std::uint16_t& out) const {
        std::uint32_t v = 0;
        // Reads a 32-bit number and casts it to 16 bits; the member changes only when the read
        // succeeds.
        if (m_store.GetNumber(kSettingsKeyPath, name, v)) out = static_cast<std::uint16_t>(v);
    }
    // A one-byte switch: 1 is on, anything else off.
    void byteSwitch(std::string_view name, bool& out) const {
        // A value that exists but is empty sets the switch off.
        std::string bytes;
        if (m_store.GetBinary(kSettingsKeyPath, name, bytes))
            out = !bytes.empty() && bytes[0] == '\x01';
    }

  private:
    const SettingsStore& m_store;
};

class Writer {
  public:
    explicit Writer(SettingsStore& store) : m_store(store) {}

    void text(std::string_view name, std::string_view v) {
        m_store.SetText(kSettingsKeyPath, name, v);
    }
    void number(std::string_view name, std::uint32_t v) {
        m_store.SetNumber(kSettingsKeyPath, name, v);
    }
    void byteSwitch(std::string_view name, bool on) {
        // Always writes one byte, 1 or 0, which byteSwitch reads back as the same state.
        m_store.SetBinary(kSettingsKeyPath, name, std::string(1, on ? '\x01' : '\x00'));
    }

  private:
    SettingsStore& m_store;
};

// The line control.txt holds for a state, or false when reading it back would not give the same
// fields (a separator or line break inside a field, or a line the reader would skip).
bool ControlLine(const CORVData_ControlState& s, std::string& line) {
    // For example, plugin "P", command "C" and value "5" with isString give "P, C, 5, STRING".
    std::vector<std::string> fields = {s.plugin, s.command, s.value};
    if (s.isString) fields.emplace_back("STRING");
    line.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ", ";
        line += fields[i];
    }
    CORVFileTokeniser check;
    check.ReadText(line, true);
    // The re-read must give exactly one ListStart, one parameter per field and one ListEnd.
    if (check.Count() != fields.size() + 2) return false;
    if (!check[0].is(CORVFileToken::ListStart) ||
        !check[check.Count() - 1].is(CORVFileToken::ListEnd))
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (check[i + 1].text() != TrimControl(fields[i])) return false;
    return true;
}

}  // namespace

// A linear search of kMapBaudRates.
bool IsOfferedMapBaudRate(std::uint32_t baud) {
    return std::find(kMapBaudRates.begin(), kMapBaudRates.end(), baud) != kMapBaudRates.end();
}

bool IsOfferedMaxPacketSize(std::uint32_t size) {
    return std::find(kMaxPacketSizes.begin(), kMaxPacketSizes.end(), size) != kMaxPacketSizes.end();
}

// Slot i defaults to /dev/ttyS<i>, so COM1 is /dev/ttyS0.
std::array<std::string, kComPortSlots> Settings::DefaultComPortPaths() {
    std::array<std::string, kComPortSlots> paths;
    for (std::size_t i = 0; i < kComPortSlots; ++i) paths[i] = "/dev/ttyS" + std::to_string(i);
    return paths;
}

// Returns false, leaving s untouched, when the key does not exist after loading. Otherwise each
// value present overwrites its member, and each missing one keeps the member's current value, so s
// should hold its defaults beforehand.
bool LoadSettings(SettingsStore& store, Settings& s) {
    store.Load();
    if (!store.KeyExists(kSettingsKeyPath)) return false;
    Reader r(store);
    r.byteSwitch("AutoConfigure", s.autoConfigure);
    r.byteSwitch("VerifyAfterWrite", s.verifyAfterWrite);
    r.text("BackgroundBitmap", s.backgroundBitmap);
    r.number("BackgroundColour", s.backgroundColour);
    r.number16("BackgroundState", s.backgroundState);
    std::string bypass;
    // Bypass is stored as one ';'-joined text and split into items here.
    if (store.GetText(kSettingsKeyPath, "Bypass", bypass)) s.bypass = SplitBypass(bypass);
    r.number("CanPorts", s.canPorts);
    r.number("CommPorts", s.commPorts);
    r.text("CurrentECF", s.currentECF);
    r.text("CurrentEC2", s.currentEC2);
    r.text("DefaultDataDirectory", s.defaultDataDirectory);
    r.text("DefaultOPC", s.defaultOPC);
    std::string erase;
    // Only the exact text "TRUE" reads as true; any other stored text reads as false.
    if (store.GetText(kSettingsKeyPath, "DeviceEraseOnDownload", erase))
        s.deviceEraseOnDownload = erase == "TRUE";
    r.number16("GridHeight", s.gridHeight);
    r.number16("GridWidth", s.gridWidth);
    r.text("Language", s.language);
    r.text("Languages", s.languages);
    r.text("LastCodeDirectory", s.lastCodeDirectory);
    r.text("LastDataParameter", s.lastDataParameter);
    r.text("LastECCDirectory", s.lastECCDirectory);
    r.text("LastECUDirectory", s.lastECUDirectory);
    r.text("LastManualDirectory", s.lastManualDirectory);
    r.text("LastPanelParameter", s.lastPanelParameter);
    r.text("LastSerialNumber", s.lastSerialNumber);
    r.text("LoggingDirectory", s.loggingDirectory);
    r.number("LoggingMode", s.loggingMode);
    r.text("LoggingSet", s.loggingSet);
    r.number("MapBaudRate", s.mapBaudRate);
    r.number16("MappingCode", s.mappingCode);
    r.text("MappingDirectory", s.mappingDirectory);
    r.number("MaxPacketSize", s.maxPacketSize);
    r.byteSwitch("PrioritiseEC2", s.prioritiseEC2);
    r.number("Properties", s.properties);
    r.number("RealTimeBaudRate", s.realTimeBaudRate);
    r.text("RebootOptions", s.rebootOptions);
    r.number("TimeOuts", s.timeOuts);
    r.text("WorkingDirectory", s.workingDirectory);
    // The values COM1 to COMn hold the device paths of the slots.
    for (std::size_t i = 0; i < kComPortSlots; ++i) r.text(ComSlotName(i), s.comPortPaths[i]);
    r.byteSwitch("MasterPasswordControlled", s.masterPasswordControlled);
    r.text("MasterPassword", s.masterPassword);
    r.text("CurrentProfile", s.currentProfile);
    r.text("ServicePassword", s.servicePassword);
    return true;
}

// Writes every member, including empty texts, then returns whatever store.Save() returns.
bool SaveSettings(SettingsStore& store, const Settings& s) {
    Writer w(store);
    w.byteSwitch("AutoConfigure", s.autoConfigure);
    w.byteSwitch("VerifyAfterWrite", s.verifyAfterWrite);
    w.text("BackgroundBitmap", s.backgroundBitmap);
    w.number("BackgroundColour", s.backgroundColour);
    // The 16-bit members are written as 32-bit numbers, which number16 narrows again on reading.
    w.number("BackgroundState", s.backgroundState);
    w.text("Bypass", JoinBypass(s.bypass));
    w.number("CanPorts", s.canPorts);
    w.number("CommPorts", s.commPorts);
    w.text("CurrentECF", s.currentECF);
    w.text("CurrentEC2", s.currentEC2);
    w.text("DefaultDataDirectory", s.defaultDataDirectory);
    w.text("DefaultOPC", s.defaultOPC);
    w.text("DeviceEraseOnDownload", s.deviceEraseOnDownload ? "TRUE" : "FALSE");
    w.number("GridHeight", s.gridHeight);
    w.number("GridWidth", s.gridWidth);
    w.text("Language", s.language);
    w.text("Languages", s.languages);
    w.text("LastCodeDirectory", s.lastCodeDirectory);
    w.text("LastDataParameter", s.lastDataParameter);
    w.text("LastECCDirectory", s.lastECCDirectory);
    w.text("LastECUDirectory", s.lastECUDirectory);
    w.text("LastManualDirectory", s.lastManualDirectory);
    w.text("LastPanelParameter", s.lastPanelParameter);
    w.text("LastSerialNumber", s.lastSerialNumber);
    w.text("LoggingDirectory", s.loggingDirectory);
    w.number("LoggingMode", s.loggingMode);
    w.text("LoggingSet", s.loggingSet);
    w.number("MapBaudRate", s.mapBaudRate);
    w.number("MappingCode", s.mappingCode);
    w.text("MappingDirectory", s.mappingDirectory);
    w.number("MaxPacketSize", s.maxPacketSize);
    w.byteSwitch("PrioritiseEC2", s.prioritiseEC2);
    w.number("Properties", s.properties);
    w.number("RealTimeBaudRate", s.realTimeBaudRate);
    w.text("RebootOptions", s.rebootOptions);
    w.number("TimeOuts", s.timeOuts);
    w.text("WorkingDirectory", s.workingDirectory);
    for (std::size_t i = 0; i < kComPortSlots; ++i) w.text(ComSlotName(i), s.comPortPaths[i]);
    w.byteSwitch("MasterPasswordControlled", s.masterPasswordControlled);
    w.text("MasterPassword", s.masterPassword);
    w.text("CurrentProfile", s.currentProfile);
    w.text("ServicePassword", s.servicePassword);
    return store.Save();
}

// Reloads the store, then reads only the backup path. Returns false when no backup path is stored.
bool LoadBackupPath(SettingsStore& store, std::string& backupPath) {
    store.Load();
    return store.GetText(kSettingsKeyPath, kBackupName, backupPath);
}

bool SaveBackupPath(SettingsStore& store, const std::string& backupPath) {
    store.SetText(kSettingsKeyPath, kBackupName, backupPath);
    return store.Save();
}

// Splits at each ';': "a;;b" gives "a", "" and "b". A trailing ';' adds no empty item, so "a;"
// gives just "a". Empty text gives no items.
std::vector<std::string> SplitBypass(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t semi = text.find(';', start);
        if (semi == std::string_view::npos) {
            items.emplace_back(text.substr(start));
            break;
        }
        items.emplace_back(text.substr(start, semi - start));
        start = semi + 1;
    }
    return items;
}

// Joins the items with ';': {"a","b"} gives "a;b". This reverses SplitBypass for lists whose last
// item is not empty.
std::string JoinBypass(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ';';
        out += items[i];
    }
    return out;
}

// Only text followed by ';' becomes an item: "EN;DE;" gives "EN" and "DE". Text after the last ';'
// is not returned.
std::vector<std::string> SplitLanguages(std::string_view text) {
    std::vector<std::string> languages;
    std::size_t start = 0;
    for (std::size_t semi = text.find(';'); semi != std::string_view::npos;
         semi = text.find(';', start)) {
        languages.emplace_back(text.substr(start, semi - start));
        start = semi + 1;
    }
    return languages;
}

// Lists the serial devices under devRoot. First come the ttyS, ttyUSB and ttyACM entries that are
// character devices or links, in natural order. Then come all entries of serial/by-id, sorted by
// name.
std::vector<std::string> SerialDevicesPresent(const std::string& devRoot) {
    namespace fs = std::filesystem;
    // Natural order: the name's text, then its trailing number.
    const auto natural = [](const std::string& a, const std::string& b) {
        // Splits a name into its text and trailing number: "ttyUSB10" gives ("ttyUSB", 10), so it
        // sorts after "ttyUSB2". More than nine digits count as 0. The "0" prefix lets a name
        // without digits parse as 0.
        const auto split = [](const std::string& s) {
            std::size_t d = s.size();
            while (d > 0 && s[d - 1] >= '0' && s[d - 1] <= '9') --d;
            const std::string digits = s.substr(d);
            return std::make_pair(s.substr(0, d), digits.size() > 9 ? 0ull : std::stoull("0" + digits));
        };
        return split(a) < split(b);
    };
    std::vector<std::string> out;
    std::error_code error;
    std::vector<std::string> ttys;
    // With the error_code overload, a folder that cannot be opened yields no entries.
    for (const fs::directory_entry& e : fs::directory_iterator(devRoot, error)) {
        const std::string name = e.path().filename().string();
        const bool serial = StartsWith(name, "ttyS") || StartsWith(name, "ttyUSB") ||
                            StartsWith(name, "ttyACM");
        std::error_code typeError;
        if (serial && (e.is_character_file(typeError) || e.is_symlink(typeError)))
            ttys.push_back(name);
    }
    std::sort(ttys.begin(), ttys.end(), natural);
    for (const std::string& n : ttys) out.push_back(devRoot + "/" + n);
    std::vector<std::string> links;
    for (const fs::directory_entry& e : fs::directory_iterator(devRoot + "/serial/by-id", error))
        links.push_back(e.path().filename().string());
    std::sort(links.begin(), links.end());
    for (const std::string& n : links) out.push_back(devRoot + "/serial/by-id/" + n);
    return out;
}

// Turns a stored port name into a device path. An absolute path is returned unchanged. Otherwise
// the digits after the first "COM" give a one-based slot: "COM3" returns the stored COM3 path when
// it is set, else "/dev/ttyS2". A name without "COM", with no digits after it, "COM0", or a number
// above 65535 returns empty text.
std::string ResolveComPort(const SettingsStore& store, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    std::size_t com = name.find("COM");
    if (com == std::string::npos) return {};
    // The decimal digits after "COM" give the slot, as the serial device reads a port name.
    std::uint64_t slot = 0;
    for (std::size_t i = com + 3; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        slot = slot * 10 + static_cast<unsigned>(name[i] - '0');
        if (slot > 0xFFFF) return {};
    }
    if (slot == 0) return {};
    std::string path;
    // Only the first kComPortSlots slots have stored paths. Higher slots, like unset ones, map to
    // /dev/ttyS<slot-1>.
    if (slot <= kComPortSlots &&
        store.GetText(kSettingsKeyPath, "COM" + std::to_string(slot), path) && !path.empty())
        return path;
    return "/dev/ttyS" + std::to_string(slot - 1);
}

// Clears states, then requires a regular file within the size cap. Each ListStart followed by at
// least three parameters becomes one state: plugin, command and value, with isString set when a
// fourth parameter is "STRING". Further parameters are ignored and shorter lists are skipped.
// Returns true even when no state was found.
bool ReadControlStates(const std::string& path, std::vector<CORVData_ControlState>& states) {
    states.clear();
    std::string bytes;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxControlFileSize)
        return false;
    if (!ReadWholeFile(path, bytes) || bytes.size() > kMaxControlFileSize) return false;
    CORVFileTokeniser tokens;
    tokens.ReadText(bytes, true);
    const std::size_t n = tokens.Count();
    for (std::size_t i = 0; i < n; ++i) {
        if (!tokens[i].is(CORVFileToken::ListStart)) continue;
        std::vector<const std::string*> fields;
        std::size_t j = i + 1;
        for (; j < n && tokens[j].is(CORVFileToken::ListParameter); ++j)
            fields.push_back(&tokens[j].text());
        i = j - 1;  // the loop steps on to the ListEnd
        if (fields.size() < 3) continue;
        CORVData_ControlState s;
        s.plugin = *fields[0];
        s.command = *fields[1];
        s.value = *fields[2];
        s.isString = fields.size() >= 4 && *fields[3] == "STRING";
        states.push_back(std::move(s));
    }
    return true;
}

// A state whose line would not read back unchanged is left out and makes the result false, but the
// other states are still written.
bool WriteControlStates(const std::string& path, const std::vector<CORVData_ControlState>& states,
                        Prompts* prompts) {
    CORVFileTokeniser tokens(prompts);
    bool allWritten = true;
    int lineIndex = 0;
    std::string line;
    for (const CORVData_ControlState& s : states) {
        if (!ControlLine(s, line)) {
            allWritten = false;
            continue;
        }
        // Token lines are numbered only over the states actually written, so a skipped state
        // leaves no gap.
        tokens.AddToken(CORVFileToken::ListStart, lineIndex, "");
        tokens.AddToken(CORVFileToken::ListParameter, lineIndex, s.plugin);
        tokens.AddToken(CORVFileToken::ListParameter, lineIndex, s.command);
        tokens.AddToken(CORVFileToken::ListParameter, lineIndex, s.value);
        if (s.isString) tokens.AddToken(CORVFileToken::ListParameter, lineIndex, "STRING");
        tokens.AddToken(CORVFileToken::ListEnd, lineIndex, "");
        ++lineIndex;
    }
    return tokens.WriteFile(path) && allWritten;
}

// An empty folder returns the name alone, and a missing trailing '/' is added. ("work", "a.key")
// and ("work/", "a.key") both give "work/a.key".
std::string WorkingFile(std::string_view workingDirectory, std::string_view name) {
    std::string path(workingDirectory);
    if (path.empty()) return std::string(name);
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

// The flag is cleared first, so it ends false whenever the marker cannot be opened. Any
// non-directory counts as the marker.
bool UpdateSerialDebugMode(std::string_view workingDirectory) {
    g_serialDebugMode = false;
    std::string path = WorkingFile(workingDirectory, kSerialDebugMarkerName);
    // O_NONBLOCK keeps open from waiting when the marker is a FIFO. The file is only checked,
    // never read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool isFile = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    g_serialDebugMode = isFile;
    return isFile;
}

bool SerialDebugMode() {
    return g_serialDebugMode;
}

}  // namespace calvora
