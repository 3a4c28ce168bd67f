#pragma once
// The live values a mapping run follows on one device: each mapped map's axis inputs and its
// trim parameter, in one parameter group whose records stream with the device's realtime data.
// The group's refresh arrives on the owner's thread through the poster; Value reads the newest
// cells under their lock.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/ParameterInterface.h"

namespace calvora {
class CORVData_Parameter;
class CORVData_ParameterGroup;
class CORVVirtualECU;
}  // namespace calvora

namespace calvora::mapping {

class CMappingLiveValues : public IORVGroupDisplay {
  public:
    // changed runs on the poster's thread after new values arrived.
    CMappingLiveValues(CORVVirtualECU& ecu, std::string device,
                       std::vector<const CORVData_Parameter*> parameters,
                       std::shared_ptr<UpdatePoster> poster, std::function<void()> changed);
    ~CMappingLiveValues() override;
    CMappingLiveValues(const CMappingLiveValues&) = delete;
    CMappingLiveValues& operator=(const CMappingLiveValues&) = delete;

    const std::string& Device() const { return m_device; }
    CORVData_ParameterGroup* Group() const { return m_group; }
    // The engineering value of a parameter given at construction; nothing before its first
    // value or when it could not join.
    std::optional<double> Value(const CORVData_Parameter* parameter) const;

    void Refresh(int how) override;

  private:
    CORVVirtualECU& m_ecu;
    std::string m_device;
    CORVData_ParameterGroup* m_group = nullptr;
    // Parameter and its record index in the group.
    std::vector<std::pair<const CORVData_Parameter*, std::size_t>> m_members;
    std::function<void()> m_changed;
};

}  // namespace calvora::mapping
