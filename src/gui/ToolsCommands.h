#pragma once
// Commands of the Tools menu that need no device: System Resources (32871).

namespace calvora {

class CORVFrameWindow;

namespace ToolsCommand {
inline constexpr int SystemResources = 32871;
}  // namespace ToolsCommand

void RegisterToolsCommands(CORVFrameWindow& window);

}  // namespace calvora
