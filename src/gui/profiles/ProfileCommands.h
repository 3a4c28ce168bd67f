#pragma once
// The profile commands of the main window: Select User Profile and Edit User Profiles.

namespace calvora {

class CLegacyUserProfile;
class CORVFrameWindow;

void RegisterProfileCommands(CORVFrameWindow& window);

// What follows a profile dialog: the chosen profile becomes current, the profiles and settings
// are saved and the menus rebuilt. loggingLockedBefore: "SET_LOGGING" before the dialog.
void ApplyProfileChoice(CORVFrameWindow& window, CLegacyUserProfile* chosen,
                        bool loggingLockedBefore);

}  // namespace calvora
