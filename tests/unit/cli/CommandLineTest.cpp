// calvora-cli's command definitions: what each command takes, what it requires, exit status 2 with
// a message naming the option on misuse, and a bash completion that knows every command.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "support/TempDir.h"

namespace calvora::cli {
namespace {

// One parse result. exit is the status the parser would end with, and is empty when the command
// would run; err is what it wrote to standard error.
struct Parsed {
    std::optional<int> exit;  // nothing: the command would run
    std::string err;
};

// Builds a fresh command line for every parse and puts the program name in front as argv[0]. It
// captures both output streams so help and error text stay out of the test log. Standard output is
// dropped and standard error is kept for the checks. The argv pointers point into words, which
// outlives the call.
Parsed Parse(std::vector<std::string> words) {
    auto line = MakeCommandLine();
    words.insert(words.begin(), "calvora-cli");
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Parsed p;
    p.exit = ParseCommandLine(*line, static_cast<int>(argv.size()), argv.data());
    testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// Marks a case in the table whose command line is accepted, so ParseCommandLine returns no exit
// status for it.
constexpr int kRuns = -1;

// Each case lists the words after the program name. For example, "image copy --config c.ec2 --to
// chip:x" lacks --from, so the parser exits with 2 and standard error must contain "--from". Both
// "--pin 70000" and "--pin 12a" are refused with --pin named. Help on any level exits with 0.
TEST(CommandLine, ParsesOrRefusesWithTheOptionNamed) {
    struct Case {
        std::vector<std::string> words;
        int exit;          // kRuns, 0 (help) or 2 (misuse)
        std::string named; // what the message must name on misuse
    };
    const std::vector<Case> cases = {
        {{}, 2, "command is needed"},
        {{"image"}, 2, "copy, backup, restore"},
        {{"--help"}, 0, ""},
        {{"image", "--help"}, 0, ""},
        {{"image", "copy", "--help"}, 0, ""},
        {{"settings", "set", "--help"}, 0, ""},
        {{"bogus"}, 2, "bogus"},
        {{"image", "copy", "--config", "c.ec2", "--to", "chip:x"}, 2, "--from"},
        {{"image", "copy", "--config", "c.ec2", "--from", "ecu:p", "--to", "chip:x"}, kRuns, ""},
        {{"image", "backup", "--config", "c", "--ecu", "p", "--chip", "f"}, 2, "--chip"},
        {{"param", "get", "--config", "c", "--ecu", "p", "RT_X"}, kRuns, ""},
        {{"param", "get", "--config", "c", "--ecu", "p"}, 2, "NAME"},
        {{"param", "get", "--ecu", "p", "RT_X"}, 2, "--config"},
        {{"param", "get", "--config", "c", "--ecu", "p", "--bogus", "RT_X"}, 2, "--bogus"},
        {{"param", "get", "--config", "c", "--ecu", "p", "--pin", "70000", "X"}, 2, "--pin"},
        {{"param", "get", "--config", "c", "--ecu", "p", "--pin", "12a", "X"}, 2, "--pin"},
        {{"param", "get", "--config", "c", "--ecu", "p", "--ecu"}, 2, "--ecu"},
        {{"param", "set", "--config", "c", "--chip", "f", "A=1", "B[2]=3"}, kRuns, ""},
        {{"watch", "--config", "c", "--ecu", "p", "RT_X", "--count", "3"}, kRuns, ""},
        {{"watch", "--config", "c", "RT_X"}, 2, "--ecu"},
        {{"watch", "--config", "c", "--ecu", "p", "RT_X", "--count", "0"}, 2, "--count"},
        {{"watch", "--config", "c", "--ecu", "p", "X", "--changes", "--interval", "5"}, 2,
         "--interval"},
        {{"watch", "--config", "c", "--ecu", "p", "X", "--interval", "0"}, 2, "--interval"},
        {{"config", "value", "f.ec2", "P", "--value", "-5"}, kRuns, ""},
        {{"config", "value", "f.ec2", "P"}, 2, "--raw"},
        {{"config", "value", "f.ec2", "P", "--raw", "1", "--value", "2"}, 2, "--raw"},
        {{"config", "check"}, 2, "FILE"},
        {{"settings", "set", "N", "V", "--type", "float"}, 2, "--type"},
        {{"settings", "--file", "s.ini", "get", "N"}, kRuns, ""},
        {{"settings", "get", "N", "--file", "s.ini"}, kRuns, ""},
        {{"--password-stdin", "strings"}, 2, "--profile"},
        {{"--profile", "a.key", "--password-stdin", "strings", "KEY"}, kRuns, ""},
        {{"profile", "new", "f.key", "--title", "t"}, 2, "--description"},
        {{"profile", "new", "f.key", "--title", "t", "--description", "d", "--lock", "NOPE"}, 2,
         "NOPE"},
        {{"profile", "passwd", "f.key", "--remove", "--password-stdin"}, 2, "--password-stdin"},
        {{"profile", "list", "--json"}, kRuns, ""},
        {{"pin", "set", "--config", "c", "--ecu", "p"}, 2, "--new"},
        {{"demo", "--seconds", "0"}, 2, "--seconds"},
        {{"demo", "--seconds", "2"}, kRuns, ""},
        {{"discover", "--timeout", "-1"}, 2, "--timeout"},
        {{"ecu", "identify", "--ecu", "x", "--port", "y"}, 2, "--port"},
        {{"ecu", "serial", "--port", "/dev/ttyS0", "--json"}, kRuns, ""},
        {{"ecu", "unlock", "--config", "c"}, 2, "--ecu"},
    };
    // Shows the whole command line in any failure message of the case.
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& w : c.words) shown += " " + w;
        SCOPED_TRACE("calvora-cli" + shown);
        const Parsed p = Parse(c.words);
        // An accepted line must yield no exit status; standard error is printed to explain an
        // unexpected refusal.
        if (c.exit == kRuns) {
            EXPECT_FALSE(p.exit.has_value()) << p.err;
            continue;
        }
        ASSERT_TRUE(p.exit.has_value());
        EXPECT_EQ(*p.exit, c.exit);
        // The named text is checked only when the case gives one; help cases check the exit status
        // alone.
        if (!c.named.empty()) EXPECT_NE(p.err.find(c.named), std::string::npos) << p.err;
    }
}

// Collects an app's options by their first long name, written with "--". It skips options with no
// long name and the help flag. With requiredOnly set, it keeps only the required ones.
std::set<std::string> Options(const CLI::App& app, bool requiredOnly) {
    std::set<std::string> out;
    for (const CLI::Option* o : app.get_options()) {
        if (o->get_lnames().empty() || o->get_lnames()[0] == "help") continue;
        if (!requiredOnly || o->get_required()) out.insert("--" + o->get_lnames()[0]);
    }
    return out;
}

// Descends from the root one space-separated word at a time. For example, "image copy" looks up
// the subcommand "image", then "copy" within it. An empty path returns the root itself.
const CLI::App* Find(const CLI::App& app, const std::string& path) {
    const CLI::App* at = &app;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t space = path.find(' ', start);
        if (space == std::string::npos) space = path.size();
        at = at->get_subcommand(path.substr(start, space - start));
        start = space + 1;
    }
    return at;
}

