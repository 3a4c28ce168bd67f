/*
 * Carries the decisions behind the profile dialogs, on top of UserProfiles and CLegacyUserProfile,
 * with every question and message going through a Prompts object. Wherever the user must be asked
 * and prompts is null, the action gives up. Adding and importing create list entries through
 * UserProfiles (NewProfile, AddFromFile), while copying and exporting go through CopyTo and then
 * Save. ConfirmProfileAccess is the password gate for acting on another profile. The General page
 * is checked by ValidateGeneralPage and then written by ApplyGeneralPage.
 */
#include "profiles/ProfileEditing.h"

#include "platform/Prompts.h"
#include "platform/Text.h"
#include "profiles/LegacyUserProfile.h"
#include "profiles/ProfileFile.h"
#include "profiles/ProfileSession.h"
#include "profiles/UserProfiles.h"

namespace calvora {

namespace {

std::string TrimTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::string_view Extension(std::string_view path) {
    // Only the last path component is searched for a dot, so "my.dir/name" has no extension and
    // "a/b.KEY" has "KEY".
    std::string_view name =
        path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

void StarIfDuplicate(const UserProfiles& profiles, CLegacyUserProfile& profile) {
    // The profile is already in the list, so a count above one means another profile holds the
    // title; "Service" becomes "*Service".
    if (profiles.CountTitle(profile.Title()) > 1) profile.SetTitle("*" + profile.Title());
}

}  // namespace

std::string SelectProfileLine(const CLegacyUserProfile& profile) {
    return profile.Title() + "  (" + profile.Description() + ")";
}

bool ConfirmProfileAccess(const CLegacyUserProfile& selected, const CLegacyUserProfile* current,
                          Prompts* prompts, Clock& clock) {
    // The test is by address: only the object that is the current profile skips the prompt, not
    // another with equal contents.
    if (!selected.IsPasswordControlled() || &selected == current) return true;
    if (!prompts) return false;
    auto typed = prompts->enterText(std::string(kPasswordRequiredText), true);
    if (!typed) return false;
    if (selected.CheckPassword(*typed, clock)) return true;
    prompts->message(std::string(kWrongPasswordText), "Calvora", MessageButtons::Ok,
                     MessageIcon::Warning);
    return false;
}

CLegacyUserProfile* AddNewProfile(UserProfiles& profiles, const std::string& workingDirectory,
                                  Prompts* prompts) {
    if (!prompts) return nullptr;
    FileChoice choice;
    choice.save = true;
    choice.folder = workingDirectory;
    choice.filters = {"User Profiles (*.key)"};
    auto path = prompts->chooseFile(choice);
    if (!path || path->empty()) return nullptr;
    // A name typed without an extension gets ".key", as the chipfile dialogs add ".ecc".
    if (Extension(*path).empty()) *path = WithKeyExtension(*path);
    // Trailing slashes are dropped on both sides, so "/d/" and "/d" count as the same folder.
    if (TrimTrailingSlashes(ProfileFolder(*path)) != TrimTrailingSlashes(workingDirectory) &&
        !prompts->askYesNo(std::string(kNotInBaseFolderText)))
        return nullptr;
    // ".key" was already added to a bare name, so only a name with some other extension, such as
    // "x.txt", reaches this question.
    if (!EqualsNoCase(Extension(*path), "key") &&
        !prompts->askYesNo(std::string(kNeedsKeyExtensionText)))
        return nullptr;
    MessageAnswer kind = prompts->message(std::string(kPositiveProfileQuestion), "Calvora",
                                          MessageButtons::YesNoCancel, MessageIcon::Question);
    // Cancel or a closed box returns before NewProfile, so nothing is appended; a Yes answer is
    // passed as the flag.
    if (kind != MessageAnswer::Yes && kind != MessageAnswer::No) return nullptr;
    CLegacyUserProfile* profile = profiles.NewProfile(workingDirectory, kind == MessageAnswer::Yes);
    profile->SetFilePath(*path);
    return profile;
}

bool RemoveProfileAsked(UserProfiles& profiles, CLegacyUserProfile* selected,
                        const CLegacyUserProfile* current, Prompts* prompts) {
    if (!selected) return false;
    if (selected == current) {
        if (prompts) prompts->inform(std::string(kCannotRemoveCurrentText));
        return false;
    }
    // Without prompts there is no confirmation, so nothing is removed.
    if (!prompts || !prompts->askYesNo(std::string(kConfirmRemoveText))) return false;
    return profiles.RemoveProfile(selected);
}

CLegacyUserProfile* CopyProfile(UserProfiles& profiles, const CLegacyUserProfile& source,
                                const std::string& folder) {
    CLegacyUserProfile* copy = profiles.NewProfile(folder, false);
    // The file path NewProfile gave the copy is kept here before CopyTo overwrites it with the
    // source's.
    std::string ownFile = copy->FilePath();
    source.CopyTo(*copy);
    // The copy must not share the source's file, or saving one would overwrite the other.
    copy->SetFilePath(ownFile);
    StarIfDuplicate(profiles, *copy);
    if (!copy->Save(copy->FilePath())) return nullptr;
    return copy;
}

std::string WithKeyExtension(std::string_view path) {
    std::string out(path);
    if (!EqualsNoCase(Extension(path), "key")) out += kProfileExtension;
    return out;
}

bool ExportProfile(const CLegacyUserProfile& profile, Prompts* prompts) {
    if (!prompts) return false;
    FileChoice choice;
    choice.save = true;
    choice.filters = {"Key Files (*.key)"};
    auto path = prompts->chooseFile(choice);
    if (!path || path->empty()) return false;
    // Saving a standalone copy changes the file path and any hashed password on the copy only, so
    // the listed profile keeps its own file.
    CLegacyUserProfile copy;
    profile.CopyTo(copy);
    return copy.Save(WithKeyExtension(*path));
}

CLegacyUserProfile* ImportProfile(UserProfiles& profiles, Prompts* prompts) {
    if (!prompts) return nullptr;
    FileChoice choice;
    choice.filters = {"Key Files (*.key)"};
    auto path = prompts->chooseFile(choice);
    if (!path || path->empty()) return nullptr;
    // An opened name without a "key" extension is looked for with ".key" added, e.g. "backup"
    // becomes "backup.key".
    return ImportProfileFile(profiles, WithKeyExtension(*path), prompts);
}

CLegacyUserProfile* ImportProfileFile(UserProfiles& profiles, const std::string& path,
                                      Prompts* prompts) {
    std::string raw;
    if (!ReadProfileFileBytes(path, raw)) {
        if (prompts) prompts->inform(std::string(kFileNotOpenedText));
        return nullptr;
    }
    // A quick check before the full load: the first stored byte must restore to a marker (200 or
    // above), and an empty file fails here too.
    if (raw.empty() || RestoreProfileByte(static_cast<std::uint8_t>(raw[0])) < kFirstMarker) {
        if (prompts) prompts->inform(std::string(kNotAProfileText));
        return nullptr;
    }
    // A file that starts well but does not hold a complete profile is refused the same way.
    CLegacyUserProfile* profile = profiles.AddFromFile(path);
    if (!profile) {
        if (prompts) prompts->inform(std::string(kNotAProfileText));
        return nullptr;
    }
    StarIfDuplicate(profiles, *profile);
    return profile;
}

std::string ValidateGeneralPage(const GeneralPageInput& input, const CLegacyUserProfile& edited,
                                const UserProfiles& profiles) {
    if (input.title.empty()) return std::string(kNeedTitleText);
    // An unchanged title is not checked, since the edited profile already counts once for it.
    if (input.title != edited.Title() && profiles.CountTitle(input.title) > 0)
        return std::string(kDuplicateTitleText);
    if (input.description.empty()) return std::string(kNeedDescriptionText);
    // With the box ticked and both fields empty, a profile that had a password passes and keeps
    // it, one without gets the complaint, and "abc" against "abd" always gets it.
    if (input.passwordControlled) {
        bool bothEmpty = input.password.empty() && input.retypedPassword.empty();
        // Two empty boxes keep the password, which needs a password to keep.
        if (bothEmpty && edited.IsPasswordControlled()) return {};
        if (input.password.empty() || input.password != input.retypedPassword)
            return std::string(kPasswordEntryText);
    }
    return {};
}

bool ApplyGeneralPage(const GeneralPageInput& input, CLegacyUserProfile& copy) {
    if (copy.Mode() != kProfileTopLevel) {
        copy.SetTitle(input.title);
        copy.SetDescription(input.description);
    }
    copy.SetAccessCodeOverride(input.accessCodeOverride);
    // Unticking removes the password through an empty SetPassword.
    if (!input.passwordControlled) return copy.SetPassword("");
    // Both fields empty keep the stored password untouched.
    if (input.password.empty() && input.retypedPassword.empty()) return true;
    return copy.SetPassword(input.password);
}

}  // namespace calvora
