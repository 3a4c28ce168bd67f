#pragma once
// The feature sets a profile can lock, with the text of their check box on the profile's
// "Settings" page (checked = locked), and the rules the rest of the program applies.

#include <array>
#include <string_view>

namespace calvora {

class CLegacyUserProfile;
class Prompts;

struct FeatureSetInfo {
    std::string_view name;      // item key of kind 206
    std::string_view checkBox;  // text of its check box
};

inline constexpr std::array<FeatureSetInfo, 22> kFeatureSets = {{
    {"SET_DATATRANSFERFROMECU", "Disable non-realtime data transfer from ECU"},
    {"SET_DATATRANSFERTOECU", "Disable all data transfer to ECU"},
    {"SET_DATATRANSFERFROMCHIPFILES", "Disable all data transfer from chipfiles"},
    {"SET_DATATRANSFERTOCHIPFILES", "Disable all data transfer to chipfiles"},
    {"SET_PAGEEDITING", "Disable realtime page saving"},
    {"SET_PAGEOPENCLOSE", "Disable realtime page opening and closing"},
    {"SET_PAGECREATEDELETE", "Disable realtime page creation and deletion"},
    {"SET_MAPPING", "Disable mapping"},
    {"SET_LOGGING", "Disable logging"},
    {"SET_ZARIREDE", "No ZarirEde strategy"},
    {"SET_ZARIRU", "No ZarIru strategy"},
    {"SET_ZAZUZOZOZ", "No ZazuzoZoz strategy"},
    {"SET_LOGINFO", "No log info on status bar"},
    {"SET_CONFIGFILE", "No config file info on dialog bar"},
    {"SET_DEVICEINFO", "No device info on dialog bar"},
    {"SET_MAPPINGINFO", "No mapping info on dialog bar"},
    {"SET_IMPORTPROFILE", "Disallow importing of new profiles"},
    {"SET_ECUFUNCTIONS", "Hide ECU functions on Tools menu"},
    {"SET_EC2FUNCTIONS", "Hide EC2 functions on Tools menu"},
    {"SET_SIMPLEDIALOG", "Simplify select parameter dialog box"},
    {"SET_PINCODECHIPFILES", "Control access to chipfiles with PIN codes"},
    {"SET_SPECIALINTERFACES", "Hide special interface Data menu items"},
}};

inline constexpr std::string_view kFeatureDisabledCaption = "Feature Disabled";
inline constexpr std::string_view kFeatureDisabledText =
    "The function you are attempting to perform is disabled in the current operating user "
    "profile. Goto the 'User Profiles' menu item in the 'Options' menu to change the user "
    "profile.";

// Whether the current profile leaves a feature set, a menu key or a parameter tag unlocked.
// Without a current profile nothing is locked.
bool FeatureSetLocked(const CLegacyUserProfile* current, std::string_view featureSet);
// Menu rule: the exit, profile selection, help contents and about items are never locked.
bool MenuKeyLocked(const CLegacyUserProfile* current, std::string_view menuKey);
bool ParameterLocked(const CLegacyUserProfile* current, std::string_view tag);

// The refusal of a locked feature: shows "Feature Disabled" and returns false when the feature
// set is locked; true otherwise.
bool FeatureAllowed(const CLegacyUserProfile* current, std::string_view featureSet,
                    Prompts* prompts);

// The "Settings" page: which feature sets are locked, and applying the boxes back.
std::array<bool, kFeatureSets.size()> LockedFeatureSets(const CLegacyUserProfile& profile);
void ApplyFeatureSets(CLegacyUserProfile& profile,
                      const std::array<bool, kFeatureSets.size()>& locked);

}  // namespace calvora
