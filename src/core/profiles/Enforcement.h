#pragma once
// Holding the current user profile for a session and making every device read and write obey
// it. The holder installs the configuration object's feature check, so the device transfers ask
// the profile; the helpers below give the same check to device operations that write or read
// outside a transfer (PIN changes, data erase).

#include <memory>
#include <string_view>

namespace calvora {

class CLegacyUserProfile;
class CORVData_Device;
class CORVVirtualECU;
class Prompts;

// The feature sets that guard writing to and reading from a device of this kind.
std::string_view WriteFeatureSet(const CORVData_Device& device);
std::string_view ReadFeatureSet(const CORVData_Device& device);

// Whether the current profile of the device's configuration object lets the device be written
// or read; a refusal has shown "Feature Disabled". A device that belongs to no configuration
// object has no profile over it and is allowed.
bool DeviceWriteAllowed(const CORVData_Device& device);
bool DeviceReadAllowed(const CORVData_Device& device);

class ProfileEnforcement {
  public:
    explicit ProfileEnforcement(Prompts* prompts = nullptr);
    // Checks installed from here refuse everything once the holder is gone.
    ~ProfileEnforcement();
    ProfileEnforcement(const ProfileEnforcement&) = delete;
    ProfileEnforcement& operator=(const ProfileEnforcement&) = delete;

    // The profile now current; nullptr means none (nothing is locked). The profile must stay
    // alive while it is current.
    void SetCurrent(const CLegacyUserProfile* profile);
    const CLegacyUserProfile* Current() const;
    void SetPrompts(Prompts* prompts);

    // True when the feature set is not locked; otherwise "Feature Disabled" is shown and false.
    bool Allowed(std::string_view featureSet) const;

    // Makes the configuration object's feature check ask this holder.
    void Install(CORVVirtualECU& ecu) const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace calvora
