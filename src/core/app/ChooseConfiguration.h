#pragma once
// Choosing the configuration file of a session: the ECU identifier names a family, variant and
// issue; the best matching ".ec2"/".ecf" file of the family's folder is loaded, else the last
// files used, else the person picks one.

#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class CORVVirtualECU;
class Prompts;
struct Settings;

// What an identifier such as "#510dm01a" says: family "510", variant "dm", issue 1.
struct EcuIdentity {
    bool valid = false;  // the identifier had at least 9 characters
    std::string family;
    std::string variant;
    int issue = 0;
};
EcuIdentity ParseEcuIdentity(std::string_view identifier);

// A configuration file found in the search folder ("510dm01a.ec2": variant "dm", issue 1,
// revision 'a').
struct ConfigCandidate {
    std::string name;
    std::string path;
    std::string variant;
    int issue = 0;
    char revision = 0;
    bool ec2 = false;
};

// Whether name can be a candidate for the family: longer than 11 characters, ending in ".ec2"
// or ".ecf" and starting with the family. Fills candidate from the name.
bool MakeCandidate(std::string_view name, std::string_view family, ConfigCandidate& candidate);
// Whether a beats b for this ECU (extension, variant, issue, revision, in that order).
bool CandidateBeats(const ConfigCandidate& a, const ConfigCandidate& b, const EcuIdentity& ecu,
                    bool prioritiseEC2);
// Ranks the names (in the order found) as the automatic choice does; the head is loaded first.
// Names that are not candidates are left out.
std::vector<ConfigCandidate> RankCandidates(const std::vector<std::string>& names,
                                            const std::string& folder, const EcuIdentity& ecu,
                                            bool prioritiseEC2);
// The candidates among the regular files of a folder, ranked.
std::vector<ConfigCandidate> RankFolder(const std::string& folder, const EcuIdentity& ecu,
                                        bool prioritiseEC2);

// Loads a file with the loader its extension calls for ("ec2" in any case: the EC2 loader with
// the language; anything else the ECF loader).
bool LoadConfigurationFile(CORVVirtualECU& ecu, const std::string& path,
                           const std::string& language);

// Texts of the two dialogs of the manual choice.
inline constexpr const char* kNoConfigurationCaption = "No Configuration";
inline constexpr const char* kNoConfigurationText = "COULD NOT FIND A VALID CONFIGURATION.";
inline constexpr const char* kDeviceMismatchCaption = "Device Doesn't Match Configuration";
inline constexpr const char* kFilterEc2First =
    "Configuration(5) Files (*.ec2)|*.ec2|Configuration(4) Files (*.ecf)|*.ecf|All Files "
    "(*.*)|*.*||";
inline constexpr const char* kFilterEcfFirst =
    "Configuration(4) Files (*.ecf)|*.ecf|Configuration(5) Files (*.ec2)|*.ec2|All Files "
    "(*.*)|*.*||";

// The session state the choice reads and changes.
struct ConfigurationChoice {
    Settings* settings = nullptr;
    CORVVirtualECU* ecu = nullptr;
    Prompts* prompts = nullptr;
    std::string identifier;  // of the current ECU device; empty when there is none
    // Results.
    std::string configurationDirectory;
    std::string familyDirectory;
    bool isEC2 = false;
    std::string loadedPath;
};

// The family directory: Properties bit 3 and a usable LastECCDirectory leave it empty; else the
// family of the identifier, else of the current configuration file's name, when its folder in
// the working directory exists. The folder chosen becomes the process's current directory.
std::string SelectFamilyDirectory(const Settings& settings, std::string_view identifier);

// Picks and loads the configuration file. force makes the person choose by hand. With the
// "No Configuration" dialog, Ok is "&Select Configuration File" and Cancel "E&xit Program"; with
// the mismatch dialog, Yes is "Reselect Configuration" and No "Continue".
bool ChooseConfiguration(ConfigurationChoice& choice, bool force);

// A path's folder and file name ('/' separated).
std::string FolderOf(std::string_view path);
std::string FileNameOf(std::string_view path);

}  // namespace calvora
