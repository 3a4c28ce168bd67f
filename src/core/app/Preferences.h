#pragma once
// The model behind the Preferences property sheet: the settings and map editor colours as the
// five pages show them, the checks of what the pages hand back, and the write-back with the
// restart messages it calls for. The sheet itself only moves these values in and out of widgets.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"

namespace calvora {

inline constexpr std::string_view kRestartText =
    "Changes to these settings only take effect when the application is restarted.";
inline constexpr std::string_view kCanRestartText =
    "Changes to the port settings only take effect when the application is restarted.";
inline constexpr std::string_view kCanDriverMissingText =
    "Windows USB to CAN device driver NOT installed on this PC.";
inline constexpr std::string_view kMapStatesResetText =
    "Map window states reset back to default settings.";

// The plug-in whose colours the Colours page edits, and its nine colour commands in page order.
inline constexpr std::string_view kMapEditorPlugin = "ORVAXMapEditor";
inline constexpr std::size_t kMapEditorColours = 9;
inline constexpr std::array<std::string_view, kMapEditorColours> kMapEditorColourCommands = {
    "set graph back colour",      "set graph grid colour",          "set graph cursor colour",
    "set graph all lines colour", "set current line colour",        "set previous line colour",
    "set next line colour",       "set inter-previous line colour", "set inter-next line colour"};

// "Properties" bits the Miscellaneous page edits.
namespace PropertyBit {
inline constexpr std::uint32_t DataWindowsNotOnTop = 1u << 0;
inline constexpr std::uint32_t DataWindowStatesNotSaved = 1u << 2;
inline constexpr std::uint32_t FixedChipfileFolder = 1u << 3;
}  // namespace PropertyBit

struct PreferenceValues {
    // "RS232 Communications"
    std::uint32_t mapBaudRate = 0;    // one of kMapBaudRates, or the stored value when it is not
    std::uint32_t maxPacketSize = 0;  // one of kMaxPacketSizes, or the stored value
    std::array<bool, kComPortSlots> comPorts{};
    std::array<std::string, kComPortSlots> comPortPaths{};  // the device each slot opens
    // "CAN Communications"
    bool canSearch = false;
    std::array<bool, kCanChannels> canChannels{};
    // "Colours": 0x00BBGGRR, or nothing while the plug-in keeps its own colour
    std::array<std::optional<std::uint32_t>, kMapEditorColours> colours{};
    // "Configuration"
    bool autoConfigure = false;
    bool prioritiseEC2 = false;
    // "Miscellaneous"
    bool dataWindowsNotOnTop = false;
    bool dataWindowStatesNotSaved = false;
    bool fixedChipfileFolder = false;
    std::string lastECCDirectory;
    bool clearMapStateHistory = false;  // "Clear Map State History" was pressed

    bool operator==(const PreferenceValues&) const = default;
};

// The pages' values from the settings and the control states.
PreferenceValues ReadPreferences(const Settings& settings,
                                 const std::vector<CORVData_ControlState>& states);

// A colour control state's value ("%ld" decimal) as a colour; nothing when it is not a number
// of 32 bits.
std::optional<std::uint32_t> ParseControlColour(std::string_view text);
std::string FormatControlColour(std::uint32_t colour);

// Why the pages' values cannot be taken; empty when they can. A baud rate or packet size that is
// neither offered nor the stored one, or a folder text longer than a setting holds.
std::string CheckPreferences(const PreferenceValues& before, const PreferenceValues& after);

// What OK did beyond storing the values.
struct PreferenceChanges {
    std::vector<std::string> messages;  // restart messages to show, each once, in page order
    bool controlStatesChanged = false;  // control.txt is to be written
};

// Writes the pages' values into the settings (bits the pages do not show are kept) and the
// colours into the map editor's control states (created when missing; a colour left unset keeps
// its state as it is). "Clear Map State History" removes the saved data window states (the
// states with the string flag).
PreferenceChanges ApplyPreferences(const PreferenceValues& before, const PreferenceValues& after,
                                   Settings& settings, std::vector<CORVData_ControlState>& states);

// Whether USB interfaces can be reached on this machine (the USB-CAN units' access path).
bool UsbCanDriverInstalled();

}  // namespace calvora
