/*
 * Sizes a parameter's axis arrays from its dimension count and checks that its data fits a buffer,
 * adding any refusal to a CORVVirtualECU's errors. For d dimensions the axis texts and scales get
 * d entries, axisParameters d + 1 and indexMaps d − 1, one per input axis.
 */
#include "config/ParameterShape.h"

#include "config/VirtualECU.h"
#include "platform/Text.h"

namespace calvora {

void AllocateAxes(CORVData_Parameter& p) {
    const std::size_t d = p.numberOfDimensions;
    p.axisGroup.assign(d, {});
    p.axisTitle.assign(d, {});
    p.axisText3.assign(d, {});
    p.axisParameters.assign(d + 1, nullptr);
    p.indexMaps.assign(d == 0 ? 0 : d - 1, nullptr);
    p.axisScales.assign(d, nullptr);
}

bool CheckParameterSize(CORVVirtualECU& cfg, const CORVData_Parameter& p) {
    if (p.bytesPerCell > kMaxBytesPerCell) {
        cfg.AddError(
            Format("ERROR: Parameter [%s] has %u bytes per cell; at most %u are "
                   "supported.\n",
                   p.name.c_str(), p.bytesPerCell, kMaxBytesPerCell));
        return false;
    }
    // Computed wide: cells × bytes per cell must fit the 16-bit size of a data buffer.
    unsigned __int128 bytes = static_cast<unsigned __int128>(p.numberOfCells) * p.bytesPerCell;
    if (bytes > kMaxParameterBytes) {
        cfg.AddError(
            Format("ERROR: Parameter [%s] needs more than %u bytes of data, which "
                   "cannot be transferred.\n",
                   p.name.c_str(), static_cast<unsigned>(kMaxParameterBytes)));
        return false;
    }
    return true;
}

}  // namespace calvora
