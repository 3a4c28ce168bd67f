#pragma once
// Which profile is current: the choice at session start, switching to another profile, and what
// the session does after a profile dialog closed.

#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class CLegacyUserProfile;
class Clock;
class Prompts;
class UserProfiles;
struct Settings;

inline constexpr std::string_view kMasterProfileTitle = "Master";
inline constexpr std::string_view kMasterProfileDescription = "Top level access. All data enabled.";
inline constexpr std::string_view kProfileMissingText =
    "User profile information missing. For security reasons, this application will now "
    "terminate.\nContact your software distributor for assistance.";

inline constexpr std::string_view kAlreadyCurrentText = "This is already the current user profile.";
inline constexpr std::string_view kPasswordRequiredCaption = "Password Required";
inline constexpr std::string_view kPasswordRequiredText =
    "A password is required to access this user profile. Please enter it below:";
inline constexpr std::string_view kWrongPasswordText =
    "The password you have entered is incorrect.";
inline constexpr std::string_view kPasswordWarningCaption = "Password Warning";
inline constexpr std::string_view kPasswordWarningText =
    "THE USER PROFILE YOU ARE LEAVING IS PASSWORD CONTROLLED\n\nIf you switch to a new profile "
    "you will not be able to return to the current profile without the correct password. Do you "
    "want to proceed?";

enum class SessionProfileOutcome {
    MasterCurrent,      // nothing remembered: the master profile is current
    RememberedCurrent,  // the remembered profile was found and is current
    RememberedMissing,  // not found: the master profile is current, the remembered name cleared
    Terminate,          // not found and the master profile is password controlled: end the program
};

struct SessionProfileChoice {
    SessionProfileOutcome outcome = SessionProfileOutcome::MasterCurrent;
    CLegacyUserProfile* master = nullptr;
    CLegacyUserProfile* current = nullptr;  // nullptr with Terminate
};

// The profile step of a session start: creates the master profile from the settings, loads the
// profiles of the working directory into the (empty) list and picks the current profile. With
// Terminate the message has been shown; the caller ends the program.
SessionProfileChoice ChooseSessionProfile(UserProfiles& profiles, Settings& settings,
                                          Prompts* prompts);

enum class SwitchOutcome {
    Switched,
    AlreadyCurrent,  // nothing changed
    Cancelled,       // the password prompt was cancelled
    WrongPassword,   // the switch did not happen
    Aborted,         // "Password Warning" answered with Abort
};

// Switching to a profile as "Select User Profile" and "&USE" do. fromUseButton makes choosing the
// current profile say so.
SwitchOutcome SwitchToProfile(CLegacyUserProfile*& current, CLegacyUserProfile* target,
                              Prompts* prompts, Clock& clock, bool fromUseButton = false);

// What the session must do once a profile dialog has closed.
struct ProfileChangeEffects {
    bool profilesSaved = true;          // every profile file was written
    bool clearLoggedData = false;       // the logging lock changed
    bool clearMappingStrategy = false;  // the strategy in use is now locked
};

// Saves the profiles and records the master password state and the current profile's file name
// in the settings (which the caller writes). loggingLockedBefore is the "SET_LOGGING" lock before
// the dialog; strategyFeatureSet the feature set of the mapping strategy in use, or empty.
ProfileChangeEffects ApplyProfileChange(UserProfiles& profiles, const CLegacyUserProfile* current,
                                        bool loggingLockedBefore,
                                        std::string_view strategyFeatureSet, Settings& settings);

// The ECU unlock code of a session: the first Bypass item when not empty, else the configuration's
// own; the current profile's access code override, when set, wins over both.
std::string SessionUnlockCode(const std::vector<std::string>& bypass,
                              const CLegacyUserProfile* current, std::string configurationCode);

}  // namespace calvora
