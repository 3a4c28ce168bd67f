#pragma once
// A parameter's live cells on a device, held in a group of their own: what a recorder or a
// logger subscribes to realtime data when it follows single values.

#include <cstdint>
#include <string_view>

namespace calvora {

class CORVData_Parameter;
class CORVData_ParameterGroup;
class CORVData_RawBlob;
class CORVVirtualECU;

struct LiveValueGroup {
    CORVData_ParameterGroup* group = nullptr;
    const CORVData_RawBlob* blob = nullptr;  // the cells realtime data writes
};

// The bound one-member group of the parameter on the device, sharing the device's buffer;
// nothing (and no group left behind) when the parameter cannot join it.
LiveValueGroup MakeLiveValueGroup(CORVVirtualECU& ecu, std::string_view device,
                                  const CORVData_Parameter& parameter, std::uint8_t priority);

}  // namespace calvora
