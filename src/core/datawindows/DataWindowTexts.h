/*
 * Fixed menu command numbers, plug-in capability bits, editor names, plug-in command strings and
 * dialog texts shared by the data window code. FindPlugIn is looked up by the display names, and
 * plug-ins receive the PlugInCommand strings through ExecuteCommand.
 */
#pragma once
// The fixed texts, plug-in names, window command numbers and capability bits of data windows.

#include <array>
#include <cstdint>
#include <string_view>

namespace calvora {

// Commands of a data window's menu.
namespace DataWindowCommand {
inline constexpr int Send = 4096;
inline constexpr int SendClose = 4097;
inline constexpr int Reload = 4098;
inline constexpr int Import = 4099;
inline constexpr int Print = 4100;
inline constexpr int Options = 4101;
inline constexpr int QuickHelp = 4102;
inline constexpr int Exit = 4103;
inline constexpr int MappingToggle = 4104;
inline constexpr int NextWindow = 4105;
inline constexpr int PreviousWindow = 4112;
// Window menu items take consecutive numbers from here, one per open window.
inline constexpr int FirstWindowItem = 4113;
inline constexpr int AlwaysOnTop = 4213;
// The window items end where the always-on-top command begins.
inline constexpr int MaxWindowItems = AlwaysOnTop - FirstWindowItem;
}  // namespace DataWindowCommand

// The plug-in record's capability mask.
namespace Capability {
inline constexpr std::uint32_t Options = 0x02;
inline constexpr std::uint32_t Import = 0x08;
inline constexpr std::uint32_t Reload = 0x10;
inline constexpr std::uint32_t Send = 0x20;
inline constexpr std::uint32_t MappingA = 0xC0;
inline constexpr std::uint32_t MappingB = 0x100;
// True when any bit of either mapping mask is set. Example: a mask of 0x40 shares a bit with 0xC0,
// so Mapping is true.
inline bool Mapping(std::uint32_t mask) {
    return (mask & MappingA) != 0 || (mask & MappingB) != 0;
}
}  // namespace Capability

// Display names of the editors a data window prefers.
inline constexpr std::string_view kMatrixEditorName = "Parameter Matrix Editor";
inline constexpr std::string_view kGroupSettingsEditorName = "Group Settings Editor";
// Two- and three-dimensional parameters open in this editor when the host has it.
inline constexpr std::string_view kMapEditorName = "Spreadsheet and Graph Interface";
inline constexpr std::string_view kMatrixEditorClass = "ORVAXMatrixEditor";
inline constexpr std::string_view kMapEditorClass = "ORVAXMapEditor";

// Commands sent to the plug-in.
namespace PlugInCommand {
// OpenDataWindow sends this with the parameter's name before showing the view. SetFocus follows
// each show or raise.
inline constexpr std::string_view SelectParameter = "select parameter";
inline constexpr std::string_view SetFocus = "set focus";
inline constexpr std::string_view SendPending = "send pending";
inline constexpr std::string_view SendComplete = "send complete";
inline constexpr std::string_view SendFailed = "send failed";
inline constexpr std::string_view ReloadPending = "reload pending";
inline constexpr std::string_view ReloadComplete = "reload complete";
inline constexpr std::string_view ImportData = "import data";
inline constexpr std::string_view Options = "options";
inline constexpr std::string_view QuickHelp = "quickhelp";
// Setting group windows get their group title through this command. Then every matrix row follows
// as one comma-joined NewRow line.
inline constexpr std::string_view SetTitle = "set title";
inline constexpr std::string_view NewRow = "new row";
}  // namespace PlugInCommand

inline constexpr std::string_view kDataAlreadyOpenCaption = "Data Already Open";
inline constexpr std::string_view kDataAlreadyOpenText =
    "You already have a copy of this data open. Open another copy?";
inline constexpr std::string_view kReadOnlyText = "Device is read only.";
inline constexpr std::string_view kNoGroupText = "newgroup == NULL";
inline constexpr std::string_view kReformatNeedsChipfileText =
    "You have to select a chipfile (next screen) not the ECU to perform map reformatting.";

inline constexpr std::string_view kIndexingChangedCaption = "Map Indexing Changed";
// The choices for the "Map Indexing Changed" question. The second one asks for all other affected
// maps to be fetched as well.
inline constexpr std::array<std::string_view, 3> kIndexingChoices = {
    "Save map data and indexing changes.",
    "Save map data and indexing changes and then get all other affected maps.",
    "Save map data but don't save indexing changes."};
inline constexpr std::string_view kReformattedCaption = "Map Reformatted";
// The choices for the "Map Reformatted" question, listed with the recommended one first.
inline constexpr std::array<std::string_view, 4> kReformatChoices = {
    "Save this map and automatically get and reformat affected maps (Recommended). Note: some "
    "data lines in these other maps will be DELETED. The maps will saved automatically to the "
    "choosen device.",
    "Save this map and get the affected maps for viewing.",
    "Save this map only.",
    "Save the map data without the new axis values."};

// The title suffixes.
inline constexpr std::string_view kModifiedMark = " *";

}  // namespace calvora
