/*
 * Carries a break-point edit on one map over to the other maps that share its index maps.
 * ChangedAxes finds the edited map's axes whose index map has a break point marked changed in the
 * group's buffers. AffectedMaps picks the other chipfile maps that use any of those index maps.
 * ReformatSharedAxes opens each one in a reformat window, replays the edited map's format
 * operations onto the matching axes through Replay, sends and closes it, and sorts the map into
 * the summary. Operations travel as text, written by FormatOperationText and read back by
 * ParseFormatOperation.
 */
#include "datawindows/Reformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "config/Parameter.h"
#include "devices/BufferPool.h"
#include "devices/ParameterGroup.h"
#include "devices/VirtualECU.h"
#include "platform/Numbers.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora::reformat {

namespace {

// Whether the group's buffer of the index map has a break point marked changed.
bool HasChangedBreakPoint(const CORVData_ParameterGroup& group, const CORVData_Parameter& index) {
    for (const auto& record : group.Records()) {
        if (record->parameter != &index || !record->mainBuffer) continue;
        const CORVData_RawBlob& blob = *record->mainBuffer->blob;
        std::lock_guard lock(blob.lock);
        // The number of marks comes from the marks' byte size divided by the cell width; a zero
        // width counts no cells instead of dividing by zero.
        const std::uint64_t cells = blob.bytesPerCell ? blob.marks.size() / blob.bytesPerCell : 0;
        for (std::uint64_t c = 0; c < cells; ++c) {
            std::uint64_t mark = 0;
            if (blob.GetMark(c, mark) && (mark & kChangedBreakPoint)) return true;
        }
    }
    return false;
}

// Axes 0 … dimensions - 2 of a parameter: the ones that have break points.
std::size_t AxisCount(const CORVData_Parameter& p) {
    if (p.numberOfDimensions < 2) return 0;
    // A map of n dimensions has at most n - 1 axes with break points, and never more than it has
    // index maps, so indexMaps[j] is in range for every j below this count.
    return std::min<std::size_t>(p.numberOfDimensions - 1, p.indexMaps.size());
}

bool SameCells(const CORVData_Parameter& a, const CORVData_Parameter& b) {
    // Two parameters count as the same cells when address, page and location all match, whatever
    // their names.
    return a.address == b.address && a.page == b.page && a.location == b.location;
}

std::int32_t Points(const CORVData_Parameter& p, std::size_t axis) {
    // An axis without a scale counts zero points, so Replay finds it short of any changed axis
    // with a positive point count.
    if (axis >= p.axisScales.size() || !p.axisScales[axis]) return 0;
    return p.axisScales[axis]->scalePoints;
}

std::string NameAndTitle(const CORVData_Parameter& p) {
    return p.name + " (" + p.title + ")";
}

// Replays the edited map's operations on one affected map's window; false when an axis had too
// few sites.
bool Replay(const CORVData_Parameter& map, const EditedMap& edited,
            std::span<const ChangedAxis> changed, IReformatEditor& editor, Prompts* prompts) {
    bool allAxes = true;
    const std::size_t axes = AxisCount(map);
    // Each changed axis is matched against every axis of this map that uses the same index map, so
    // a map using that index map on two axes gets the operations on both.
    for (const ChangedAxis& c : changed) {
        for (std::size_t j = 0; j < axes; ++j) {
            if (map.indexMaps[j] != c.indexMap) continue;
            // An axis with fewer points than the edited map's changed axis is warned about and
            // left untouched, but the map's other matching axes still get their operations.
            if (Points(map, j) < c.points) {
                allAxes = false;
                if (prompts)
                    prompts->message(Format(std::string(kTooFewSitesText).c_str(),
                                            map.name.c_str(), map.title.c_str()),
                                     "Calvora", MessageButtons::Ok, MessageIcon::Warning);
                continue;
            }
            for (FormatOperation op : edited.operations) {
                // Only operations on the edited map's axis are replayed, renumbered to this map's
                // axis j; op is a copy, so edited.operations stays as it was.
                if (op.axis != FormatAxisNumber(c.axis)) continue;
                op.axis = FormatAxisNumber(j);
                editor.SendCommand(kFormatOperationCommand, FormatOperationText(op));
            }
            editor.SetModified();
        }
    }
    return allAxes;
}

}  // namespace

std::string FormatOperationText(const FormatOperation& op) {
    // "%d,%d,%d,%f, " with a '.' whatever the locale.
    return std::to_string(op.axis) + "," + std::to_string(op.second) + "," +
           std::to_string(op.third) + "," + FormatFixed(op.value, 6) + ", ";
}