// device is the shared set of device options. with adds and removes names to build each command's
// expected set; watch, for example, is device plus its counting options without --chip. Both the
// full set and the required set must match exactly, so any option added to a command must be added
// here too.
TEST(CommandLine, EachCommandTakesItsOptions) {
    const std::set<std::string> device = {"--config", "--ecu",      "--chip",   "--pin",
                                          "--key",    "--language", "--usb-bus", "--can-interface"};
    auto with = [](std::set<std::string> base, std::initializer_list<const char*> more,
                   std::initializer_list<const char*> less = {}) {
        for (const char* m : more) base.insert(m);
        for (const char* l : less) base.erase(l);
        return base;
    };
    struct Case {
        std::string path;
        std::set<std::string> options, required;
    };
    const std::vector<Case> cases = {
        {"param get", with(device, {"--raw", "--json"}), {"--config"}},
        {"param set", device, {"--config"}},
        {"watch",
         with(device, {"--count", "--seconds", "--interval", "--changes", "--json"}, {"--chip"}),
         {"--config", "--ecu"}},
        {"pin set", with(device, {"--old", "--new"}), {"--config", "--new"}},
        {"pin remove", with(device, {"--old"}), {"--config"}},
        {"ecu identify", {"--ecu", "--port", "--usb-bus", "--can-interface", "--log", "--json"}, {}},
        {"ecu serial", {"--ecu", "--port", "--usb-bus", "--can-interface", "--log", "--json"}, {}},
        {"ecu lock", with(device, {}, {"--chip"}), {"--config", "--ecu"}},
        {"image copy",
         with(device, {"--from", "--to", "--new", "--no-verify", "--force", "--json"},
              {"--ecu", "--chip", "--pin"}),
         {"--config", "--from", "--to"}},
        {"image backup", with(device, {"--workdir", "--no-verify", "--force", "--json"}, {"--pin"}),
         {"--config"}},
        {"image restore", with(device, {"--workdir", "--no-verify", "--force", "--json"}, {"--pin"}),
         {"--config"}},
        {"discover", {"--timeout", "--usb-bus", "--ports", "--can", "--json"}, {}},
        {"profile list", {"--workdir", "--json"}, {}},
        {"config check", {"--language"}, {}},
        {"demo", {"--seconds", "--keep-settings", "--pace"}, {}},
        {"page check", {"--config", "--language"}, {"--config"}},
    };
    auto line = MakeCommandLine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CLI::App* app = Find(*line->app, c.path);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(Options(*app, false), c.options);
        EXPECT_EQ(Options(*app, true), c.required);
    }
    // The shared device options are one declaration: the same text wherever they appear.
    for (const char* name : {"--ecu", "--config", "--pin", "--usb-bus"}) {
        // The description under param get is the reference; each listed command must carry
        // identical text for the same option.
        const std::string first = Find(*line->app, "param get")->get_option(name)->get_description();
        for (const char* path : {"param set", "watch", "pin set", "ecu lock"})
            EXPECT_EQ(Find(*line->app, path)->get_option(name)->get_description(), first)
                << path << " " << name;
    }
}

