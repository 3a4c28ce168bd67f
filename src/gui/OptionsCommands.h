#pragma once
// The Options commands of this area: Preferences, Background, and the hidden service menu. Also
// gives the window its page view.

namespace calvora {

class CORVFrameWindow;

namespace Command {
inline constexpr int Preferences = 32795;
inline constexpr int Background = 32845;
inline constexpr int ServiceMenu = 32866;
}  // namespace Command

// Registers the three commands and makes the page view the window's central widget.
void RegisterOptionsCommands(CORVFrameWindow& window);

}  // namespace calvora
