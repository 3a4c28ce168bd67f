#pragma once
// The command line of calvora-cli: every command and subcommand with its options, declared with
// CLI11 beside the code that runs it. Parsing only chooses what to run; nothing touches a
// device or a file until the chosen action is called.

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace calvora::cli {

// What a parsed command line runs; returns the process exit code (0 done, 1 failed, 2 usage).
using Action = std::function<int()>;

// The options every device command shares; which of them a command takes is chosen by flags.
struct DeviceOptions;
enum DeviceOptionSet : unsigned {
    kOptConfig = 1u << 0,    // --config FILE
    kOptEcu = 1u << 1,       // --ecu ECU
    kOptChip = 1u << 2,      // --chip FILE
    kOptPin = 1u << 3,       // --pin N
    kOptKey = 1u << 4,       // --key ABC
    kOptLanguage = 1u << 5,  // --language NAME
    kOptLinks = 1u << 6,     // --usb-bus DIR, --can-interface NAME
    kOptAllDevice = 0x7f,
};
void AddDeviceOptions(CLI::App* command, DeviceOptions& options, unsigned which);
// Adds --json (machine-readable output on stdout) to a command.
void AddJsonFlag(CLI::App* command, bool& json);

// Each command file declares its command(s) under the root and sets action when chosen.
void AddConfigCommand(CLI::App& root, Action& action);
void AddStringsCommand(CLI::App& root, Action& action);
void AddSettingsCommand(CLI::App& root, Action& action);
void AddEcuCommand(CLI::App& root, Action& action);
void AddParamCommand(CLI::App& root, Action& action);
void AddWatchCommand(CLI::App& root, Action& action);
void AddImageCommand(CLI::App& root, Action& action);
void AddPinCommand(CLI::App& root, Action& action);
void AddProfileCommand(CLI::App& root, Action& action);
void AddDiscoverCommand(CLI::App& root, Action& action);
void AddDemoCommand(CLI::App& root, Action& action);
void AddPageCommand(CLI::App& root, Action& action);
void AddCodeCommand(CLI::App& root, Action& action);
// The "map" command (get, set); further map subcommands are added to what it returns.
CLI::App* AddMapCommand(CLI::App& root, Action& action);
void AddLogCommand(CLI::App& root, Action& action);
void AddEcuLoggerCommand(CLI::App& root, Action& action);

// The whole command line, with the global options (--profile, --password-stdin, --quiet).
struct CommandLine {
    std::unique_ptr<CLI::App> app;
    Action action;
};
std::unique_ptr<CommandLine> MakeCommandLine();

// Parses argv: the exit code when the run ends here (help printed: 0; misuse: a message naming
// the option on stderr and 2), nothing when line.action is to be run.
std::optional<int> ParseCommandLine(CommandLine& line, int argc, const char* const* argv);

// Whether progress is silenced for this run (--quiet).
bool QuietRun();

// The bash completion script of the command line, and a man page in roff.
std::string BashCompletion(const CLI::App& app);
std::string ManPage(const CLI::App& app);

// Every command path the command line knows ("config check", "image copy", ...), depth first.
std::vector<std::string> CommandPaths(const CLI::App& app);

}  // namespace calvora::cli