// Runs the generated completion in bash for each line and returns what it offers, one reply
// per line, words separated by blanks.
std::vector<std::string> Complete(const std::string& script,
                                  const std::vector<std::vector<std::string>>& lines) {
    test::TempDir dir;
    const std::string path = dir.path() + "/complete.sh";
    {
        std::ofstream out(path + ".tmp");
        out << script << "\n";
        for (const auto& words : lines) {
            out << "COMP_WORDS=(calvora-cli";
            for (const std::string& w : words) out << " '" << w << "'";
            // COMP_CWORD is words.size() because calvora-cli sits at index 0, so it points at the
            // last word. For example, {"image", ""} gives COMP_CWORD=2, which makes the empty word
            // the one being completed.
            out << "); COMP_CWORD=" << words.size() << "; COMPREPLY=(); _calvora_cli; "
                << "echo \"${COMPREPLY[*]}\"\n";
        }
    }
    // The stream is closed before the rename, so bash only ever sees the complete script.
    std::filesystem::rename(path + ".tmp", path);
    std::vector<std::string> replies;
    FILE* pipe = ::popen(("bash " + path).c_str(), "r");
    // If bash cannot be started, no replies come back, and the caller's size assertion fails.
    if (!pipe) return replies;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, pipe)) {
        std::string reply = buf;
        if (!reply.empty() && reply.back() == '\n') reply.pop_back();
        // Blanks on both sides let the caller match a whole word by searching for " word ".
        replies.push_back(" " + reply + " ");
    }
    ::pclose(pipe);
    return replies;
}

// Builds two kinds of lines for each visible command path. The first is the parent's words plus an
// empty word, which must offer the command's own name. The second is the command's words plus ARG
// and "--", which must offer each of its options. For example, "image copy" gives {"image", ""}
// expecting "copy", and {"image", "copy", "ARG", "--"} expecting "--from".
TEST(CommandLine, CompletionKnowsEveryCommandAndItsOptions) {
    auto line = MakeCommandLine();
    const std::string script = BashCompletion(*line->app);
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> expected;
    std::vector<std::string> shown;
    for (const std::string& path : CommandPaths(*line->app)) {
        const CLI::App* app = Find(*line->app, path);
        if (app->get_group().empty()) continue;  // hidden from users
        // The command's own word is offered after its parent's words ...
        std::vector<std::string> words;
        std::size_t start = 0;
        while (start < path.size()) {
            std::size_t space = path.find(' ', start);
            if (space == std::string::npos) space = path.size();
            words.push_back(path.substr(start, space - start));
            start = space + 1;
        }
        // The parent's words with an empty current word; for a top-level command the line is the
        // empty word alone.
        std::vector<std::string> parent(words.begin(), words.end() - 1);
        parent.push_back("");
        lines.push_back(parent);
        expected.push_back(words.back());
        shown.push_back(path);
        // ... and each of its options after its own words, even behind other arguments.
        for (const std::string& option : Options(*app, false)) {
            std::vector<std::string> after = words;
            after.push_back("ARG");
            after.push_back("--");
            lines.push_back(after);
            expected.push_back(option);
            shown.push_back(path + " ... " + option);
        }
    }
    // The lower bound keeps the test from passing on a near-empty command list.
    ASSERT_GT(lines.size(), 30u);
    const std::vector<std::string> replies = Complete(script, lines);
    // Each line needs its own reply before replies and lines can be matched by index.
    ASSERT_EQ(replies.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(replies[i].find(" " + expected[i] + " "), std::string::npos)
            << shown[i] << " offered:" << replies[i];
}

}  // namespace
}  // namespace calvora::cli
