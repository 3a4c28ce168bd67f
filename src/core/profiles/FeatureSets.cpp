/*
 * Applies a profile's locks to feature sets, menu keys and parameter tags; each test accepts a
 * null profile and treats it as nothing locked. The Settings page helpers map check boxes to and
 * from the profile's Lock and Unlock calls in kFeatureSets order.
 */
#include "profiles/FeatureSets.h"

#include "platform/Prompts.h"
#include "platform/Text.h"
#include "profiles/LegacyUserProfile.h"

namespace calvora {

namespace {

constexpr std::array<std::string_view, 4> kAlwaysShownMenuKeys = {
    "MENU_FILE_EXITCALVORA", "MENU_OPTIONS_SELECTUSERPROFILE", "MENU_HELP_CONTENTS",
    "MENU_HELP_ABOUTCALVORA"};

}  // namespace

bool FeatureSetLocked(const CLegacyUserProfile* current, std::string_view featureSet) {
    return current && current->IsLocked(kItemFeatureSet, featureSet);
}

bool MenuKeyLocked(const CLegacyUserProfile* current, std::string_view menuKey) {
    // The always-shown keys are matched without regard to case and win before the profile is
    // asked, even with no profile.
    for (std::string_view key : kAlwaysShownMenuKeys)
        if (EqualsNoCase(key, menuKey)) return false;
    return current && current->IsLocked(kItemMenu, menuKey);
}

bool ParameterLocked(const CLegacyUserProfile* current, std::string_view tag) {
    return current && current->IsLocked(kItemParameter, tag);
}

bool FeatureAllowed(const CLegacyUserProfile* current, std::string_view featureSet,
                    Prompts* prompts) {
    if (!FeatureSetLocked(current, featureSet)) return true;
    // Without prompts the refusal is silent but still returns false.
    if (prompts)
        prompts->message(std::string(kFeatureDisabledText), std::string(kFeatureDisabledCaption),
                         MessageButtons::Ok, MessageIcon::Warning);
    return false;
}

std::array<bool, kFeatureSets.size()> LockedFeatureSets(const CLegacyUserProfile& profile) {
    std::array<bool, kFeatureSets.size()> locked{};
    // Box i stands for kFeatureSets[i], so the array order is the page order.
    for (std::size_t i = 0; i < kFeatureSets.size(); ++i)
        locked[i] = profile.IsLocked(kItemFeatureSet, kFeatureSets[i].name);
    return locked;
}

void ApplyFeatureSets(CLegacyUserProfile& profile,
                      const std::array<bool, kFeatureSets.size()>& locked) {
    for (std::size_t i = 0; i < kFeatureSets.size(); ++i) {
        // Lock and Unlock depend on the profile's mode, so in the positive mode locking removes
        // the item and unlocking adds it.
        if (locked[i])
            profile.Lock(kItemFeatureSet, kFeatureSets[i].name);
        else
            profile.Unlock(kItemFeatureSet, kFeatureSets[i].name);
    }
}

}  // namespace calvora
