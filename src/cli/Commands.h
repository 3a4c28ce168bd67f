#pragma once
// Shared pieces of calvora-cli's commands. Every command returns the process exit code: 0 done,
// 1 failed, 2 usage.

namespace calvora {
class CORVVirtualECU;
class Prompts;
}  // namespace calvora

namespace calvora::cli {

// Each command is declared with its options in CommandLine.h (AddXCommand, beside its code).

// The global options --profile FILE and --password-stdin (given before the command word): the
// user profile every device command of this run obeys. Without them the run obeys the profile
// the settings remember, which is the master profile (everything allowed) unless one is
// remembered. 0, or 2 for a usage error.
int SetRunProfile(const char* file, bool passwordStdin);
// Chooses the run's profile once (reading and checking the file and its password) and makes the
// configuration object's feature check obey it. False (with a message) when the profile cannot
// be used: nothing may then be done.
bool InstallRunProfile(CORVVirtualECU& ecu, Prompts* prompts);

}  // namespace calvora::cli
