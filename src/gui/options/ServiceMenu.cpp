/*
 * Opens the service menu behind a press count and a password, offers only the functions the
 * current state allows, and runs the chosen one. Run counts presses, asks PasswordAccepted, builds
 * the menu from Available, and then calls DisablePin, the one function that can be offered.
 */
#include "gui/options/ServiceMenu.h"

#include <algorithm>

#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "gui/options/ServiceMenuPasswordDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "profiles/PasswordHash.h"
#include "tools/PinControl.h"

namespace calvora {

ServiceMenu::ServiceMenu(CORVFrameWindow& window, Clock* clock)
    : m_window(window), m_clock(clock ? *clock : SystemClock::instance()) {}

void ServiceMenu::Run() {
    // Each call counts m_counter down. Only the call that brings it to zero or below goes on, and
    // that call restarts the count at kPresses whatever happens next.
    if (--m_counter > 0) return;
    m_counter = kPresses;
    if (!PasswordAccepted()) return;

    ServiceMenuDialog menu(Available(), &m_window);
    if (menu.exec() != QDialog::Accepted) return;
    if (menu.Chosen() == ServiceMenuDialog::DisablePin) DisablePin();
}

bool ServiceMenu::PasswordAccepted() {
    CCalvora5Doc& doc = m_window.Document();
    // Settings are read first outside a session so the stored password setting is the one checked.
    if (!doc.Configured()) doc.LoadSettings();
    // Only a hash is a service password: an empty, missing or clear-text setting keeps it shut.
    if (!IsPasswordHash(doc.settings().servicePassword)) return false;
    ServiceMenuPasswordDialog ask(&m_window);
    if (ask.exec() != QDialog::Accepted) return false;
    std::string typed = ask.TakePassword();
    const bool ok = VerifyServicePassword(doc.settings(), typed, m_clock);
    // The typed characters are overwritten with zeros once checked.
    std::fill(typed.begin(), typed.end(), '\0');
    return ok;
}

std::array<bool, ServiceMenuDialog::kFunctions> ServiceMenu::Available() const {
    std::array<bool, ServiceMenuDialog::kFunctions> available{};
    // The EC2/ECF editing tools do not exist in this program; only the PIN removal does.
    CCalvora5Doc& doc = m_window.Document();
    const CORVData_Device* device = doc.CurrentDevice();
    available[ServiceMenuDialog::DisablePin] =
        doc.Configured() && doc.ecu() && device && device->connected;
    return available;
}

void ServiceMenu::DisablePin() {
    CCalvora5Doc& doc = m_window.Document();
    CORVData_Device* device = doc.CurrentDevice();
    // Checked again rather than relying on Available. Without an ECU or a current device, nothing
    // is attempted.
    if (!doc.ecu() || !device) return;
    switch (SetDevicePin(*doc.ecu(), device->displayName, kNoPin)) {
        case PinResult::Done:
            m_window.prompts().inform(std::string(kPinRemovedText));
            break;
        case PinResult::Failed:
            m_window.prompts().inform(std::string(kPinRemoveFailedText));
            break;
        case PinResult::FeatureDisabled:  // already shown
            break;
    }
}

}  // namespace calvora
