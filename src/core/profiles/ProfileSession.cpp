/*
 * Decides which profile the session uses and moves between profiles. ChooseSessionProfile runs
 * once at start: it puts the master profile into the list, loads the working directory's profiles
 * and matches the remembered file name. SwitchToProfile later replaces the caller's current
 * pointer after the password checks pass. ApplyProfileChange then saves the list and writes the
 * master password state and the current profile's name into the Settings the caller saves.
 * SessionUnlockCode picks the unlock code from the bypass list, the configuration and the current
 * profile.
 */
#include "profiles/ProfileSession.h"

#include "settings/Settings.h"
#include "platform/Prompts.h"
#include "profiles/FeatureSets.h"
#include "profiles/PasswordHash.h"
#include "profiles/UserProfiles.h"

namespace calvora {

SessionProfileChoice ChooseSessionProfile(UserProfiles& profiles, Settings& settings,
                                          Prompts* prompts) {
    SessionProfileChoice choice;
    // The master is created before LoadProfiles so that CreateMasterProfile's front insert leaves
    // it ahead of the loaded files. Its password is kept only when the settings mark it as
    // controlled.
    choice.master = profiles.CreateMasterProfile(
        std::string(kMasterProfileTitle), std::string(kMasterProfileDescription),
        settings.masterPasswordControlled, settings.masterPassword);
    profiles.LoadProfiles(settings.workingDirectory);

    // An empty remembered name keeps the default MasterCurrent outcome.
    if (settings.currentProfile.empty()) {
        choice.current = choice.master;
        return choice;
    }
    // FindByFile skips the top-level profile, so a remembered name can only match a loaded file.
    if (CLegacyUserProfile* found =
            profiles.FindByFile(settings.workingDirectory, settings.currentProfile)) {
        choice.outcome = SessionProfileOutcome::RememberedCurrent;
        choice.current = found;
        return choice;
    }
    // Here the missing file ends the session rather than falling back to the master profile as the
    // branch below does, and current stays nullptr. Without prompts the outcome is the same, but
    // no message is shown.
    if (settings.masterPasswordControlled) {
        if (prompts)
            prompts->message(std::string(kProfileMissingText), "Calvora", MessageButtons::Ok,
                             MessageIcon::Error);
        choice.outcome = SessionProfileOutcome::Terminate;
        return choice;
    }
    // Clearing the name means the next settings save no longer remembers the missing file.
    settings.currentProfile.clear();
    choice.outcome = SessionProfileOutcome::RememberedMissing;
    choice.current = choice.master;
    return choice;
}

SwitchOutcome SwitchToProfile(CLegacyUserProfile*& current, CLegacyUserProfile* target,
                              Prompts* prompts, Clock& clock, bool fromUseButton) {
    // A null target also returns AlreadyCurrent, but only a real target chosen with the use button
    // tells the user so.
    if (!target || target == current) {
        if (target && fromUseButton && prompts) prompts->inform(std::string(kAlreadyCurrentText));
        return SwitchOutcome::AlreadyCurrent;
    }
    // The target's password is checked before the warning about leaving the current profile, so a
    // wrong or cancelled password never reaches that question. Without prompts a protected target
    // cannot be entered.
    if (target->IsPasswordControlled()) {
        if (!prompts) return SwitchOutcome::Cancelled;
        auto typed = prompts->enterText(std::string(kPasswordRequiredText), true);
        if (!typed) return SwitchOutcome::Cancelled;
        if (!target->CheckPassword(*typed, clock)) {
            prompts->message(std::string(kWrongPasswordText), "Calvora", MessageButtons::Ok,
                             MessageIcon::Warning);
            return SwitchOutcome::WrongPassword;
        }
    }
    // current may be nullptr; then there is nothing to leave and no warning is asked.
    if (current && current->IsPasswordControlled()) {
        if (!prompts) return SwitchOutcome::Aborted;
        // OK stands for "Proceed", Cancel for "Abort"; unattended answers abort.
        if (prompts->message(std::string(kPasswordWarningText),
                             std::string(kPasswordWarningCaption), MessageButtons::OkCancel,
                             MessageIcon::Warning) != MessageAnswer::Ok)
            return SwitchOutcome::Aborted;
    }
    // Only this line changes the caller's pointer; every earlier return leaves it as it was.
    current = target;
    return SwitchOutcome::Switched;
}

ProfileChangeEffects ApplyProfileChange(UserProfiles& profiles, const CLegacyUserProfile* current,
                                        bool loggingLockedBefore,
                                        std::string_view strategyFeatureSet, Settings& settings) {
    ProfileChangeEffects effects;
    // Saving comes first. A failed save is reported in the effects, but the settings below are
    // still updated.
    effects.profilesSaved = profiles.SaveProfiles();

    CLegacyUserProfile* master = profiles.Master();
    if (master) {
        std::string stored = master->StoredPassword();
        if (UpgradeStoredPassword(stored)) master->SetStoredPassword(stored);
        settings.masterPasswordControlled = master->IsPasswordControlled();
        // A password that could not be hashed is not written in clear; the old value stays.
        if (IsPasswordHash(master->StoredPassword()) || master->StoredPassword().empty())
            settings.masterPassword = master->StoredPassword();
    }
    // The master has no file, so it is remembered as an empty name, which ChooseSessionProfile
    // reads as "master" next time.
    settings.currentProfile =
        (!current || current == master) ? std::string() : ProfileFileName(current->FilePath());

    // Any change of the logging lock, from locked to unlocked or the other way, asks for the
    // logged data to be cleared.
    effects.clearLoggedData = FeatureSetLocked(current, "SET_LOGGING") != loggingLockedBefore;
    effects.clearMappingStrategy =
        !strategyFeatureSet.empty() && FeatureSetLocked(current, strategyFeatureSet);
    return effects;
}

std::string SessionUnlockCode(const std::vector<std::string>& bypass,
                              const CLegacyUserProfile* current, std::string configurationCode) {
    // Later assignments win: first the configuration code, then a non-empty first bypass item,
    // then the profile override. With bypass {"X"} and no override the result is "X"; an empty
    // first item keeps the configuration code.
    std::string code = std::move(configurationCode);
    if (!bypass.empty() && !bypass.front().empty()) code = bypass.front();
    if (current && !current->AccessCodeOverride().empty()) code = current->AccessCodeOverride();
    return code;
}

}  // namespace calvora
