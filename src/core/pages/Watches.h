#pragma once
// Watches (alerts) of a panel: the text that describes one, the commands that hand them to the
// panel's display, and the one evaluation every display shares.

#include <string>
#include <utility>
#include <vector>

#include "pages/PageRecords.h"

namespace calvora {

// "Alert when value is between (inclusive) %f and %f" / "… outside of (exclusive) …".
std::string Describe(const CORVData_Watch& watch);

// The commands, in order, that give a display its watches: "clear watches", then per watch
// "start watch", its eleven fields and "stop watch". Numbers never depend on the locale.
using DisplayCommand = std::pair<std::string, std::string>;
std::vector<DisplayCommand> WatchCommands(const std::vector<CORVData_Watch>& watches);

// What a display shows for a value.
struct WatchLook {
    bool triggered = false;
    Colour back = 0;
    Colour fore = 0;
    bool showMessage = false;  // the message replaces the value
    std::string message;
};

// The first watch (highest priority) whose condition holds decides: inside the range includes
// both limits, outside excludes them. Mode 0 shows the primary colours, mode 1 the secondary
// ones (and the message when asked), mode 2 alternates every repeat interval, starting with the
// primary state, by the elapsed seconds given. Nothing triggered: the display's own colours.
WatchLook EvaluateWatches(const std::vector<CORVData_Watch>& watches, float value,
                          double elapsedSeconds, Colour ownBack, Colour ownFore);

}  // namespace calvora
