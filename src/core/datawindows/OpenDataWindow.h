#pragma once
// The one way other features open a data window for a parameter: map programs ("upload map and
// shade"), shortcuts and hot keys. It finds the parameter's prototype by its tag and opens it as
// Get Data does, on the named device, without a parameter collection.

#include <cstdint>
#include <string>
#include <vector>

namespace calvora {

class CDataWindowList;
class CORVDataWindow;

struct DataWindowRequest {
    std::string tag;     // the parameter's name (its prototype's first field)
    std::string device;  // display name of the device
    // Per-cell flags in cell order: 0x40 shaded raised, 0x80 shaded lowered; empty for none.
    std::vector<std::uint8_t> cellFlags;
    // The view type for a parameter no editor takes (live values).
    std::string viewType = "Alphanumeric Display";
};

// The new window, the open copy the person went back to, or null when nothing opened (unknown
// tag, no plug-in for the parameter, or the load failed).
CORVDataWindow* OpenDataWindow(CDataWindowList& windows, const DataWindowRequest& request);

}  // namespace calvora
