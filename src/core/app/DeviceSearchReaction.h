#pragma once
// The document's side of the device search: starting and stopping the search, one step per
// timer tick, and what happens when a step finds an ECU. Everything here runs on the owner's
// (user-interface) thread; the steps themselves run on the runner's worker.

#include <string>

#include "devices/DeviceSearchRunner.h"

namespace calvora {

class CORVData_Device;
class Prompts;

// What the window does for the search. Every hook has an empty default.
class DiscoveryHooks {
  public:
    virtual ~DiscoveryHooks() = default;
    // Status pane 1 (device) or 2 (search detail).
    virtual void ShowStatus(int /*pane*/, const std::string& /*text*/) {}
    // The 1500 ms search timer.
    virtual void StartSearchTimer() {}
    virtual void StopSearchTimer() {}
    // The same ECU as before came back: connect it again, the project stays.
    virtual void ReconnectDevice(CORVData_Device& /*device*/) {}
    // Another ECU: close the current project, open the files for this ECU, then connect.
    virtual void OpenProjectFor(CORVData_Device& /*device*/) {}
    // "Proceed" of the boot-mode dialog: the code download again.
    virtual void RunProductionCodeDownload(const std::string& /*identifier*/) {}
};

enum class DiscoveryOutcome {
    Idle,         // no result to react to (or the search was not running)
    NotFound,     // nothing answered; the search goes on
    Reconnected,  // the previous ECU again
    NewEcu,       // another ECU: the project is reopened for it
    BootModeProceed,
    BootModeCancel  // searching again
};

std::string EcuDetectedText(const std::string& identifier);

class CDeviceDiscovery {
  public:
    CDeviceDiscovery(CDeviceSearchRunner& runner, Prompts* prompts, DiscoveryHooks* hooks);

    // Refused (false) while a search runs. Remembers the current device and its identifier as
    // the previous ECU, disconnects the current device and starts the timer. A serial device
    // keeps its port settings: the search asks its services for the identifier again.
    bool StartSearch(CORVData_Device* current);
    bool Searching() const { return m_searching; }
    // Ends a search without a result (the session ends): the timer stops and the found device
    // is forgotten. The previous ECU is kept.
    void Stop();
    // The timer tick: "Searching" in pane 1 and one step on the worker.
    void OnTimer();
    // Reacts to every finished step; the outcome of the last one.
    DiscoveryOutcome DrainResults();
    DiscoveryOutcome React(const SearchStepResult& result);

    CORVData_Device* Current() const { return m_current; }
    const std::string& PreviousIdentifier() const { return m_previousIdentifier; }
    // The answer to "serial?" of the last ECU found.
    const std::string& SerialNumber() const { return m_serialNumber; }
    // A USB interface (possibly a USB-CAN interface) was present at the last step.
    bool UsbCanPresent() const { return m_usbCanPresent; }

  private:
    void stop();

    CDeviceSearchRunner& m_runner;
    Prompts* m_prompts;
    DiscoveryHooks m_noHooks;
    DiscoveryHooks* m_hooks;
    bool m_searching = false;
    CORVData_Device* m_current = nullptr;
    bool m_hasPrevious = false;
    std::string m_previousIdentifier;
    std::string m_serialNumber;
    bool m_usbCanPresent = false;
};

}  // namespace calvora
