/*
 * Builds a fixed set of dialogs filled with sample data, each paired with a name for its
 * screenshot file. The constructor installs the given string table as the dialog texts, lays out a
 * chip region in a virtual ECU, and opens a chipfile at a deep path under the folder, creating it
 * first if it is missing. Build then creates each dialog in a set order and returns them all. Many
 * dialogs are given references or pointers to this object's members (ECU, strings, prompts,
 * profiles, settings, watch clipboard). The destructor removes the dialog string table again.
 */
#pragma once
// The dialogs of the desktop polish work, built with fixed sample contents in the language of
// the given table: the German walk checks their texts, the screenshot test takes their pictures.

#include <QDialog>
#include <QListWidget>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ChipfileCommands.h"
#include "app/DeviceInformation.h"
#include "app/ImageTransfer.h"
#include "app/Preferences.h"
#include "devices/VirtualECU.h"
#include "gui/devices/DefaultDataDialog.h"
#include "gui/devices/DeviceCommands.h"
#include "gui/devices/DeviceInfoDialog.h"
#include "gui/devices/SelectDeviceDialog.h"
#include "gui/devices/SerialPortTestDialog.h"
#include "gui/options/PreferencesSheet.h"
#include "gui/options/ServiceMenuDialog.h"
#include "gui/options/ServiceMenuPasswordDialog.h"
#include "gui/pages/AlertDialogs.h"
#include "gui/pages/ConnectorDialog.h"
#include "gui/pages/PageDialogs.h"
#include "gui/profiles/ProfileEditorDialog.h"
#include "gui/profiles/ProfileSecurityDialog.h"
#include "gui/profiles/ProfileWarningDialog.h"
#include "gui/shell/AboutDialog.h"
#include "gui/shell/BackgroundDialog.h"
#include "gui/shell/DialogTexts.h"
#include "gui/tools/PinControlDialog.h"
#include "gui/tools/SystemResourcesDialog.h"
#include "platform/Prompts.h"
#include "profiles/UserProfiles.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace calvora::guitest {

// Owns its dialog. Moving a NamedDialog out of Build's vector moves that ownership to the caller.
struct NamedDialog {
    QString name;  // file name part of its screenshot
    std::unique_ptr<QDialog> dialog;
};

// Holds what the dialogs show: a configuration's chip layout and a chipfile with a long path
// under folder.
class ChangedDialogs {
  public:
    // m_strings is a reference, so the caller's table must outlive this object, because the
    // installed pointer refers to that table.
    ChangedDialogs(const std::string& folder, const CORVStringTable& strings)
        : m_strings(strings), m_folder(folder) {
        SetDialogStrings(&m_strings);
        ConfigProperties& p = m_ecu.properties;
        // The chip spans 0x8000 to 0xFFFF. The comment area covers 0xFC00 to 0xFCFF, the last
        // 0x100 bytes before 0xFD00, and lies inside the chip.
        p.chipStart = 0x8000;
        p.chipLength = 0x8000;
        p.chipCommentStart = 0xFC00;
        p.chipCommentLength = 0x100;
        const std::string path =
            folder + "/customer-cars/2024/workshop-bench/very-long-folder-name/tune-stage2.ecc";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TransferContext context;
        // If a file from an earlier run is already there, it is reused. If it is missing and
        // cannot be created, the open is skipped.
        if (std::filesystem::exists(path) || CreateBlankChipfile(m_ecu, nullptr, path))
            OpenChipfile(m_ecu, context, {}, m_chipfile, path, true);
    }
    // Clears the global dialog strings that the constructor set, so later code does not keep a
    // pointer to m_strings.
    ~ChangedDialogs() { SetDialogStrings(nullptr); }

