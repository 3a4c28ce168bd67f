#pragma once
// The device search commands: Search For Devices and the Serial Port Test.

namespace calvora {

class CORVFrameWindow;

void RegisterSearchCommands(CORVFrameWindow& window);

}  // namespace calvora
