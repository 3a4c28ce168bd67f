// calvora-cli pin set|remove: the PIN Control command on an ECU or a chipfile. The new PIN
// doubles as its confirmation (a script types it once).

#include <cstdio>
#include <string>

#include "Commands.h"
#include "DeviceOptions.h"
#include "devices/Device.h"
#include "platform/Text.h"
#include "tools/PinControl.h"

namespace calvora::cli {

namespace {

int PinUsage() {
    std::fputs(
        "usage: calvora-cli pin set --config F (--ecu P | --chip F) [--old N] --new NNNN\n"
        "       calvora-cli pin remove --config F (--ecu P | --chip F) [--old N]\n"
        "--old is the device's present PIN (4 or 5 digits; needed when the device has one),\n"
        "--new the new one (4 digits). Outcomes are reported on stderr.\n",
        stderr);
    return 2;
}

}  // namespace

int RunPinCommand(int argc, char** argv) {
    DeviceOptions options;
    if (argc < 2 || !ParseDeviceOptions(argc, argv, 1, options)) return PinUsage();
    std::string verb, oldPin, newPin;
    bool newGiven = false;
    const auto& rest = options.rest;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--old" && i + 1 < rest.size()) {
            oldPin = rest[++i];
        } else if (rest[i] == "--new" && i + 1 < rest.size()) {
            newPin = rest[++i];
            newGiven = true;
        } else if (verb.empty() && !rest[i].starts_with("--")) {
            verb = rest[i];
        } else {
            return PinUsage();
        }
    }
    if (verb == "set" ? (!newGiven || newPin.empty()) : (verb != "remove" || newGiven))
        return PinUsage();

    const PinDialogResult dialog = ValidatePinDialog({oldPin, newPin, newPin});
    if (!dialog.accepted) {
        std::fprintf(stderr, "calvora-cli: %s\n", dialog.complaint.c_str());
        return 2;
    }
    std::unique_ptr<DeviceSession> s = OpenDeviceSession(options);
    if (!s) return 1;
    if (!s->device->isEcu && !GiveChipfilePinOffset(*s->ecu, *s->device)) {
        std::fprintf(stderr, "calvora-cli: the configuration places no PIN in this chipfile\n");
        return 1;
    }
    const PinControlOutcome outcome =
        RunPinControl(*s->ecu, s->deviceName, dialog, s->prompts.get());
    return outcome == PinControlOutcome::Changed || outcome == PinControlOutcome::Removed ? 0 : 1;
}

}  // namespace calvora::cli
