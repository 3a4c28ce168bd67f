/*
 * Converts between the stored settings plus the map editor's control states and the flat
 * PreferenceValues the pages edit, and writes edited values back. ReadPreferences unpacks bit
 * fields into checkbox arrays and parses colour states. CheckPreferences and ApplyPreferences both
 * take the values as read (before) and as edited (after), so only what changed is checked or
 * reported. ApplyPreferences packs the values again, keeps bits the pages do not own, and returns
 * the restart messages to show and whether the control states must be written.
 */
#include "app/Preferences.h"

#include <libusb.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>

namespace calvora {

namespace {

// (1u << n) - 1 sets bits 0 to n-1: the COM slot flags inside commPorts, so the bits above them
// survive ApplyPreferences.
constexpr std::uint32_t kComPortMask = (1u << kComPortSlots) - 1;
// The CAN channel flags inside canPorts; the search flag kCanSearchEnabled is cleared and set
// separately.
constexpr std::uint32_t kCanChannelMask = (1u << kCanChannels) - 1;

// Checkbox i becomes bit i, e.g. {true, false, true} gives 0b101 = 5; N must be at most 32 for the
// shift to be defined.
template <std::size_t N>
std::uint32_t Bits(const std::array<bool, N>& boxes) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (boxes[i]) bits |= 1u << i;
    return bits;
}

// Only bits 0 to N-1 are read, so a whole field such as canPorts can be passed and its other flags
// are ignored.
template <std::size_t N>
std::array<bool, N> Boxes(std::uint32_t bits) {
    std::array<bool, N> boxes{};
    for (std::size_t i = 0; i < N; ++i) boxes[i] = (bits >> i) & 1u;
    return boxes;
}

// Sets or clears the bits of bit in place, e.g. bits 0b1101, bit 0b0100, on false gives 0b1001.
void SetBit(std::uint32_t& bits, std::uint32_t bit, bool on) {
    bits = on ? (bits | bit) : (bits & ~bit);
}

// First state of the map editor plug-in with that command; the pointer is valid only while the
// vector is not changed.
const CORVData_ControlState* FindColourState(const std::vector<CORVData_ControlState>& states,
                                             std::string_view command) {
    for (const CORVData_ControlState& s : states)
        if (s.plugin == kMapEditorPlugin && s.command == command) return &s;
    return nullptr;
}

// A repeated text keeps its first position, so the RS232 and Configuration pages, which both ask
// for kRestartText, show it once in the place of the earlier page.
void AddOnce(std::vector<std::string>& messages, std::string_view text) {
    if (std::find(messages.begin(), messages.end(), text) == messages.end())
        messages.emplace_back(text);
}

}  // namespace

// Spaces and tabs are trimmed, then the whole rest must be one base-10 integer with an optional
// leading '-' (from_chars takes no '+'). For example " 16711680 " gives 16711680, "-1" gives
// 0xFFFFFFFF, "12a" and "4294967296" give nothing.
std::optional<std::uint32_t> ParseControlColour(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // "%ld" of a 32-bit colour: negative values are the same 32 bits read as signed.
    if (value < INT32_MIN || value > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    // Negative values wrap modulo 2^32 here, so -1 becomes 4294967295.
    return static_cast<std::uint32_t>(value);
}

// Always unsigned decimal: a state read as "-1" is written back as "4294967295", which
// ApplyPreferences counts as a change even though the colour is the same.
std::string FormatControlColour(std::uint32_t colour) {
    return std::to_string(colour);
}

// A colour whose state is missing or does not parse stays empty, and ApplyPreferences then leaves
// that state untouched.
PreferenceValues ReadPreferences(const Settings& s,
                                 const std::vector<CORVData_ControlState>& states) {
    PreferenceValues v;
    v.mapBaudRate = s.mapBaudRate;
    v.maxPacketSize = s.maxPacketSize;
    v.comPorts = Boxes<kComPortSlots>(s.commPorts);
    v.comPortPaths = s.comPortPaths;
    v.canSearch = (s.canPorts & kCanSearchEnabled) != 0;
    v.canChannels = Boxes<kCanChannels>(s.canPorts);
    for (std::size_t i = 0; i < kMapEditorColours; ++i)
        if (const CORVData_ControlState* state =
                FindColourState(states, kMapEditorColourCommands[i]))
            v.colours[i] = ParseControlColour(state->value);
    v.autoConfigure = s.autoConfigure;
    v.prioritiseEC2 = s.prioritiseEC2;
    // The three Miscellaneous checkboxes are single bits of properties; other bits of that field
    // are not shown on any page.
    v.dataWindowsNotOnTop = (s.properties & PropertyBit::DataWindowsNotOnTop) != 0;
    v.dataWindowStatesNotSaved = (s.properties & PropertyBit::DataWindowStatesNotSaved) != 0;
    v.fixedChipfileFolder = (s.properties & PropertyBit::FixedChipfileFolder) != 0;
    v.lastECCDirectory = s.lastECCDirectory;
    return v;
}

// Returns the first problem only. Baud rate and packet size are checked only when they changed, so
// a stored value outside the offered lists passes until it is edited.
std::string CheckPreferences(const PreferenceValues& before, const PreferenceValues& after) {
    if (after.mapBaudRate != before.mapBaudRate && !IsOfferedMapBaudRate(after.mapBaudRate))
        return "The map transfer baud rate must be one of the rates offered.";
    if (after.maxPacketSize != before.maxPacketSize && !IsOfferedMaxPacketSize(after.maxPacketSize))
        return "The packet size must be one of the sizes offered.";
    for (std::size_t i = 0; i < kComPortSlots; ++i) {
        const std::string& path = after.comPortPaths[i];
        // An emptied slot opens its default device; an unchanged one was accepted before.
        if (path.empty() || path == before.comPortPaths[i]) continue;
        // Slot index 0 is labelled "COM1: ".
        const std::string slot = "COM" + std::to_string(i + 1) + ": ";
        // A path must be absolute and hold no control character below 0x20.
        if (path.front() != '/' ||
            std::any_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20; }))
            return slot + "\"" + path + "\" is not a device path (such as /dev/ttyUSB0).";
        // A device that is not plugged in yet may be named; anything else must be a terminal.
        struct stat st {};
        // When stat fails (for example the device is not plugged in) the path is accepted; an
        // existing file that is not a character device is refused.
        if (::stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode))
            return slot + path + " is not a serial device.";
    }
    return {};
}

