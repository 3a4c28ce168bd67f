#pragma once
// Axis arrays shared by every reader that builds parameters (EC2 definitions and
// variants, legacy ECF lines).

#include "config/Parameter.h"

namespace calvora {

// Sizes the axis arrays for the parameter's number of dimensions (two or more), all empty.
void AllocateAxes(CORVData_Parameter& p);

}  // namespace calvora
