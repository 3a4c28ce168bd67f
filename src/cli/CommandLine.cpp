/*
 * Builds the command tree of calvora-cli with CLI11, parses argv into one Action, and generates a
 * bash completion script and a roff man page from that same tree. MakeCommandLine adds the global
 * options, lets each command file add its subcommands whose callbacks only store a closure in
 * CommandLine::action, and adds a hook that sets the run profile once parsing is complete.
 * ParseCommandLine runs the parse, turns help requests into their exit code and errors into a
 * message naming the command path with exit 2, and leaves running the action to its caller. The
 * generators walk named subcommands depth first, treating nameless subcommands as option groups
 * whose options belong to their parent.
 */
#include "CommandLine.h"

#include <cstdio>
#include <sstream>

#include "Commands.h"
#include "DeviceOptions.h"
#include "MapRunCommand.h"
#include "comms/USBLink.h"

namespace calvora::cli {

namespace {

// Bound to -q/--quiet and read through QuietRun; MakeCommandLine resets it to false so every new
// command line starts without it.
bool g_quiet = false;

// A value that may not be empty (an empty folder or name would silently mean "the default").
const CLI::Validator kNotEmpty(
    [](std::string& text) { return text.empty() ? std::string("needs a value") : std::string(); },
    "", "not empty");

// --pin: a number 0-65535, as the devices store it.
const CLI::Validator kPinNumber(
    [](std::string& text) {
        // The length and digit tests come first so std::stoul only ever sees one to five digits
        // and cannot throw: "70000" passes them and is refused by value, "123456" by length, "-1"
        // by its sign.
        if (text.empty() || text.size() > 5 ||
            text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) > 65535)
            return std::string("takes a number 0-65535");
        return std::string();
    },
    "", "PIN");

}  // namespace

bool QuietRun() {
    return g_quiet;
}

// which is a mask of DeviceOptionSet bits; each set bit adds its option bound to o, which must
// outlive parsing. Example: kOptEcu | kOptChip adds both and makes them exclude each other.
void AddDeviceOptions(CLI::App* c, DeviceOptions& o, unsigned which) {
    if (which & kOptConfig)
        c->add_option("--config", o.config, "the configuration file (.ec2, or .ecf with its .inf)")
            ->type_name("FILE")
            ->check(kNotEmpty);
    if (which & kOptEcu)
        c->add_option("--ecu", o.ecu,
                      "the ECU: PATH or COMn (serial port), usb:NAME, can:CHANNEL (1-7) or "
                      "can:TX:RX (hexadecimal identifiers)")
            ->type_name("ECU")
            ->check(kNotEmpty);
    if (which & kOptChip)
        c->add_option("--chip", o.chip, "a chipfile instead of an ECU")
            ->type_name("FILE")
            ->check(kNotEmpty);
    if ((which & kOptEcu) && (which & kOptChip)) c->get_option("--ecu")->excludes("--chip");
    // --pin and --key are written through callbacks, so their fields change only when the option
    // appears on the line.
    if (which & kOptPin)
        c->add_option_function<std::string>(
             "--pin", [&o](const std::string& v) { o.pin = v; }, "the device's PIN (0-65535)")
            ->type_name("N")
            ->check(kPinNumber);
    if (which & kOptKey)
        c->add_option_function<std::string>(
             "--key", [&o](const std::string& v) { o.key = v; }, "the unlock key of a locked ECU")
            ->type_name("ABC");
    if (which & kOptLanguage)
        c->add_option("--language", o.language, "the configuration's language (default English)")
            ->type_name("NAME");
    // These two options act at parse time: each value goes straight to the USB and CAN settings
    // rather than into o.
    if (which & kOptLinks) {
        c->add_option_function<std::string>(
             "--usb-bus", [](const std::string& dir) { SetUSBBusDirectory(dir); },
             "the simulated USB bus folder (else $CALVORA_USB_BUS)")
            ->type_name("DIR")
            ->check(kNotEmpty);
        c->add_option_function<std::string>(
             "--can-interface", [](const std::string& name) { SetCanInterfaceName(name); },
             "the USB-CAN interface of can: ECUs, named as for usb: (default: the first present)")
            ->type_name("NAME")
            ->check(kNotEmpty);
    }
}

