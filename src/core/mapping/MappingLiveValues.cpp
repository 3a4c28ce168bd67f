/*
 * Gathers the given parameters of one device into one parameter group that is bound to this object
 * as its display, and remembers each joined parameter's record index. Value reads a record's
 * newest cell back as an engineering value, and Refresh only forwards to the changed callback.
 */
#include "mapping/MappingLiveValues.h"

#include <cmath>

#include "config/Parameter.h"
#include "devices/ParameterGroup.h"
#include "devices/VirtualECU.h"

namespace calvora::mapping {

CMappingLiveValues::CMappingLiveValues(CORVVirtualECU& ecu, std::string device,
                                       std::vector<const CORVData_Parameter*> parameters,
                                       std::shared_ptr<UpdatePoster> poster,
                                       std::function<void()> changed)
    : m_ecu(ecu), m_device(std::move(device)), m_changed(std::move(changed)) {
    m_group = m_ecu.CreateParameterGroup();
    for (const CORVData_Parameter* p : parameters) {
        if (!p) continue;
        bool known = false;
        // Null and repeated parameters are skipped, so each parameter holds at most one record.
        for (const auto& m : m_members) known = known || m.first == p;
        if (known) continue;
        if (m_ecu.AddToGroupByName(m_group, m_device, p->name, 1, MemberLookup::ParametersOnly,
                                   MemberBuffer::Shared) != 0)
            continue;
        // The record just added is the last one, so its index is the record count minus one.
        m_members.emplace_back(p, m_group->Records().size() - 1);
    }
    m_ecu.BindGroup(m_group, nullptr, nullptr, this, std::move(poster));
}

CMappingLiveValues::~CMappingLiveValues() {
    // Nothing is released when the group is already gone from the ECU object.
    if (!m_group || !m_ecu.HasGroup(m_group)) return;
    m_ecu.UnbindGroup(m_group);
    m_ecu.DeleteParameterGroup(m_group);
}

std::optional<double> CMappingLiveValues::Value(const CORVData_Parameter* parameter) const {
    for (const auto& [p, index] : m_members) {
        if (p != parameter) continue;
        const auto& records = m_group->Records();
        if (index >= records.size() || !records[index]->mainBuffer) return std::nullopt;
        const CSharedBuffer& buffer = *records[index]->mainBuffer;
        // A tick of zero means the buffer has never been filled, so there is no value yet.
        if (buffer.blob->tick.load() == 0) return std::nullopt;
        std::uint64_t raw = 0;
        {
            std::lock_guard guard(buffer.Lock());
            if (!buffer.blob->GetCell(0, raw)) return std::nullopt;
        }
        float v = 0;
        // A failed conversion, or a NaN or infinite result, is reported as no value.
        if (!p->RawToValue(raw, v) || !std::isfinite(v)) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

void CMappingLiveValues::Refresh(int) {
    if (m_changed) m_changed();
}

}  // namespace calvora::mapping
