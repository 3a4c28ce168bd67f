// The user profile a run obeys (the global --profile FILE --password-stdin), and calvora-cli
// profile: listing, showing, creating and changing ".key" profiles.

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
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
    // The path given with --profile; when unset, the settings decide which profile the run uses.
    std::optional<std::string> file;
    bool passwordStdin = false;
    // Resolve runs its work once per process; later calls return usable, which stays false after a
    // failure.
    bool resolved = false;
    bool usable = false;
    UserProfiles profiles;  // the master profile and, when remembered, the session's profiles
    // Owns the profile loaded from file. current points either into it or into profiles, so both
    // must live as long as current is used.
    std::unique_ptr<CLegacyUserProfile> fromFile;
    const CLegacyUserProfile* current = nullptr;
    // Receives current in Resolve, then prompts and the ECU in InstallRunProfile.
    ProfileEnforcement holder;
};

// One function-local instance, created on first use and shared by SetRunProfile, Resolve,
// InstallRunProfile and RunEdit.
RunProfile& Run() {
    static RunProfile run;
    return run;
}

// One line of stdin without its line end; nothing at the end of the input.
std::optional<std::string> ReadStdinLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // A trailing CR is dropped, so a password typed with CRLF line ends compares the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void Complain(std::string_view text) {
    // Message text is converted from CP1252 to UTF-8 before it reaches stderr.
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
    // Each check consumes exactly one line, so when a run needs several passwords they are read in
    // call order.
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
    // Marked before any work, so a failure is not retried: usable stays false and later calls
    // return it at once.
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
        // A failed load leaves usable false, so this run can neither install a profile nor edit
        // profiles.
        if (!run.fromFile->Load(*run.file)) {
            Complain(*run.file + ": not a valid user profile; nothing was done");
            return false;
        }
        // The password line is read only after the file has loaded.
        if (!PasswordGiven(*run.fromFile, run.passwordStdin, *run.file)) return false;
        run.current = run.fromFile.get();
    } else if (settings.currentProfile.empty()) {
        // With no --profile and no remembered profile, the run obeys the master profile.
        run.current = run.profiles.Master();
    } else {
        // The installation runs under a remembered profile, as a session start would.
        run.profiles.Clear();
        SilentPrompts silent;
        // ChooseSessionProfile gets a SilentPrompts object here in place of a terminal prompt.
        SessionProfileChoice choice = ChooseSessionProfile(run.profiles, settings, &silent);
        // Terminate means no profile can be used; the run stops with the missing-profile message.
        if (choice.outcome == SessionProfileOutcome::Terminate) {
            Complain(kProfileMissingText);
            return false;
        }
        run.current = choice.current;
    }
    // Only reached on success; the holder learns the chosen profile here.
    run.holder.SetCurrent(run.current);
    run.usable = true;
    return true;
}

bool MasterCurrent() {
    // Resolve must have succeeded first; without it current is null and this returns false.
    return Run().current && Run().current->Mode() == kProfileTopLevel;
}

// ---- calvora-cli profile ----

// A misuse found after parsing; the parser reports the rest.
int ProfileUsage() {
    // Exit code 2, the same code the other commands use for usage errors.
    std::fputs("calvora-cli: profile: see calvora-cli profile --help\n", stderr);
    return 2;
}

// One lock option as parsed: the item kind, the upper-cased key, and whether to lock or unlock it.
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
    // Set true by the new callback, because the parser enforces --title and --description there.
    bool titleGiven = false, descriptionGiven = false;
    // Unset when neither --positive nor --negative was given; New then creates a positive profile.
    std::optional<bool> positive;
    bool passwordStdin = false;
    bool remove = false;
    bool json = false;
    std::vector<LockChange> changes;
};

// An exact match against the upper-cased key, so the names in kFeatureSets must be upper case to
// match.
bool KnownFeatureSet(const std::string& upper) {
    for (const auto& f : kFeatureSets)
        if (f.name == upper) return true;
    return false;
}

