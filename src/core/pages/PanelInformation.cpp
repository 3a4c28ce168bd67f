/*
 * Builds the Panel Information rows by looking up the panel's tag in the configuration. When a
 * prototype exists its group, title and information take precedence; the layout comes from the
 * parameter, the scale rows from its numeric scale, and a parameter without one shows zeros. The
 * view and grid rows come from the panel alone.
 */
#include "pages/PanelInformation.h"

#include <cstdio>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "config/Scales.h"
#include "pages/PageRecords.h"
#include "pages/PlugIns.h"

namespace calvora {

namespace {

std::string YesNo(bool value) {
    return value ? "Yes" : "No";
}

// "%f", the same whatever the locale.
std::string Fixed(float value) {
    char text[64];
    // Six decimals: 1.5 becomes "1.500000".
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    return text;
}

std::string Hex(std::uint64_t value) {
    char text[32];
    // Uppercase hex without prefix or padding: 6699 becomes "1A2B".
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> PanelInformationRows(
    const CORVConfiguration& configuration, const CORVData_View& panel) {
    std::vector<std::pair<std::string, std::string>> rows;
    // Looked up only by tag; the panel's class, title and address fields are not consulted.
    const CORVData_Parameter* p = configuration.FindParameter(panel.tag);
    if (p) {
        const CORVData_Prototype* prototype = configuration.FindPrototype(panel.tag);
        const std::string group = prototype ? prototype->group : p->group;
        const std::string title = prototype ? prototype->title : p->title;
        rows.emplace_back("Parameter", group + " - " + title);
        rows.emplace_back("Information", prototype ? prototype->information : p->information);
        rows.emplace_back("ECU Page", std::to_string(p->page));
        rows.emplace_back("Bytes", std::to_string(p->TotalBytes()));
        rows.emplace_back("ECU Address", Hex(p->address));
    }
    rows.emplace_back("Tag", panel.tag);
    if (p) {
        const CORVData_ScaleInfo* scale = p->numericScale;
        rows.emplace_back("Signed", YesNo(p->isSigned));
        rows.emplace_back("Numeric", YesNo(scale != nullptr));
        // A numeric scale's precision wins over the parameter's own.
        rows.emplace_back("Precision", std::to_string(scale ? scale->precision : p->precision));
        rows.emplace_back("Units", scale ? scale->units : std::string());
        rows.emplace_back("Number of States",
                          std::to_string(p->stringScale ? p->stringScale->numberOfStates : 0));
        // Without a numeric scale each of these five rows reads "0.000000".
        rows.emplace_back("Scale Minimum", Fixed(scale ? scale->scaleMinimum : 0));
        rows.emplace_back("Scale Maximum", Fixed(scale ? scale->scaleMaximum : 0));
        rows.emplace_back("Display Minimum", Fixed(scale ? scale->displayMinimum : 0));
        rows.emplace_back("Display Maximum", Fixed(scale ? scale->displayMaximum : 0));
        rows.emplace_back("Interval", Fixed(scale ? scale->scaleInterval : 0));
    }
    const CORVData_AXCRecord* plugIn = FindPlugIn(panel.display);
    // An unknown plug-in name is shown as is in place of a display name.
    rows.emplace_back("View Type", plugIn ? plugIn->displayName : panel.display);
    rows.emplace_back("Plug-in Module", panel.display);
    if (p) rows.emplace_back("Ondrelis Variable", YesNo(p->ondrelisVariable));
    rows.emplace_back("Anchored", YesNo(panel.anchored));
    rows.emplace_back("Grid X1", std::to_string(panel.rect.x1));
    rows.emplace_back("Grid Y1", std::to_string(panel.rect.y1));
    rows.emplace_back("Grid X2", std::to_string(panel.rect.x2));
    rows.emplace_back("Grid Y2", std::to_string(panel.rect.y2));
    return rows;
}

}  // namespace calvora