PreferenceChanges ApplyPreferences(const PreferenceValues& before, const PreferenceValues& after,
                                   Settings& s, std::vector<CORVData_ControlState>& states) {
    PreferenceChanges changes;

    // Emptying a path counts as a change even though the slot's default is then stored, and so
    // asks for a restart.
    const bool rs232Changed = after.mapBaudRate != before.mapBaudRate ||
                              after.maxPacketSize != before.maxPacketSize ||
                              after.comPorts != before.comPorts ||
                              after.comPortPaths != before.comPortPaths;
    s.mapBaudRate = after.mapBaudRate;
    // An emptied slot opens its default device again.
    for (std::size_t i = 0; i < kComPortSlots; ++i)
        s.comPortPaths[i] = after.comPortPaths[i].empty() ? Settings::DefaultComPortPaths()[i]
                                                          : after.comPortPaths[i];
    s.maxPacketSize = after.maxPacketSize;
    // Only the slot bits are replaced; bits above kComPortMask keep their stored values.
    s.commPorts = (s.commPorts & ~kComPortMask) | Bits(after.comPorts);
    if (rs232Changed) AddOnce(changes.messages, kRestartText);

    const bool canChanged =
        after.canSearch != before.canSearch || after.canChannels != before.canChannels;
    // Channels and the search flag are both cleared first, so unticking either takes effect; other
    // canPorts bits are kept.
    s.canPorts = (s.canPorts & ~(kCanChannelMask | kCanSearchEnabled)) | Bits(after.canChannels);
    if (after.canSearch) s.canPorts |= kCanSearchEnabled;
    if (canChanged) AddOnce(changes.messages, kCanRestartText);

    for (std::size_t i = 0; i < kMapEditorColours; ++i) {
        // An unset colour leaves its state exactly as it is, including a missing one.
        if (!after.colours[i]) continue;
        const std::string value = FormatControlColour(*after.colours[i]);
        const std::string_view command = kMapEditorColourCommands[i];
        auto it = std::find_if(states.begin(), states.end(), [&](const CORVData_ControlState& st) {
            return st.plugin == kMapEditorPlugin && st.command == command;
        });
        if (it == states.end()) {
            // A missing colour state is created as a non-string state.
            states.push_back({std::string(kMapEditorPlugin), std::string(command), value, false});
            changes.controlStatesChanged = true;
        } else if (it->value != value || it->isString) {
            it->value = value;
            it->isString = false;
            changes.controlStatesChanged = true;
        }
    }

    const bool configurationChanged =
        after.autoConfigure != before.autoConfigure || after.prioritiseEC2 != before.prioritiseEC2;
    s.autoConfigure = after.autoConfigure;
    s.prioritiseEC2 = after.prioritiseEC2;
    // Shares its text with the RS232 page, so AddOnce keeps a single restart message.
    if (configurationChanged) AddOnce(changes.messages, kRestartText);

    SetBit(s.properties, PropertyBit::DataWindowsNotOnTop, after.dataWindowsNotOnTop);
    SetBit(s.properties, PropertyBit::DataWindowStatesNotSaved, after.dataWindowStatesNotSaved);
    SetBit(s.properties, PropertyBit::FixedChipfileFolder, after.fixedChipfileFolder);
    s.lastECCDirectory = after.lastECCDirectory;
    // Removes every state with the string flag, whatever its plug-in.
    if (after.clearMapStateHistory) {
        const auto removed =
            std::remove_if(states.begin(), states.end(),
                           [](const CORVData_ControlState& st) { return st.isString; });
        // Checked before erase, since removed is not usable after erasing.
        if (removed != states.end()) changes.controlStatesChanged = true;
        states.erase(removed, states.end());
    }
    return changes;
}

// True when libusb can be initialised; the context is released at once and no device is listed or
// opened.
bool UsbCanDriverInstalled() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return false;
    libusb_exit(context);
    return true;
}

}  // namespace calvora
