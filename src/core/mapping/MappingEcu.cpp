/*
 * Carries the controller's ECU requests to the virtual ECU and to the device the currentDevice
 * callback names, asked again on each call. The status byte is read through a one-off write path.
 * Single-cell writes go through a write path cached per device name and dropped after a failure.
 * Knob vectors come from the ECU's mapping vector list, routing goes through the optional
 * routeVectorToKnob callback, and duplex and knob frames go straight to the device.
 */
#include "mapping/MappingEcu.h"

#include <array>

#include "config/Parameter.h"
#include "config/Sections.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "devices/WritePath.h"

namespace calvora::mapping {

namespace {
// The RS232 knob command; the frame carries the position's high byte, then its low bits and
// the sum, as the realtime loop streams it.
constexpr std::uint8_t kKnobCommand = 0x1D;
}  // namespace

CMappingEcu::CMappingEcu(CORVVirtualECU& ecu, std::function<std::string()> currentDevice)
    : m_ecu(ecu), m_currentDevice(std::move(currentDevice)) {}

CMappingEcu::~CMappingEcu() = default;

bool CMappingEcu::Connected() const {
    // No callback or an empty name means not connected; the device must also be an ECU.
    const std::string name = m_currentDevice ? m_currentDevice() : std::string();
    const CORVData_Device* device = name.empty() ? nullptr : m_ecu.FindDevice(name);
    return device && device->isEcu && device->connected;
}

std::optional<std::uint8_t> CMappingEcu::StatusByte() {
    const CORVData_Parameter* status = m_ecu.FindParameter(kStatusParameter);
    // No status parameter gives no byte, which Start reads as no mapping box.
    if (!status) return std::nullopt;
    const std::string name = m_currentDevice ? m_currentDevice() : std::string();
    // A status that cannot be read is taken as an ECU without a mapping box.
    CWritePath path(m_ecu, name, ModStamp::Leave);
    const CORVData_Parameter* members[] = {status};
    if (path.Load(members) != WriteResult::Done) return std::uint8_t{0};
    const CORVData_RawBlob* cells = path.Cells(*status);
    if (!cells || cells->data.empty()) return std::uint8_t{0};
    // Only the first byte of the status cells is returned.
    return cells->data.front();
}

bool CMappingEcu::WriteCell(const std::string& device, const CORVData_Parameter& map,
                            std::uint64_t cell, std::uint64_t raw) {
    const CORVData_Device* d = m_ecu.FindDevice(device);
    if (!d || !d->isEcu || cell >= map.numberOfCells) return false;
    // One write path per device name, made on first use and kept for later cells.
    auto& path = m_paths[device];
    if (!path) path = std::make_unique<CWritePath>(m_ecu, device, ModStamp::Leave);
    ValueEdit edit;
    edit.parameter = &map;
    edit.cells = CellSpan{cell, cell};
    edit.value = raw;
    const ChangeRecord record = path->Write(edit);
    // An unchanged cell counts as written.
    if (record.result == WriteResult::Done || record.result == WriteResult::Unchanged) return true;
    // The next write loads the ECU's cells afresh.
    m_paths.erase(device);
    return false;
}

std::optional<KnobVector> CMappingEcu::FindKnobVector(const std::string& mapName) const {
    // The first vector whose map name matches wins.
    for (const auto& v : m_ecu.mappingVectors)
        if (v->map == mapName) return KnobVector{v->name, v->type, v->minimum, v->maximum, v->range};
    return std::nullopt;
}

bool CMappingEcu::RouteVectorToKnob(const std::string& mapName) {
    // Without a routing callback, knob LiveMap cannot start.
    if (!routeVectorToKnob) return false;
    return routeVectorToKnob(m_currentDevice ? m_currentDevice() : std::string(), mapName);
}

bool CMappingEcu::DuplexStream(bool enable) {
    const std::string name = m_currentDevice ? m_currentDevice() : std::string();
    CORVData_Device* device = name.empty() ? nullptr : m_ecu.FindDevice(name);
    if (!device) return false;
    // Only a request result of 1 counts as success.
    return device->DoRequest(std::string(kDuplexStreamRequest), enable ? "enable" : "disable") == 1;
}

bool CMappingEcu::StreamKnob(const std::array<std::uint8_t, 3>& value) {
    return WriteKnob(value);
}

bool CMappingEcu::WriteKnob(const std::array<std::uint8_t, 3>& value) {
    const std::string name = m_currentDevice ? m_currentDevice() : std::string();
    CORVData_Device* device = name.empty() ? nullptr : m_ecu.FindDevice(name);
    if (!device) return false;
    // The command byte leads and the three position bytes follow in reverse order.
    const std::array<std::uint8_t, 4> frame = {kKnobCommand, value[2], value[1], value[0]};
    // Any non-negative result of the raw write counts as sent.
    return device->WriteRaw(frame.size(), frame.data()) >= 0;
}

// Sends nothing to the device; LeaveKnob still writes the knob before and disables duplex after.
void CMappingEcu::StopKnob() {}

}  // namespace calvora::mapping
