#pragma once
// Command handlers of calvora-cli. Each gets the arguments from its command word on (argv[0] is
// the word itself, e.g. "strings") and returns the process exit code: 0 done, 1 failed, 2 usage.

namespace calvora {
class CORVVirtualECU;
class Prompts;
}  // namespace calvora

namespace calvora::cli {

// config check|dump FILE [--language NAME]
// config value FILE PARAM (--raw N | --value X) [--language NAME]
int RunConfigCommand(int argc, char** argv);

// param get|set --config F (--ecu P | --chip F) ...
int RunParamCommand(int argc, char** argv);

// watch --config F --ecu P NAME... [--count N] [--seconds S]
int RunWatchCommand(int argc, char** argv);

// strings [--language NAME] [KEY]
//   Prints the language table as "key<TAB>text" lines, or the one text of KEY.
int RunStringsCommand(int argc, char** argv);

// settings [--file PATH] get NAME
//          [--file PATH] set NAME VALUE [--type text|number|binary]
//          [--file PATH] delete NAME
//          [--file PATH] list [KEYPATH]
//   NAME is a value of the program's settings key, or KEYPATH/NAME for a value elsewhere.
int RunSettingsCommand(int argc, char** argv);

// ecu identify|serial --port PATH [--log]
//   Prints the ECU's identifier or serial number; on failure the result text goes to stderr.
// ecu lock|unlock --config F --ecu P
//   Drives the ECU's security lock with the code taken from its identifier.
int RunEcuCommand(int argc, char** argv);

// pin set|remove --config F (--ecu P | --chip F) [--old N] [--new N]
int RunPinCommand(int argc, char** argv);

// image copy --config F --from (ecu:PORT | chip:FILE) --to (ecu:PORT | chip:FILE)... [--new]
//            [--no-verify]
// image backup|restore --config F (--ecu PORT | --chip FILE) [--workdir DIR]
//   Whole calibration images between devices; 0 only when every target was written.
int RunImageCommand(int argc, char** argv);

// demo [--seconds N] [--keep-settings]
//   A session against the simulated ECU: identification, configuration, calibration, live values.
int RunDemoCommand(int argc, char** argv);
int RunDiscoverCommand(int argc, char** argv);  // discover [--timeout S] [--usb-bus D] [--ports P,..]

// profile list|show|new|set-lock|passwd ...
int RunProfileCommand(int argc, char** argv);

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
