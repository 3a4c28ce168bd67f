#pragma once
// The program's persistent settings: the values of the "General" key, the backup path kept
// beside them, the plug-in control states of control.txt and the serial debug marker file.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class Prompts;
class SettingsStore;

// The key that holds every setting, as a '/'-separated path.
inline constexpr std::string_view kSettingsKeyPath =
    "HKEY_LOCAL_MACHINE/Software/ORV Systems/Calvora5/1.00.00.1/General";

inline constexpr std::size_t kComPortSlots = 12;  // COM1 .. COM12, CommPorts bits 0-11
inline constexpr std::size_t kCanChannels = 7;    // CAN1 .. CAN7, CanPorts bits 0-6
inline constexpr std::uint32_t kCanSearchEnabled = 0x80000000u;  // CanPorts bit 31

// The choices the Preferences dialog offers.
inline constexpr std::array<std::uint32_t, 5> kMapBaudRates = {4800, 9600, 19200, 38400, 57600};
inline constexpr std::array<std::uint32_t, 7> kMaxPacketSizes = {1024,  2048,  4096, 8192,
                                                                 16384, 32768, 65535};
bool IsOfferedMapBaudRate(std::uint32_t baud);
bool IsOfferedMaxPacketSize(std::uint32_t size);

// Every value of the "General" key except "Backup", with its default before loading.
struct Settings {
    bool autoConfigure = false;                   // "AutoConfigure", one byte
    std::string backgroundBitmap;                 // "BackgroundBitmap"
    std::uint32_t backgroundColour = 0x005F000F;  // "BackgroundColour", 0x00BBGGRR
    std::uint16_t backgroundState = 0;            // "BackgroundState"
    std::vector<std::string> bypass;              // "Bypass", unlock codes joined by ';'
    std::uint32_t canPorts = 0;                   // "CanPorts"
    std::uint32_t commPorts = 0;                  // "CommPorts"
    std::string currentECF;                       // "CurrentECF"
    std::string currentEC2;                       // "CurrentEC2"
    std::string defaultDataDirectory;             // "DefaultDataDirectory"
    std::string defaultOPC;                       // "DefaultOPC"
    bool deviceEraseOnDownload = false;           // "DeviceEraseOnDownload", "TRUE"/"FALSE"
    // Read a whole-image send back and compare ("VerifyAfterWrite", byte switch; a preference of
    // our own, off by default in the application).
    bool verifyAfterWrite = false;
    std::uint16_t gridHeight = 100;               // "GridHeight"
    std::uint16_t gridWidth = 100;                // "GridWidth"
    std::string language;                         // "Language"
    std::string languages;                        // "Languages", see SplitLanguages
    std::string lastCodeDirectory;                // "LastCodeDirectory"
    std::string lastDataParameter;                // "LastDataParameter"
    std::string lastECCDirectory;                 // "LastECCDirectory"
    std::string lastECUDirectory;                 // "LastECUDirectory"
    std::string lastManualDirectory;              // "LastManualDirectory"
    std::string lastPanelParameter;               // "LastPanelParameter"
    std::string lastSerialNumber;                 // "LastSerialNumber"
    std::string loggingDirectory;                 // "LoggingDirectory"
    std::uint32_t loggingMode = 0;                // "LoggingMode"
    std::string loggingSet;                       // "LoggingSet"
    std::uint32_t mapBaudRate = 19200;            // "MapBaudRate"
    std::uint16_t mappingCode = 0;                // "MappingCode"
    std::string mappingDirectory;                 // "MappingDirectory"
    std::uint32_t maxPacketSize = 4096;           // "MaxPacketSize"
    bool prioritiseEC2 = false;                   // "PrioritiseEC2", one byte
    std::uint32_t properties = 0;                 // "Properties"
    std::uint32_t realTimeBaudRate = 0;           // "RealTimeBaudRate"
    std::string rebootOptions;                    // "RebootOptions"
    std::uint32_t timeOuts = 50;                  // "TimeOuts", low 8 bits used
    std::string workingDirectory;                 // "WorkingDirectory"

    // "COM1" .. "COM12": the device each serial port slot opens.
    std::array<std::string, kComPortSlots> comPortPaths = DefaultComPortPaths();

    // Held for the user profiles: the master profile's password state and password, and the
    // file of the current profile. The password is never held in clear: masterPassword is an
    // opaque stored form (a salted one-way hash) produced and checked by the profiles code.
    // servicePassword is the installation's service-menu password in the same stored form.
    bool masterPasswordControlled = false;  // "MasterPasswordControlled", one byte
    std::string masterPassword;             // "MasterPassword"
    std::string currentProfile;             // "CurrentProfile"
    std::string servicePassword;            // "ServicePassword"

    static std::array<std::string, kComPortSlots> DefaultComPortPaths();
};

// Reads every value present into settings; missing values keep what settings holds. The store
// is read from its file first. False (and nothing changed) when the key does not exist.
bool LoadSettings(SettingsStore& store, Settings& settings);
// Writes every value and saves the store's file. False when the file could not be written.
bool SaveSettings(SettingsStore& store, const Settings& settings);

// "Backup", read and written on its own.
bool LoadBackupPath(SettingsStore& store, std::string& backupPath);
bool SaveBackupPath(SettingsStore& store, const std::string& backupPath);

// "Bypass": split at each ';'. An empty piece between two ';' is kept, text after the last ';'
// is the last item, a final ';' adds nothing ("a;;b" gives "a", "", "b").
std::vector<std::string> SplitBypass(std::string_view text);
std::string JoinBypass(const std::vector<std::string>& items);
// "Languages": each piece up to a ';' is one language; text after the last ';' is ignored.
std::vector<std::string> SplitLanguages(std::string_view text);

// The device path of a serial port name. A name beginning with '/' is a path already and is
// returned unchanged. Otherwise the decimal digits after "COM" give the slot n: slots 1-12 give
// their setting (default /dev/ttyS<n-1>), other slots /dev/ttyS<n-1>. No slot gives "".
std::string ResolveComPort(const SettingsStore& store, const std::string& name);

// The serial devices present under devRoot ("/dev" on a running system): the ttyS*, ttyUSB* and
// ttyACM* character devices in name order (ttyS2 before ttyS10), then the links of
// serial/by-id. These are what a COM slot may be given.
std::vector<std::string> SerialDevicesPresent(const std::string& devRoot = "/dev");

// One saved setting of a display plug-in (a line of control.txt).
struct CORVData_ControlState {
    std::string plugin;
    std::string command;
    std::string value;
    bool isString = false;
};

// Reads control.txt: lines of plug-in name, command, value and optionally "STRING". Lines with
// fewer than three fields are skipped. A missing file gives an empty list and false.
bool ReadControlStates(const std::string& path, std::vector<CORVData_ControlState>& states);
// Writes the file atomically. A state whose fields the line format cannot hold (a ',' or '=', a
// line break, or a first field the reader would skip) is left out and makes the result false.
bool WriteControlStates(const std::string& path, const std::vector<CORVData_ControlState>& states,
                        Prompts* prompts = nullptr);

// A file in the working directory ("%s\name" in the original layout).
std::string WorkingFile(std::string_view workingDirectory, std::string_view name);

inline constexpr std::string_view kControlFileName = "control.txt";
inline constexpr std::string_view kSerialDebugMarkerName = "serial debug mode.mod";

// The process-wide serial debug mode. UpdateSerialDebugMode clears it and sets it again when the
// marker file can be opened for reading; its content is never read.
bool UpdateSerialDebugMode(std::string_view workingDirectory);
bool SerialDebugMode();

}  // namespace calvora