void AddJsonFlag(CLI::App* command, bool& json) {
    command->add_flag("--json", json, "print the result as JSON on stdout");
}

std::unique_ptr<CommandLine> MakeCommandLine() {
    auto line = std::make_unique<CommandLine>();
    line->app = std::make_unique<CLI::App>("calvora-cli: the Calvora engine without a window",
                                           "calvora-cli");
    CLI::App& app = *line->app;
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 failed, 2 misuse of the command line.");
    g_quiet = false;
    // Held in shared pointers so the parse-complete callback can still read them after this
    // function returns.
    auto profile = std::make_shared<std::string>();
    auto passwordStdin = std::make_shared<bool>(false);
    app.add_option("--profile", *profile,
                   "obey this user profile (default: the remembered one, else the master profile, "
                   "which allows everything)")
        ->type_name("FILE");
    app.add_flag("--password-stdin", *passwordStdin,
                 "read the profile's password from the first line of stdin")
        ->needs("--profile");
    app.add_flag("-q,--quiet", g_quiet, "no progress lines on stderr");
    // The reference points into the heap-held CommandLine, so every callback that stores into it
    // stays valid as long as the returned object.
    Action& action = line->action;
    AddConfigCommand(app, action);
    AddStringsCommand(app, action);
    AddSettingsCommand(app, action);
    AddEcuCommand(app, action);
    AddParamCommand(app, action);
    AddWatchCommand(app, action);
    AddImageCommand(app, action);
    AddPinCommand(app, action);
    AddProfileCommand(app, action);
    AddDiscoverCommand(app, action);
    AddDemoCommand(app, action);
    AddPageCommand(app, action);
    AddCodeCommand(app, action);
    // AddMapCommand returns the "map" subcommand so that "map run" is added beneath it rather than
    // under the root.
    AddMapRunCommand(*AddMapCommand(app, action), action);
    AddLogCommand(app, action);
    AddEcuLoggerCommand(app, action);

    CLI::App* completion = app.add_subcommand("completion", "print the bash completion script");
    CLI::App* const root = &app;
    completion->callback([&action, root] {
        action = [root] {
            const std::string text = BashCompletion(*root);
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        };
    });
    CLI::App* man = app.add_subcommand("man", "print the manual page (roff)");
    // An empty group hides "man" from --help; ManCommands and the completion word lists also skip
    // commands in an empty group.
    man->group("");  // for the build, not for users
    man->callback([&action, root] {
        action = [root] {
            const std::string text = ManPage(*root);
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        };
    });

    // The profile applies to whatever command runs; its check comes before the command.
    app.parse_complete_callback([&action, profile, passwordStdin] {
        (void)action;
        SetRunProfile(profile->empty() ? nullptr : profile->c_str(), *passwordStdin);
    });
    return line;
}

std::optional<int> ParseCommandLine(CommandLine& line, int argc, const char* const* argv) {
    try {
        line.app->parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // exit() prints the help text and returns its exit code, which ends the run here.
        return line.app->exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return line.app->exit(e);
    } catch (const CLI::ParseError& e) {
        // A missing or unknown command word: name the word and the commands that would do.
        const CLI::App* at = line.app.get();
        std::string path = "calvora-cli";
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (const CLI::App* sub : at->get_subcommands())
                if (!sub->get_name().empty()) {
                    at = sub;
                    path += " " + sub->get_name();
                    deeper = true;
                    break;
                }
        }
        std::string message = e.what();
        // Only when the deepest command reached needs a subcommand and got none is CLI11's message
        // replaced; other errors keep their own text.
        if (at->get_require_subcommand_min() > 0 && at->get_subcommands().empty()) {
            std::string words;
            // get_subcommands with an empty filter lists them all; nameless option groups and
            // commands of an empty group (such as "man") are left out of the suggestions.
            for (const CLI::App* sub : at->get_subcommands({}))
                if (!sub->get_name().empty() && !sub->get_group().empty())
                    words += (words.empty() ? "" : ", ") + sub->get_name();
            // The first leftover word is taken as the unknown command. Example: "calvora-cli code
            // frob" prints "unknown command 'frob' (commands: download, reboot)".
            const std::vector<std::string> rest = at->remaining();
            message = rest.empty() ? "a command is needed: " + words
                                   : "unknown command '" + rest.front() + "' (commands: " + words + ")";
        }
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for more information.\n", path.c_str(),
                     message.c_str(), path.c_str());
        return 2;
    }
    // A parse that set no action also ends as misuse, so the caller only ever runs a chosen
    // action.
    if (!line.action) return 2;
    return std::nullopt;
}

