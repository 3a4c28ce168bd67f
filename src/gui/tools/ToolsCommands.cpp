/*
 * Registers System Resources, which opens a modal dialog on the document's working directory, read
 * anew each time the command runs.
 */
#include "gui/tools/ToolsCommands.h"

#include "gui/shell/CORVFrameWindow.h"
#include "gui/tools/SystemResourcesDialog.h"

namespace calvora {

void RegisterToolsCommands(CORVFrameWindow& window) {
    window.Commands().Add(CommandId::SystemResources,
                          {{}, [&window] {
                               CSystemResourcesDialog dialog(
                                   window.Document().settings().workingDirectory, &window);
                               dialog.exec();
                           }});
}

}  // namespace calvora