std::optional<FormatOperation> ParseFormatOperation(std::string_view text) {
    // "%d,%d,%d,%f, ": four fields, then at most an empty one.
    std::vector<std::string_view> fields;
    // Splits at every comma and passes each field through TrimBlank; the trailing ", " leaves a
    // fifth, empty field, which is dropped below. For example, "1,0,2,3.500000, " gives 1, 0, 2
    // and 3.5.
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        fields.push_back(TrimBlank(text.substr(at, comma == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : comma - at)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (fields.size() == 5 && fields.back().empty()) fields.pop_back();
    if (fields.size() != 4) return std::nullopt;
    FormatOperation op;
    std::int32_t* integers[3] = {&op.axis, &op.second, &op.third};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view f = fields[i];
        const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), *integers[i]);
        // Each integer must fill its whole field, so "2x", an empty field or a value outside int32
        // rejects the whole text.
        if (f.empty() || ec != std::errc() || end != f.data() + f.size()) return std::nullopt;
    }
    const std::string_view f = fields[3];
    double value = 0;
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
    // from_chars reads the number the same way in any locale; infinities and NaN are refused.
    if (f.empty() || ec != std::errc() || end != f.data() + f.size() || !std::isfinite(value))
        return std::nullopt;
    op.value = static_cast<float>(value);
    return op;
}

std::vector<ChangedAxis> ChangedAxes(const CORVData_Parameter& map,
                                     const CORVData_ParameterGroup& group) {
    std::vector<ChangedAxis> changed;
    for (std::size_t j = 0; j < AxisCount(map); ++j) {
        const CORVData_Parameter* index = map.indexMaps[j];
        // An axis counts only when it has both an index map and a scale, and the group marks a
        // break point of that index map changed; its scale's points go along for Replay's
        // comparison.
        if (!index || j >= map.axisScales.size() || !map.axisScales[j]) continue;
        if (!HasChangedBreakPoint(group, *index)) continue;
        changed.push_back({j, index, map.axisScales[j]->scalePoints});
    }
    return changed;
}

std::vector<const CORVData_Parameter*> AffectedMaps(const CORVConfiguration& configuration,
                                                    const CORVData_Parameter& edited,
                                                    std::span<const ChangedAxis> changed) {
    std::vector<const CORVData_Parameter*> affected;
    for (const auto& owned : configuration.parameters) {
        const CORVData_Parameter& p = *owned;
        // The edited map is skipped by name and also by cells, so a second name for its cells is
        // not reformatted as well.
        if (p.name == edited.name || SameCells(p, edited)) continue;
        if (p.DataClass() != kDataClassChipfile) continue;
        const CORVData_Prototype* prototype = configuration.FindPrototype(p.name);
        // Only chipfile maps qualify, and only when their prototype is not disabled; a map with no
        // prototype is kept.
        if (prototype && prototype->disabled) continue;
        const std::size_t axes = AxisCount(p);
        const bool shares = std::any_of(changed.begin(), changed.end(), [&](const ChangedAxis& c) {
            for (std::size_t j = 0; j < axes; ++j)
                if (p.indexMaps[j] && p.indexMaps[j] == c.indexMap) return true;
            return false;
        });
        // A second name for cells taken already would move them twice.
        const bool taken = std::any_of(affected.begin(), affected.end(),
                                       [&](const CORVData_Parameter* q) { return SameCells(*q, p); });
        if (shares && !taken) affected.push_back(&p);
    }
    return affected;
}

std::vector<std::string> SummaryLines(const ReformatSummary& summary) {
    std::vector<std::string> lines;
    for (const CORVData_Parameter* p : summary.notOpened)
        lines.push_back(NameAndTitle(*p) + ": could not be opened");
    for (const CORVData_Parameter* p : summary.tooFewSites)
        lines.push_back(NameAndTitle(*p) + ": has less sites than the map you edited");
    return lines;
}

ReformatResult ReformatSharedAxes(CORVVirtualECU& ecu, const EditedMap& edited,
                                  const std::string& device, IReformatWindows& windows,
                                  Prompts* prompts, ReformatSummary* summary) {
    ReformatSummary local;
    // With no summary from the caller a local one is filled, and either is reset first, so results
    // from an earlier run never carry over.
    ReformatSummary& out = summary ? *summary : local;
    out = {};
    if (!edited.parameter || !edited.group) return ReformatResult::NoParameter;
    if (!ecu.FindDevice(device)) return ReformatResult::NoDevice;

    const std::vector<ChangedAxis> changed = ChangedAxes(*edited.parameter, *edited.group);
    // With no changed break point there is nothing to reformat, and no message is shown.
    if (changed.empty()) return ReformatResult::Done;
    for (const CORVData_Parameter* map : AffectedMaps(ecu, *edited.parameter, changed)) {
        IReformatEditor* editor = windows.OpenReformatWindow(*map, device);
        if (!editor) {
            out.notOpened.push_back(map);
            continue;
        }
        const bool allAxes = Replay(*map, edited, changed, *editor, prompts);
        // Sent even with an axis left alone: the operations replayed on its other axes stand.
        const bool sent = editor->SendWithAxes();
        windows.CloseReformatWindow(editor);
        // A failed send is recorded as sendFailed even when axes were skipped; sendFailed and
        // reformatted maps get no summary line.
        if (!sent)
            out.sendFailed.push_back(map);
        else if (!allAxes)
            out.tooFewSites.push_back(map);
        else
            out.reformatted.push_back(map);
    }

    const std::vector<std::string> lines = SummaryLines(out);
    // All lines go into one warning at the end, after any too-few-sites warnings that Replay
    // showed map by map.
    if (prompts && !lines.empty()) {
        std::string text(kSummaryText);
        for (const std::string& line : lines) text += "\n" + line;
        prompts->message(text, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
    }
    return ReformatResult::Done;
}

}  // namespace calvora::reformat
