#pragma once
// The device search commands: Search For Devices and the Serial Port Test.

namespace calvora {

class CORVFrameWindow;

namespace Command {
inline constexpr int SearchForDevices = 32846;
inline constexpr int CommPortTest = 32850;
}  // namespace Command

void RegisterSearchCommands(CORVFrameWindow& window);

}  // namespace calvora
