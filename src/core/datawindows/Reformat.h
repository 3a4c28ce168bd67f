#pragma once
// Reformatting the maps that share an axis with an edited map. When rows or columns were inserted
// or deleted in a map editor and the map was sent with its new break points, every other map
// whose axis is formed by a changed index map is opened in an editor of its own, the editor's
// format operations are replayed on it, and it is sent with its axes to the same device.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class CORVConfiguration;
class CORVData_Parameter;
class CORVData_ParameterGroup;
class CORVVirtualECU;
class Prompts;

namespace reformat {

// One insert or delete the map editor reported: its axis number, two further integers and a
// real, whose meaning belongs to the editor, which reports and replays them.
//
// The axis number is 1 - a for a break point added to or removed from axis a: 1 for a column
// (a break point of the first axis, on a table too), 0 for a row (a break point of the second
// axis). The second integer is the index of the break point inserted or deleted, the third
// kFormatInsert or kFormatDelete, and the real the value of the break point inserted or deleted.
struct FormatOperation {
    std::int32_t axis = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
    float value = 0.0f;
};

inline constexpr std::int32_t kFormatDelete = 0;
inline constexpr std::int32_t kFormatInsert = 1;

// The axis number of operations on axis a (0 the first axis, 1 the second).
inline constexpr std::int32_t FormatAxisNumber(std::size_t axis) {
    return 1 - static_cast<std::int32_t>(axis);
}

// The plug-in command that replays one operation, and its text: "%d,%d,%d,%f, ".
inline constexpr std::string_view kFormatOperationCommand = "format operation";
std::string FormatOperationText(const FormatOperation& operation);
// The operation in such a text; nothing unless it holds three integers and a number.
std::optional<FormatOperation> ParseFormatOperation(std::string_view text);

// A break point's mark bit that says the editor changed it.
inline constexpr std::uint64_t kChangedBreakPoint = 0x10;

// "%s (%s)": the map's name and title.
inline constexpr std::string_view kTooFewSitesText =
    "Map %s (%s) cannot be automatically reformated because it\ncontains less sites than the "
    "map that you edited. No changes will be made to this map.\nPlease verify this map manually.";
// The summary shown after a reformat when some affected maps were not reformatted; one line per
// map follows it.
inline constexpr std::string_view kSummaryText =
    "These maps share an axis with the map you edited but could not be reformatted:";

// An open map editor of an affected map, as the replay uses it.
class IReformatEditor {
  public:
    virtual ~IReformatEditor() = default;
    // A text command to the editor plug-in ("format operation" with FormatOperationText).
    virtual void SendCommand(std::string_view command, const std::string& text) = 0;
    // Marks the window's data modified.
    virtual void SetModified() = 0;
    // Sends the map together with its axes to the window's device (the full send sequence);
    // true when the device took it.
    virtual bool SendWithAxes() = 0;
};

// The document's side: data windows for the affected maps.
class IReformatWindows {
  public:
    virtual ~IReformatWindows() = default;
    // Opens the map in a new data window on the device (the document's open-window operation)
    // and marks the window reformatted. Null when no window could be opened.
    virtual IReformatEditor* OpenReformatWindow(const CORVData_Parameter& map,
                                                const std::string& device) = 0;
    // Removes the window from the document's list of data windows and closes it without asking.
    virtual void CloseReformatWindow(IReformatEditor* window) = 0;
};

// An axis of the edited map whose index map has a changed break point.
struct ChangedAxis {
    std::size_t axis = 0;
    const CORVData_Parameter* indexMap = nullptr;
    std::int32_t points = 0;  // the axis scale's break points
};

// The axes j (0 <= j < dimensions - 1) of the map that have an index map and an axis scale and
// whose index map, as the group holds it, has a break point marked kChangedBreakPoint.
std::vector<ChangedAxis> ChangedAxes(const CORVData_Parameter& map,
                                     const CORVData_ParameterGroup& group);

// The parameters, in configuration order, that must follow the edited map: another name, not the
// edited map's cells under another name, calibration data of the chip image (data class 1), not
// disabled in their prototype, with an axis formed by the index map of a changed axis; of several
// names for the same cells only the first.
std::vector<const CORVData_Parameter*> AffectedMaps(const CORVConfiguration& configuration,
                                                    const CORVData_Parameter& edited,
                                                    std::span<const ChangedAxis> changed);

// What became of the affected maps.
struct ReformatSummary {
    std::vector<const CORVData_Parameter*> reformatted;  // every shared axis replayed and sent
    std::vector<const CORVData_Parameter*> tooFewSites;  // sent, but an axis was left alone
    std::vector<const CORVData_Parameter*> notOpened;    // no window: left as they were
    std::vector<const CORVData_Parameter*> sendFailed;   // the window's send failed
};

// The lines of the summary (after kSummaryText): "%s (%s)" with each map's name and title and
// the reason; empty when every affected map was reformatted and sent.
std::vector<std::string> SummaryLines(const ReformatSummary& summary);

enum class ReformatResult { Done = 0, NoParameter = 1, NoDevice = 2 };

// The edited data window as the reformat reads it: its parameter, its parameter group and the
// format operations in the order the editor reported them.
struct EditedMap {
    const CORVData_Parameter* parameter = nullptr;
    const CORVData_ParameterGroup* group = nullptr;
    std::span<const FormatOperation> operations;
};

// Reformats and saves the maps that share a changed axis with the edited map, on the device the
// edited map was sent to. Called after that send succeeded; the messages go to prompts, and the
// summary, when any map could not be reformatted, is shown once at the end.
//
// For a changed axis c of the edited map that an affected map has as its axis j, the operations
// on axis c are replayed, numbered as operations on axis j: a map that has the break points on
// its other axis, or a table over the edited map's column break points, is reshaped along the
// break points it shares and never along another axis's.
ReformatResult ReformatSharedAxes(CORVVirtualECU& ecu, const EditedMap& edited,
                                  const std::string& device, IReformatWindows& windows,
                                  Prompts* prompts, ReformatSummary* summary = nullptr);

}  // namespace reformat
}  // namespace calvora
