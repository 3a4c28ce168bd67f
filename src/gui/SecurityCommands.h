#pragma once
// The PIN and profile commands of the main window: PIN Control (32815), Unlock ECU (33032),
// Lock ECU (33033), Select User Profile (32925) and Edit User Profiles (32852).

#include <string>

namespace calvora {

class CLegacyUserProfile;
class CORVFrameWindow;

namespace SecurityCommand {
inline constexpr int PinControl = 32815;
inline constexpr int UnlockEcu = 33032;
inline constexpr int LockEcu = 33033;
inline constexpr int SelectUserProfile = 32925;
inline constexpr int EditUserProfiles = 32852;
}  // namespace SecurityCommand

void RegisterSecurityCommands(CORVFrameWindow& window);

// PIN Control once the device is chosen: the PIN dialog, then the change on the device.
void RunPinControlOn(CORVFrameWindow& window, const std::string& deviceName);

// What follows a profile dialog: the chosen profile becomes current, the profiles and settings
// are saved and the menus rebuilt. loggingLockedBefore: "SET_LOGGING" before the dialog.
void ApplyProfileChoice(CORVFrameWindow& window, CLegacyUserProfile* chosen,
                        bool loggingLockedBefore);

}  // namespace calvora
