/*
 * Picks and loads the configuration file for a session. ChooseConfiguration parses the ECU
 * identifier into family, variant and issue, then tries three sources in turn. The automatic
 * choice ranks the family folder's .ec2/.ecf files with CandidateBeats and loads only the head.
 * Next come the last files recorded in Settings, then a manual choice through Prompts. Each
 * successful load goes through LoadAndRecord, which fills the result fields of
 * ConfigurationChoice. SelectFamilyDirectory returns the folder the file chooser opens in and also
 * changes the process's current directory.
 */
#include "app/ChooseConfiguration.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "settings/Settings.h"
#include "devices/VirtualECU.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

constexpr std::uint32_t kPropertyFixedEccDirectory = 0x8;  // Properties bit 3

// Two characters read as a decimal number the way atoi would: leading digits only.
int DecimalPrefix(std::string_view s) {
    // Example: "1a" gives 1 and "a1" gives 0. An empty or digit-free view gives 0.
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

// True only for exactly three ASCII digits: "510" passes, while "51a" and "5100" fail.
bool ThreeDigits(std::string_view s) {
    return s.size() == 3 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    // The empty path is rejected before stat is called, and any stat failure, such as a missing
    // path, counts as not a folder.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ChangeDirectory(const std::string& path) {
    // On success this changes the current directory of the whole process. An empty path is never
    // tried.
    return !path.empty() && ::chdir(path.c_str()) == 0;
}

// 0 equal to the ECU's issue, 1 below it, 2 above it.
int IssueClass(int issue, int ecuIssue) {
    // A lower class ranks better in CandidateBeats. With ecuIssue 3, issue 3 gives 0, issue 2
    // gives 1 and issue 5 gives 2.
    if (issue == ecuIssue) return 0;
    return issue < ecuIssue ? 1 : 2;
}

std::vector<std::string> SplitFilter(std::string_view filter) {
    // "Name|pattern|Name|pattern||": the names are what the file chooser shows.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < filter.size()) {
        std::size_t bar = filter.find('|', start);
        // A last part with no bar after it runs to the end of the string.
        if (bar == std::string_view::npos) bar = filter.size();
        parts.emplace_back(filter.substr(start, bar - start));
        // When the string ends in a bar, start reaches the size and the loop stops without adding
        // an empty part.
        start = bar + 1;
    }
    std::vector<std::string> names;
    // Each even-indexed part is a name and the next part is its pattern. For kFilterEc2First the
    // seven parts are three pairs plus the empty part before the final bar, which has no partner
    // and is skipped, leaving three names.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].empty()) names.push_back(parts[i]);
    return names;
}

// A file's title: its name without the extension.
std::string FileTitle(std::string_view path) {
    std::string name = FileNameOf(path);
    std::size_t dot = name.rfind('.');
    // dot > 0 keeps a leading-dot name such as ".ecf" whole, while "510dm01a.ec2" gives
    // "510dm01a".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string Extension(std::string_view path) {
    std::string name = FileNameOf(path);
    std::size_t dot = name.rfind('.');
    // The extension is lowercased, so "X.EC2" gives "ec2". A name without a dot gives an empty
    // string.
    return dot == std::string::npos ? std::string() : AsciiLower(name.substr(dot + 1));
}

// Results are recorded only after a successful load, so a failed attempt leaves the earlier result
// fields as they were. isEC2 later decides whether the path goes to currentEC2 or currentECF.
bool LoadAndRecord(ConfigurationChoice& c, const std::string& path) {
    if (!LoadConfigurationFile(*c.ecu, path, c.settings->language)) return false;
    c.loadedPath = path;
    c.isEC2 = Extension(path) == "ec2";
    c.configurationDirectory = FolderOf(path);
    return true;
}

bool AutomaticChoice(ConfigurationChoice& c, const EcuIdentity& id) {
    const Settings& s = *c.settings;
    // Prefers the family's subfolder of the working directory, named by the identifier's three
    // family characters, and falls back to the working directory itself.
    std::string folder = WorkingFile(s.workingDirectory, id.family);
    if (!IsFolder(folder)) folder = s.workingDirectory;
    std::vector<ConfigCandidate> ranked = RankFolder(folder, id, s.prioritiseEC2);
    if (ranked.empty()) return false;
    // Only the head is tried; a failed load falls back to the last files used.
    if (!LoadAndRecord(c, ranked.front().path)) return false;
    // Records the folder that was searched in place of the one LoadAndRecord took from the path.
    c.configurationDirectory = folder;
    return true;
}