// ---- generated texts ----

namespace {

// Named subcommands; option groups are nameless ones.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
    // CLI11 models option groups as nameless subcommands, so only named ones count as commands
    // here.
    std::vector<const CLI::App*> out;
    for (const CLI::App* sub : app.get_subcommands({}))
        if (!sub->get_name().empty()) out.push_back(sub);
    return out;
}

// Depth first, each path before those beneath it. Example: "config", "config check", "config
// dump", ...
void CollectPaths(const CLI::App& app, const std::string& prefix, std::vector<std::string>& out) {
    for (const CLI::App* sub : Commands(app)) {
        const std::string path = prefix.empty() ? sub->get_name() : prefix + " " + sub->get_name();
        out.push_back(path);
        CollectPaths(*sub, path, out);
    }
}

// Long names get "--" and short names "-", followed by the options of nameless option groups, such
// as --raw and --value of "config value".
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
        for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    }
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name().empty())
            for (const std::string& n : OptionNames(*sub)) names.push_back(n);
    return names;
}

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Example: "config check" becomes "config/check", the form the completion script builds in $path.
std::string ShellCaseLabel(const std::string& path) {
    std::string label = path;
    for (char& c : label)
        if (c == ' ') c = '/';
    return label;
}

// Each case lists the visible subcommands and every option name of one command path; the recursion
// still descends into hidden commands, so their options complete too.
void CompletionCases(const CLI::App& app, const std::string& path, std::string& out) {
    std::vector<std::string> words;
    for (const CLI::App* sub : Commands(app))
        if (!sub->get_group().empty()) words.push_back(sub->get_name());
    for (const std::string& o : OptionNames(app)) words.push_back(o);
    out += "        \"" + ShellCaseLabel(path) + "\") words=\"" + Join(words) + "\" ;;\n";
    for (const CLI::App* sub : Commands(app))
        CompletionCases(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), out);
}

// Backslash becomes \e and every hyphen \-. A leading '.' or apostrophe gets \& in front, because
// roff would otherwise take the line as a request.
std::string RoffEscape(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// One .SS section per visible command, named by its full path, then one .TP entry per option
// including those of its option groups; hidden commands and everything beneath them are skipped.
void ManCommands(const CLI::App& app, const std::string& path, std::string& out) {
    for (const CLI::App* sub : Commands(app)) {
        if (sub->get_group().empty()) continue;
        const std::string full = path.empty() ? sub->get_name() : path + " " + sub->get_name();
        out += ".SS " + RoffEscape(full) + "\n" + RoffEscape(sub->get_description()) + "\n";
        std::vector<const CLI::Option*> options = sub->get_options();
        for (const CLI::App* group : sub->get_subcommands({}))
            if (group->get_name().empty())
                for (const CLI::Option* o : group->get_options()) options.push_back(o);
        for (const CLI::Option* o : options) {
            // The help option appears under either name form, so both forms are checked.
            if (o->get_name() == "--help,-h" || o->get_lnames() == std::vector<std::string>{"help"})
                continue;
            // The italic type name is added only for a non-positional option that takes a value
            // and has a type name, as in "--file F.h86".
            out += ".TP\n.B " + RoffEscape(o->get_name(false, true)) +
                   (o->nonpositional() && o->get_type_size() != 0 && !o->get_type_name().empty()
                        ? " \\fI" + RoffEscape(o->get_type_name()) + "\\fR"
                        : std::string()) +
                   "\n" + RoffEscape(o->get_description()) + "\n";
        }
        ManCommands(*sub, full, out);
    }
}

}  // namespace

