#pragma once
// The ECU side of a mapping run over the configuration object and its devices: the current ECU
// device, its status byte, single-cell writes through the one write path, the mapping vectors
// of knob LiveMap, the "duplex stream" request and the knob frames.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "mapping/MappingHost.h"

namespace calvora {
class CORVVirtualECU;
class CWritePath;
}  // namespace calvora

namespace calvora::mapping {

class CMappingEcu : public IMappingEcu {
  public:
    // currentDevice: the name of the current ECU device (empty: none).
    CMappingEcu(CORVVirtualECU& ecu, std::function<std::string()> currentDevice);
    ~CMappingEcu() override;

    bool Connected() const override;
    std::optional<std::uint8_t> StatusByte() override;
    bool WriteCell(const std::string& device, const CORVData_Parameter& map, std::uint64_t cell,
                   std::uint64_t raw) override;
    std::optional<KnobVector> FindKnobVector(const std::string& mapName) const override;
    bool RouteVectorToKnob(const std::string& mapName) override;
    bool DuplexStream(bool enable) override;
    bool StreamKnob(const std::array<std::uint8_t, 3>& value) override;
    bool WriteKnob(const std::array<std::uint8_t, 3>& value) override;
    void StopKnob() override;

    // The mapping box's routing of a map's vector to the virtual knob (device, map name); set
    // by whoever provides the mapping box. Unset: knob LiveMap cannot start.
    std::function<bool(const std::string& device, const std::string& mapName)> routeVectorToKnob;

  private:
    CORVVirtualECU& m_ecu;
    std::function<std::string()> m_currentDevice;
    // One write path per device: its current cells are the base each single cell is diffed
    // against, so only the cell that changed goes to the ECU.
    std::map<std::string, std::unique_ptr<CWritePath>> m_paths;
};

}  // namespace calvora::mapping
