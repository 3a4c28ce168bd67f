/*
 * Runs the user-interface side of the device search. StartSearch remembers and disconnects the
 * current device and starts the timer; each OnTimer tick asks the runner for one step, and
 * DrainResults passes each finished step to React. React stops the search at the first step that
 * finds an ECU, so later results in the same drain return Idle. An identifier starting "#8" opens
 * the boot-mode prompt, the previous identifier leads to a reconnect, and any other identifier
 * triggers a notice and a reopened project, all through DiscoveryHooks.
 */
#include "app/DeviceSearchReaction.h"

#include "app/Session.h"
#include "devices/Device.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

constexpr const char* kEcuDetectedTail =
    "ECU detected.\n\nThe software will now close current project files and locate the files "
    "for this ECU.\nYou will be prompted to save changes for any modified documents.";

}  // namespace

std::string EcuDetectedText(const std::string& identifier) {
    // An empty identifier gives the text without a leading space.
    if (identifier.empty()) return kEcuDetectedTail;
    return identifier + " " + kEcuDetectedTail;
}

CDeviceDiscovery::CDeviceDiscovery(CDeviceSearchRunner& runner, Prompts* prompts,
                                   DiscoveryHooks* hooks)
    : m_runner(runner), m_prompts(prompts), m_hooks(hooks ? hooks : &m_noHooks) {}

bool CDeviceDiscovery::StartSearch(CORVData_Device* current) {
    if (m_searching) return false;
    if (current) {
        m_hasPrevious = true;
        m_previousIdentifier = current->identifier;
        if (current->connected) {
            // A serial device only has its connected flag cleared, without a call to Disconnect.
            if (!current->IsSerial()) current->Disconnect();
            current->connected = false;
        }
    }
    m_current = nullptr;
    m_searching = true;
    m_hooks->StartSearchTimer();
    return true;
}

void CDeviceDiscovery::stop() {
    m_searching = false;
    m_hooks->StopSearchTimer();
}

void CDeviceDiscovery::Stop() {
    if (m_searching) stop();
    m_current = nullptr;
}

void CDeviceDiscovery::OnTimer() {
    if (!m_searching) return;
    m_hooks->ShowStatus(1, "Searching");
    m_runner.Tick();
}

DiscoveryOutcome CDeviceDiscovery::DrainResults() {
    DiscoveryOutcome last = DiscoveryOutcome::Idle;
    for (const SearchStepResult& r : m_runner.Drain()) {
        const DiscoveryOutcome o = React(r);
        // Idle results do not overwrite an earlier outcome, so a NotFound is not hidden by later
        // steps that ended after the search stopped.
        if (o != DiscoveryOutcome::Idle) last = o;
    }
    return last;
}

DiscoveryOutcome CDeviceDiscovery::React(const SearchStepResult& result) {
    if (!m_searching) return DiscoveryOutcome::Idle;  // a step that ended after the search did
    m_usbCanPresent = result.usbCanPresent;
    if (!result.found) {
        m_hooks->ShowStatus(2, result.usbCanPresent ? "USB-CAN interface" : "No Device");
        return DiscoveryOutcome::NotFound;
    }
    stop();
    CORVData_Device& device = *result.found;
    m_current = &device;
    const std::string& identifier = result.identifier;
    m_hooks->ShowStatus(1, "ECU " + identifier);

    if (StartsWith(identifier, "#8")) {
        const bool proceed =
            m_prompts &&
            m_prompts->message(kBootModeText, kBootModeCaption, MessageButtons::OkCancel,
                               MessageIcon::Warning) == MessageAnswer::Ok;
        if (proceed) {
            m_hooks->RunProductionCodeDownload(identifier);
            return DiscoveryOutcome::BootModeProceed;
        }
        // Passing null keeps the previous identifier unchanged while searching again.
        StartSearch(nullptr);
        return DiscoveryOutcome::BootModeCancel;
    }

    std::string serial = "serial?";
    // An ECU that does not answer 1 leaves an empty serial number rather than the old one.
    m_serialNumber = device.DoQuery(serial) == 1 ? serial : std::string();

    if (m_hasPrevious && identifier == m_previousIdentifier) {
        device.connected = true;
        m_hooks->ReconnectDevice(device);
        return DiscoveryOutcome::Reconnected;
    }
    if (m_prompts)
        m_prompts->message(EcuDetectedText(identifier), "Calvora", MessageButtons::Ok,
                           MessageIcon::Information);
    // The new ECU becomes the previous one, so the next search that finds it reconnects instead of
    // reopening the project.
    m_hasPrevious = true;
    m_previousIdentifier = identifier;
    device.connected = true;
    m_hooks->OpenProjectFor(device);
    return DiscoveryOutcome::NewEcu;
}

}  // namespace calvora
