#include "gui/options/OptionsCommands.h"

#include <QObject>
#include <memory>

#include "app/Preferences.h"
#include "settings/Settings.h"
#include "gui/options/PreferencesSheet.h"
#include "gui/options/ServiceMenu.h"
#include "gui/shell/BackgroundDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/PageView.h"
#include "platform/Prompts.h"

namespace calvora {

namespace {

// The window's state of these commands, owned by the window.
class OptionsState : public QObject {
  public:
    explicit OptionsState(CORVFrameWindow& window)
        : QObject(&window), window(window), serviceMenu(window) {
        setObjectName("optionsCommands");
    }

    CORVFrameWindow& window;
    ServiceMenu serviceMenu;
    CCalvora5View* view = nullptr;
};

// Outside a session the settings in memory may not have been read yet: read them before showing
// them, so OK never writes defaults over the stored values.
void EnsureSettingsLoaded(CCalvora5Doc& doc) {
    if (!doc.Configured()) doc.LoadSettings();
}

std::string ControlFilePath(CCalvora5Doc& doc) {
    return WorkingFile(doc.settings().workingDirectory, kControlFileName);
}

// The control states in force: the session's list, or control.txt itself outside a session (its
// data window states must survive the rewrite).
std::vector<CORVData_ControlState> CurrentControlStates(CCalvora5Doc& doc) {
    if (doc.Configured()) return doc.ControlStates();
    std::vector<CORVData_ControlState> states;
    ReadControlStates(ControlFilePath(doc), states);
    return states;
}

void RunPreferences(OptionsState& state) {
    CCalvora5Doc& doc = state.window.Document();
    EnsureSettingsLoaded(doc);
    std::vector<CORVData_ControlState> states = CurrentControlStates(doc);
    const PreferenceValues before = ReadPreferences(doc.settings(), states);
    PreferencesSheet sheet(before, UsbCanDriverInstalled(), doc.StringTable(),
                           state.window.prompts(), &state.window);
    if (sheet.exec() != QDialog::Accepted) return;

    const PreferenceChanges changes =
        ApplyPreferences(before, sheet.Values(), doc.settings(), states);
    for (const std::string& message : changes.messages) state.window.prompts().inform(message);
    doc.SaveSettings();
    if (doc.Configured()) {
        // The document hands its list out read-only; the list itself is the document's own
        // non-const member, and this is the one place that edits it between session start and end.
        doc.ControlStates() = states;
    }
    const std::string path = ControlFilePath(doc);
    if (!WriteControlStates(path, states, &state.window.prompts()))
        state.window.prompts().message("Could not write all control states to " + path + ".",
                                       "Preferences", MessageButtons::Ok, MessageIcon::Warning);
}

void RunBackground(OptionsState& state) {
    CCalvora5Doc& doc = state.window.Document();
    EnsureSettingsLoaded(doc);
    BackgroundDialog dialog(doc.settings(), doc.StringTable(), &state.window);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.Store(doc.settings());
    doc.SaveSettings();
    if (state.view) state.view->update();
}

}  // namespace

void RegisterOptionsCommands(CORVFrameWindow& window) {
    auto* state = new OptionsState(window);
    state->view = window.PageView();

    CommandTable& commands = window.Commands();
    commands.Add(CommandId::Preferences, {{}, [state] { RunPreferences(*state); }});
    commands.Add(CommandId::Background, {{}, [state] { RunBackground(*state); }});
    commands.Add(CommandId::ServiceMenu, {{}, [state] { state->serviceMenu.Run(); }});
}

}  // namespace calvora
