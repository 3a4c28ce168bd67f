/*
 * Tests how the preference pages read their values from Settings and the stored control states,
 * check proposed changes and write them back. ReadPreferences builds PreferenceValues, and
 * CheckPreferences returns an empty string or a problem text. ApplyPreferences compares before and
 * after, updates Settings and the state list in place, and returns the restart messages and
 * whether states changed. The last test runs the values through the settings file and the control
 * file and reads them back.
 */
#include <gtest/gtest.h>

#include "app/Preferences.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"
#include "support/TempDir.h"

using namespace calvora;

namespace {

// Builds a numeric control state of the map editor plug-in, which is the form the colour settings
// are kept in.
CORVData_ControlState Colour(std::string_view command, std::string value) {
    return {std::string(kMapEditorPlugin), std::string(command), std::move(value), false};
}

}  // namespace

TEST(Preferences, ReadsPageValuesFromSettingsAndColourStates) {
    Settings s;
    s.mapBaudRate = 38400;
    s.maxPacketSize = 8192;
    s.commPorts = 0x1005;  // COM1, COM3, and bit 12 which no box shows
    // Channel bits 1 and 6 (0x42), together with the search flag.
    s.canPorts = kCanSearchEnabled | 0x42;
    s.autoConfigure = true;
    // 0x2 is expected to set none of the flags checked below.
    s.properties = PropertyBit::DataWindowStatesNotSaved | 0x2;
    s.lastECCDirectory = "/ecc";
    const std::vector<CORVData_ControlState> states = {
        Colour("set graph grid colour", "255"),
        {"ORVAXBarGraph", "set graph back colour", "7", false},  // another plug-in
        Colour("set inter-next line colour", "blue"),            // not a number
    };

    const PreferenceValues v = ReadPreferences(s, states);
    EXPECT_EQ(v.mapBaudRate, 38400u);
    EXPECT_EQ(v.maxPacketSize, 8192u);
    EXPECT_TRUE(v.comPorts[0] && v.comPorts[2]);
    // The count of 2 shows that bit 12 is dropped rather than mapped to a box.
    EXPECT_EQ(std::count(v.comPorts.begin(), v.comPorts.end(), true), 2);
    EXPECT_TRUE(v.canSearch);
    EXPECT_TRUE(v.canChannels[1] && v.canChannels[6]);
    EXPECT_EQ(std::count(v.canChannels.begin(), v.canChannels.end(), true), 2);
    EXPECT_TRUE(v.autoConfigure);
    EXPECT_FALSE(v.prioritiseEC2);
    EXPECT_FALSE(v.dataWindowsNotOnTop);
    EXPECT_TRUE(v.dataWindowStatesNotSaved);
    EXPECT_FALSE(v.fixedChipfileFolder);
    EXPECT_EQ(v.lastECCDirectory, "/ecc");
    EXPECT_FALSE(v.colours[0]);  // the bar graph's state is not the map editor's
    EXPECT_EQ(v.colours[1], 255u);
    // A non-numeric value leaves its colour unset.
    EXPECT_FALSE(v.colours[8]);
}

TEST(Preferences, ControlColourText) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> colour;
    };
    // Surrounding spaces are ignored and -1 wraps to 0xFFFFFFFF. Values past 32 bits, empty text,
    // trailing letters and a 0x prefix are refused. 6225935 is 0x005F000F written in decimal.
    const Case cases[] = {
        {"0", 0u},           {"6225935", 0x005F000Fu},    {" 42 ", 42u},
        {"-1", 0xFFFFFFFFu}, {"4294967295", 0xFFFFFFFFu}, {"4294967296", std::nullopt},
        {"", std::nullopt},  {"12ab", std::nullopt},      {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseControlColour(c.text), c.colour) << c.text;
    // 0x00FF8000 = 255·65536 + 128·256 = 16744448.
    EXPECT_EQ(FormatControlColour(0x00FF8000u), "16744448");
}

TEST(Preferences, ApplyKeepsBitsThePagesDoNotShow) {
    Settings s;
    s.commPorts = 0xF0000003;
    s.canPorts = kCanSearchEnabled | 0x00FF0001;
    s.properties = 0xFFFFFFFF;
    std::vector<CORVData_ControlState> states;
    const PreferenceValues before = ReadPreferences(s, states);
    PreferenceValues after = before;
    after.comPorts = {};
    after.comPorts[11] = true;
    after.canSearch = false;
    after.canChannels = {};
    after.canChannels[3] = true;
    after.dataWindowsNotOnTop = false;
    after.fixedChipfileFolder = false;

    ApplyPreferences(before, after, s, states);
    // Ports 0 and 1 are cleared and bit 11 (0x800) is set, while 0xF0000000, which no box shows,
    // stays.
    EXPECT_EQ(s.commPorts, 0xF0000800u);
    // The search flag and channel 0 go, channel 3 (0x8) comes, and 0x00FF0000 stays.
    EXPECT_EQ(s.canPorts, 0x00FF0008u);
    // Clearing the two flags removes only bits 0x1 and 0x8.
    EXPECT_EQ(s.properties, 0xFFFFFFFFu & ~0x9u);
}

