/*
 * Sizes a parameter's axis arrays from its dimension count d, all entries empty or null:
 * axisParameters gets d + 1 entries and indexMaps d − 1.
 */
#include "config/ParameterAxes.h"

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

}  // namespace calvora
