#pragma once
// calvora-cli map run: runs one of the configuration's map programs on an ECU or a chipfile.

#include "CommandLine.h"

namespace calvora::cli {

// Adds "run MENU-TEXT" under the map command; sets action when chosen.
void AddMapRunCommand(CLI::App& map, Action& action);

}  // namespace calvora::cli
