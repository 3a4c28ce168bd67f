#pragma once
// The first start of the program for a user: with no settings file yet, a working directory is
// made from the shipped demo files and the settings are seeded so the first session has a
// configuration. No serial port is enabled: a simulated ECU is only ever used on request.

#include <string>
#include <vector>

namespace calvora {

class SettingsStore;

// $CALVORA_RESOURCES when set; else ../share/calvora/resources beside the executable, else the
// first "resources" folder with a "demo" folder in the executable's parents (up to five levels:
// the source tree above the build tree). Empty when none exists.
std::string FindResourcesDirectory();
// $XDG_DATA_HOME/calvora, else ~/.local/share/calvora.
std::string DefaultWorkingDirectory();

struct FirstRunResult {
    bool ran = false;  // there was no settings file
    bool ok = false;   // the working directory and the settings were made
    std::string workingDirectory;
    std::string configuration;        // the seeded current configuration, or empty
    std::vector<std::string> copied;  // files copied into the working directory
};

// When the store's file does not exist: creates workingDirectory, copies the regular files of
// resources/demo into it (files already there are kept) and writes the settings. Nothing is done
// when the settings file exists.
FirstRunResult RunFirstRun(SettingsStore& store, const std::string& resourcesDirectory,
                           const std::string& workingDirectory);

}  // namespace calvora
