#pragma once
// The strategies and states of a mapping run, and the fixed texts the run shows.

#include <cstdint>
#include <string_view>

namespace calvora::mapping {

// Saved as the "MappingCode" setting: never renumber.
enum class MappingStrategy : std::uint16_t { LiveMap = 0, ZarIru = 1, ZarirEde = 2, ZazuzoZoz = 3 };
inline constexpr int kStrategyCount = 4;
enum class RunState : std::uint16_t { Off = 0, Running = 1, Paused = 2 };

// The strategy of a stored code; LiveMap for a code no strategy has.
MappingStrategy StrategyFromCode(std::uint32_t code);
// "LiveMap", "ZarIru", "ZarirEde", "ZazuzoZoz": the session header's strategy name.
std::string_view StrategyName(MappingStrategy strategy);
// The profile feature set that hides a strategy from the strategy dialog (none for LiveMap).
std::string_view StrategyFeatureSet(MappingStrategy strategy);
// The strategy dialog's description of a strategy.
std::string_view StrategyDescription(MappingStrategy strategy);

inline constexpr std::string_view kMappingFeatureSet = "SET_MAPPING";
// Bit of the ECU status byte (the first byte of RT_DATAFLASHERASE) set on ECUs with an internal
// mapping box.
inline constexpr std::uint8_t kMappingBoxFlag = 0x02;
inline constexpr std::string_view kStatusParameter = "RT_DATAFLASHERASE";
// The status pane while a hit shows: green as a 0x00BBGGRR colour.
inline constexpr std::uint32_t kHitColour = 0x00FF00;
inline constexpr int kHitFlashMs = 150;

// Plug-in commands of a run.
namespace RunCommand {
inline constexpr std::string_view StartMapping = "start mapping";
inline constexpr std::string_view MappingHit = "mapping hit";
inline constexpr std::string_view StopMapping = "stop mapping";
inline constexpr std::string_view SetFocus = "set focus";
inline constexpr std::string_view FlashOn = "flash on";
inline constexpr std::string_view FlashOff = "flash off";
inline constexpr std::string_view PageUp = "page up";
inline constexpr std::string_view PageDown = "page down";
inline constexpr std::string_view PageUpRelease = "page up release";
inline constexpr std::string_view PageDownRelease = "page down release";
}  // namespace RunCommand

// Virtual-key codes of the key callbacks.
namespace Key {
inline constexpr int PageUp = 0x21;
inline constexpr int PageDown = 0x22;
inline constexpr int F4 = 0x73;
inline constexpr int F11 = 0x7A;
inline constexpr int F12 = 0x7B;
}  // namespace Key

inline constexpr std::string_view kNoEcuText = "You cannot map with no ECU connected.";
inline constexpr std::string_view kNoZazuzoZozTitle = "No ZazuzoZoz";
inline constexpr std::string_view kNoZazuzoZozText =
    "Sorry, ZazuzoZoz cannot be used with this type of ECU. Please select another mapping "
    "strategy.";
inline constexpr std::string_view kNoMapsTitle = "No Maps Enabled";
inline constexpr std::string_view kNoMapsHeader = "NO MAPS HAVE BEEN SELECTED FOR MAPPING";
inline constexpr std::string_view kNoMapsText =
    "To select a map for mapping, Get it from the required device and toggle its 'Mapping "
    "DISABLED' menu item to read 'Mapping ENABLED'.";
inline constexpr std::string_view kTooManyMapsTitle = "Too Many Maps";
inline constexpr std::string_view kTooManyMapsText =
    "You cannot live-map multiple maps when using this ECU. Please select one map only (all "
    "other maps should be closed or set to MAPPING DISABLED).";
inline constexpr std::string_view kCannotLiveMapTitle = "Cannot Live Map";
inline constexpr std::string_view kCannotLiveMapText =
    "The map you have selected cannot be livemapped using this ECU.";
inline constexpr std::string_view kLiveMapTitle = "LiveMap";
inline constexpr std::string_view kLiveMapQuestion =
    "The software needs to change the setup of the mapping box inside the ECU before it can "
    "LiveMap. This may take a minute to complete. OK to proceed?";
inline constexpr std::string_view kLiveMapHint =
    "Once, livemap has started, use the PAGE UP and PAGE DOWN keys to change the map values.";
inline constexpr std::string_view kLiveMapStoppedTitle = "LiveMap Stopped";
inline constexpr std::string_view kLiveMapStoppedHeader = "LiveMap has stopped.";
inline constexpr std::string_view kLiveMapStoppedText =
    "You need to send this map to the ECU for any changes to take effect.";
inline constexpr std::string_view kCellWriteFailedText =
    "Live-Map value download failed. Please retry.";
inline constexpr std::string_view kToggleAxesText =
    "You cannot map this map because one or more of the axises are not associated with a real "
    "input parameter.";
inline constexpr std::string_view kToggleNotEcuText =
    "You can only map data that is loaded directly from an ECU.";
inline constexpr std::string_view kQuickAxesText =
    "This map cannot be mapped because one or more of its axises are not referenced by real "
    "input parameters.";
inline constexpr std::string_view kQuickNotEcuText =
    "You cannot livemap on data that doesn't come from the ECU.";
inline constexpr std::string_view kDuplexStreamRequest = "duplex stream";

}  // namespace calvora::mapping
