#pragma once
// The document of the program: one working session (settings, configuration object, devices,
// user profiles) from StartSession to EndSession. The window-bound steps (pages, menus, timers)
// are SessionHooks that the desktop application fills in and the command-line tool leaves empty.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace calvora {

class CDeviceDiscovery;
class CDeviceSearchModel;
class CDeviceSearchRunner;
class CLegacyUserProfile;
class CORVData_Device;
class CUsbCanSearchPort;
class CORVVirtualECU;
class InstanceLock;
class ProfileEnforcement;
class Prompts;
class SettingsStore;
class UserProfiles;
enum class DiscoveryOutcome;

// Results of StartSession.
namespace SessionResult {
inline constexpr int Started = 0;
inline constexpr int NoConfiguration = 3;
inline constexpr int NoOpenPages = 4;
inline constexpr int Closing = 255;  // boot-mode ECU, or the program must end
}  // namespace SessionResult

// What the window does around a session. Every hook has an empty default.
class SessionHooks {
  public:
    virtual ~SessionHooks() = default;
    // Loads the open-page configuration file; false when it gives nothing (session result 4).
    virtual bool LoadOpenPages(const std::string& /*configurationDirectory*/,
                               const std::string& /*fileName*/) {
        return true;
    }
    // "Proceed" of the boot-mode dialog: the production code download for the identifier.
    virtual void RunProductionCodeDownload(const std::string& /*identifier*/) {}
    virtual void RequestClose() {}
    virtual void ShowDeviceStatus(const std::string& /*text*/) {}
    virtual void ShowConfigurationName(const std::string& /*name*/) {}
    // Language applied, menus and toolbar of the current profile, hot keys.
    virtual void BuildMenus() {}
    // The device search timer (1500 ms): runs while a search does; each tick calls
    // CCalvora5Doc::OnSearchTimer.
    virtual void StartDeviceSearch() {}
    virtual void StopDeviceSearch() {}
    // Called on the search's worker thread when a step has ended: the owner then calls
    // CCalvora5Doc::DrainDeviceSearch on its own thread.
    virtual void DeviceSearchStepDone() {}
    // Before a session ends for a new one: data windows closed, modified pages offered for
    // saving. False when the person cancelled (the caller decides whether that stops it).
    virtual bool ClosePages() { return true; }
    // The current page shown, the idle timer started.
    virtual void SessionShown() {}
    // Before the configuration object goes: realtime and loggers stopped, open pages saved,
    // data windows closed, pages freed.
    virtual void SessionEnding() {}
};

// Texts of the start-up checks.
extern const char* const kUsbInUseText;
extern const char* const kAnotherCopyText;
inline constexpr const char* kBootModeCaption = "ECU Code Fail";
extern const char* const kBootModeText;
inline constexpr const char* kRestartToCheckText =
    "Please restart software to see if the code download was successful.";
inline constexpr const char* kInstanceLockName = "calvora-instance";
inline constexpr const char* kUsbLockName = "calvora-usb";

// The single-instance checks of start-up: a USB ECU in use by another copy stops the start with
// the USB message; another running copy asks whether to launch anyway. instance takes the
// instance marker either way (it is held until the process ends). False: do not start.
bool CheckSingleInstance(InstanceLock& instance, Prompts* prompts);

// The message of a start-up error code 0-6, as ReportStartupError shows it.
std::string StartupErrorText(int code, const std::string& info);

class CCalvora5Doc {
  public:
    CCalvora5Doc(SettingsStore& store, Prompts* prompts, SessionHooks* hooks = nullptr);
    ~CCalvora5Doc();
    CCalvora5Doc(const CCalvora5Doc&) = delete;
    CCalvora5Doc& operator=(const CCalvora5Doc&) = delete;

