#pragma once
// Shape checks and axis arrays shared by every reader that builds parameters (EC2 definitions and
// variants, legacy ECF lines).

#include "config/Parameter.h"

namespace calvora {

class CORVVirtualECU;

// Sizes the axis arrays for the parameter's number of dimensions (two or more), all empty.
void AllocateAxes(CORVData_Parameter& p);

// Checks that the parameter can be carried in a data buffer: at most kMaxBytesPerCell bytes per
// cell and at most kMaxParameterBytes bytes in all. Adds an error and returns false when not.
bool CheckParameterSize(CORVVirtualECU& cfg, const CORVData_Parameter& p);

}  // namespace calvora
