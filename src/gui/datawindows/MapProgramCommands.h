#pragma once
// The configuration's map programs on the Tools menu, and shortcuts and hot keys on the page:
// both open their maps in data windows.

namespace calvora {

class CORVFrameWindow;

// Registers the map program items (run on a device the user chooses) and lets the page's
// shortcuts and hot keys open data windows. After the data windows and pages are registered.
void ConnectDataWindowUsers(CORVFrameWindow& window);

}  // namespace calvora
