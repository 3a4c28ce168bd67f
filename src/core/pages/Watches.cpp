/*
 * Builds a one-line description of a watch, the ordered command list that hands a panel's watches
 * to a display, and the look a display takes for one value. WatchCommands and EvaluateWatches read
 * the same CORVData_Watch fields. Evaluation walks the list in order and stops at the first watch
 * whose range test holds, so list order is priority.
 */
#include "pages/Watches.h"

#include <cmath>

#include "platform/Numbers.h"

namespace calvora {

std::string Describe(const CORVData_Watch& w) {
    return std::string("Alert when value is ") +
           (w.insideRange ? "between (inclusive)" : "outside of (exclusive)") + " " +
           FormatFixed(w.rangeMinimum, 6) + " and " + FormatFixed(w.rangeMaximum, 6);
}

std::vector<DisplayCommand> WatchCommands(const std::vector<CORVData_Watch>& watches) {
    // The clear command comes first even for an empty list, so a display given no watches drops
    // any it already held.
    std::vector<DisplayCommand> out{{"clear watches", ""}};
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    auto colour = [](Colour c) { return std::to_string(static_cast<long>(c)); };
    for (const CORVData_Watch& w : watches) {
        out.push_back({"start watch", ""});
        out.push_back({"watch:inside range", flag(w.insideRange)});
        out.push_back({"watch:range minimum", FormatFixed(w.rangeMinimum, 6)});
        out.push_back({"watch:range maximum", FormatFixed(w.rangeMaximum, 6)});
        out.push_back({"watch:primary back", colour(w.primaryBack)});
        out.push_back({"watch:primary fore", colour(w.primaryFore)});
        out.push_back({"watch:secondary back", colour(w.secondaryBack)});
        out.push_back({"watch:secondary fore", colour(w.secondaryFore)});
        out.push_back({"watch:mode", std::to_string(w.mode)});
        out.push_back({"watch:repeat interval", FormatFixed(w.repeatInterval, 6)});
        out.push_back({"watch:do message", flag(w.doMessage)});
        out.push_back({"watch:message", w.message});
        out.push_back({"stop watch", ""});
    }
    return out;
}

namespace {

// A NaN value triggers no watch in either mode. With range 1 to 5, the value 5 holds for an inside
// watch and fails for an outside one.
bool Holds(const CORVData_Watch& w, float v) {
    if (std::isnan(v)) return false;
    const bool inside = v >= w.rangeMinimum && v <= w.rangeMaximum;
    const bool outside = v < w.rangeMinimum || v > w.rangeMaximum;
    return w.insideRange ? inside : outside;
}

}  // namespace

WatchLook EvaluateWatches(const std::vector<CORVData_Watch>& watches, float value,
                          double elapsedSeconds, Colour ownBack, Colour ownFore) {
    for (const CORVData_Watch& w : watches) {
        if (!Holds(w, value)) continue;
        bool secondary = w.mode == CORVData_Watch::Secondary;
        // Phase counts the whole intervals elapsed, and odd phases show the secondary state: with
        // interval 0.5 s, 1.2 s gives phase 2 (primary) and 1.6 s gives phase 3 (secondary). A
        // zero interval or a negative elapsed time leaves alternate mode on primary.
        if (w.mode == CORVData_Watch::Alternate && w.repeatInterval > 0 && elapsedSeconds >= 0) {
            const auto phase = static_cast<long long>(elapsedSeconds / w.repeatInterval);
            secondary = phase % 2 == 1;
        }
        WatchLook look;
        look.triggered = true;
        look.back = secondary ? w.secondaryBack : w.primaryBack;
        look.fore = secondary ? w.secondaryFore : w.primaryFore;
        // The message appears only in the secondary state, so an alternating watch shows it every
        // other interval.
        look.showMessage = secondary && w.doMessage;
        if (look.showMessage) look.message = w.message;
        return look;
    }
    // No watch held, so the caller's own colours pass through untouched.
    return WatchLook{false, ownBack, ownFore, false, {}};
}

}  // namespace calvora
