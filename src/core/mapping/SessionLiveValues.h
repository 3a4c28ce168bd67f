#pragma once
// Where the mapping session recorder takes its live values: one realtime source per registered
// parameter, switched to realtime while recording. The program's own link streams them from the
// ECU through parameter groups; tests hand in buffers they fill themselves.

#include <functional>
#include <string>

namespace calvora {

class CORVData_Parameter;
class CORVData_RawBlob;

class IMappingLiveValues {
  public:
    virtual ~IMappingLiveValues() = default;
    // The live cells of the parameter on the device, or null when they cannot be had.
    virtual const CORVData_RawBlob* Make(const std::string& device,
                                         const CORVData_Parameter& parameter) = 0;
    virtual void Release(const CORVData_RawBlob* blob) = 0;
    // Values flow between the two; a second Subscribe changes nothing.
    virtual void Subscribe() = 0;
    virtual void Unsubscribe() = 0;
    // Told after each delivered batch, with its tick (comms worker).
    std::function<void(std::uint32_t tick)> onBatch;
};

}  // namespace calvora
