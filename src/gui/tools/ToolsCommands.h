#pragma once
// Commands of the Tools menu that need no device: System Resources.

namespace calvora {

class CORVFrameWindow;

void RegisterToolsCommands(CORVFrameWindow& window);

}  // namespace calvora