TEST(Preferences, RestartMessagesFollowTheChangedPages) {
    const std::string rs(kRestartText);
    const std::string can(kCanRestartText);
    struct Case {
        const char* what;
        void (*change)(PreferenceValues&);
        std::vector<std::string> messages;
    };
    // Baud, packet, port and configuration changes need kRestartText, CAN changes need
    // kCanRestartText, and colours and misc need nothing. Each kind gives one message, with the
    // general one first.
    const Case cases[] = {
        {"baud", [](PreferenceValues& v) { v.mapBaudRate = 57600; }, {rs}},
        {"packet", [](PreferenceValues& v) { v.maxPacketSize = 65535; }, {rs}},
        {"port", [](PreferenceValues& v) { v.comPorts[5] = true; }, {rs}},
        {"can search", [](PreferenceValues& v) { v.canSearch = true; }, {can}},
        {"can channel", [](PreferenceValues& v) { v.canChannels[0] = true; }, {can}},
        {"auto", [](PreferenceValues& v) { v.autoConfigure = true; }, {rs}},
        {"prioritise", [](PreferenceValues& v) { v.prioritiseEC2 = true; }, {rs}},
        {"colour", [](PreferenceValues& v) { v.colours[3] = 1u; }, {}},
        {"misc",
         [](PreferenceValues& v) {
             v.dataWindowsNotOnTop = true;
             v.lastECCDirectory = "/x";
         },
         {}},
        {"port and configuration",
         [](PreferenceValues& v) {
             v.comPorts[0] = true;
             v.prioritiseEC2 = true;
         },
         {rs}},
        {"port and can",
         [](PreferenceValues& v) {
             v.canChannels[2] = true;
             v.mapBaudRate = 4800;
         },
         {rs, can}},
    };
    for (const Case& c : cases) {
        Settings s;
        std::vector<CORVData_ControlState> states;
        const PreferenceValues before = ReadPreferences(s, states);
        PreferenceValues after = before;
        c.change(after);
        EXPECT_EQ(ApplyPreferences(before, after, s, states).messages, c.messages) << c.what;
    }
}

TEST(Preferences, ColoursUpdateCreateOrKeepTheirStates) {
    Settings s;
    // The window state in the middle shows that a colour update leaves other entries in place.
    std::vector<CORVData_ControlState> states = {
        Colour("set graph back colour", "1"),
        {"ORVAXMapEditor", "Fuel Map", "saved window state", true},
        Colour("set next line colour", "6"),
    };
    const PreferenceValues before = ReadPreferences(s, states);
    PreferenceValues after = before;
    after.colours[0] = 0x00FFFFFFu;  // changed
    after.colours[4] = 0x000000FFu;  // created
    // colours[6] ("set next line colour") is unchanged; the others stay unset.

    const PreferenceChanges changes = ApplyPreferences(before, after, s, states);
    EXPECT_TRUE(changes.controlStatesChanged);
    // The new colour is appended at the end as a numeric state, while changed ones are rewritten
    // where they stand.
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[0].value, "16777215");
    EXPECT_EQ(states[1].value, "saved window state");
    EXPECT_EQ(states[2].value, "6");
    EXPECT_EQ(states[3].command, "set current line colour");
    EXPECT_EQ(states[3].value, "255");
    EXPECT_FALSE(states[3].isString);

    // Nothing changed: nothing to write.
    const PreferenceValues again = ReadPreferences(s, states);
    // Identical before and after leaves controlStatesChanged false, so there is nothing to write.
    EXPECT_FALSE(ApplyPreferences(again, again, s, states).controlStatesChanged);
}