std::vector<std::string> CommandPaths(const CLI::App& app) {
    std::vector<std::string> out;
    CollectPaths(app, "", out);
    return out;
}

// The generated function first replays the words typed so far, extending $path while each word is
// a subcommand at the current path, then chooses candidate words by the final path.
std::string BashCompletion(const CLI::App& app) {
    std::string out =
        "# bash completion for calvora-cli; generated from its command definitions\n"
        "_calvora_cli() {\n"
        "    local cur path word words i\n"
        "    cur=${COMP_WORDS[COMP_CWORD]}\n"
        "    path=\"\"\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        word=${COMP_WORDS[i]}\n"
        "        case \"${path:-/}\" in\n";
    // Which words are subcommands under each path.
    std::vector<std::pair<std::string, std::vector<std::string>>> levels;
    // Records only commands that have subcommands, keyed by their path with "/" separators; the
    // root's path is empty.
    std::function<void(const CLI::App&, const std::string&)> walk = [&](const CLI::App& a,
                                                                       const std::string& p) {
        std::vector<std::string> subs;
        for (const CLI::App* sub : Commands(a)) subs.push_back(sub->get_name());
        if (!subs.empty()) levels.emplace_back(p, subs);
        for (const CLI::App* sub : Commands(a))
            walk(*sub, p.empty() ? sub->get_name() : p + "/" + sub->get_name());
    };
    walk(app, "");
    for (const auto& [p, subs] : levels) {
        std::string alternatives;
        for (const std::string& s : subs) alternatives += (alternatives.empty() ? "" : "|") + s;
        // The root level is labelled "/", matching "${path:-/}" in the replay loop, which stands
        // for an empty path.
        out += "            \"" + (p.empty() ? std::string("/") : p) + "\") case \"$word\" in " +
               alternatives + ") path=${path:+$path/}$word ;; esac ;;\n";
    }
    out +=
        "        esac\n"
        "    done\n"
        "    case \"$path\" in\n";
    CompletionCases(app, "", out);
    out +=
        "        *) words=\"\" ;;\n"
        "    esac\n"
        "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        "    [ ${#COMPREPLY[@]} -eq 0 ] && COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    return 0\n"
        "}\n"
        "complete -F _calvora_cli calvora-cli\n";
    return out;
}

std::string ManPage(const CLI::App& app) {
    std::string out = ".TH CALVORA\\-CLI 1 \"\" \"Calvora\" \"User Commands\"\n";
    std::string what = app.get_description();
    // Drops the leading "calvora-cli: " (13 characters) from the description so the NAME line does
    // not repeat the program name.
    if (what.rfind("calvora-cli: ", 0) == 0) what.erase(0, 13);
    out += ".SH NAME\ncalvora\\-cli \\- " + RoffEscape(what) + "\n";
    out += ".SH SYNOPSIS\n.B calvora\\-cli\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR ...\n";
    out += ".SH OPTIONS\n";
    for (const CLI::Option* o : app.get_options()) {
        // The root's --help is skipped, like the help entries in the command sections.
        if (o->get_lnames() == std::vector<std::string>{"help"}) continue;
        out += ".TP\n.B " + RoffEscape(o->get_name(false, true)) +
               (o->get_type_size() != 0 && !o->get_type_name().empty()
                    ? " \\fI" + RoffEscape(o->get_type_name()) + "\\fR"
                    : std::string()) +
               "\n" + RoffEscape(o->get_description()) + "\n";
    }
    out += ".SH COMMANDS\nEvery command and subcommand prints its options with \\fB\\-\\-help\\fR.\n";
    ManCommands(app, "", out);
    out += ".SH EXIT STATUS\n0 done, 1 failed, 2 misuse of the command line.\n";
    return out;
}

}  // namespace calvora::cli
