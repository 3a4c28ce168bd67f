// calvora-cli pin set|remove: the PIN Control command on an ECU or a chipfile. The new PIN
// doubles as its confirmation (a script types it once).

#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "DeviceOptions.h"
#include "devices/Device.h"
#include "platform/Text.h"
#include "tools/PinControl.h"

namespace calvora::cli {

namespace {

// Returns 2 for usage problems (not exactly one device, or a PIN pair the dialog rejects), 1 when
// the session cannot be opened or the chipfile has no PIN place, and 0 only when RunPinControl
// reports Changed or Removed.
int RunPin(const DeviceOptions& options, const std::string& oldPin, const std::string& newPin) {
    if (!CheckOneDevice(options)) return 2;
    // The new PIN fills both the new and the confirmation entry, so the dialog's own rules decide.
    // For remove, newPin keeps its empty default because that subcommand has no --new option.
    const PinDialogResult dialog = ValidatePinDialog({oldPin, newPin, newPin});
    if (!dialog.accepted) {
        std::fprintf(stderr, "calvora-cli: %s\n", dialog.complaint.c_str());
        return 2;
    }
    std::unique_ptr<DeviceSession> s = OpenDeviceSession(options);
    if (!s) return 1;
    // A chipfile needs its PIN offset taken from the configuration before RunPinControl can work
    // on it; an ECU skips this step.
    if (!s->device->isEcu && !GiveChipfilePinOffset(*s->ecu, *s->device)) {
        std::fprintf(stderr, "calvora-cli: the configuration places no PIN in this chipfile\n");
        return 1;
    }
    const PinControlOutcome outcome =
        RunPinControl(*s->ecu, s->deviceName, dialog, s->prompts.get());
    return outcome == PinControlOutcome::Changed || outcome == PinControlOutcome::Removed ? 0 : 1;
}

}  // namespace

void AddPinCommand(CLI::App& root, Action& action) {
    struct Options {
        DeviceOptions device;
        std::string oldPin, newPin;
    };
    // Both subcommands write into this one shared Options, and the stored action keeps it alive
    // after this function returns; require_subcommand(1) means exactly one subcommand runs.
    auto o = std::make_shared<Options>();
    CLI::App* pin =
        root.add_subcommand("pin", "set, change or remove the PIN of an ECU or a chipfile");
    pin->require_subcommand(1);
    pin->footer("Outcomes are reported on stderr.");
    for (const char* verb : {"set", "remove"}) {
        const bool set = std::string(verb) == "set";
        CLI::App* c = pin->add_subcommand(verb, set ? "set or change the device's PIN"
                                                    : "remove the device's PIN");
        c->footer(kEcuFormsUsage);
        AddDeviceOptions(c, o->device, kOptAllDevice);
        c->get_option("--config")->required();
        c->add_option("--old", o->oldPin,
                      "the device's present PIN (4 or 5 digits; needed when it has one)")
            ->type_name("N");
        if (set)
            c->add_option("--new", o->newPin, "the new PIN (4 digits)")
                ->type_name("NNNN")
                ->required();
        // The callback only records the action; RunPin runs later and reads the parsed values
        // through o. action is captured by reference, so it must outlive parsing.
        c->callback([&action, o] {
            action = [o] { return RunPin(o->device, o->oldPin, o->newPin); };
        });
    }
}

}  // namespace calvora::cli
