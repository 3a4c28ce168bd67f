/*
 * Connects the Tools menu's Download ECU Code, Download ECU Data and Reboot ECU commands to
 * DownloadCode, DownloadData and the reboot dialog. WindowHooks bundles the window's dialogs and
 * the document's searches as callbacks that the core calls partway through an operation. These
 * callbacks capture the window and document by reference, so they are valid only while both exist.
 * Each run reads its inputs from the document's Settings and writes back only what the operation
 * may change: the last code folder or the reboot options.
 */
#include "gui/tools/CodeDownloadCommands.h"

#include "app/ChooseConfiguration.h"
#include "app/Session.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "gui/devices/SelectDeviceDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/QtPrompts.h"
#include "gui/tools/CodeDownloadDialog.h"
#include "gui/tools/RebootDialog.h"
#include "platform/SettingsStore.h"
#include "settings/Settings.h"
#include "tools/CodeDownload.h"
#include "tools/Reboot.h"

namespace calvora {

namespace {

// The window's own dialogs for the command.
CodeDownloadHooks WindowHooks(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    CodeDownloadHooks hooks;
    hooks.chooseTransfer = [&window](const CodeTransferSetup& setup) {
        return CCodeTransferDialog::Run(setup, &window.prompts(), &window);
    };
    hooks.askDefaultData = [&window](const std::string& list) {
        return CCodeDefaultDataDialog::Run(list, &window);
    };
    // The configuration of the new code: the best file of the configuration folder for the
    // code's name, as the session chooses one for an identifier.
    hooks.configurationFor = [&doc](const std::string& codeName) {
        // A family folder, when one is set, is used instead of the general configuration folder.
        const std::string folder =
            doc.FamilyDirectory().empty() ? doc.ConfigurationDirectory() : doc.FamilyDirectory();
        const std::vector<ConfigCandidate> ranked =
            RankFolder(folder, ParseEcuIdentity(codeName), true);
        // RankFolder's first entry is taken as the best match. An empty string tells the core that
        // no configuration was found.
        return ranked.empty() ? std::string() : ranked.front().path;
    };
    hooks.searchDevices = [&doc] { doc.SearchForDevices(); };
    // Returns the first device chosen. It returns nullopt when there is no ECU, when the dialog is
    // cancelled, or when the choice holds no devices.
    hooks.chooseSourceDevice = [&window, &doc]() -> std::optional<std::string> {
        if (!doc.ecu()) return std::nullopt;
        DeviceChoiceRequest request;
        request.caption = "Select Source Device";
        request.other = false;
        const std::optional<DeviceChoice> choice =
            CSelectDeviceDialog::Choose(*doc.ecu(), request, &window);
        if (!choice || choice->devices.empty()) return std::nullopt;
        return choice->devices.front();
    };
    return hooks;
}

// A session counts as having an ECU only when the current device exists, is flagged as an ECU, and
// the document holds an ECU object. Both download runs check this before dereferencing doc.ecu().
bool HasEcu(CCalvora5Doc& doc) {
    const CORVData_Device* device = doc.CurrentDevice();
    return device && device->isEcu && doc.ecu();
}

void RunDataDownload(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    if (!HasEcu(doc)) return;
    DownloadData(*doc.ecu(), doc.CurrentDevice(), &window.prompts(), WindowHooks(window));
}

void RunReboot(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    Settings& settings = doc.settings();
    RebootEnvironment environment;
    environment.folder = WorkingFile(settings.workingDirectory, kRebootFolderName);
    SettingsStore* store = &doc.store();
    environment.resolver = [store](const std::string& name) { return ResolveComPort(*store, name); };
    // Stored options that fail to parse fall back to the RebootOptions defaults.
    const RebootOptions stored = ParseRebootOptions(settings.rebootOptions).value_or(RebootOptions{});
    CRebootDialog dialog(environment, stored, &window.prompts(), &window);
    dialog.exec();
    // Whatever the dialog kept is stored however the dialog was closed, because exec's result is
    // not examined.
    settings.rebootOptions = FormatRebootOptions(dialog.Kept());
}

}  // namespace

void RunCodeDownload(CORVFrameWindow& window, const std::string& bootId,
                     const CodeDownloadHooks* hooks) {
    CCalvora5Doc& doc = window.Document();
    if (!HasEcu(doc)) return;
    Settings& settings = doc.settings();
    // The download works on a copy of four settings, and only lastCodeDirectory is copied back
    // afterwards.
    CodeDownloadSettings code;
    code.workingDirectory = settings.workingDirectory;
    code.defaultDataDirectory = settings.defaultDataDirectory;
    code.lastCodeDirectory = settings.lastCodeDirectory;
    code.language = settings.language;
    // own is built every time but is used only when no hooks were passed in.
    const CodeDownloadHooks own = WindowHooks(window);
    DownloadCode(*doc.ecu(), doc.CurrentDevice(), bootId, true, &window.prompts(),
                 hooks ? *hooks : own, code);
    settings.lastCodeDirectory = code.lastCodeDirectory;
}

void RegisterCodeDownloadCommands(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    CommandTable& commands = window.Commands();
    // Both downloads use HasEcu as their availability test. Reboot ECU leaves that member empty,
    // and RunReboot itself does not look for an ECU.
    const auto hasEcu = [&doc] { return HasEcu(doc); };
    // An empty boot identifier makes the download ask the ECU for its identifier.
    commands.Add(CommandId::DownloadEcuCode,
                 {hasEcu, [&window] { RunCodeDownload(window, std::string()); }});
    commands.Add(CommandId::DownloadEcuData, {hasEcu, [&window] { RunDataDownload(window); }});
    commands.Add(CommandId::RebootEcu, {{}, [&window] { RunReboot(window); }});
}

}  // namespace calvora
