#pragma once
// The display and frame plug-ins the program knows, and which of them can show a parameter.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

struct CORVData_AXCRecord {
    const char* name;
    const char* displayName;
    const char* description;
    const char* kind;  // "VIEW" or "FRAME"
    std::uint32_t typeMask;  // bit n: parameters of dimension count n
    std::uint32_t secondMask;
    bool mapEditor;
    bool matrixEditor;
};

inline constexpr std::array<CORVData_AXCRecord, 8> kPlugIns = {{
    {"ORVAXBarGraph", "Bar Graph Meter", "Bar graph style display for realtime variables", "VIEW",
     1, 3, false, false},
    {"ORVAXBasicDisplay", "Alphanumeric Display",
     "This view is a simple text representation of a variable", "VIEW", 1, 3, false, false},
    {"ORVAXFullDial", "Full Circular Dial Display",
     "A full-circle dial for indicating the value of a variable within its range", "VIEW", 1, 3,
     false, false},
    {"ORVAXMapEditor", "Spreadsheet and Graph Interface",
     "A spreadsheet and graph interface for editing engine maps", "VIEW", 28, 511, true, false},
    {"ORVAXMatrixEditor", "Parameter Matrix Editor",
     "Allows the editing of tables or matrices of ECU settings and parameters", "VIEW", 2, 55,
     false, true},
    {"ORVAXPenPlotter", "Pen Plotter Graph",
     "This view displays a changing value as a pen-plot style graph", "VIEW", 1, 3, false, false},
    {"ORVAXSwitch", "Realtime Switch",
     "Switch control for controlling the ECU from the realtime screen", "VIEW", 1, 3, false,
     false},
    {"ORVPanelFrame", "Standard Panel Frame", "This plug-in is the default frame for panels",
     "FRAME", 0, 0, false, false},
}};

inline constexpr const char* kStandardFrame = "ORVPanelFrame";

// The record of a plug-in by its name or its display name, or null.
const CORVData_AXCRecord* FindPlugIn(std::string_view name);
const CORVData_AXCRecord* FindPlugInByDisplayName(std::string_view displayName);

// The view types (display names) for a parameter of this dimension count, in record order with
// "Alphanumeric Display" moved to the front when it is among them.
std::vector<std::string> ViewTypes(std::uint16_t dimensionCount);
// The first record in record order that can show the parameter, or null.
const CORVData_AXCRecord* DefaultViewType(std::uint16_t dimensionCount);

}  // namespace calvora
