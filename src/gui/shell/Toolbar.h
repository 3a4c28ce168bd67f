#pragma once
// The main toolbar: rebuilt with the menus for the current profile. Each button carries its
// toolbar id as a Fixed command (CommandOf); the window maps the id to the command it runs.

#include <QIcon>

class QToolBar;

namespace calvora {

class CLegacyUserProfile;

inline constexpr int kToolbarImageSize = 18;
inline constexpr int kToolbarButtonWidth = 25;
inline constexpr int kToolbarButtonHeight = 24;

// Empties bar and, when there is a current profile, adds the buttons whose keys it does not hide,
// a separator after each group that got a button, and always Help Contents and About.
void BuildToolbar(QToolBar& bar, const CLegacyUserProfile* profile);

// The image of a button (0-14), drawn here.
QIcon ToolbarIcon(int image);

}  // namespace calvora
