/*
 * Registers the PIN Control, Unlock ECU and Lock ECU commands on the main window's command table.
 * PIN Control picks a device through the device selection dialog, or opens another chipfile when
 * asked to. It then runs the PIN dialog and hands the result to RunPinControl on the session's
 * virtual ECU. Unlock and Lock act on the document's current device and are enabled only while
 * that device is an ECU.
 */
#include "gui/tools/PinCommands.h"

#include "app/ChipfileCommands.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "gui/devices/SelectDeviceDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/QtPrompts.h"
#include "gui/tools/PinControlDialog.h"
#include "platform/Clock.h"
#include "profiles/FeatureSets.h"
#include "tools/PinControl.h"

namespace calvora {

namespace {

// The device of the PIN command: the ECUs and chipfiles of the session, or another chipfile
// opened first. Empty when cancelled.
std::string ChoosePinDevice(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    // Without a session ECU there is nothing to choose from, so the command ends as if cancelled.
    if (!ecu) return {};
    DeviceChoiceRequest request;
    request.caption = std::string(kSelectPinDeviceCaption);
    const std::optional<DeviceChoice> choice = CSelectDeviceDialog::Choose(*ecu, request, &window);
    if (!choice) return {};
    // A plain choice yields its first selected device; an empty selection counts as a cancel.
    if (!choice->other) return choice->devices.empty() ? std::string() : choice->devices.front();

    TransferContext context;
    context.prompts = &window.prompts();
    context.clock = &SystemClock::instance();
    const CLegacyUserProfile* profile = doc.CurrentProfile();
    // Feature permissions are answered from the profile that was current when the command started.
    context.featureGranted = [profile](std::string_view set) {
        return !FeatureSetLocked(profile, set);
    };
    ChipfileEnvironment env;
    env.workingDirectory = doc.settings().workingDirectory;
    env.familyDirectory = doc.FamilyDirectory();
    env.settings = &doc.store();
    std::string name;
    // OpenChipfile fills name with the opened device; a false return gives the empty name, which
    // ends the command.
    if (!OpenChipfile(*ecu, context, env, name, {}, false)) return {};
    return name;
}

void RunPinControlCommand(CORVFrameWindow& window) {
    const std::string device = ChoosePinDevice(window);
    if (!device.empty()) RunPinControlOn(window, device);
}

}  // namespace

void RunPinControlOn(CORVFrameWindow& window, const std::string& deviceName) {
    CORVVirtualECU* ecu = window.Document().ecu();
    // The name is checked against the ECU again because any caller may pass one; an unknown name
    // ends silently.
    if (!ecu || !ecu->FindDevice(deviceName)) return;
    CPINControlDialog dialog(&window.prompts(), &window);
    if (dialog.exec() != QDialog::Accepted) return;
    // No realtime data runs in this window yet, so there is nothing to pause around the change.
    RunPinControl(*ecu, deviceName, dialog.Result(), &window.prompts());
}

void RegisterPinCommands(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    CommandTable& commands = window.Commands();
    // The empty first member gives PIN Control no enable check. All lambdas keep references to
    // window and its document, so both must outlive the table.
    commands.Add(CommandId::PinControl, {{}, [&window] { RunPinControlCommand(window); }});
    const auto hasEcu = [&doc] {
        const CORVData_Device* device = doc.CurrentDevice();
        return device && device->isEcu;
    };
    commands.Add(CommandId::UnlockEcu, {hasEcu, [&window, &doc] {
                                            RunEcuSecurity(doc.CurrentDevice(), true,
                                                           &window.prompts());
                                        }});
    commands.Add(CommandId::LockEcu, {hasEcu, [&window, &doc] {
                                          RunEcuSecurity(doc.CurrentDevice(), false,
                                                         &window.prompts());
                                      }});
}

}  // namespace calvora