// Without force, each round first shows the "No Configuration" dialog and ends unless Ok is
// chosen, and a cancelled chooser starts a new round. With force there is no dialog, and
// cancelling the chooser ends the choice.
bool ManualChoice(ConfigurationChoice& c, bool force) {
    const Settings& s = *c.settings;
    bool loaded = false;
    for (;;) {
        if (!force && c.prompts &&
            c.prompts->message(kNoConfigurationText, kNoConfigurationCaption,
                               MessageButtons::OkCancel, MessageIcon::Warning) != MessageAnswer::Ok)
            return false;
        // Without prompts the dialog test above is skipped, so this return is what ends the
        // choice.
        if (!force && !c.prompts) return false;  // nobody to ask
        FileChoice fc;
        fc.title = "Open";
        fc.folder = c.familyDirectory;
        // The filter order follows prioritiseEC2, so the preferred extension is listed first in
        // the chooser.
        fc.filters = SplitFilter(s.prioritiseEC2 ? kFilterEc2First : kFilterEcfFirst);
        std::optional<std::string> file = c.prompts ? c.prompts->chooseFile(fc) : std::nullopt;
        if (!file) {
            if (force) return false;
            continue;
        }
        // The folder is remembered even if the file is then rejected or fails to load.
        c.settings->lastManualDirectory = FolderOf(*file);
        // Runs only when there is a device identifier. Its characters 1..7 must equal the first
        // seven characters of the lowercased file title. Example: "#510dm01a" gives "510dm01",
        // which matches "510DM01B.ec2" but not "511dm01a.ecf".
        if (c.identifier.size() > 1) {
            const std::string ecuPart = c.identifier.substr(1, 7);
            const std::string title = AsciiLower(FileTitle(*file));
            if (ecuPart != title.substr(0, 7)) {
                const std::string text = "Device: " + c.identifier.substr(1) +
                                         "\nConfiguration: " + FileTitle(*file) +
                                         "\n\nReselect Configuration?";
                // Yes goes back to the chooser for another file. No falls through and loads the
                // chosen file despite the mismatch.
                if (c.prompts->message(text, kDeviceMismatchCaption, MessageButtons::YesNo,
                                       MessageIcon::Warning) == MessageAnswer::Yes) {
                    if (loaded) return true;
                    continue;
                }
            }
        }
        // A file that fails to load starts another round.
        if (LoadAndRecord(c, *file)) return true;
    }
}

}  // namespace

// Without a slash the folder is ".", a file directly under the root gives "/", and "/a/b.ec2"
// gives "/a".
std::string FolderOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string FileNameOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

EcuIdentity ParseEcuIdentity(std::string_view id) {
    EcuIdentity e;
    // Shorter identifiers stay invalid, which skips the automatic choice. Character 0 is not read,
    // and the fields sit at fixed positions 1..3, 4..5 and 6..7.
    if (id.size() < 9) return e;
    e.valid = true;
    e.family = std::string(id.substr(1, 3));
    e.variant = std::string(id.substr(4, 2));
    e.issue = DecimalPrefix(id.substr(6, 2));
    return e;
}

bool MakeCandidate(std::string_view name, std::string_view family, ConfigCandidate& c) {
    // This length test also keeps the fixed reads at positions 3..7 inside the name. The family is
    // compared only as a prefix, and an empty family rejects every name.
    if (name.size() <= 11) return false;
    const bool ec2 = EndsWithNoCase(name, ".ec2");
    if (!ec2 && !EndsWithNoCase(name, ".ecf")) return false;
    if (family.empty() || !StartsWith(name, family)) return false;
    c.name = std::string(name);
    c.variant = std::string(name.substr(3, 2));
    c.issue = DecimalPrefix(name.substr(5, 2));
    c.revision = name[7];
    c.ec2 = ec2;
    return true;
}

bool CandidateBeats(const ConfigCandidate& a, const ConfigCandidate& b, const EcuIdentity& ecu,
                    bool prioritiseEC2) {
    // The tests apply in this order: the preferred extension, a variant equal to the ECU's, then
    // the issue class. Within the below class the higher issue wins, and within the above class
    // the lower wins, so the nearest issue is chosen. With ECU issue 3: 3 beats 2, 2 beats 1, 1
    // beats 5, and 5 beats 7.
    if (a.ec2 != b.ec2) return prioritiseEC2 ? a.ec2 : !a.ec2;
    const bool aVariant = a.variant == ecu.variant;
    const bool bVariant = b.variant == ecu.variant;
    if (aVariant != bVariant) return aVariant;
    const int aClass = IssueClass(a.issue, ecu.issue);
    const int bClass = IssueClass(b.issue, ecu.issue);
    if (aClass != bClass) return aClass < bClass;
    if (a.issue != b.issue) return aClass == 1 ? a.issue > b.issue : a.issue < b.issue;
    // The unsigned comparison orders by byte value, so 'b' beats 'a'. Equal candidates give false.
    return static_cast<unsigned char>(a.revision) > static_cast<unsigned char>(b.revision);
}

