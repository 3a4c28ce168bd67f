// The user profile a run obeys (the global --profile FILE --password-stdin), and calvora-cli
// profile: listing, showing, creating and changing ".key" profiles.

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "settings/Settings.h"
#include "devices/VirtualECU.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "profiles/Enforcement.h"
#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"
#include "profiles/ProfileEditing.h"
#include "profiles/ProfileSession.h"
#include "profiles/UserProfiles.h"

namespace calvora::cli {

namespace {

// ---- the profile of this run ----

struct RunProfile {
    std::optional<std::string> file;
    bool passwordStdin = false;
    bool resolved = false;
    bool usable = false;
    UserProfiles profiles;  // the master profile and, when remembered, the session's profiles
    std::unique_ptr<CLegacyUserProfile> fromFile;
    const CLegacyUserProfile* current = nullptr;
    ProfileEnforcement holder;
};

RunProfile& Run() {
    static RunProfile run;
    return run;
}

// One line of stdin without its line end; nothing at the end of the input.
std::optional<std::string> ReadStdinLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void Complain(std::string_view text) {
    std::fprintf(stderr, "calvora-cli: %s\n", Cp1252ToUtf8(text).c_str());
}

// The password check in front of a password-controlled profile: the password is the next line
// of stdin, and only read when the caller was told to read it.
bool PasswordGiven(const CLegacyUserProfile& profile, bool passwordStdin, const std::string& what) {
    if (!profile.IsPasswordControlled()) return true;
    if (!passwordStdin) {
        Complain(what +
                 " is password controlled: give its password on stdin with --password-stdin");
        return false;
    }
    std::optional<std::string> typed = ReadStdinLine();
    if (!typed || !profile.CheckPassword(*typed, SystemClock::instance())) {
        Complain(kWrongPasswordText);
        return false;
    }
    return true;
}

bool Resolve() {
    RunProfile& run = Run();
    if (run.resolved) return run.usable;
    run.resolved = true;
    Settings settings;
    SettingsStore store;
    LoadSettings(store, settings);
    run.profiles.CreateMasterProfile(std::string(kMasterProfileTitle),
                                     std::string(kMasterProfileDescription),
                                     settings.masterPasswordControlled, settings.masterPassword);
    if (run.file) {
        // A file that does not load whole (damaged, cut short, edited) is refused outright.
        run.fromFile = std::make_unique<CLegacyUserProfile>();
        if (!run.fromFile->Load(*run.file)) {
            Complain(*run.file + ": not a valid user profile; nothing was done");
            return false;
        }
        if (!PasswordGiven(*run.fromFile, run.passwordStdin, *run.file)) return false;
        run.current = run.fromFile.get();
    } else if (settings.currentProfile.empty()) {
        run.current = run.profiles.Master();
    } else {
        // The installation runs under a remembered profile, as a session start would.
        run.profiles.Clear();
        SilentPrompts silent;
        SessionProfileChoice choice = ChooseSessionProfile(run.profiles, settings, &silent);
        if (choice.outcome == SessionProfileOutcome::Terminate) {
            Complain(kProfileMissingText);
            return false;
        }
        run.current = choice.current;
    }
    run.holder.SetCurrent(run.current);
    run.usable = true;
    return true;
}

bool MasterCurrent() {
    return Run().current && Run().current->Mode() == kProfileTopLevel;
}

// ---- calvora-cli profile ----

int ProfileUsage() {
    std::fputs(
        "usage: calvora-cli profile list [--workdir DIR]\n"
        "       calvora-cli profile show FILE\n"
        "       calvora-cli profile new FILE --title T --description D [--positive|--negative]\n"
        "                               [LOCKS...] [--password-stdin] [--workdir DIR]\n"
        "       calvora-cli profile set-lock FILE LOCKS... [--password-stdin]\n"
        "       calvora-cli profile passwd FILE (--remove | --password-stdin)\n"
        "LOCKS: --lock SET, --unlock SET (feature sets such as SET_DATATRANSFERTOECU),\n"
        "       --lock-menu KEY, --unlock-menu KEY, --hide PARAM, --show PARAM.\n"
        "Passwords are read from stdin, one per line: first the profile's own password when it\n"
        "is password controlled, then a new password (new, passwd). Creating and changing\n"
        "profiles needs the master profile.\n",
        stderr);
    return 2;
}

struct LockChange {
    std::uint8_t kind;
    std::string key;
    bool lock;
};

struct ProfileArgs {
    std::string verb;
    std::string file;
    std::string workdir;
    std::string title;
    std::string description;
    bool titleGiven = false, descriptionGiven = false;
    std::optional<bool> positive;
    bool passwordStdin = false;
    bool remove = false;
    std::vector<LockChange> changes;
};

bool KnownFeatureSet(const std::string& upper) {
    for (const auto& f : kFeatureSets)
        if (f.name == upper) return true;
    return false;
}

bool ParseProfileArgs(int argc, char** argv, ProfileArgs& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                Complain(arg + " needs a value");
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto change = [&](std::uint8_t kind, bool lock) {
            std::string key;
            if (!value(key) || key.empty()) return false;
            key = AsciiUpper(key);
            if (kind == kItemFeatureSet && !KnownFeatureSet(key)) {
                Complain("unknown feature set " + key);
                return false;
            }
            a.changes.push_back({kind, key, lock});
            return true;
        };
        bool ok = true;
        if (arg == "--workdir")
            ok = value(a.workdir);
        else if (arg == "--title")
            ok = a.titleGiven = value(a.title);
        else if (arg == "--description")
            ok = a.descriptionGiven = value(a.description);
        else if (arg == "--positive")
            a.positive = true;
        else if (arg == "--negative")
            a.positive = false;
        else if (arg == "--password-stdin")
            a.passwordStdin = true;
        else if (arg == "--remove")
            a.remove = true;
        else if (arg == "--lock")
            ok = change(kItemFeatureSet, true);
        else if (arg == "--unlock")
            ok = change(kItemFeatureSet, false);
        else if (arg == "--lock-menu")
            ok = change(kItemMenu, true);
        else if (arg == "--unlock-menu")
            ok = change(kItemMenu, false);
        else if (arg == "--hide")
            ok = change(kItemParameter, true);
        else if (arg == "--show")
            ok = change(kItemParameter, false);
        else if (arg.starts_with("--"))
            ok = false;
        else if (a.verb.empty())
            a.verb = arg;
        else if (a.file.empty())
            a.file = arg;
        else
            ok = false;
        if (!ok) return false;
    }
    return !a.verb.empty();
}

void ApplyChanges(CLegacyUserProfile& p, const std::vector<LockChange>& changes) {
    for (const LockChange& c : changes) {
        if (c.lock)
            p.Lock(c.kind, c.key);
        else
            p.Unlock(c.kind, c.key);
    }
}

std::string DefaultWorkdir() {
    Settings settings;
    SettingsStore store;
    LoadSettings(store, settings);
    return settings.workingDirectory.empty() ? std::string(".") : settings.workingDirectory;
}

void PrintUtf8(const std::string& text) {
    std::string line = Cp1252ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string ModeName(std::uint8_t mode) {
    return mode == kProfilePositive ? "positive" : mode == kProfileNegative ? "negative" : "master";
}

int List(const ProfileArgs& a) {
    UserProfiles profiles;
    profiles.LoadProfiles(a.workdir.empty() ? DefaultWorkdir() : a.workdir);
    for (std::size_t i = 0; i < profiles.Count(); ++i) {
        const CLegacyUserProfile& p = *profiles.At(i);
        PrintUtf8(ProfileFileName(p.FilePath()) + "\t" + SelectProfileLine(p) + "\t" +
                  ModeName(p.Mode()) + "\t" +
                  (p.IsPasswordControlled() ? "password" : "no password"));
    }
    return 0;
}

int Show(const ProfileArgs& a) {
    CLegacyUserProfile p;
    if (a.file.empty()) return ProfileUsage();
    if (!p.Load(a.file)) {
        Complain(a.file + ": not a valid user profile");
        return 1;
    }
    PrintUtf8("title: " + p.Title());
    PrintUtf8("description: " + p.Description());
    PrintUtf8("mode: " + ModeName(p.Mode()));
    PrintUtf8(std::string("password: ") + (p.IsPasswordControlled() ? "yes" : "no"));
    PrintUtf8(std::string("access code override: ") +
              (p.AccessCodeOverride().empty() ? "not set" : "set"));
    for (const auto& f : kFeatureSets)
        PrintUtf8(std::string(f.name) + "\t" +
                  (p.IsLocked(kItemFeatureSet, f.name) ? "locked" : "allowed") + "\t" +
                  std::string(f.checkBox));
    for (const auto& item : p.Items()) {
        if (item.kind == kItemFeatureSet) continue;
        PrintUtf8(std::string(item.kind == kItemMenu ? "menu " : "parameter ") + item.key);
    }
    return 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int New(const ProfileArgs& a) {
    if (a.file.empty() || !a.titleGiven || !a.descriptionGiven) return ProfileUsage();
    const std::string path = WithKeyExtension(a.file);
    if (Exists(path)) {
        Complain(path + ": exists already; a new profile never replaces a file");
        return 1;
    }
    UserProfiles profiles;
    profiles.CreateMasterProfile(std::string(kMasterProfileTitle),
                                 std::string(kMasterProfileDescription), false, {});
    profiles.LoadProfiles(a.workdir.empty() ? ProfileFolder(path) : a.workdir);
    CLegacyUserProfile* p = profiles.NewProfile(ProfileFolder(path), a.positive.value_or(true));
    p->SetFilePath(path);

    GeneralPageInput page;
    page.title = a.title;
    page.description = a.description;
    page.passwordControlled = a.passwordStdin;
    if (a.passwordStdin) {
        page.password = ReadStdinLine().value_or(std::string());
        page.retypedPassword = page.password;
    }
    const std::string complaint = ValidateGeneralPage(page, *p, profiles);
    if (!complaint.empty()) {
        Complain(complaint);
        return 1;
    }
    ApplyChanges(*p, a.changes);
    if (!ApplyGeneralPage(page, *p) || !p->Save(path)) {
        Complain(path + ": the profile could not be written");
        return 1;
    }
    return 0;
}

// Loads a profile to change it, with its password when it has one.
bool LoadForChange(const ProfileArgs& a, CLegacyUserProfile& p) {
    if (!p.Load(a.file)) {
        Complain(a.file + ": not a valid user profile");
        return false;
    }
    return PasswordGiven(p, a.passwordStdin, a.file);
}

int SetLock(const ProfileArgs& a) {
    if (a.file.empty() || a.changes.empty()) return ProfileUsage();
    CLegacyUserProfile p;
    if (!LoadForChange(a, p)) return 1;
    ApplyChanges(p, a.changes);
    if (!p.Save(a.file)) {
        Complain(a.file + ": the profile could not be written");
        return 1;
    }
    return 0;
}

int Passwd(const ProfileArgs& a) {
    if (a.file.empty() || (a.remove == a.passwordStdin && !a.remove)) return ProfileUsage();
    CLegacyUserProfile p;
    if (!LoadForChange(a, p)) return 1;
    std::string password;
    if (!a.remove) {
        password = ReadStdinLine().value_or(std::string());
        if (password.empty()) {
            Complain(kPasswordEntryText);
            return 1;
        }
    }
    if (!p.SetPassword(password) || !p.Save(a.file)) {
        Complain(a.file + ": the profile could not be written");
        return 1;
    }
    return 0;
}

}  // namespace

int SetRunProfile(const char* file, bool passwordStdin) {
    RunProfile& run = Run();
    if (file) run.file = file;
    run.passwordStdin = passwordStdin;
    if (passwordStdin && !file) {
        Complain("--password-stdin goes with --profile FILE");
        return 2;
    }
    return 0;
}

bool InstallRunProfile(CORVVirtualECU& ecu, Prompts* prompts) {
    if (!Resolve()) return false;
    Run().holder.SetPrompts(prompts);
    Run().holder.Install(ecu);
    return true;
}

int RunProfileCommand(int argc, char** argv) {
    ProfileArgs a;
    if (!ParseProfileArgs(argc, argv, a)) return ProfileUsage();
    if (a.verb == "list") return List(a);
    if (a.verb == "show") return Show(a);
    if (a.verb != "new" && a.verb != "set-lock" && a.verb != "passwd") return ProfileUsage();
    // Editing user profiles belongs to the master profile.
    if (!Resolve()) return 1;
    if (!MasterCurrent()) {
        Complain("user profiles can only be edited under the master profile");
        return 1;
    }
    if (a.verb == "new") return New(a);
    if (a.verb == "set-lock") return SetLock(a);
    return Passwd(a);
}

}  // namespace calvora::cli
