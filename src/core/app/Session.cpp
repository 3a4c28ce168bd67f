/*
 * Runs one working session of the program: StartSession loads the settings, builds the
 * configuration object, chooses the user profile, opens and identifies the enabled serial ports,
 * chooses a configuration and shows the pages, and EndSession takes all of it down again. A device
 * search model, worker runner and discovery are built lazily once per document; SearchHooks turns
 * the discovery's events into document state, and DrainDeviceSearch acts on them on the owner's
 * thread. When the search finds a new ECU, SwitchToFoundEcu records a hand-over, restarts the
 * session, and TakeHandOver reconnects that device in the new session. A serial port set for this
 * run only is written into memory after every load and kept out of everything saved.
 */
#include "app/Session.h"
#include "tools/CodeDownload.h"

#include "app/ChooseConfiguration.h"
#include "settings/Settings.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/DeviceSearch.h"
#include "devices/DeviceSearchCan.h"
#include "app/DeviceSearchReaction.h"
#include "devices/DeviceSearchRunner.h"
#include "devices/SerialDevice.h"
#include "platform/InstanceLock.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "profiles/Enforcement.h"
#include "profiles/LegacyUserProfile.h"
#include "profiles/ProfileSession.h"
#include "profiles/UserProfiles.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceIdentify.h"

