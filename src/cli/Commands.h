#pragma once
// Command handlers of calvora-cli. Each gets the arguments from its command word on (argv[0] is
// the word itself, e.g. "strings") and returns the process exit code: 0 done, 1 failed, 2 usage.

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
int RunEcuCommand(int argc, char** argv);

// image copy --config F --from (ecu:PORT | chip:FILE) --to (ecu:PORT | chip:FILE)... [--new]
//            [--no-verify]
// image backup|restore --config F (--ecu PORT | --chip FILE) [--workdir DIR]
//   Whole calibration images between devices; 0 only when every target was written.
int RunImageCommand(int argc, char** argv);

}  // namespace calvora::cli

