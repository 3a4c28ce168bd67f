/*
 * Registers the main window's device and chipfile commands in its command table. Each command runs
 * through Run, which refuses re-entry, installs a wait pump and hands the body a CommandPrompts.
 * That object sends core's copy-warning, delete and file-choice requests to the DeviceCommandUi
 * and everything else to the window's own prompts. Command bodies pick devices, setups or files
 * through the UI, then call a core function with a TransferContext and ChipfileEnvironment built
 * fresh from the document's current settings. The registered handlers capture a shared pointer, so
 * the commands object lives exactly as long as they do.
 */
#include "gui/devices/DeviceCommands.h"

#include <algorithm>
#include <filesystem>

#include "app/ChipfileCommands.h"
#include "app/ImageTransfer.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/TransferFeatures.h"
#include "gui/devices/ChipfileDialog.h"
#include "gui/devices/CopyWarnings.h"
#include "gui/devices/DefaultDataDialog.h"
#include "gui/devices/DeviceInfoDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/CommsProgress.h"
#include "platform/Text.h"
#include "profiles/FeatureSets.h"

namespace calvora {

std::optional<DeviceChoice> DialogDeviceCommandUi::ChooseDevices(
    const CORVVirtualECU& ecu, const DeviceChoiceRequest& request) {
    // The chooser is parented to the window given at construction, so it is modal over it.
    return CSelectDeviceDialog::Choose(ecu, request, m_parent);
}

std::optional<std::string> DialogDeviceCommandUi::ChooseFile(const FileChoice& choice,
                                                             const ConfigProperties* properties) {
    return CORVFileDialog::Choose(choice, properties, m_parent);
}

bool DialogDeviceCommandUi::ConfirmCopyWarning(const std::string& text) {
    // True means Proceed; CommandPrompts maps it to MessageAnswer::Ok.
    return CCopyWarningDialog::Confirm(text, m_parent);
}

bool DialogDeviceCommandUi::ConfirmDelete() {
    return CDeleteChipfileDialog::Confirm(m_parent);
}

std::optional<std::string> DialogDeviceCommandUi::ChooseSetup(const CORVVirtualECU& ecu) {
    return CDefaultDataDialog::Choose(ecu, m_parent);
}

std::optional<std::string> DialogDeviceCommandUi::EditComment(const std::string& device,
                                                              const std::string& comment,
                                                              const std::vector<PropertyRow>& rows,
                                                              std::size_t capacity,
                                                              const CORVStringTable* strings) {
    // Built on the stack. Its Comment is read only after acceptance, and by then it is already
    // capped at capacity bytes.
    CCommentDialog dialog(device, comment, rows, capacity, strings, m_parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Comment();
}

namespace {

// Every whole-image transfer ends with its result.
void ShowOutcome(Prompts& prompts, const TransferOutcome& outcome) {
    // An empty result text means there is nothing to report, and no message box is shown.
    const std::string text = TransferResultText(outcome);
    if (text.empty()) return;
    // The icon is a warning unless AllWritten reports that every target was written.
    prompts.message(text, "Calvora", MessageButtons::Ok,
                    outcome.AllWritten() ? MessageIcon::Information : MessageIcon::Warning);
}

// Core's questions during a command: the overwrite and delete warnings and the file dialogs
// are this window's own dialogs; everything else goes to the window's prompts.
class CommandPrompts : public Prompts {
  public:
    CommandPrompts(Prompts& inner, DeviceCommandUi& ui, const ConfigProperties* properties)
        : m_inner(inner), m_ui(ui), m_properties(properties) {}

    // Core asks its overwrite and delete questions as plain message boxes. Only the exact
    // caption-and-buttons pair is diverted to the dedicated dialogs, and their bool is mapped back
    // onto the answer core expects (Proceed gives Ok, else Cancel; Yes or No). The same caption
    // with other buttons still reaches the inner prompts.
    MessageAnswer message(const std::string& text, const std::string& caption,
                          MessageButtons buttons, MessageIcon icon) override {
        if (caption == kCopyWarningCaption && buttons == MessageButtons::OkCancel)
            return m_ui.ConfirmCopyWarning(text) ? MessageAnswer::Ok : MessageAnswer::Cancel;
        if (caption == kDeleteCaption && buttons == MessageButtons::YesNo)
            return m_ui.ConfirmDelete() ? MessageAnswer::Yes : MessageAnswer::No;
        return m_inner.message(text, caption, buttons, icon);
    }
    void report(const std::string& caption, const std::string& lead,
                const std::string& details) override {
        m_inner.report(caption, lead, details);
    }
    std::optional<std::string> chooseFile(const FileChoice& choice) override {
        // Every file choice core requests opens the UI's file dialog with the session's
        // configuration properties, or null when no session was open at the start of Run.
        return m_ui.ChooseFile(choice, m_properties);
    }
    std::optional<std::string> enterText(const std::string& prompt, bool secret) override {
        return m_inner.enterText(prompt, secret);
    }
    void progressBegin(const std::string& title, std::uint32_t total) override {
        m_inner.progressBegin(title, total);
    }
    void progressStep(std::uint32_t done, const std::string& stage) override {
        m_inner.progressStep(done, stage);
    }
    void progressEnd() override { m_inner.progressEnd(); }
    bool cancelled() override { return m_inner.cancelled(); }

  private:
    // Refers to the window's prompts; this object lives only inside Run's inner scope.
    Prompts& m_inner;
    DeviceCommandUi& m_ui;
    // Null when Run started without a session.
    const ConfigProperties* m_properties;
};

class DeviceCommands : public std::enable_shared_from_this<DeviceCommands> {
  public:
    DeviceCommands(CORVFrameWindow& window, std::shared_ptr<DeviceCommandUi> ui)
        : m_window(window), m_ui(std::move(ui)) {}

    void Register();

  private:
    CCalvora5Doc& doc() { return m_window.Document(); }
    // Null while no configuration session is open; HasSession and most commands depend on this.
    CORVVirtualECU* ecu() { return doc().ecu(); }
    bool HasSession() { return ecu() != nullptr; }
    bool CurrentEcuConnected() {
        const CORVData_Device* d = doc().CurrentDevice();
        // Needs a session, a current device and that device's connected flag; this enables Send
        // and Load.
        return HasSession() && d && d->connected;
    }
    // Counts the devices not flagged as ECUs; with no session the count is 0, which disables Close
    // ChipFile.
    int ChipfilesOpen() {
        if (!HasSession()) return 0;
        return static_cast<int>(std::count_if(ecu()->devices.begin(), ecu()->devices.end(),
                                              [](const auto& d) { return !d->isEcu; }));
    }

    // Runs one command: no second one meanwhile, and the serial ECUs pump the window's events
    // while their operations are waited for.
    template <typename F>
    void Run(bool needsSession, F&& body) {
        // A command triggered while another runs, for instance through events the wait pump
        // processes, is silently dropped. So is a session-requiring command when no session is
        // open.
        if (m_busy || (needsSession && !HasSession())) return;
        m_busy = true;
        {
            CommandPrompts prompts(m_window.prompts(), *m_ui,
                                   HasSession() ? &ecu()->properties : nullptr);
            // When needsSession is false, ecu() may be null here, as for Copy Tune File.
            ScopedWaitPump pump(ecu(), &m_pump);
            body(prompts);
        }
        m_busy = false;
    }

    // Rebuilt on every call, so settings changed between or during commands are picked up.
    ChipfileEnvironment Environment() {
        const Settings& s = doc().settings();
        ChipfileEnvironment env;
        env.workingDirectory = s.workingDirectory;
        env.defaultDataDirectory = s.defaultDataDirectory;
        env.familyDirectory = doc().FamilyDirectory();
        env.settings = &doc().store();
        return env;
    }
    TransferContext Context(Prompts& prompts) {
        const Settings& s = doc().settings();
        TransferContext context;
        context.prompts = &prompts;
        context.eraseOnDownload = s.deviceEraseOnDownload;
        context.verifyAfterWrite = s.verifyAfterWrite;
        const CLegacyUserProfile* profile = doc().CurrentProfile();
        // Captures the profile pointer as it is now. A feature set counts as granted unless
        // FeatureSetLocked reports it locked for that profile.
        context.featureGranted = [profile](std::string_view set) {
            return !FeatureSetLocked(profile, set);
        };
        return context;
    }

    // One device from the chooser; "Other ChipFile..." opens a chipfile first.
    std::optional<std::string> ChooseOne(Prompts& prompts, DeviceChoiceRequest request) {
        // Forces a single selection, whatever the caller's request said.
        request.multiple = false;
        const std::optional<DeviceChoice> choice = m_ui->ChooseDevices(*ecu(), request);
        if (!choice) return std::nullopt;
        // "Other ChipFile..." opens a chipfile and returns its name as though it had been picked.
        if (choice->other) return OpenOther(prompts);
        // A name that no longer resolves to a device is treated like a cancel.
        if (choice->devices.empty() || !ecu()->FindDevice(choice->devices.front()))
            return std::nullopt;
        return choice->devices.front();
    }
    // "Select Device" for one device, as shortcuts and hot keys ask it.
    DeviceAnswer ChooseAnswer(const std::string& caption) {
        if (!HasSession()) return {};
        // Unlike ChooseOne, "Other" is reported as OtherChipfile without opening anything; opening
        // is left to the caller. The chosen name is not checked against the session's devices.
        DeviceChoiceRequest request{caption, true, true, true, false};
        const std::optional<DeviceChoice> choice = m_ui->ChooseDevices(*ecu(), request);
        if (!choice) return {};
        if (choice->other) return {DeviceAnswer::OtherChipfile, {}};
        if (choice->devices.empty()) return {};
        return {DeviceAnswer::Device, choice->devices.front()};
    }
    std::optional<std::string> OpenOther(Prompts& prompts) {
        std::string name;
        // OpenChipfile fills name through its reference parameter; a false return yields nothing.
        if (!OpenChipfile(*ecu(), Context(prompts), Environment(), name, {}, false))
            return std::nullopt;
        return name;
    }

    void DeviceInfo(Prompts& prompts);
    void CopyTo(Prompts& prompts);
    void CopyTuneFile(Prompts& prompts);
    void SetDefaultData(Prompts& prompts);

    CORVFrameWindow& m_window;
    std::shared_ptr<DeviceCommandUi> m_ui;
    QtWaitPump m_pump;
    bool m_busy = false;
};

void DeviceCommands::DeviceInfo(Prompts& prompts) {
    const std::optional<std::string> name =
        ChooseOne(prompts, {kSelectDevice, true, true, true, false});
    if (!name) return;
    m_window.update();
    std::string comment;
    // The comment is read before the device is looked up. If the device has gone by then, the
    // command stops.
    const int read = ReadDeviceComment(*ecu(), *name, comment);
    CORVData_Device* device = ecu()->FindDevice(*name);
    if (!device) return;
    // Only a chipfile's failed read is reported here; for any other failure code the command
    // simply ends.
    if (read == CommentResult::TransferFailed && !device->isEcu)
        prompts.message(kCouldNotLoadChipfile, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
    // Without a comment area the properties are still worth showing.
    if (read != CommentResult::Done && read != CommentResult::NoCommentArea) return;
    const std::vector<PropertyRow> rows = BuildPropertyRows(GatherDeviceFacts(*ecu(), *device));
    const std::size_t capacity = CommentCapacity(ecu()->properties);
    const std::optional<std::string> edited =
        m_ui->EditComment(*name, comment, rows, capacity, &doc().StringTable());
    // Comment dialog shown read-only when capacity is zero. With NoCommentArea, even an accepted
    // dialog writes nothing, because there is no area to write to.
    if (!edited || read == CommentResult::NoCommentArea) return;

    // The devices the comment is written to; leaving with an edited comment asks first.
    DeviceChoiceRequest where{kSelectDevices, true, true, true, true};
    where.note = kCommentTargetsNote;
    where.noteKey = "DEVICEDIALOG_COMMENTTARGETS";
    std::optional<DeviceChoice> targets;
    // Cancelling the target chooser with an unchanged comment ends quietly. With an edited
    // comment, Yes discards it and No reopens the chooser, so the loop runs until targets are
    // chosen or the edit is dropped.
    for (;;) {
        targets = m_ui->ChooseDevices(*ecu(), where);
        if (targets) break;
        if (*edited == comment) return;
        if (prompts.message(kDiscardCommentText, "Calvora", MessageButtons::YesNoDefaultNo,
                            MessageIcon::Question) == MessageAnswer::Yes)
            return;
    }
    std::vector<std::string> names = targets->devices;
    // "Other ChipFile..." replaces every ticked device with just the opened chipfile. If opening
    // fails, nothing is written.
    if (targets->other) {
        const std::optional<std::string> opened = OpenOther(prompts);
        if (!opened) return;
        names = {*opened};
    }
    m_window.update();
    // Each target is written separately. A target missing from the session is skipped, and one
    // failure does not stop the rest.
    for (const std::string& target : names) {
        const CORVData_Device* d = ecu()->FindDevice(target);
        if (!d) continue;
        const int r = WriteDeviceComment(*ecu(), target, *edited);
        // ECU services show their own message; a chipfile's stay silent.
        if (r == CommentResult::TransferFailed && !d->isEcu)
            prompts.message(Format(kCommentNotWritten, target.c_str()), "Calvora",
                            MessageButtons::Ok, MessageIcon::Warning);
    }
}

void DeviceCommands::CopyTo(Prompts& prompts) {
    const std::optional<std::string> source =
        ChooseOne(prompts, {kSelectSource, true, true, true, false});
    if (!source) return;
    const std::optional<DeviceChoice> choice =
        m_ui->ChooseDevices(*ecu(), {kSelectTargets, true, true, true, true});
    if (!choice) return;
    std::vector<CopyTarget> targets;
    // Existing devices are identified by name with an empty path. A new chipfile below has an
    // empty name and the chosen path instead.
    for (const std::string& name : choice->devices) targets.push_back({name, {}});
    if (choice->other) {
        // Here "Other ChipFile..." makes a new chipfile.
        const std::optional<std::string> path =
            ChooseNewChipfileName(prompts, doc().FamilyDirectory());
        if (!path) return;
        targets.push_back({{}, *path});
    }
    // No ticked device and no new chipfile means there is nothing to copy.
    if (targets.empty()) return;
    ShowOutcome(prompts, CopyToCommand(*ecu(), Context(prompts), Environment(), *source, targets));
}

// Registered with Run(false), so this works without a session; properties then stay null.
void DeviceCommands::CopyTuneFile(Prompts& prompts) {
    // Only with a session is the family directory selected first. Either way its value is the
    // starting folder of both dialogs.
    if (HasSession()) doc().SelectFamilyDirectory();
    const std::string folder = doc().FamilyDirectory();
    const ConfigProperties* properties = HasSession() ? &ecu()->properties : nullptr;
    const std::optional<std::string> from =
        m_ui->ChooseFile({false, kCopyFromTitle, folder, {}, {kTuneFileFilter}}, properties);
    if (!from) return;
    std::optional<std::string> to =
        m_ui->ChooseFile({true, kCopyToTitle, folder, {}, {kTuneFileFilter}}, properties);
    if (!to) return;
    // The default extension of the save dialog.
    if (std::filesystem::path(*to).extension().empty()) *to += ".ecc";
    calvora::CopyTuneFile(&prompts, *from, *to);
}

void DeviceCommands::SetDefaultData(Prompts& prompts) {
    // When chipfile-sourced transfers are not allowed, the command ends before any dialog opens.
    if (!ecu()->FeatureAllowed(TransferFeature::FromChipfiles)) return;
    // The setup is chosen before the target, so cancelling the setup dialog skips the device
    // chooser.
    const std::optional<std::string> setup = m_ui->ChooseSetup(*ecu());
    if (!setup) return;
    const std::optional<std::string> target =
        ChooseOne(prompts, {kSelectTarget, true, true, true, false});
    if (!target) return;
    calvora::SetDefaultData(*ecu(), Context(prompts), Environment(), *setup, *target);
}

void DeviceCommands::Register() {
    // Every handler holds the commands object: it lives as long as the table keeps one.
    const std::shared_ptr<DeviceCommands> self = shared_from_this();
    CommandTable& commands = m_window.Commands();
    // Close ChipFile's rule reads how many chipfiles are open.
    commands.AddState<ChipfileState>([this, self] { return ChipfileState{ChipfilesOpen()}; });
    commands.AddRules(ChipfileRules());
    const auto session = [this, self] { return HasSession(); };
    const auto connected = [this, self] { return CurrentEcuConnected(); };
    // These two callbacks serve shortcuts and hot keys. They do not go through Run, so m_busy does
    // not guard them, and the opener uses the window's prompts directly.
    m_window.SetDeviceDialogs({[this, self](const std::string& caption) { return ChooseAnswer(caption); },
                               [this, self]() -> std::optional<std::string> {
                                   if (!HasSession()) return std::nullopt;
                                   return OpenOther(m_window.prompts());
                               }});

    commands.Add(CommandId::DeviceInfo,
                 {session, [this, self] { Run(true, [this](Prompts& p) { DeviceInfo(p); }); }});
    // One handler serves both the menu entry and the button.
    const CommandHandler copyTo{session,
                                [this, self] { Run(true, [this](Prompts& p) { CopyTo(p); }); }};
    commands.Add(CommandId::ChipfileCopyTo, copyTo);
    commands.Add(CommandId::ChipfileCopyToButton, copyTo);
    // Enabled only while the current device is connected. The command then sends to that device by
    // its display name.
    commands.Add(CommandId::SendChipfile, {connected, [this, self] {
                                               Run(true, [this](Prompts& p) {
                                                   doc().SelectFamilyDirectory();
                                                   ShowOutcome(p, SendTuneFile(
                                                       *ecu(), Context(p), Environment(),
                                                       doc().CurrentDevice()->displayName));
                                               });
                                           }});
    commands.Add(CommandId::LoadChipfile, {connected, [this, self] {
                                               Run(true, [this](Prompts& p) {
                                                   doc().SelectFamilyDirectory();
                                                   ShowOutcome(p, DownloadEcuToTuneFile(
                                                       *ecu(), Context(p), Environment(),
                                                       doc().CurrentDevice()->displayName));
                                               });
                                           }});
    // An empty predicate and Run(false): Copy Tune File is offered even without a session.
    commands.Add(CommandId::CopyChipfile,
                 {{}, [this, self] { Run(false, [this](Prompts& p) { CopyTuneFile(p); }); }});
    commands.Add(CommandId::ChipfileOpen, {session, [this, self] {
                                               Run(true, [this](Prompts& p) {
                                                   OpenChipfileCommand(*ecu(), Context(p),
                                                                       Environment());
                                               });
                                           }});
    // Enabled only while at least one non-ECU device is open. Cancelling the chooser closes
    // nothing.
    commands.Add(CommandId::ChipfileClose,
                 {[this, self] { return ChipfilesOpen() > 0; },
                  [this, self] {
                      Run(true, [this](Prompts&) {
                          const std::optional<DeviceChoice> choice = m_ui->ChooseDevices(
                              *ecu(), {kCloseChipfileCaption, false, true, false, true});
                          if (choice) calvora::CloseChipfiles(*ecu(), choice->devices);
                      });
                  }});
    commands.Add(CommandId::ChipfileDelete,
                 {session, [this, self] {
                      Run(true, [this](Prompts& p) {
                          const std::optional<std::string> name =
                              ChooseOne(p, {kDestroyChipfileCaption, false, true, true, false});
                          // The deletion's Yes/No question, if core asks it with the delete
                          // caption, reaches ConfirmDelete through CommandPrompts.
                          if (name) calvora::DeleteChipfile(*ecu(), Context(p), *name);
                      });
                  }});
    commands.Add(CommandId::ChipfileBackup,
                 {session, [this, self] {
                      Run(true, [this](Prompts& p) {
                          const std::optional<std::string> name =
                              ChooseOne(p, {kCloseChipfileCaption, false, true, true, false});
                          if (!name) return;
                          calvora::BackupChipfile(*ecu(), Context(p), Environment(), *name);
                          // Called only after BackupChipfile returns; a cancelled device choice
                          // skips both.
                          doc().LoadBackupPath();
                      });
                  }});
    commands.Add(CommandId::ChipfileRestore,
                 {session, [this, self] {
                      Run(true,
                          [this](Prompts& p) { RestoreBackupChipfile(Context(p), Environment()); });
                  }});
    commands.Add(CommandId::SetDefaultData,
                 {session, [this, self] { Run(true, [this](Prompts& p) { SetDefaultData(p); }); }});
    commands.Add(CommandId::ChipfileNew,
                 {session, [this, self] {
                      Run(true, [this](Prompts& p) {
                          // Writing chipfiles must be allowed before anything is chosen.
                          if (!ecu()->FeatureAllowed(TransferFeature::ToChipfiles)) return;
                          const std::optional<std::string> source =
                              ChooseOne(p, {kSelectNewSource, true, true, true, false});
                          if (source)
                              ShowOutcome(p, calvora::NewChipfile(*ecu(), Context(p),
                                                                  Environment(), *source));
                      });
                  }});
}

}  // namespace

void RegisterDeviceCommands(CORVFrameWindow& window) {
    // The default UI parents every dialog to the window.
    RegisterDeviceCommands(window, std::make_shared<DialogDeviceCommandUi>(&window));
}

void RegisterDeviceCommands(CORVFrameWindow& window, std::shared_ptr<DeviceCommandUi> ui) {
    // The local shared_ptr is released after Register. The handlers' copies keep the object alive,
    // and re-registering replaces them.
    std::make_shared<DeviceCommands>(window, std::move(ui))->Register();
}

}  // namespace calvora
