#pragma once
// The session's list of user profiles: the master profile first, then one profile per ".key"
// file of the working directory, then profiles added during the session. The list owns them.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/LegacyUserProfile.h"

namespace calvora {

inline constexpr std::string_view kProfileExtension = ".key";

class UserProfiles {
  public:
    // A top-level profile put first in the list. password is the stored form (a hash) and is
    // kept only when passwordControlled is set.
    CLegacyUserProfile* CreateMasterProfile(std::string title, std::string description,
                                            bool passwordControlled, std::string password);
    // Appends every "*.key" file of the folder (extension in any case, regular files only) that
    // loads as a valid profile, in name order. Files that do not load are left out. Returns how
    // many were added.
    std::size_t LoadProfiles(const std::string& folder);
    // Appends an empty positive or negative profile whose file path is an unused name in the
    // folder. A positive one allows "SET_PINCODECHIPFILES" and "SET_IMPORTPROFILE".
    CLegacyUserProfile* NewProfile(const std::string& folder, bool positive);
    // Appends a profile read from a file; nothing (and nullptr) when it does not load.
    CLegacyUserProfile* AddFromFile(const std::string& path);

    CLegacyUserProfile* FindByTitle(std::string_view title) const;
    // The profile whose file path is folder/name, compared in upper case.
    CLegacyUserProfile* FindByFile(std::string_view folder, std::string_view name) const;
    std::size_t CountTitle(std::string_view title) const;
    bool Contains(const CLegacyUserProfile* profile) const;
    // Deletes the profile's file and the profile. The top-level profile is never removed; a file
    // that exists but cannot be deleted leaves both in place (false).
    bool RemoveProfile(CLegacyUserProfile* profile);
    // Saves every profile except the top-level one to its file path; false when any failed.
    bool SaveProfiles();

    CLegacyUserProfile* Master() const;
    std::size_t Count() const { return m_profiles.size(); }
    CLegacyUserProfile* At(std::size_t index) const {
        return index < m_profiles.size() ? m_profiles[index].get() : nullptr;
    }
    void Clear() { m_profiles.clear(); }

  private:
    std::string UnusedFilePath(const std::string& folder) const;

    std::vector<std::unique_ptr<CLegacyUserProfile>> m_profiles;
};

// The file name part of a profile's path (what the settings remember).
std::string ProfileFileName(std::string_view path);
// The folder part of a path ("." when it has none).
std::string ProfileFolder(std::string_view path);

}  // namespace calvora
