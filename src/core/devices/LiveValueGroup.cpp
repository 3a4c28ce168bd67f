/*
 * Makes a one-member parameter group for a single parameter, binds it without any consumer
 * interfaces, and returns it together with its main buffer's blob.
 */
#include "devices/LiveValueGroup.h"

#include "devices/ParameterGroup.h"
#include "devices/VirtualECU.h"

namespace calvora {

LiveValueGroup MakeLiveValueGroup(CORVVirtualECU& ecu, std::string_view device,
                                  const CORVData_Parameter& parameter, std::uint8_t priority) {
    CORVData_ParameterGroup* group = ecu.CreateParameterGroup();
    if (!group) return {};
    const bool added = ecu.AddToGroupByName(group, device, parameter.name, priority,
                                            MemberLookup::ParametersOnly,
                                            MemberBuffer::Shared) == AddResult::Added;
    if (added) ecu.BindGroup(group, nullptr, nullptr, nullptr);
    const CSharedBuffer* buffer =
        added && !group->Records().empty() ? group->Records()[0]->mainBuffer : nullptr;
    // With no member, no record or no main buffer, the group is deleted so the caller is left
    // owning nothing.
    if (!buffer) {
        ecu.DeleteParameterGroup(group);
        return {};
    }
    return {group, buffer->blob.get()};
}

}  // namespace calvora
