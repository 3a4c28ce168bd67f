/*
 * Tests the application settings: the defaults, a full round trip through a SettingsStore file,
 * how loading treats missing or mistyped values, the separately stored backup path, list
 * splitting, COM name resolution, the serial device scan, the control state text file and the
 * serial debug marker file. Changed sets every field away from its default and ExpectSame compares
 * the fields one at a time, so a new Settings field needs a line in both before the round trip
 * covers it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/Settings.h"
#include "platform/SettingsStore.h"
#include "support/TempDir.h"

using namespace calvora;

namespace {

// Every value differs from its default, so a field that is not saved or loaded fails the round
// trip; it also includes edge values such as 65535 at the top of 16 bits, an empty middle bypass
// entry, spaces and a non-ASCII byte in a path.
Settings Changed() {
    Settings s;
    s.autoConfigure = true;
    s.verifyAfterWrite = true;
    s.backgroundBitmap = "/data/back.bmp";
    s.backgroundColour = 0x00123456;
    s.backgroundState = 1;
    s.bypass = {"abc", "", "x y"};
    s.canPorts = kCanSearchEnabled | 0x41;
    s.commPorts = 0x0FFF;
    s.currentECF = "/cfg/123ab05a.ecf";
    s.currentEC2 = "/cfg/123ab05b.ec2";
    s.defaultDataDirectory = "/data";
    s.defaultOPC = "open pages.opc";
    s.deviceEraseOnDownload = true;
    s.gridHeight = 65535;
    s.gridWidth = 7;
    s.language = "Deutsch";
    s.languages = "English;Deutsch;";
    s.lastCodeDirectory = "/code";
    s.lastDataParameter = "Fuel Map";
    s.lastECCDirectory = "/ecc";
    s.lastECUDirectory = "/ecu";
    s.lastManualDirectory = "/manual";
    s.lastPanelParameter = "Engine Speed";
    s.lastSerialNumber = "12345678";
    s.loggingDirectory = "/log";
    s.loggingMode = 1;
    s.loggingSet = "/log/set.lsn";
    s.mapBaudRate = 57600;
    s.mappingCode = 3;
    s.mappingDirectory = "/map";
    s.maxPacketSize = 65535;
    s.prioritiseEC2 = true;
    s.properties = 0x0D;
    s.realTimeBaudRate = 38400;
    s.rebootOptions = "fast";
    s.timeOuts = 200;
    s.workingDirectory = "/work dir/caf\xe9";
    // Only index 2 is changed; the other entries keep their defaults, and ExpectSame compares the
    // whole array.
    s.comPortPaths[2] = "/dev/ttyUSB0";
    s.masterPasswordControlled = true;
    s.masterPassword = "$argon2id$v=19$opaque";
    s.currentProfile = "service.key";
    s.servicePassword = "$argon2id$v=19$other";
    return s;
}

// Comparing field by field makes a failure name the field that was lost.
void ExpectSame(const Settings& a, const Settings& b) {
    EXPECT_EQ(a.autoConfigure, b.autoConfigure);
    EXPECT_EQ(a.verifyAfterWrite, b.verifyAfterWrite);
    EXPECT_EQ(a.backgroundBitmap, b.backgroundBitmap);
    EXPECT_EQ(a.backgroundColour, b.backgroundColour);
    EXPECT_EQ(a.backgroundState, b.backgroundState);
    EXPECT_EQ(a.bypass, b.bypass);
    EXPECT_EQ(a.canPorts, b.canPorts);
    EXPECT_EQ(a.commPorts, b.commPorts);
    EXPECT_EQ(a.currentECF, b.currentECF);
    EXPECT_EQ(a.currentEC2, b.currentEC2);
    EXPECT_EQ(a.defaultDataDirectory, b.defaultDataDirectory);
    EXPECT_EQ(a.defaultOPC, b.defaultOPC);
    EXPECT_EQ(a.deviceEraseOnDownload, b.deviceEraseOnDownload);
    EXPECT_EQ(a.gridHeight, b.gridHeight);
    EXPECT_EQ(a.gridWidth, b.gridWidth);
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.languages, b.languages);
    EXPECT_EQ(a.lastCodeDirectory, b.lastCodeDirectory);
    EXPECT_EQ(a.lastDataParameter, b.lastDataParameter);
    EXPECT_EQ(a.lastECCDirectory, b.lastECCDirectory);
    EXPECT_EQ(a.lastECUDirectory, b.lastECUDirectory);
    EXPECT_EQ(a.lastManualDirectory, b.lastManualDirectory);
    EXPECT_EQ(a.lastPanelParameter, b.lastPanelParameter);
    EXPECT_EQ(a.lastSerialNumber, b.lastSerialNumber);
    EXPECT_EQ(a.loggingDirectory, b.loggingDirectory);
    EXPECT_EQ(a.loggingMode, b.loggingMode);
    EXPECT_EQ(a.loggingSet, b.loggingSet);
    EXPECT_EQ(a.mapBaudRate, b.mapBaudRate);
    EXPECT_EQ(a.mappingCode, b.mappingCode);
    EXPECT_EQ(a.mappingDirectory, b.mappingDirectory);
    EXPECT_EQ(a.maxPacketSize, b.maxPacketSize);
    EXPECT_EQ(a.prioritiseEC2, b.prioritiseEC2);
    EXPECT_EQ(a.properties, b.properties);
    EXPECT_EQ(a.realTimeBaudRate, b.realTimeBaudRate);
    EXPECT_EQ(a.rebootOptions, b.rebootOptions);
    EXPECT_EQ(a.timeOuts, b.timeOuts);
    EXPECT_EQ(a.workingDirectory, b.workingDirectory);
    EXPECT_EQ(a.comPortPaths, b.comPortPaths);
    EXPECT_EQ(a.masterPasswordControlled, b.masterPasswordControlled);
    EXPECT_EQ(a.masterPassword, b.masterPassword);
    EXPECT_EQ(a.currentProfile, b.currentProfile);
    EXPECT_EQ(a.servicePassword, b.servicePassword);
}

}  // namespace

TEST(Settings, DefaultsBeforeLoading) {
    Settings s;
    EXPECT_FALSE(s.autoConfigure);
    EXPECT_FALSE(s.verifyAfterWrite);  // off in the application unless chosen
    EXPECT_EQ(s.backgroundColour, 0x005F000Fu);
    EXPECT_EQ(s.gridHeight, 100);
    EXPECT_EQ(s.gridWidth, 100);
    EXPECT_EQ(s.commPorts, 0u);
    EXPECT_EQ(s.mapBaudRate, 19200u);
    EXPECT_EQ(s.maxPacketSize, 4096u);
    EXPECT_EQ(s.realTimeBaudRate, 0u);
    EXPECT_EQ(s.timeOuts, 50u);
    // The default device for index n is /dev/ttyS followed by n.
    EXPECT_EQ(s.comPortPaths[0], "/dev/ttyS0");
    EXPECT_EQ(s.comPortPaths[11], "/dev/ttyS11");
    // The defaults must be among the values the option lists offer; 115200 and 65536 are not.
    EXPECT_TRUE(IsOfferedMapBaudRate(s.mapBaudRate));
    EXPECT_TRUE(IsOfferedMaxPacketSize(s.maxPacketSize));
    EXPECT_FALSE(IsOfferedMapBaudRate(115200));
    EXPECT_FALSE(IsOfferedMaxPacketSize(65536));
}

TEST(Settings, SaveAndLoadGiveBackEveryValue) {
    test::TempDir dir;
    SettingsStore store(dir.file("settings.ini"));
    const Settings saved = Changed();
    ASSERT_TRUE(SaveSettings(store, saved));

    // A second store on the same path reads the file from disk, so the check covers what was
    // written rather than the first store's memory.
    SettingsStore fresh(dir.file("settings.ini"));
    Settings loaded;
    ASSERT_TRUE(LoadSettings(fresh, loaded));
    ExpectSame(loaded, saved);

    // Stored with the registry types: switches as one byte, 16-bit numbers as 32-bit values.
    std::string bytes;
    EXPECT_TRUE(fresh.GetBinary(kSettingsKeyPath, "AutoConfigure", bytes));
    EXPECT_EQ(bytes, "\x01");
    std::uint32_t n = 0;
    // A 16-bit field at its largest value comes back unchanged as a 32-bit number.
    EXPECT_TRUE(fresh.GetNumber(kSettingsKeyPath, "GridHeight", n));
    EXPECT_EQ(n, 65535u);
    EXPECT_TRUE(fresh.GetText(kSettingsKeyPath, "Bypass", bytes));
    // The empty middle entry is kept as ";;".
    EXPECT_EQ(bytes, "abc;;x y");
    EXPECT_TRUE(fresh.GetText(kSettingsKeyPath, "DeviceEraseOnDownload", bytes));
    // This switch is stored as the text "TRUE", unlike AutoConfigure, which is stored as a binary
    // byte.
    EXPECT_EQ(bytes, "TRUE");
    // The backup path is not one of them.
    EXPECT_FALSE(fresh.GetText(kSettingsKeyPath, "Backup", bytes));
}

TEST(Settings, LoadingKeepsDefaultsForMissingOrMistypedValues) {
    test::TempDir dir;
    SettingsStore store(dir.file("settings.ini"));
    Settings s;
    // A store whose file does not exist yet has no settings key, and s is left as it was.
    EXPECT_FALSE(LoadSettings(store, s));  // no key at all: nothing loaded

    // Only the low 16 bits are kept: 0x00120034 loads as 0x0034.
    store.SetNumber(kSettingsKeyPath, "GridWidth", 0x00120034);  // wider than 16 bits
    // A text value where a number is expected is ignored, so the default 19200 stays.
    store.SetText(kSettingsKeyPath, "MapBaudRate", "9600");      // wrong type
    store.SetBinary(kSettingsKeyPath, "AutoConfigure", "\x02");  // not 1: off
    store.SetBinary(kSettingsKeyPath, "PrioritiseEC2", "");
    store.SetText(kSettingsKeyPath, "DeviceEraseOnDownload", "true");  // only "TRUE" is on
    store.SetText(kSettingsKeyPath, "Bypass", ";x");
    ASSERT_TRUE(store.Save());
    // The switches are turned on first, so the checks prove that loading turned them off rather
    // than leaving them at a default of false.
    s.autoConfigure = true;
    s.prioritiseEC2 = true;
    s.deviceEraseOnDownload = true;
    // Loading reports success once the key exists, even though some values were rejected.
    ASSERT_TRUE(LoadSettings(store, s));
    EXPECT_EQ(s.gridWidth, 0x0034);
    // Values that are absent keep whatever s held before.
    EXPECT_EQ(s.gridHeight, 100);
    EXPECT_EQ(s.mapBaudRate, 19200u);
    EXPECT_FALSE(s.autoConfigure);
    EXPECT_FALSE(s.prioritiseEC2);
    EXPECT_FALSE(s.deviceEraseOnDownload);
    // A leading empty entry is kept: ";x" gives "" and "x".
    EXPECT_EQ(s.bypass, (std::vector<std::string>{"", "x"}));
    EXPECT_EQ(s.backgroundColour, 0x005F000Fu);
}

TEST(Settings, BackupPathIsStoredOnItsOwn) {
    test::TempDir dir;
    SettingsStore store(dir.file("settings.ini"));
    std::string backup = "unchanged";
    // A failed load leaves the output string untouched.
    EXPECT_FALSE(LoadBackupPath(store, backup));
    EXPECT_EQ(backup, "unchanged");
    ASSERT_TRUE(SaveBackupPath(store, "/chips/engine 1.ecc"));
    // SaveSettings does not write the Backup value, so the saved path survives it.
    ASSERT_TRUE(SaveSettings(store, Settings{}));  // does not disturb it

    SettingsStore fresh(dir.file("settings.ini"));
    EXPECT_TRUE(LoadBackupPath(fresh, backup));
    EXPECT_EQ(backup, "/chips/engine 1.ecc");
}

// Bypass splits on every ';' and drops only an empty piece after the last one; Languages keeps
// only the pieces ended by a ';', so "English;Deutsch" yields just "English".
TEST(Settings, SplittingBypassAndLanguages) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V bypass;
        V languages;
    } cases[] = {
        {"", {}, {}},
        {"a;;b", {"a", "", "b"}, {"a", ""}},
        {";x", {"", "x"}, {""}},
        {"a;", {"a"}, {"a"}},
        {";", {""}, {""}},
        {"English;Deutsch", {"English", "Deutsch"}, {"English"}},
        {"English;Deutsch;", {"English", "Deutsch"}, {"English", "Deutsch"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitBypass(c.text), c.bypass) << c.text;
        EXPECT_EQ(SplitLanguages(c.text), c.languages) << c.text;
    }
    // The join puts no trailing ';', so "a;" splits to {"a"} and joins back as "a".
    EXPECT_EQ(JoinBypass({"a", "", "b"}), "a;;b");
    EXPECT_EQ(JoinBypass({}), "");
}

TEST(Settings, ComPortNamesResolveToDevicePaths) {
    // The store is never saved, so the overrides live only in memory.
    SettingsStore store("/nonexistent/settings.ini");
    store.SetText(kSettingsKeyPath, "COM3", "/dev/ttyUSB0");
    // An empty override falls back to the default device for COM4.
    store.SetText(kSettingsKeyPath, "COM4", "");
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM3", "/dev/ttyUSB0"},
        {"\\\\.\\COM3", "/dev/ttyUSB0"},
        {"COM4", "/dev/ttyS3"},
        {"COM12", "/dev/ttyS11"},
        {"COM13", "/dev/ttyS12"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"COM0", ""},
        {"COM", ""},
        {"USB1:", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveComPort(store, c.name), c.path) << c.name;
}

TEST(Settings, SerialDevicesPresent) {
    test::TempDir dir;
    const std::string root = dir.path();
    // Character devices (links to one here) of the serial kinds; other names and plain files
    // are no serial devices.
    for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "console"})
        ASSERT_EQ(::symlink("/dev/null", (root + "/" + name).c_str()), 0) << name;
    // A plain file with a serial device name is not counted, since only character devices qualify.
    dir.write("ttyS5", "not a device");
    ::mkdir((root + "/serial").c_str(), 0755);
    ::mkdir((root + "/serial/by-id").c_str(), 0755);
    // Links under serial/by-id are listed under their own path, not the path of their target.
    ASSERT_EQ(::symlink("../../ttyUSB0", (root + "/serial/by-id/usb-FTDI_FT232R-if00").c_str()), 0);
    // Within one family the numbers sort as numbers (ttyS2 before ttyS10), the families sort by
    // name, and by-id entries come last; tty0 and console are not listed.
    const std::vector<std::string> want = {
        root + "/ttyACM1", root + "/ttyS2", root + "/ttyS10", root + "/ttyUSB0",
        root + "/serial/by-id/usb-FTDI_FT232R-if00"};
    EXPECT_EQ(SerialDevicesPresent(root), want);
    // A missing root gives an empty list rather than an error.
    EXPECT_TRUE(SerialDevicesPresent(root + "/missing").empty());
}

TEST(Settings, ControlFileRoundTripAndSkippedLines) {
    test::TempDir dir;
    // The comment line, the two-field line and the "a = b" line are skipped; the lower-case flag
    // with an extra field is read without the flag.
    const std::string path = dir.write("control.txt",
                                       "# colours\r\n"
                                       "ORVAXMapEditor, set graph back colour, 16777215\r\n"
                                       "ORVAXMapEditor,set graph grid colour\r\n"
                                       "ORVAXSwitch, set caption, On, STRING\r\n"
                                       "ORVAXSwitch, set mode, 2, string, extra\r\n"
                                       "a = b, c, d\r\n");
    std::vector<CORVData_ControlState> states;
    ASSERT_TRUE(ReadControlStates(path, states));
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].plugin, "ORVAXMapEditor");
    EXPECT_EQ(states[0].command, "set graph back colour");
    EXPECT_EQ(states[0].value, "16777215");
    // A line without a fourth field is not a string.
    EXPECT_FALSE(states[0].isString);
    EXPECT_TRUE(states[1].isString);
    EXPECT_FALSE(states[2].isString);  // the flag is the exact word

    // Writing gives one ", " separated line per state, ending in CRLF, with STRING added only when
    // the flag is set; comments and skipped lines are not kept.
    ASSERT_TRUE(WriteControlStates(path, states));
    EXPECT_EQ(dir.read("control.txt"),
              "ORVAXMapEditor, set graph back colour, 16777215\r\n"
              "ORVAXSwitch, set caption, On, STRING\r\n"
              "ORVAXSwitch, set mode, 2\r\n");

    // A state the line format cannot hold is left out, and the write says so.
    std::vector<CORVData_ControlState> odd = states;
    // A comma in the value, '=' in the command, a leading '#' on the plugin and a line break each
    // cannot be written as a line.
    odd.push_back({"ORVAXBasicDisplay", "set caption", "a,b", true});
    odd.push_back({"ORVAXBasicDisplay", "x=y", "1", false});
    odd.push_back({"#ORVAXBasicDisplay", "set", "1", false});
    odd.push_back({"ORVAXBasicDisplay", "set", "line\nbreak", false});
    EXPECT_FALSE(WriteControlStates(path, odd));
    std::vector<CORVData_ControlState> back;
    ASSERT_TRUE(ReadControlStates(path, back));
    // The states that can be written are still written; only the four odd ones are left out.
    ASSERT_EQ(back.size(), states.size());

    // A failed read also empties the output vector.
    EXPECT_FALSE(ReadControlStates(dir.file("missing.txt"), back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(WriteControlStates(dir.file("no/such/folder/control.txt"), states));
}

TEST(Settings, SerialDebugMarkerFile) {
    test::TempDir dir;
    // The directory and the name are joined with exactly one '/', even when the directory already
    // ends in one.
    EXPECT_EQ(WorkingFile(dir.path(), kSerialDebugMarkerName),
              dir.path() + "/serial debug mode.mod");
    EXPECT_EQ(WorkingFile(dir.path() + "/", "control.txt"), dir.path() + "/control.txt");

    // UpdateSerialDebugMode tests for the marker file, stores the answer for SerialDebugMode and
    // returns it.
    EXPECT_FALSE(UpdateSerialDebugMode(dir.path()));
    EXPECT_FALSE(SerialDebugMode());
    dir.write("serial debug mode.mod", "");
    EXPECT_TRUE(UpdateSerialDebugMode(dir.path()));
    EXPECT_TRUE(SerialDebugMode());
    ASSERT_EQ(::unlink(dir.file("serial debug mode.mod").c_str()), 0);
    EXPECT_FALSE(UpdateSerialDebugMode(dir.path()));  // cleared again
    EXPECT_FALSE(SerialDebugMode());
    // A folder with the marker's name does not turn the mode on.
    ASSERT_EQ(::mkdir(dir.file("serial debug mode.mod").c_str(), 0700), 0);
    EXPECT_FALSE(UpdateSerialDebugMode(dir.path()));
}
