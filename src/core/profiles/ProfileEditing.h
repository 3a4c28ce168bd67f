#pragma once
// The rules of the profile dialogs: adding, removing, copying, importing and exporting profiles,
// the password check in front of them, and the checks of the "General" page.

#include <string>
#include <string_view>

namespace calvora {

class CLegacyUserProfile;
class Clock;
class Prompts;
class UserProfiles;

inline constexpr std::string_view kNotInBaseFolderText =
    "The new profile would need to be saved in the base software folder for it to appear as a "
    "selectable profile.\nContinue anyway?";
inline constexpr std::string_view kNeedsKeyExtensionText =
    "The new profile needs a '.KEY' extension for it to appear as a selectable profile.\nContinue "
    "anyway?";
inline constexpr std::string_view kPositiveProfileQuestion =
    "Create Positive Profile (recommended)?\n\nHelp:\nA positive profile starts with minimum "
    "access and specifies what a user CAN see and do.\nA negative profile starts with maximum "
    "access and specifies what a user CANNOT see and do.\nWith a positive profile, future added "
    "parameters/features are hidden by default (and require an updated profile to enable "
    "them).\nWith a negative profile, future added parameters/features are accessible by default "
    "(and require an updated profile to hide them).\n\nYou cannot change the profile type later.";
inline constexpr std::string_view kCannotRemoveCurrentText =
    "You cannot remove the current operating user profile.";
inline constexpr std::string_view kConfirmRemoveText =
    "Are you sure that you want to remove this user profile?";
inline constexpr std::string_view kFileNotOpenedText = "Specified file could not be opened.";
inline constexpr std::string_view kNotAProfileText =
    "This file does not contain a valid security profile.";

inline constexpr std::string_view kNeedTitleText = "You must enter a title in the General section.";
inline constexpr std::string_view kDuplicateTitleText =
    "There is already a user profile with the title you have entered.\nPlease enter a different "
    "title.";
inline constexpr std::string_view kNeedDescriptionText =
    "You must enter a description in the General section.";
inline constexpr std::string_view kPasswordEntryText =
    "To set a password you must enter a word into the password box and confirm it by entering "
    "the same word into the retype password box.";

// A line of the "Select User Profile" list: "%s  (%s)" with title and description.
std::string SelectProfileLine(const CLegacyUserProfile& profile);

// The password asked before "&Edit", "&Remove", "&Copy" and "E&xport" act on a password-
// controlled profile that is not the current one. False when cancelled or wrong (the wrong
// password is reported).
bool ConfirmProfileAccess(const CLegacyUserProfile& selected, const CLegacyUserProfile* current,
                          Prompts* prompts, Clock& clock);

// "&Add": asks for the file, checks its folder and extension, asks for the kind and appends a new
// profile with that file. nullptr when abandoned. The caller then opens the editor on it.
CLegacyUserProfile* AddNewProfile(UserProfiles& profiles, const std::string& workingDirectory,
                                  Prompts* prompts);

// "&Remove": refuses the current profile, asks, and removes. True when removed.
bool RemoveProfileAsked(UserProfiles& profiles, CLegacyUserProfile* selected,
                        const CLegacyUserProfile* current, Prompts* prompts);

// "&Copy": a new profile in the folder receives a copy of source (with its own file), "*" goes in
// front of a title then used twice, and it is saved. nullptr when it could not be saved (the copy
// is still listed, in memory only, as a profile that cannot be written).
CLegacyUserProfile* CopyProfile(UserProfiles& profiles, const CLegacyUserProfile& source,
                                const std::string& folder);

// The path with ".key" appended unless its extension is already "key" (any case).
std::string WithKeyExtension(std::string_view path);

// "E&xport": asks for a file and writes a copy of the profile there. The profile keeps its own
// file. False when cancelled or not written.
bool ExportProfile(const CLegacyUserProfile& profile, Prompts* prompts);

// "I&mport" (and "Add New..."): asks for a file and adds the profile it holds.
CLegacyUserProfile* ImportProfile(UserProfiles& profiles, Prompts* prompts);
// The same for a path already chosen; reports unreadable and invalid files.
CLegacyUserProfile* ImportProfileFile(UserProfiles& profiles, const std::string& path,
                                      Prompts* prompts);

// The boxes of the "General" page.
struct GeneralPageInput {
    std::string title;
    std::string description;
    bool passwordControlled = false;
    std::string password;
    std::string retypedPassword;
    std::string accessCodeOverride;
};

// The first complaint about the page in the documented order, or empty when it may be left.
// edited is the profile as it was before editing.
std::string ValidateGeneralPage(const GeneralPageInput& input, const CLegacyUserProfile& edited,
                                const UserProfiles& profiles);
// Stores the page into the working copy of the profile (the master profile keeps its title and
// description). Call after ValidateGeneralPage passed; false when the password could not be hashed.
bool ApplyGeneralPage(const GeneralPageInput& input, CLegacyUserProfile& copy);

}  // namespace calvora
