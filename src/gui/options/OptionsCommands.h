#pragma once
// The Options commands of this area: Preferences, Background, and the hidden service menu. Also
// gives the window its page view.

namespace calvora {

class CORVFrameWindow;

// Registers the three commands and makes the page view the window's central widget.
void RegisterOptionsCommands(CORVFrameWindow& window);

}  // namespace calvora
