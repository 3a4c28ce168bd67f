#pragma once
// Writes a configuration file of a given number of parameters, shaped like a real one:
// prototypes in two languages, numeric and string scales, live values, scalars and maps with
// axes and shared index maps.

#include <string>

namespace calvora::bench {

std::string SyntheticConfig(int parameters);

}  // namespace calvora::bench
