#pragma once
// Writes a configuration file of a given number of parameters, shaped like a real one:
// prototypes in two languages, numeric and string scales, live values, scalars and maps with
// axes and shared index maps.

#include <string>

namespace calvora::bench {

std::string SyntheticConfig(int parameters);

// Shaped like a large real ECU: prototypes in groups of 200 with information texts in two
// languages, parameters/20 numeric scales of 8-16 points, ten string scales in two languages,
// one parameter in ten a map with two axis scales and axis, index and main parameter references,
// the rest 1-D settings and live values. About 190 bytes per parameter.
std::string LargeEcuConfig(int parameters);

}  // namespace calvora::bench