std::vector<ConfigCandidate> RankCandidates(const std::vector<std::string>& names,
                                            const std::string& folder, const EcuIdentity& ecu,
                                            bool prioritiseEC2) {
    std::vector<ConfigCandidate> list;
    for (const std::string& name : names) {
        ConfigCandidate c;
        if (!MakeCandidate(name, ecu.family, c)) continue;
        c.path = WorkingFile(folder, name);
        // Each candidate is inserted before the first one it beats, so the list stays best first.
        // Among candidates that tie, the one found earlier stays ahead.
        auto at = std::find_if(list.begin(), list.end(), [&](const ConfigCandidate& e) {
            return CandidateBeats(c, e, ecu, prioritiseEC2);
        });
        list.insert(at, std::move(c));
    }
    return list;
}

std::vector<ConfigCandidate> RankFolder(const std::string& folder, const EcuIdentity& ecu,
                                        bool prioritiseEC2) {
    std::vector<std::string> names;
    // An empty folder is read as the current directory.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // The length test repeats MakeCandidate's so that most names are dropped before any stat.
        // Folders are dropped whatever their name.
        if (name.size() <= 11 || IsFolder(WorkingFile(folder, name))) continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    // Directory order is arbitrary on Linux; name order makes ties repeatable.
    std::sort(names.begin(), names.end());
    return RankCandidates(names, folder, ecu, prioritiseEC2);
}

bool LoadConfigurationFile(CORVVirtualECU& ecu, const std::string& path,
                           const std::string& language) {
    // An empty path fails without calling a loader, which is how ChooseConfiguration passes over
    // an empty currentEC2 or currentECF.
    if (path.empty()) return false;
    if (Extension(path) == "ec2") return ecu.LoadConfiguration(path, language);
    return ecu.LoadLegacyConfiguration(path, language);
}

std::string SelectFamilyDirectory(const Settings& s, std::string_view identifier) {
    // If the fixed-directory bit is set and the change succeeds, the result is empty, and the file
    // chooser gets that as its folder. If the change fails, the other sources are tried.
    if ((s.properties & kPropertyFixedEccDirectory) && ChangeDirectory(s.lastECCDirectory))
        return {};
    // Needs more than three characters so that positions 1..3 exist. The family must also be three
    // digits and the working directory must be set.
    if (identifier.size() > 3) {
        std::string family(identifier.substr(1, 3));
        std::string folder = WorkingFile(s.workingDirectory, family);
        if (ThreeDigits(family) && !s.workingDirectory.empty() && ChangeDirectory(folder))
            return folder;
    }
    // Falls back to the first three characters of the current configuration's file name, using
    // currentEC2 when it is set and currentECF otherwise. A name shorter than three characters
    // then fails the digit test.
    const std::string& current = !s.currentEC2.empty() ? s.currentEC2 : s.currentECF;
    std::string name = FileNameOf(current);
    std::string family = name.substr(0, 3);
    if (!ThreeDigits(family) || s.workingDirectory.empty()) return {};
    std::string folder = WorkingFile(s.workingDirectory, family);
    return ChangeDirectory(folder) ? folder : std::string();
}

bool ChooseConfiguration(ConfigurationChoice& c, bool force) {
    // Without settings or an ecu, nothing is loaded and no result field changes.
    if (!c.settings || !c.ecu) return false;
    Settings& s = *c.settings;
    c.loadedPath.clear();
    const EcuIdentity id = ParseEcuIdentity(c.identifier);
    bool loaded = false;
    // force skips both the automatic choice and the last files, and goes straight to the manual
    // choice.
    if (s.autoConfigure && !force && id.valid) loaded = AutomaticChoice(c, id);
    c.familyDirectory = SelectFamilyDirectory(s, c.identifier);
    if (!loaded && !force) {
        // With prioritiseEC2 the last EC2 file is tried before the last ECF file. Otherwise only
        // the ECF file is tried.
        if (s.prioritiseEC2) loaded = LoadAndRecord(c, s.currentEC2);
        if (!loaded) loaded = LoadAndRecord(c, s.currentECF);
    }
    if (!loaded) {
        c.familyDirectory = SelectFamilyDirectory(s, c.identifier);
        loaded = ManualChoice(c, force);
    }
    // Only on success is the path written to settings, going to currentEC2 or currentECF according
    // to the loaded file's extension.
    if (!loaded) return false;
    (c.isEC2 ? s.currentEC2 : s.currentECF) = c.loadedPath;
    return true;
}

}  // namespace calvora
