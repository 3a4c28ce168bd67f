/*
 * Registers the security commands of the main window: PIN control, ECU unlock and lock, and the
 * user-profile select and edit dialogs. Unlock and lock are enabled only while the current device
 * is an ECU, the profile commands only while the document holds profiles. A profile chosen in
 * either dialog goes through ApplyProfileChoice. It sets the document's current profile, applies
 * the change using the logging lock state captured before the dialog opened, saves settings and
 * rebuilds the menus so feature locks take effect. The PIN command first picks a device, opening
 * another chipfile when asked, then runs the PIN dialog on it.
 */
#include "SecurityCommands.h"

#include "CORVFrameWindow.h"
#include "PinControlDialog.h"
#include "ProfileSecurityDialog.h"
#include "ProfileSelectDialog.h"
#include "QtPrompts.h"
#include "SelectDeviceDialog.h"
#include "app/ChipfileCommands.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "platform/Clock.h"
#include "profiles/FeatureSets.h"
#include "profiles/ProfileSession.h"
#include "profiles/UserProfiles.h"
#include "tools/PinControl.h"

namespace calvora {

namespace {

// The device of the PIN command: the ECUs and chipfiles of the session, or another chipfile
// opened first. Empty when cancelled.
std::string ChoosePinDevice(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    if (!ecu) return {};
    DeviceChoiceRequest request;
    request.caption = std::string(kSelectPinDeviceCaption);
    const std::optional<DeviceChoice> choice = CSelectDeviceDialog::Choose(*ecu, request, &window);
    if (!choice) return {};
    // A choice among the session's devices uses the first one; an empty list gives an empty name,
    // which the caller treats as cancelled.
    if (!choice->other) return choice->devices.empty() ? std::string() : choice->devices.front();

    TransferContext context;
    context.prompts = &window.prompts();
    context.clock = &SystemClock::instance();
    const CLegacyUserProfile* profile = doc.CurrentProfile();
    // The profile pointer is captured now; a feature is granted when its set is not locked for
    // that profile.
    context.featureGranted = [profile](std::string_view set) {
        return !FeatureSetLocked(profile, set);
    };
    ChipfileEnvironment env;
    env.workingDirectory = doc.settings().workingDirectory;
    env.familyDirectory = doc.FamilyDirectory();
    env.settings = &doc.store();
    std::string name;
    // A failed or cancelled chipfile open gives an empty name; otherwise name is returned as
    // OpenChipfile left it.
    if (!OpenChipfile(*ecu, context, env, name, {}, false)) return {};
    return name;
}

void RunPinControlCommand(CORVFrameWindow& window) {
    const std::string device = ChoosePinDevice(window);
    if (!device.empty()) RunPinControlOn(window, device);
}

void RunProfileCommand(CORVFrameWindow& window, bool editor) {
    CCalvora5Doc& doc = window.Document();
    UserProfiles* profiles = doc.Profiles();
    if (!profiles) return;
    // The SET_LOGGING lock is read before any dialog runs so ApplyProfileChange can compare it
    // with the new profile's lock.
    const bool loggingBefore = FeatureSetLocked(doc.CurrentProfile(), "SET_LOGGING");
    if (!editor) {
        CSelectProfileDialog dialog(*profiles, doc.CurrentProfileForChange(), &window.prompts(),
                                    SystemClock::instance(), &window);
        // Only an accepted selection changes the profile.
        if (dialog.exec() == QDialog::Accepted)
            ApplyProfileChoice(window, dialog.Current(), loggingBefore);
        return;
    }
    SecurityDialogContext context;
    context.profiles = profiles;
    context.current = doc.CurrentProfileForChange();
    context.prompts = &window.prompts();
    context.clock = &SystemClock::instance();
    context.workingDirectory = doc.settings().workingDirectory;
    context.strings = &doc.StringTable();
    context.ecu = doc.ecu();
    CSecurtyDialog dialog(std::move(context), &window);
    dialog.exec();
    // "E&xit" or closing the window: the changes are applied either way.
    ApplyProfileChoice(window, dialog.Current(), loggingBefore);
}

}  // namespace

void RunPinControlOn(CORVFrameWindow& window, const std::string& deviceName) {
    CORVVirtualECU* ecu = window.Document().ecu();
    // The name is checked against the ECU again because this function is also reachable directly,
    // not only through ChoosePinDevice.
    if (!ecu || !ecu->FindDevice(deviceName)) return;
    CPINControlDialog dialog(&window.prompts(), &window);
    // A cancelled dialog leaves the device untouched.
    if (dialog.exec() != QDialog::Accepted) return;
    // No realtime data runs in this window yet, so there is nothing to pause around the change.
    RunPinControl(*ecu, deviceName, dialog.Result(), &window.prompts());
}

void ApplyProfileChoice(CORVFrameWindow& window, CLegacyUserProfile* chosen,
                        bool loggingLockedBefore) {
    CCalvora5Doc& doc = window.Document();
    UserProfiles* profiles = doc.Profiles();
    // A chosen profile that is null or not held by the collection is ignored.
    if (!profiles || !chosen || !profiles->Contains(chosen)) return;
    doc.SetCurrentProfile(chosen);
    // The PC logger and mapping runs are not part of this window yet: the effects on logged data
    // and on the strategy in use have nothing to act on.
    ApplyProfileChange(*profiles, chosen, loggingLockedBefore, {}, doc.settings());
    // Settings are saved after the change so the choice persists, and the menus are rebuilt to
    // reflect the new profile's feature locks.
    doc.SaveSettings();
    window.BuildMenus();
}

void RegisterSecurityCommands(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    CommandTable& commands = window.Commands();
    // PIN control is always enabled here; with no ECU, ChoosePinDevice returns an empty name and
    // nothing runs.
    commands.Add(SecurityCommand::PinControl, {{}, [&window] { RunPinControlCommand(window); }});
    // These handlers capture the window and document by reference, so both must outlive the
    // command table.
    const auto hasEcu = [&doc] {
        const CORVData_Device* device = doc.CurrentDevice();
        return device && device->isEcu;
    };
    // The flag selects unlock (true) or lock (false) on the current device.
    commands.Add(SecurityCommand::UnlockEcu, {hasEcu, [&window, &doc] {
                                                  RunEcuSecurity(doc.CurrentDevice(), true,
                                                                 &window.prompts());
                                              }});
    commands.Add(SecurityCommand::LockEcu, {hasEcu, [&window, &doc] {
                                                RunEcuSecurity(doc.CurrentDevice(), false,
                                                               &window.prompts());
                                            }});
    // Enabled while a session holds the profiles (no knob-driven mapping run exists yet).
    const auto hasProfiles = [&doc] { return doc.Profiles() != nullptr; };
    // Select applies only an accepted choice, while the editor applies its current profile however
    // it is closed.
    commands.Add(SecurityCommand::SelectUserProfile,
                 {hasProfiles, [&window] { RunProfileCommand(window, false); }});
    commands.Add(SecurityCommand::EditUserProfiles,
                 {hasProfiles, [&window] { RunProfileCommand(window, true); }});
}

}  // namespace calvora
