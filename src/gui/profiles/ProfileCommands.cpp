#include "gui/profiles/ProfileCommands.h"

#include "gui/profiles/ProfileSecurityDialog.h"
#include "gui/profiles/ProfileSelectDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/Clock.h"
#include "profiles/FeatureSets.h"
#include "profiles/ProfileSession.h"
#include "profiles/UserProfiles.h"

namespace calvora {

namespace {

void RunProfileCommand(CORVFrameWindow& window, bool editor) {
    CCalvora5Doc& doc = window.Document();
    UserProfiles* profiles = doc.Profiles();
    if (!profiles) return;
    const bool loggingBefore = FeatureSetLocked(doc.CurrentProfile(), "SET_LOGGING");
    if (!editor) {
        CSelectProfileDialog dialog(*profiles, doc.CurrentProfileForChange(), &window.prompts(),
                                    SystemClock::instance(), &window);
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

void ApplyProfileChoice(CORVFrameWindow& window, CLegacyUserProfile* chosen,
                        bool loggingLockedBefore) {
    CCalvora5Doc& doc = window.Document();
    UserProfiles* profiles = doc.Profiles();
    if (!profiles || !chosen || !profiles->Contains(chosen)) return;
    doc.SetCurrentProfile(chosen);
    // The PC logger and mapping runs are not part of this window yet: the effects on logged data
    // and on the strategy in use have nothing to act on.
    ApplyProfileChange(*profiles, chosen, loggingLockedBefore, {}, doc.settings());
    doc.SaveSettings();
    window.BuildMenus();
}

void RegisterProfileCommands(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    CommandTable& commands = window.Commands();
    // Enabled while a session holds the profiles, and not while a knob LiveMap runs.
    commands.AddRules(ProfileRules());
    const auto hasProfiles = [&doc] { return doc.Profiles() != nullptr; };
    commands.Add(CommandId::SelectUserProfile,
                 {hasProfiles, [&window] { RunProfileCommand(window, false); }});
    commands.Add(CommandId::EditUserProfiles,
                 {hasProfiles, [&window] { RunProfileCommand(window, true); }});
}

}  // namespace calvora