namespace calvora {

namespace {

// The "batch baud code" of a map baud rate: 0 for 4800 up to 4 for 57600.
int BatchBaudCode(std::uint32_t baud) {
    // The code is the rate's index in kMapBaudRates; a rate not in the list gives 0, the same as
    // the first rate.
    for (std::size_t i = 0; i < kMapBaudRates.size(); ++i)
        if (kMapBaudRates[i] == baud) return static_cast<int>(i);
    return 0;
}

}  // namespace

// Shown by CheckSingleInstance when another process holds the USB lock; the start then stops.
const char* const kUsbInUseText =
    "Another copy of this software is already running and is using the USB port.\n\nMultiple "
    "copies of this software cannot be opened whilst USB ECUs/interfaces are in use.\nIf you "
    "must run multiple copies of the software, disconnect all USB ECUs/interfaces first.\n\n"
    "(Hint: Duplicate copies can be opened accidently by double-clicking twice on launch icon, or "
    "when the PC comes out of standby mode.\n Duplication can also occur if the previous copy "
    "locked-up and didn't terminate.\n In this case, close the previous copy, or end it with "
    "'kill' (find it with 'pgrep -a calvora'); logging out also stops all your programs.)";

// A Yes/No question: Yes lets this copy start.
const char* const kAnotherCopyText =
    "Another copy of this software is already running on this PC. You may run multiple copies "
    "but communication with ECUs may be disabled.\n\n"
    "(Hint: Duplicate copies can be opened accidently by double-clicking twice on launch icon, or "
    "when the PC comes out of standby mode.\n Duplication can also occur if the previous copy "
    "locked-up and didn't terminate.\n In this case, close the previous copy, or end it with "
    "'kill' (find it with 'pgrep -a calvora'); logging out also stops all your programs.)\n\n"
    "Do you want to launch another copy?";

// The boot-mode prompt of StartSession uses the same text as a failed code download.
const char* const kBootModeText = kCodeFailText;

// The USB lock is checked first and, when held elsewhere, returns before the instance marker is
// taken.
bool CheckSingleInstance(InstanceLock& instance, Prompts* prompts) {
    if (instance.IsHeldElsewhere(kUsbLockName)) {
        if (prompts)
            prompts->message(kUsbInUseText, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    bool alreadyHeld = false;
    // alreadyHeld reports whether another process held the marker as well.
    instance.AcquireShared(kInstanceLockName, alreadyHeld);
    if (!alreadyHeld) return true;
    // Without prompts nobody can answer the question, so another running copy stops the start.
    if (!prompts) return false;
    return prompts->message(kAnotherCopyText, "Calvora", MessageButtons::YesNo,
                            MessageIcon::Information) == MessageAnswer::Yes;
}

// Codes 0 to 6 add their text; any other code shows only the number and info.
std::string StartupErrorText(int code, const std::string& info) {
    static const char* const kTexts[] = {
        "Couldn't locate the INI file and so cannot continue.\nThis error suggests that files "
        "are not installed properly.\n",
        "Couldn't locate the AXC file and so cannot continue.\nThe file is either missing or "
        "the wrong filename is specified in the INI file.\n",
        "A user device was specified in the INI file that could not be opened on startup.\n"
        "Usually this error is caused by opening a chipfile which has then been moved or "
        "deleted.\nWill continue without this device.\n",
        "No data devices were described in the INI file and so cannot continue.\nThis error "
        "suggests that the INI file has sections missing.\n",
        "Configuration failed.\nThis error usually occures when the configuration file is "
        "incorrect constructed.\nCalvora cannot continue without a valid configuration file.\n",
        "Must have a configuration file (either EC2 or ECF) to operate.\n",
        "Cannot locate the open-page configuration file.\n",
    };
    // The low 16 bits in four hex digits: code 6 gives "Error (0006):", code -1 gives "Error
    // (FFFF):" with no text, as it is outside 0 to 6.
    std::string text = Format("Error (%04X):\n\n", static_cast<unsigned>(code) & 0xFFFF);
    if (code >= 0 && code < 7) text += kTexts[code];
    text += "\nAdditional info:\n\n";
    text += info;
    return text;
}

// What the device search does to the document and its window.
class CCalvora5Doc::SearchHooks : public DiscoveryHooks {
  public:
    explicit SearchHooks(CCalvora5Doc& doc) : m_doc(doc) {}

    // The pane is ignored; the text is kept so DeviceStatusText follows the search.
    void ShowStatus(int /*pane*/, const std::string& text) override {
        m_doc.m_deviceStatus = text;
        m_doc.m_hooks->ShowDeviceStatus(text);
    }
    void StartSearchTimer() override { m_doc.m_hooks->StartDeviceSearch(); }
    void StopSearchTimer() override { m_doc.m_hooks->StopDeviceSearch(); }
    // The device becomes current without being identified again here.
    void ReconnectDevice(CORVData_Device& device) override { m_doc.m_currentDevice = &device; }
    // Only flags the switch: it ends the current session, so DrainDeviceSearch does it on the
    // owner's thread.
    void OpenProjectFor(CORVData_Device& /*device*/) override { m_doc.m_switchPending = true; }
    // Recorded only; DrainDeviceSearch runs it once the search has stopped.
    void RunProductionCodeDownload(const std::string& identifier) override {
        m_doc.m_bootDownload = identifier;
    }

  private:
    CCalvora5Doc& m_doc;
};

// m_hooks is never null: without hooks the empty defaults of m_noHooks are used.
CCalvora5Doc::CCalvora5Doc(SettingsStore& store, Prompts* prompts, SessionHooks* hooks)
    : m_store(store), m_prompts(prompts), m_hooks(hooks ? hooks : &m_noHooks) {}

CCalvora5Doc::~CCalvora5Doc() {
    // The window that hears of finished steps is going as well.
    if (m_searchRunner) m_searchRunner->SetNotify({});
    // Safe to call outside a session: EndSession returns at once when there is no configuration
    // object.
    EndSession();
}

// A slot beyond the COM slots is ignored; the port takes effect at the next LoadSettings.
void CCalvora5Doc::SetRunPort(std::size_t slot, std::string path) {
    if (slot >= kComPortSlots) return;
    m_runSlot = slot;
    m_runPath = std::move(path);
}

void CCalvora5Doc::ApplyRunPort() {
    if (!m_runSlot) return;
    const std::size_t slot = *m_runSlot;
    // Since this runs after every load, these are the values read from the store, which
    // SaveSettings puts back; slot 2 is written as "COM3".
    m_storedSlotEnabled = (m_settings.commPorts >> slot) & 1u;
    m_storedSlotPath = m_settings.comPortPaths[slot];
    m_settings.commPorts |= 1u << slot;
    m_settings.comPortPaths[slot] = m_runPath;
    // The serial devices resolve "COMn" through the store: held in memory only.
    m_store.SetText(kSettingsKeyPath, "COM" + std::to_string(slot + 1), m_runPath);
}

void CCalvora5Doc::LoadSettings() {
    calvora::LoadSettings(m_store, m_settings);
    ApplyRunPort();
}

void CCalvora5Doc::SaveSettings() {
    // A copy is saved so the in-memory settings keep the run's port.
    Settings saved = m_settings;
    if (m_runSlot) {
        const std::uint32_t bit = 1u << *m_runSlot;
        saved.commPorts = m_storedSlotEnabled ? (saved.commPorts | bit) : (saved.commPorts & ~bit);
        saved.comPortPaths[*m_runSlot] = m_storedSlotPath;
    }
    calvora::SaveSettings(m_store, saved);
    // Back to the run's port in memory only; the stored values of the slot stay as they were
    // read (taking them again here would take the run's own port as the stored one).
    if (m_runSlot)
        m_store.SetText(kSettingsKeyPath, "COM" + std::to_string(*m_runSlot + 1), m_runPath);
}

void CCalvora5Doc::LoadBackupPath() {
    calvora::LoadBackupPath(m_store, m_backupPath);
    // Loading reads the file again: the run's port lives in memory only.
    if (m_runSlot)
        m_store.SetText(kSettingsKeyPath, "COM" + std::to_string(*m_runSlot + 1), m_runPath);
}

void CCalvora5Doc::SaveBackupPath() {
    // Saving writes the whole store: the run's port must not reach the file.
    const std::string slotName = m_runSlot ? "COM" + std::to_string(*m_runSlot + 1) : "";
    if (m_runSlot) m_store.SetText(kSettingsKeyPath, slotName, m_storedSlotPath);
    calvora::SaveBackupPath(m_store, m_backupPath);
    if (m_runSlot) m_store.SetText(kSettingsKeyPath, slotName, m_runPath);
}

void CCalvora5Doc::ReportStartupError(int code, const std::string& info) {
    // Without prompts the error is dropped.
    if (m_prompts)
        m_prompts->message(StartupErrorText(code, info), "Calvora", MessageButtons::Ok,
                           MessageIcon::Error);
}

void CCalvora5Doc::OpenPortDevices() {
    // Each session opens its ports afresh, and the search model devices must be made again for
    // them.
    m_serialPorts.clear();
    m_modelDevicesMade = false;
    // One batch code, from the map baud rate, is sent to every port.
    const int batch = BatchBaudCode(m_settings.mapBaudRate);
    for (std::size_t slot = 0; slot < kComPortSlots; ++slot) {
        if (!((m_settings.commPorts >> slot) & 1u)) continue;
        const std::string port = "COM" + std::to_string(slot + 1);
        CSerialDevice* device = nullptr;
        // Every ECU talks at 4800 first: connect at the base rate; the map baud rate only sets
        // the speed of loads and sends.
        if (AddSerialDevice(*m_ecu, "ECU Device [" + port + "]", port, 0, &m_store, m_syslogFolder,
                            &device) != 0 ||
            !device)
            continue;
        // Failed opens were skipped above without a message; CheckSerialPorts reports them before
        // this runs.
        requests::BatchBaudCode(*device, batch);
        m_serialPorts.emplace_back(device, port);
        // Only the first port whose device identifies becomes current; later ports are opened but
        // not asked.
        if (m_currentDevice) continue;
        if (IdentifyDevice(*device) != IdentifyResult::Identified) continue;
        m_currentDevice = device;
    }
    // Runs after all ports are open, so a hand-over from a search can pick any of them.
    TakeHandOver();
}

void CCalvora5Doc::TakeHandOver() {
    if (!m_handOver) return;
    const SearchHandOver found = *m_handOver;
    // Consumed once, even when no device matches it.
    m_handOver.reset();
    // The previous current device is marked disconnected before the found one takes its place.
    auto makeCurrent = [this](CORVData_Device& device) {
        if (m_currentDevice && m_currentDevice != &device) m_currentDevice->connected = false;
        device.connected = true;
        m_currentDevice = &device;
    };
    if (found.kind == static_cast<int>(SearchKind::Serial)) {
        // The ports were asked in order above; the one that was found comes first.
        for (auto& [device, port] : m_serialPorts) {
            if (port != found.port) continue;
            // Already current from the loop in OpenPortDevices: nothing more to do.
            if (device == m_currentDevice) return;
            // Another port may have been made current in OpenPortDevices; the found one is asked
            // again before it takes over.
            if (IdentifyDevice(*device) != IdentifyResult::Identified) return;
            makeCurrent(*device);
            return;
        }
        return;
    }
    // USB and CAN devices are connected by the search: connect this session's device as the
    // search connected the one of the session before.
    EnsureModelDevices();
    // Matched by search kind and port text, the two values a hand-over keeps besides the
    // connection and identifier.
    for (SearchModelDevice& d : m_search->Devices()) {
        if (static_cast<int>(d.kind) != found.kind || d.portText != found.port) continue;
        // When connecting fails the hand-over is dropped and the current device stays as it is.
        if (CDeviceSearchModel::ConnectFound(d, found.connection, found.identifier))
            makeCurrent(*d.device);
        return;
    }
}

void CCalvora5Doc::EnsureSearch() {
    if (m_search) return;
    // Built once per document in this order: the CAN port feeds the model, the runner drives the
    // model, and the discovery drives the runner and reports through SearchHooks.
    m_canPort = std::make_unique<CUsbCanSearchPort>();
    m_search = std::make_unique<CDeviceSearchModel>(m_canPort.get());
    m_search->SetLockName(kUsbLockName);
    m_searchRunner = std::make_unique<CDeviceSearchRunner>(*m_search);
    // Runs on the worker thread; the hooks forward it so the owner can call DrainDeviceSearch.
    m_searchRunner->SetNotify([this] { m_hooks->DeviceSearchStepDone(); });
    m_searchHooks = std::make_unique<SearchHooks>(*this);
    m_discovery =
        std::make_unique<CDeviceDiscovery>(*m_searchRunner, m_prompts, m_searchHooks.get());
}

void CCalvora5Doc::EnsureModelDevices() {
    EnsureSearch();
    // Once per session and only with a configuration object, since the model devices belong to it.
    if (m_modelDevicesMade || !m_ecu) return;
    m_modelDevicesMade = true;
    // The serial devices already opened by OpenPortDevices are registered with their "COMn" text,
    // so hand-over and search find them by port.
    for (auto& [device, port] : m_serialPorts) {
        SearchModelDevice d;
        d.device = device;
        d.kind = SearchKind::Serial;
        d.portText = port;
        m_search->AddModelDevice(std::move(d));
    }
    // The serial devices exist already: only the USB slots and CAN channels are made here.
    m_search->CreateModelDevices(*m_ecu, {}, m_settings.canPorts, m_settings.mapBaudRate, &m_store,
                                 m_syslogFolder);
}

void CCalvora5Doc::EndSearch() {
    // Cleared even when no search exists, since the devices belong to the ending configuration
    // object.
    m_serialPorts.clear();
    m_modelDevicesMade = false;
    if (!m_discovery) return;
    // The discovery stops before the runner is settled and drained, and only then are the model
    // devices cleared.
    m_discovery->Stop();
    m_searchRunner->Settle();
    m_searchRunner->Drain();
    m_search->ClearModelDevices();
}

bool CCalvora5Doc::StartSearch() {
    if (!m_ecu) return false;
    EnsureModelDevices();
    // EnsureModelDevices has built the discovery; a running search is refused before the current
    // device is touched.
    if (m_discovery->Searching()) return false;
    CORVData_Device* previous = m_currentDevice;
    // The previous ECU is passed to the discovery, which compares it with what it finds.
    if (previous) previous->StopRealtimeData();
    // Nothing is current while the worker asks the devices.
    m_currentDevice = nullptr;
    return m_discovery->StartSearch(previous);
}

void CCalvora5Doc::CheckSerialPorts() {
    const SettingsStore* store = &m_store;
    // Port names are resolved through the store, so the run port's in-memory path is the one
    // checked.
    CheckCommPorts(
        m_settings.commPorts,
        [store](const std::string& name) { return ResolveComPort(*store, name); }, m_prompts);
}

bool CCalvora5Doc::SearchForDevices() {
    // Refused outside a session and while a search runs, before any port is opened for the check.
    if (!m_ecu || Searching()) return false;
    CheckSerialPorts();
    return StartSearch();
}

bool CCalvora5Doc::Searching() const {
    return m_discovery && m_discovery->Searching();
}

void CCalvora5Doc::OnSearchTimer() {
    // Does nothing before the first search has built the discovery.
    if (m_discovery) m_discovery->OnTimer();
}

bool CCalvora5Doc::WaitForSearchStep(std::chrono::milliseconds timeout) {
    // False at once when no search was ever started.
    return m_searchRunner && m_searchRunner->WaitForResult(timeout);
}

DiscoveryOutcome CCalvora5Doc::DrainDeviceSearch() {
    if (!m_discovery) return DiscoveryOutcome::Idle;
    const DiscoveryOutcome outcome = m_discovery->DrainResults();
    // Settling and draining here only when the search produced a result and is no longer running.
    if (outcome != DiscoveryOutcome::Idle && outcome != DiscoveryOutcome::NotFound &&
        !m_discovery->Searching()) {
        // A tick may have started one more step: the devices are the session's again only
        // once it has ended.
        m_searchRunner->Settle();
        m_searchRunner->Drain();
    }
    // Handled after the runner has settled, so the session is ended while no step uses its
    // devices.
    if (m_switchPending) {
        m_switchPending = false;
        SwitchToFoundEcu();
    }
    // Held back while a search runs, so the download never shares the devices with a step.
    if (m_bootDownload && !m_discovery->Searching()) {
        // The download goes to the ECU found in its boot loader, which is current for it.
        const std::string identifier = *m_bootDownload;
        m_bootDownload.reset();
        m_currentDevice = m_discovery->Current();
        // Without a current device from the discovery the recorded download is dropped.
        if (m_currentDevice) m_hooks->RunProductionCodeDownload(identifier);
    }
    return outcome;
}

void CCalvora5Doc::SwitchToFoundEcu() {
    CORVData_Device* device = m_discovery->Current();
    const SearchModelDevice* found = device ? m_search->Find(device) : nullptr;
    // A current device unknown to the model gives no hand-over and no switch.
    if (!found) return;
    // Copied now because EndSearch clears the model devices; the new session's OpenPortDevices
    // hands it to TakeHandOver.
    m_handOver = SearchHandOver{static_cast<int>(found->kind), found->portText,
                                found->connectionName, found->identifier};
    // The close sequence of a reconfiguration, then a session for this ECU.
    if (m_configured) SaveSettings();
    m_hooks->ClosePages();
    EndSession();
    // The automatic configuration choice; its result is not checked here.
    StartSession(false);
}

int CCalvora5Doc::StartSession(bool force) {
    // A running session is ended first, so StartSession may be called at any time.
    if (m_ecu) EndSession();
    m_configured = false;
    // Loads the settings and applies the run port, before the configuration object reads its comms
    // values from them.
    LoadSettings();
    m_ecu = std::make_unique<CORVVirtualECU>(m_prompts);
    m_ecu->comms.mapBaudRate = m_settings.mapBaudRate;
    m_ecu->comms.packetSize = static_cast<std::uint16_t>(m_settings.maxPacketSize);
    m_ecu->comms.realtimeBaudRate = m_settings.realTimeBaudRate;
    // Only the low byte of timeOuts is used, e.g. 0x1234 gives 0x34.
    m_ecu->comms.timeOuts = static_cast<std::uint16_t>(m_settings.timeOuts & 0xFF);
    UpdateSerialDebugMode(m_settings.workingDirectory);

    m_profiles = std::make_unique<UserProfiles>();
    SessionProfileChoice profile = ChooseSessionProfile(*m_profiles, m_settings, m_prompts);
    // The profile choice can end the program before any port is opened.
    if (profile.outcome == SessionProfileOutcome::Terminate) {
        m_hooks->RequestClose();
        return SessionResult::Closing;
    }
    m_currentProfile = profile.current;
    m_enforcement = std::make_unique<ProfileEnforcement>(m_prompts);
    m_enforcement->SetCurrent(m_currentProfile);
    // Installed before the devices are opened, so every device of the session is covered.
    m_enforcement->Install(*m_ecu);
    LoadBackupPath();

    // Ports that cannot be opened are reported before the devices use them.
    CheckSerialPorts();
    OpenPortDevices();
    const std::string identifier = m_currentDevice ? m_currentDevice->identifier : std::string();
    // An ECU whose identifier starts with "#8" gets the boot-mode prompt instead of a session.
    if (StartsWith(identifier, "#8")) {
        const bool proceed =
            m_prompts &&
            m_prompts->message(kBootModeText, kBootModeCaption, MessageButtons::OkCancel,
                               MessageIcon::Warning) == MessageAnswer::Ok;
        if (proceed) {
            m_hooks->RunProductionCodeDownload(identifier);
            if (m_prompts) m_prompts->inform(kRestartToCheckText);
            m_hooks->RequestClose();
        }
        // Closing is returned whether or not the person proceeds; only proceeding asks the window
        // to close.
        return SessionResult::Closing;
    }
    if (m_currentDevice) {
        std::string serial = "serial?";
        // DoQuery sends the string and replaces it with the reply. The stored number is replaced
        // only when both are 8 characters and differ, so an empty stored number is never filled
        // in.
        if (m_currentDevice->DoQuery(serial) == 1 && serial.size() == 8 &&
            m_settings.lastSerialNumber.size() == 8 && serial != m_settings.lastSerialNumber)
            m_settings.lastSerialNumber = serial;
    }
    m_languages = SplitLanguages(m_settings.languages);

    // Early returns from here leave m_configured false and the session objects in place; the next
    // StartSession or EndSession removes them.
    if (!ChooseConfiguration(force)) return SessionResult::NoConfiguration;
    if (!m_hooks->LoadOpenPages(m_configurationDirectory, m_settings.defaultOPC)) {
        ReportStartupError(6, "");
        return SessionResult::NoOpenPages;
    }
    m_settings.lastECUDirectory = m_configurationDirectory;
    // Logging mode 1 without a logging set falls back to mode 0.
    if (m_settings.loggingMode == 1 && m_settings.loggingSet.empty()) m_settings.loggingMode = 0;

    m_deviceStatus = "No Device";
    if (m_discovery && m_discovery->UsbCanPresent()) m_deviceStatus = "USB-CAN interface";
    // Priority of the status: a current ECU, then a present USB-CAN interface, then "No Device".
    if (m_currentDevice) m_deviceStatus = "ECU " + identifier;
    m_hooks->ShowDeviceStatus(m_deviceStatus);
    m_configurationName = FileNameOf(m_isEC2 ? m_settings.currentEC2 : m_settings.currentECF);
    m_hooks->ShowConfigurationName(m_configurationName);
    m_strings.SetLanguage(m_settings.language);
    m_hooks->BuildMenus();
    ReadControlStates(WorkingFile(m_settings.workingDirectory, kControlFileName), m_controlStates);
    // The configuration's own code is kept so SetCurrentProfile can work out the override again
    // for another profile.
    m_configurationUnlockCode = m_ecu->comms.unlockCode;
    m_ecu->comms.unlockCode =
        SessionUnlockCode(m_settings.bypass, m_currentProfile, m_configurationUnlockCode);
    // Without an ECU on the serial ports, a search starts at once.
    if (!m_currentDevice) StartSearch();
    m_hooks->SessionShown();
    // Set last, so SaveSettings in Reconfigure and SwitchToFoundEcu runs only for a session that
    // started fully.
    m_configured = true;
    return SessionResult::Started;
}

void CCalvora5Doc::SetCurrentProfile(CLegacyUserProfile* profile) {
    m_currentProfile = profile;
    if (m_enforcement) m_enforcement->SetCurrent(profile);
    // Only a configured session has m_configurationUnlockCode, so the code is recomputed only
    // then.
    if (m_ecu && m_configured)
        m_ecu->comms.unlockCode =
            SessionUnlockCode(m_settings.bypass, profile, m_configurationUnlockCode);
}

bool CCalvora5Doc::ChooseConfiguration(bool force) {
    ConfigurationChoice c;
    c.settings = &m_settings;
    c.ecu = m_ecu.get();
    c.prompts = m_prompts;
    c.identifier = m_currentDevice ? m_currentDevice->identifier : std::string();
    const bool ok = calvora::ChooseConfiguration(c, force);
    // The family directory is taken even when the choice fails; directory and EC2 flag only on
    // success.
    m_familyDirectory = c.familyDirectory;
    if (!ok) return false;
    m_configurationDirectory = c.configurationDirectory;
    m_isEC2 = c.isEC2;
    return true;
}

void CCalvora5Doc::SelectFamilyDirectory() {
    // Uses the current ECU's identifier, or an empty one without a device.
    m_familyDirectory = calvora::SelectFamilyDirectory(
        m_settings, m_currentDevice ? m_currentDevice->identifier : std::string());
}

void CCalvora5Doc::EndSession() {
    if (!m_ecu) return;
    // The search ends first, because its model devices belong to the configuration object removed
    // below.
    EndSearch();
    for (const auto& d : m_ecu->devices) d->StopRealtimeData();
    m_hooks->SessionEnding();
    // Writes the backup path with the stored slot value, not the run's port.
    SaveBackupPath();
    m_ecu->DeleteAllParameterGroups();
    m_controlStates.clear();
    // Cleared before RemoveAllDevices, so it never points at a removed device.
    m_currentDevice = nullptr;
    m_ecu->RemoveAllDevices();
    m_ecu.reset();
    m_enforcement.reset();
    m_currentProfile = nullptr;
    m_profiles.reset();
    m_strings.Clear();
    m_configured = false;
}

int CCalvora5Doc::Reconfigure() {
    // Without prompts the notice is skipped and the reconfiguration goes on.
    if (m_prompts)
        m_prompts->inform(
            "The software will now close current project files and allow selection of a new "
            "configuration.\nYou will be prompted to save changes for any modified documents.");
    if (m_configured) SaveSettings();
    // The result of ClosePages is not checked here, so the reconfiguration goes on even if closing
    // was cancelled.
    m_hooks->ClosePages();
    EndSession();
    // force makes the person choose; when that does not start, the session is torn down again and
    // the automatic choice is tried.
    int r = StartSession(true);
    if (r == SessionResult::Started) return r;
    m_hooks->ClosePages();
    EndSession();
    return StartSession(false);
}

}  // namespace calvora