TEST(Preferences, ClearMapStateHistoryRemovesOnlyWindowStates) {
    Settings s;
    std::vector<CORVData_ControlState> states = {
        {"ORVAXMapEditor", "Fuel Map", "state a", true},
        Colour("set graph back colour", "1"),
        {"ORVAXMatrixEditor", "Ign Map", "state b", true},
        {"ORVAXBarGraph", "some setting", "x", false},
    };
    const PreferenceValues before = ReadPreferences(s, states);
    PreferenceValues after = before;
    after.clearMapStateHistory = true;
    // The two string states of the editor plug-ins go; the colour and the other plug-in's numeric
    // state stay, in their order.
    EXPECT_TRUE(ApplyPreferences(before, after, s, states).controlStatesChanged);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].command, "set graph back colour");
    EXPECT_EQ(states[1].plugin, "ORVAXBarGraph");
}

TEST(Preferences, CheckRefusesRatesNotOfferedUnlessStored) {
    PreferenceValues before;
    before.mapBaudRate = 1200;  // stored but not offered: may stay
    before.maxPacketSize = 4096;
    PreferenceValues after = before;
    // An empty result means accepted.
    EXPECT_EQ(CheckPreferences(before, after), "");
    after.mapBaudRate = 9600;
    EXPECT_EQ(CheckPreferences(before, after), "");
    // 9600 is an offered rate; 9601 and a packet size of 5000 are not.
    after.mapBaudRate = 9601;
    EXPECT_NE(CheckPreferences(before, after), "");
    after = before;
    after.maxPacketSize = 5000;
    EXPECT_NE(CheckPreferences(before, after), "");
}

TEST(Preferences, CheckRefusesTypedPortPathsThatAreNoSerialDevice) {
    test::TempDir dir;
    const std::string regular = dir.file("notes.txt");
    ASSERT_TRUE(WriteFileAtomically(regular, "x"));
    PreferenceValues before;
    before.comPortPaths[0] = "/dev/ttyS0";
    struct Case {
        std::string path;
        bool accepted;
    };
    // Empty, unchanged, character-device and not-yet-existing paths are accepted; relative names,
    // control characters, regular files and folders are refused.
    const Case cases[] = {
        {"", true},                      // the slot's default again
        {"/dev/ttyS0", true},            // unchanged
        {"/dev/null", true},             // a character device
        {dir.file("ttyUSB7"), true},     // not plugged in yet
        {"ttyUSB0", false},              // not a path
        {"/dev/ttyUSB0\n", false},       // a control character
        {regular, false},                // a regular file
        {dir.path(), false},             // a folder
    };
    for (const Case& c : cases) {
        PreferenceValues after = before;
        after.comPortPaths[0] = c.path;
        const std::string problem = CheckPreferences(before, after);
        EXPECT_EQ(problem.empty(), c.accepted) << c.path << ": " << problem;
        // rfind at position 0 checks that the problem text starts with the slot's name.
        if (!c.accepted) EXPECT_EQ(problem.rfind("COM1: ", 0), 0u) << problem;
    }
}

TEST(Preferences, ValuesSurviveSettingsFileAndControlFile) {
    test::TempDir dir;
    SettingsStore store(dir.file("settings.ini"));
    Settings s;
    std::vector<CORVData_ControlState> states = {{"ORVAXPenPlotter", "x", "y", true}};
    const PreferenceValues before = ReadPreferences(s, states);
    PreferenceValues after = before;
    after.mapBaudRate = 57600;
    after.maxPacketSize = 65535;
    after.comPorts[1] = after.comPorts[11] = true;
    after.canSearch = true;
    after.canChannels[6] = true;
    // Distinct non-zero values, one per colour, so that each colour is created as a state.
    for (std::size_t i = 0; i < kMapEditorColours; ++i) after.colours[i] = 0x00010203u * (i + 1);
    after.autoConfigure = after.prioritiseEC2 = true;
    after.dataWindowsNotOnTop = after.dataWindowStatesNotSaved = after.fixedChipfileFolder = true;
    // A comma and spaces in the folder name must survive the settings file.
    after.lastECCDirectory = "/home/user/tunes, old";
    ApplyPreferences(before, after, s, states);
    ASSERT_TRUE(SaveSettings(store, s));
    ASSERT_TRUE(WriteControlStates(dir.file("control.txt"), states));

    SettingsStore reread(dir.file("settings.ini"));
    Settings loaded;
    ASSERT_TRUE(LoadSettings(reread, loaded));
    std::vector<CORVData_ControlState> readStates;
    ASSERT_TRUE(ReadControlStates(dir.file("control.txt"), readStates));
    // One state per map editor colour, plus the pen plotter's, which was kept.
    EXPECT_EQ(readStates.size(), kMapEditorColours + 1);
    // The reloaded values equal exactly what was applied.
    EXPECT_EQ(ReadPreferences(loaded, readStates), after);
}
