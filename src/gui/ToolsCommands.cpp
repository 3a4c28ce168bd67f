/*
 * Registers the System Resources command, which opens a modal dialog on the document's working
 * directory, parented to the main window.
 */
#include "ToolsCommands.h"

#include "CORVFrameWindow.h"
#include "SystemResourcesDialog.h"

namespace calvora {

void RegisterToolsCommands(CORVFrameWindow& window) {
    window.Commands().Add(ToolsCommand::SystemResources, {{}, [&window] {
                              CSystemResourcesDialog dialog(
                                  window.Document().settings().workingDirectory, &window);
                              dialog.exec();
                          }});
}

}  // namespace calvora
