#pragma once
// The code commands of the Tools menu: Download ECU Code, Download ECU Data and Reboot ECU, and
// the code download offered at start-up for an ECU left in its boot loader.

#include <string>

namespace calvora {

class CORVFrameWindow;
struct CodeDownloadHooks;

void RegisterCodeDownloadCommands(CORVFrameWindow& window);

// Download ECU Code on the current ECU; bootId is the identifier of a boot-mode ECU (empty: ask
// the ECU). hooks, when given, replaces the window's dialogs (the tests script them).
void RunCodeDownload(CORVFrameWindow& window, const std::string& bootId,
                     const CodeDownloadHooks* hooks = nullptr);

}  // namespace calvora