    // Each call creates new dialog objects. The order of the returned vector is the order of the
    // push_back calls below.
    std::vector<NamedDialog> Build() {
        std::vector<NamedDialog> out;
        out.push_back({"pin-control", std::make_unique<CPINControlDialog>(&m_prompts)});

        DeviceChoiceRequest request{kSelectDevices, true, true, true, true};
        request.note = kCommentTargetsNote;
        request.noteKey = "DEVICEDIALOG_COMMENTTARGETS";
        auto select = std::make_unique<CSelectDeviceDialog>(m_ecu, request);
        // Selects the first row only when the list has entries, so the dialog is shown with an
        // item selected.
        if (select->List()->count() > 0) select->List()->setCurrentRow(0);
        out.push_back({"select-device", std::move(select)});

        out.push_back({"device-information",
                       std::make_unique<CCommentDialog>(
                           m_chipfile, "", std::vector<PropertyRow>{{kRowChipfilePath, m_chipfile}},
                           CommentCapacity(m_ecu.properties), &m_strings)});
        out.push_back({"about", std::make_unique<CAboutDialog>("Installation notes\r\n")});
        out.push_back({"serial-port-test",
                       std::make_unique<SerialPortTestDialog>(
                           [](const std::string& name) { return "/dev/null/" + name; })});
        PreferenceValues values;
        values.mapBaudRate = 19200;
        values.maxPacketSize = 4096;
        // Fills every slot with /dev/ttyS0, /dev/ttyS1 and so on, then replaces slot 2 with a long
        // by-id path to test a wide entry. This needs kComPortSlots to be at least 3.
        for (std::size_t i = 0; i < kComPortSlots; ++i)
            values.comPortPaths[i] = "/dev/ttyS" + std::to_string(i);
        values.comPortPaths[2] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0";
        out.push_back({"preferences",
                       std::make_unique<PreferencesSheet>(values, true, m_strings, m_prompts)});
        AddToolDialogs(out);
        AddPageDialogs(out);
        AddProfileDialogs(out);
        return out;
    }

  private:
    void AddToolDialogs(std::vector<NamedDialog>& out) {
        out.push_back({"system-resources", std::make_unique<CSystemResourcesDialog>(m_folder)});
        out.push_back({"service-menu", std::make_unique<ServiceMenuDialog>(
                                           std::array<bool, ServiceMenuDialog::kFunctions>{
                                               true, true, false, false, true})});
        out.push_back({"service-password", std::make_unique<ServiceMenuPasswordDialog>()});
        out.push_back({"default-data", std::make_unique<CDefaultDataDialog>(m_ecu)});
        out.push_back({"background", std::make_unique<BackgroundDialog>(m_settings, m_strings)});
    }

    void AddPageDialogs(std::vector<NamedDialog>& out) {
        out.push_back({"new-page", std::make_unique<CNewPageDialog>()});
        out.push_back({"page-properties",
                       std::make_unique<CPagePropertiesDialog>(m_folder + "/engine.pge", "Engine",
                                                               "Live engine values", "")});
        out.push_back({"add-panel", std::make_unique<CAddPanelDialog>(m_ecu, "")});
        // A single default watch is used for both alert dialogs. The settings dialog gets its own
        // vector that contains a copy of it.
        CORVData_Watch watch;
        out.push_back({"alert-setup",
                       std::make_unique<CAlertSetupDialog>(watch, "Engine Speed", "rpm")});
        out.push_back({"alert-settings",
                       std::make_unique<CAlertSettingsDialog>(std::vector<CORVData_Watch>{watch},
                                                              m_watchClipboard, true,
                                                              "Engine Speed", "rpm")});
        out.push_back({"connector", std::make_unique<CConnectLabelDialog>(CORVData_ShortcutArc{},
                                                                          false)});
    }

    void AddProfileDialogs(std::vector<NamedDialog>& out) {
        // Profiles are created only while the list is empty, so a second Build reuses them instead
        // of adding more.
        if (m_profiles.Count() == 0) {
            m_profiles.CreateMasterProfile("Master", "Everything", false, "");
            m_profiles.NewProfile(m_folder, false)->SetTitle("Workshop");
        }
        out.push_back({"profile-editor",
                       std::make_unique<ProfileEditorDialog>(*m_profiles.At(m_profiles.Count() - 1), m_profiles,
                                                             &m_strings, &m_ecu, &m_prompts)});
        SecurityDialogContext context;
        context.profiles = &m_profiles;
        // The security dialog starts with the master profile as the current one.
        context.current = m_profiles.Master();
        context.prompts = &m_prompts;
        context.workingDirectory = m_folder;
        context.strings = &m_strings;
        context.ecu = &m_ecu;
        out.push_back({"user-profiles", std::make_unique<CSecurtyDialog>(context)});
        out.push_back({"profile-warning", std::make_unique<CProfileWarningDialog>()});
    }

    const CORVStringTable& m_strings;
    std::string m_folder;
    Settings m_settings;
    UserProfiles m_profiles;
    // Passed to the alert settings dialog as its watch clipboard, and kept here so it stays valid
    // across Build calls.
    std::vector<CORVData_Watch> m_watchClipboard;
    SilentPrompts m_prompts;
    // Provides the chip layout and configuration that the device, page and profile dialogs are
    // given.
    CORVVirtualECU m_ecu;
    // Passed to OpenChipfile and then shown as the chipfile path row in the device information
    // dialog.
    std::string m_chipfile;
};

}  // namespace calvora::guitest