    int StartSession(bool force);
    void EndSession();
    bool ChooseConfiguration(bool force);
    void SelectFamilyDirectory();
    void LoadSettings();
    void SaveSettings();
    void LoadBackupPath();
    void SaveBackupPath();
    void ReportStartupError(int code, const std::string& info);
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool flag) { m_modified = flag; }
    // Reconfiguration: the person chooses another configuration; falls back to the automatic
    // choice when that fails. The result of the last StartSession.
    int Reconfigure();

    // A serial port enabled for this run only: after every LoadSettings the slot (0-11) is
    // enabled and points at path; SaveSettings keeps the stored values of the slot.
    void SetRunPort(std::size_t slot, std::string path);
    // Folder of the communications logs of the session's devices (empty: none written).
    void SetSyslogFolder(std::string folder) { m_syslogFolder = std::move(folder); }

    // The device search. StartSearch forgets the current device (it is the previous ECU now) and
    // starts the timer; refused (false) while a search runs or outside a session.
    // SearchForDevices is the menu command: the enabled serial ports are checked first.
    bool StartSearch();
    bool SearchForDevices();
    bool Searching() const;
    // The timer tick: one search step on the worker.
    void OnSearchTimer();
    // Reacts to the steps that ended, on the owner's thread. A new ECU closes the project and
    // starts a session for it (its device is current there).
    DiscoveryOutcome DrainDeviceSearch();
    // Waits until a step has ended (for callers without an event loop); false after the time-out.
    bool WaitForSearchStep(std::chrono::milliseconds timeout);

    Settings& settings() { return m_settings; }
    SettingsStore& store() { return m_store; }
    CORVVirtualECU* ecu() const { return m_ecu.get(); }
    bool Configured() const { return m_configured; }
    CORVData_Device* CurrentDevice() const { return m_currentDevice; }
    const std::string& ConfigurationDirectory() const { return m_configurationDirectory; }
    const std::string& FamilyDirectory() const { return m_familyDirectory; }
    bool IsEC2() const { return m_isEC2; }
    const std::string& BackupPath() const { return m_backupPath; }
    const std::vector<std::string>& Languages() const { return m_languages; }
    const std::vector<CORVData_ControlState>& ControlStates() const { return m_controlStates; }
    std::vector<CORVData_ControlState>& ControlStates() { return m_controlStates; }
    CORVStringTable& StringTable() { return m_strings; }
    const CLegacyUserProfile* CurrentProfile() const { return m_currentProfile; }
    // The session's profile list (null outside a session) and the change of the current profile
    // at run time: the devices' feature checks and the ECU unlock code follow the new profile.
    UserProfiles* Profiles() const { return m_profiles.get(); }
    CLegacyUserProfile* CurrentProfileForChange() const { return m_currentProfile; }
    void SetCurrentProfile(CLegacyUserProfile* profile);
    const std::string& DeviceStatusText() const { return m_deviceStatus; }
    const std::string& ConfigurationName() const { return m_configurationName; }

  private:
    class SearchHooks;
    // The device a search found, for the session that starts for it.
    struct SearchHandOver {
        int kind = 0;  // SearchKind
        std::string port;
        std::string connection;
        std::string identifier;
    };

    void ApplyRunPort();
    void OpenPortDevices();
    // Opens and closes every enabled serial port; each that fails is reported.
    void CheckSerialPorts();
    void TakeHandOver();
    void EnsureSearch();
    void EnsureModelDevices();
    void EndSearch();
    void SwitchToFoundEcu();

    SettingsStore& m_store;
    Prompts* m_prompts;
    SessionHooks m_noHooks;
    SessionHooks* m_hooks;
    Settings m_settings;
    std::unique_ptr<CORVVirtualECU> m_ecu;
    std::unique_ptr<UserProfiles> m_profiles;
    std::unique_ptr<ProfileEnforcement> m_enforcement;
    CLegacyUserProfile* m_currentProfile = nullptr;
    CORVData_Device* m_currentDevice = nullptr;
    bool m_configured = false;
    bool m_modified = false;
    bool m_isEC2 = false;
    std::string m_configurationDirectory;
    std::string m_familyDirectory;
    std::string m_backupPath;
    std::string m_syslogFolder;
    std::string m_deviceStatus;
    std::string m_configurationName;
    std::string m_configurationUnlockCode;  // before any profile's override
    std::vector<std::string> m_languages;
    std::vector<CORVData_ControlState> m_controlStates;
    CORVStringTable m_strings;
    std::optional<std::size_t> m_runSlot;
    std::string m_runPath;
    bool m_storedSlotEnabled = false;  // the slot as the settings hold it
    std::string m_storedSlotPath;

    // Device search: the model and its buses live as long as the document; the model devices
    // belong to the session's configuration object.
    std::vector<std::pair<CORVData_Device*, std::string>> m_serialPorts;  // device, "COMn"
    bool m_modelDevicesMade = false;
    std::optional<SearchHandOver> m_handOver;
    bool m_switchPending = false;
    // The identifier of an ECU the search found in its boot loader, when the person chose to
    // download code to it: run once the search has handed the devices back.
    std::optional<std::string> m_bootDownload;
    std::unique_ptr<CUsbCanSearchPort> m_canPort;
    std::unique_ptr<CDeviceSearchModel> m_search;
    std::unique_ptr<CDeviceSearchRunner> m_searchRunner;
    std::unique_ptr<SearchHooks> m_searchHooks;
    std::unique_ptr<CDeviceDiscovery> m_discovery;
};

}  // namespace calvora
