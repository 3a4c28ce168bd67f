/*
 * Answers plug-in lookups by a linear search of the fixed kPlugIns table, and picks view types for
 * a dimension count from each record's typeMask.
 */
#include "pages/PlugIns.h"

#include <algorithm>

namespace calvora {

namespace {

bool Shows(const CORVData_AXCRecord& r, std::uint16_t dims) {
    // Bit n of typeMask admits dimension count n, so a mask of 1 admits only count 0. Counts of 32
    // or more are refused before the shift, which would otherwise exceed the 32-bit mask.
    return dims < 32 && (r.typeMask >> dims) & 1u;
}

}  // namespace

const CORVData_AXCRecord* FindPlugIn(std::string_view name) {
    for (const auto& r : kPlugIns)
        if (name == r.name) return &r;
    return nullptr;
}

const CORVData_AXCRecord* FindPlugInByDisplayName(std::string_view displayName) {
    for (const auto& r : kPlugIns)
        if (displayName == r.displayName) return &r;
    return nullptr;
}

std::vector<std::string> ViewTypes(std::uint16_t dims) {
    std::vector<std::string> out;
    for (const auto& r : kPlugIns)
        if (Shows(r, dims)) out.emplace_back(r.displayName);
    auto alpha = std::find(out.begin(), out.end(), "Alphanumeric Display");
    // The rotate moves that one entry to the front and keeps the rest in order: Bar Graph,
    // Alphanumeric, Full Dial becomes Alphanumeric, Bar Graph, Full Dial.
    if (alpha != out.end()) std::rotate(out.begin(), alpha, alpha + 1);
    return out;
}

// This takes the first record in record order, not the front of ViewTypes: for count 0 it is Bar
// Graph while the list shows Alphanumeric first.
const CORVData_AXCRecord* DefaultViewType(std::uint16_t dims) {
    for (const auto& r : kPlugIns)
        if (Shows(r, dims)) return &r;
    return nullptr;
}

}  // namespace calvora