// The lock options, taken in the order given (a later one wins over an earlier one).
void AddLockOptions(CLI::App* c, ProfileArgs& a) {
    struct Lock {
        const char* name;
        std::uint8_t kind;
        bool lock;
        const char* help;
    };
    static const Lock kLocks[] = {
        {"--lock", kItemFeatureSet, true, "lock a feature set (e.g. SET_DATATRANSFERTOECU)"},
        {"--unlock", kItemFeatureSet, false, "allow a feature set"},
        {"--lock-menu", kItemMenu, true, "lock a menu command"},
        {"--unlock-menu", kItemMenu, false, "allow a menu command"},
        {"--hide", kItemParameter, true, "hide a parameter"},
        {"--show", kItemParameter, false, "show a parameter"},
    };
    for (const Lock& l : kLocks) {
        // trigger_on_parse runs this callback as each occurrence is parsed, and TakeAll passes
        // every one. The changes list therefore keeps command-line order across all six options,
        // and ApplyChanges later applies them in that order.
        c->add_option_function<std::string>(
             l.name,
             [&a, l](const std::string& value) {
                 const std::string key = AsciiUpper(value);
                 // The value is upper-cased first, so "set_x" and "SET_X" become the same key.
                 if (key.empty()) throw CLI::ValidationError(l.name, "needs a value");
                 // Only feature sets are checked against the known list; menu and parameter keys
                 // are taken as given.
                 if (l.kind == kItemFeatureSet && !KnownFeatureSet(key))
                     throw CLI::ValidationError(l.name, "unknown feature set " + key);
                 a.changes.push_back({l.kind, key, l.lock});
             },
             l.help)
            ->type_name(l.kind == kItemFeatureSet ? "SET" : l.kind == kItemMenu ? "KEY" : "PARAM")
            ->trigger_on_parse()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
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
    // "." stands in when the settings name no working directory.
    return settings.workingDirectory.empty() ? std::string(".") : settings.workingDirectory;
}

void PrintUtf8(const std::string& text) {
    std::string line = Cp1252ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string ModeName(std::uint8_t mode) {
    // Any mode other than positive or negative prints as master.
    return mode == kProfilePositive ? "positive" : mode == kProfileNegative ? "negative" : "master";
}

int List(const ProfileArgs& a) {
    UserProfiles profiles;
    // An explicit --workdir wins over the settings' working directory.
    profiles.LoadProfiles(a.workdir.empty() ? DefaultWorkdir() : a.workdir);
    if (a.json) {
        Json doc = Json::array();
        // One JSON object per profile, holding file, title, line, mode and password.
        for (std::size_t i = 0; i < profiles.Count(); ++i) {
            const CLegacyUserProfile& p = *profiles.At(i);
            Json entry = Json::object();
            entry["file"] = JsonText(ProfileFileName(p.FilePath()));
            entry["title"] = JsonText(p.Title());
            entry["line"] = JsonText(SelectProfileLine(p));
            entry["mode"] = ModeName(p.Mode());
            entry["password"] = p.IsPasswordControlled();
            doc.push_back(std::move(entry));
        }
        PrintJson(doc);
        return 0;
    }
    for (std::size_t i = 0; i < profiles.Count(); ++i) {
        const CLegacyUserProfile& p = *profiles.At(i);
        // One tab-separated line per profile: file, select line, mode, password state.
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
    // Every known feature set is printed with its state. The loop below then skips feature-set
    // items, so it lists only menu and parameter items.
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
    // lstat counts a dangling symlink as existing, so New will not write through it either.
    return ::lstat(path.c_str(), &st) == 0;
}

int New(const ProfileArgs& a) {
    // Returns 2 when the file, title or description is missing.
    if (a.file.empty() || !a.titleGiven || !a.descriptionGiven) return ProfileUsage();
    // The .key extension is applied before the existence check, so the check and the save use the
    // same path.
    const std::string path = WithKeyExtension(a.file);
    if (Exists(path)) {
        Complain(path + ": exists already; a new profile never replaces a file");
        return 1;
    }
    UserProfiles profiles;
    // The master profile and the folder's existing profiles give ValidateGeneralPage something to
    // check the new page against.
    profiles.CreateMasterProfile(std::string(kMasterProfileTitle),
                                 std::string(kMasterProfileDescription), false, {});
    profiles.LoadProfiles(a.workdir.empty() ? ProfileFolder(path) : a.workdir);
    CLegacyUserProfile* p = profiles.NewProfile(ProfileFolder(path), a.positive.value_or(true));
    p->SetFilePath(path);

    GeneralPageInput page;
    page.title = a.title;
    page.description = a.description;
    page.passwordControlled = a.passwordStdin;
    // The retyped password is set equal to the typed one, so only the page's other rules can
    // reject it. An empty stdin gives an empty password.
    if (a.passwordStdin) {
        page.password = ReadStdinLine().value_or(std::string());
        page.retypedPassword = page.password;
    }
    const std::string complaint = ValidateGeneralPage(page, *p, profiles);
    if (!complaint.empty()) {
        Complain(complaint);
        return 1;
    }
    // Locks are applied after validation, so a rejected page writes nothing.
    ApplyChanges(*p, a.changes);
    // The file is saved only when the general page applies.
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
    // The file loads before any stdin is read, so a bad file consumes no password line.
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
    // Returns 2 when neither --remove nor --password-stdin was given; the parser already rejects
    // both together. Example: passwd F alone gives remove=false and passwordStdin=false, so the
    // test is true.
    if (a.file.empty() || (a.remove == a.passwordStdin && !a.remove)) return ProfileUsage();
    CLegacyUserProfile p;
    if (!LoadForChange(a, p)) return 1;
    std::string password;
    if (!a.remove) {
        // Stdin order: first the profile's current password when it has one (read in
        // LoadForChange), then this new one.
        password = ReadStdinLine().value_or(std::string());
        // An empty new password is refused; only --remove clears a password.
        if (password.empty()) {
            Complain(kPasswordEntryText);
            return 1;
        }
    }
    // --remove reaches SetPassword with the empty string.
    if (!p.SetPassword(password) || !p.Save(a.file)) {
        Complain(a.file + ": the profile could not be written");
        return 1;
    }
    return 0;
}

}  // namespace

// Returns 2 when --password-stdin comes without --profile, and 0 otherwise.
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
    // Resolve does its work only on the first call; prompts and the ECU are handed to the holder
    // on every successful call.
    if (!Resolve()) return false;
    Run().holder.SetPrompts(prompts);
    Run().holder.Install(ecu);
    return true;
}

namespace {

// Editing user profiles belongs to the master profile.
int RunEdit(const ProfileArgs& a, int (*edit)(const ProfileArgs&)) {
    // Resolving may itself read a password line for the run profile, before the edit reads any of
    // its own.
    if (!Resolve()) return 1;
    if (!MasterCurrent()) {
        Complain("user profiles can only be edited under the master profile");
        return 1;
    }
    return edit(a);
}

}  // namespace

void AddProfileCommand(CLI::App& root, Action& action) {
    // Every subcommand writes into this one ProfileArgs; only one subcommand runs per invocation.
    auto a = std::make_shared<ProfileArgs>();
    CLI::App* profile = root.add_subcommand("profile", "user profiles (.key files)");
    profile->require_subcommand(1);
    profile->footer(
        "Passwords are read from stdin, one per line: first the profile's own password when it\n"
        "is password controlled, then a new password (new, passwd). Creating and changing\n"
        "profiles needs the master profile.");
    auto workdir = [a](CLI::App* c) {
        c->add_option("--workdir", a->workdir,
                      "the profiles' folder (default: the settings' WorkingDirectory)")
            ->type_name("DIR");
    };
    auto file = [a](CLI::App* c) {
        c->add_option("FILE", a->file, "the profile's .key file")->required();
    };
    // Records the action for after parsing. With edit true the verb goes through RunEdit and its
    // master-profile check; list and show pass false, so they resolve no profile.
    auto run = [&action, a](int (*verb)(const ProfileArgs&), bool edit) {
        action = [a, verb, edit] { return edit ? RunEdit(*a, verb) : verb(*a); };
    };

    CLI::App* list = profile->add_subcommand("list", "list the profiles of the working folder");
    workdir(list);
    AddJsonFlag(list, a->json);
    list->callback([run] { run(List, false); });

    CLI::App* show = profile->add_subcommand("show", "print a profile's settings and locks");
    file(show);
    show->callback([run] { run(Show, false); });

    CLI::App* made = profile->add_subcommand("new", "create a profile");
    file(made);
    made->add_option("--title", a->title, "the profile's title")->required();
    made->add_option("--description", a->description, "the profile's description")->required();
    CLI::Option* positive = made->add_flag_callback(
        "--positive", [a] { a->positive = true; }, "everything is locked but what is unlocked");
    CLI::Option* negative = made->add_flag_callback(
        "--negative", [a] { a->positive = false; }, "everything is allowed but what is locked");
    // --positive and --negative cannot both be given; giving neither leaves positive unset.
    positive->excludes(negative);
    AddLockOptions(made, *a);
    made->add_flag("--password-stdin", a->passwordStdin, "read a new password from stdin");
    workdir(made);
    made->callback([run, a] {
        a->titleGiven = a->descriptionGiven = true;
        run(New, true);
    });

    CLI::App* setLock = profile->add_subcommand("set-lock", "change a profile's locks");
    file(setLock);
    AddLockOptions(setLock, *a);
    setLock->add_flag("--password-stdin", a->passwordStdin,
                      "read the profile's password from stdin");
    setLock->callback([run] { run(SetLock, true); });

    CLI::App* passwd = profile->add_subcommand("passwd", "set or remove a profile's password");
    file(passwd);
    CLI::Option* remove = passwd->add_flag("--remove", a->remove, "remove the password");
    // A new password and --remove exclude each other.
    passwd->add_flag("--password-stdin", a->passwordStdin, "read the new password from stdin")
        ->excludes(remove);
    passwd->callback([run] { run(Passwd, true); });
}

}  // namespace calvora::cli
