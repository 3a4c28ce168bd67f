#pragma once
// What the "Panel Information" dialog lists about a panel: its parameter, the parameter's
// layout and scale, the view and the panel's place on the grid.

#include <string>
#include <utility>
#include <vector>

namespace calvora {

class CORVConfiguration;
struct CORVData_View;

// Field and value rows, in the order the dialog shows them. A panel whose parameter the
// configuration lacks gives only its tag, view and grid rows.
std::vector<std::pair<std::string, std::string>> PanelInformationRows(
    const CORVConfiguration& configuration, const CORVData_View& panel);

}  // namespace calvora
