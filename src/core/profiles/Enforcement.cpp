/*
 * Ties the session's current profile to device access. ProfileEnforcement keeps the profile and
 * prompts in a shared State, so a check installed on a configuration object reads whatever
 * SetCurrent and SetPrompts last set, even when set after Install. The destructor marks that State
 * gone so installed checks refuse, and the free functions ask a device's owner directly.
 */
#include "profiles/Enforcement.h"

#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "profiles/FeatureSets.h"
#include "devices/TransferFeatures.h"

namespace calvora {

std::string_view WriteFeatureSet(const CORVData_Device& device) {
    return TransferFeatureFor(device.isEcu, true);
}

std::string_view ReadFeatureSet(const CORVData_Device& device) {
    return TransferFeatureFor(device.isEcu, false);
}

bool DeviceWriteAllowed(const CORVData_Device& device) {
    // A device with no owner is allowed without asking any profile.
    return !device.owner || device.owner->FeatureAllowed(WriteFeatureSet(device));
}

bool DeviceReadAllowed(const CORVData_Device& device) {
    return !device.owner || device.owner->FeatureAllowed(ReadFeatureSet(device));
}

struct ProfileEnforcement::State {
    const CLegacyUserProfile* current = nullptr;
    Prompts* prompts = nullptr;
    bool gone = false;  // the holder was destroyed: refuse everything
};

ProfileEnforcement::ProfileEnforcement(Prompts* prompts) : m_state(std::make_shared<State>()) {
    m_state->prompts = prompts;
}

ProfileEnforcement::~ProfileEnforcement() {
    // Installed checks still hold State after this, so gone is what makes them refuse from now on.
    m_state->gone = true;
    m_state->current = nullptr;
}

void ProfileEnforcement::SetCurrent(const CLegacyUserProfile* profile) {
    m_state->current = profile;
}

const CLegacyUserProfile* ProfileEnforcement::Current() const {
    return m_state->current;
}

void ProfileEnforcement::SetPrompts(Prompts* prompts) {
    m_state->prompts = prompts;
}

bool ProfileEnforcement::Allowed(std::string_view featureSet) const {
    return FeatureAllowed(m_state->current, featureSet, m_state->prompts);
}

void ProfileEnforcement::Install(CORVVirtualECU& ecu) const {
    std::shared_ptr<State> state = m_state;
    // Copying the shared pointer into the check keeps State alive for as long as the configuration
    // object keeps the check.
    ecu.featureCheck = [state](std::string_view featureSet) {
        if (state->gone) return false;
        return FeatureAllowed(state->current, featureSet, state->prompts);
    };
}

}  // namespace calvora
