#pragma once
// Shared pieces of the profile tests: one password hash made once per run (hashing is slow on
// purpose), sample profiles, and a comparison of what two profiles allow.

#include <string>
#include <vector>

#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"
#include "profiles/PasswordHash.h"

namespace calvora::test {

inline const std::string& SecretHash() {
    static const std::string hash = HashPassword("Secret");
    return hash;
}

// A positive profile allowing a few things, with a password and an access code override.
inline CLegacyUserProfile SamplePositive() {
    CLegacyUserProfile p(kProfilePositive);
    p.SetTitle("Workshop");
    p.SetDescription("Workshop staff");
    p.Unlock(kItemFeatureSet, "SET_MAPPING");
    p.Unlock(kItemFeatureSet, "SET_LOGGING");
    p.Unlock(kItemMenu, "MENU_PAGE_NEW");
    p.Unlock(kItemParameter, "Engine Speed");
    p.SetStoredPassword(SecretHash());
    p.SetAccessCodeOverride("A1B");
    return p;
}

// A negative profile locking a few things, with a password.
inline CLegacyUserProfile SampleNegative() {
    CLegacyUserProfile p(kProfileNegative);
    p.SetTitle("Dealer");
    p.SetDescription("Dealer network");
    p.Lock(kItemFeatureSet, "SET_DATATRANSFERTOECU");
    p.Lock(kItemFeatureSet, "SET_PAGEEDITING");
    p.Lock(kItemMenu, "MENU_TOOLS_DOWNLOAD");
    p.Lock(kItemParameter, "FUEL MAP");
    p.SetStoredPassword(SecretHash());
    return p;
}

// Every (kind, key) the access comparisons look at: all feature sets, the sample items and keys
// no profile names.
inline std::vector<std::pair<std::uint8_t, std::string>> AccessUniverse() {
    std::vector<std::pair<std::uint8_t, std::string>> keys;
    for (const auto& f : kFeatureSets) keys.emplace_back(kItemFeatureSet, std::string(f.name));
    for (const char* k : {"MENU_PAGE_NEW", "MENU_TOOLS_DOWNLOAD", "MENU_OTHER"})
        keys.emplace_back(kItemMenu, k);
    for (const char* k : {"ENGINE SPEED", "FUEL MAP", "OTHER PARAMETER"})
        keys.emplace_back(kItemParameter, k);
    return keys;
}

// True when candidate allows nothing that reference locks and keeps reference's password.
inline bool GrantsNoMoreThan(const CLegacyUserProfile& candidate,
                             const CLegacyUserProfile& reference) {
    if (candidate.Mode() == kProfileTopLevel && reference.Mode() != kProfileTopLevel) return false;
    for (const auto& [kind, key] : AccessUniverse())
        if (reference.IsLocked(kind, key) && !candidate.IsLocked(kind, key)) return false;
    if (reference.IsPasswordControlled() &&
        candidate.StoredPassword() != reference.StoredPassword())
        return false;
    return true;
}

}  // namespace calvora::test
