#pragma once
// The PIN commands of the main window: PIN Control, Unlock ECU and Lock ECU.

#include <string>

namespace calvora {

class CORVFrameWindow;

void RegisterPinCommands(CORVFrameWindow& window);

// PIN Control once the device is chosen: the PIN dialog, then the change on the device.
void RunPinControlOn(CORVFrameWindow& window, const std::string& deviceName);

}  // namespace calvora
