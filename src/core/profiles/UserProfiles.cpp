/*
 * Keeps the session's profiles as owned pointers in one vector and handles their files. The master
 * is made in memory and inserted at the front. The other profiles come from the ".key" files of a
 * folder, from NewProfile with a free file name, or from AddFromFile. Lookups return raw pointers
 * into the vector. The top-level profile is recognised by its mode and is skipped by saving,
 * removal and file lookup.
 */
#include "profiles/UserProfiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "settings/Settings.h"
#include "platform/Text.h"

namespace calvora {

// Returns everything after the last '/': "/data/a.key" gives "a.key". A path without '/' is
// returned whole.
std::string ProfileFileName(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "a/b.key" gives "a", "/b.key" gives "/", and "b.key" gives ".".
std::string ProfileFolder(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

CLegacyUserProfile* UserProfiles::CreateMasterProfile(std::string title, std::string description,
                                                      bool passwordControlled,
                                                      std::string password) {
    auto master = std::make_unique<CLegacyUserProfile>(kProfileTopLevel);
    master->SetTitle(std::move(title));
    master->SetDescription(std::move(description));
    if (passwordControlled) master->SetStoredPassword(std::move(password));
    m_profiles.insert(m_profiles.begin(), std::move(master));
    return m_profiles.front().get();
}

// Collects the matching names first and sorts them byte-wise, so the load order does not depend on
// the directory's order; "A.key" comes before "b.key". A folder that cannot be opened adds nothing
// and returns 0. An empty folder string means the current directory.
std::size_t UserProfiles::LoadProfiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // The name must be longer than ".key" itself, so a file named just ".key" is ignored. The
        // extension is matched in any case.
        if (name.size() > kProfileExtension.size() && EndsWithNoCase(name, kProfileExtension))
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::size_t added = 0;
    for (const std::string& name : names)
        if (AddFromFile(WorkingFile(folder, name))) ++added;
    return added;
}

CLegacyUserProfile* UserProfiles::AddFromFile(const std::string& path) {
    auto profile = std::make_unique<CLegacyUserProfile>();
    if (!profile->Load(path)) return nullptr;
    m_profiles.push_back(std::move(profile));
    return m_profiles.back().get();
}

// Tries profile1.key, profile2.key and so on. It returns the first path that neither exists on
// disk nor belongs to a listed profile, compared without case. lstat also counts a dangling link
// as existing. No file is created here.
std::string UserProfiles::UnusedFilePath(const std::string& folder) const {
    for (unsigned n = 1;; ++n) {
        std::string path = WorkingFile(folder, "profile" + std::to_string(n) + ".key");
        struct stat st {};
        bool taken = ::lstat(path.c_str(), &st) == 0 ||
                     std::any_of(m_profiles.begin(), m_profiles.end(),
                                 [&](const auto& p) { return EqualsNoCase(p->FilePath(), path); });
        if (!taken) return path;
    }
}

CLegacyUserProfile* UserProfiles::NewProfile(const std::string& folder, bool positive) {
    auto profile =
        std::make_unique<CLegacyUserProfile>(positive ? kProfilePositive : kProfileNegative);
    if (positive) {
        profile->Unlock(kItemFeatureSet, "SET_PINCODECHIPFILES");
        profile->Unlock(kItemFeatureSet, "SET_IMPORTPROFILE");
    }
    // Only the path is reserved; the file appears when SaveProfiles writes it.
    profile->SetFilePath(UnusedFilePath(folder));
    m_profiles.push_back(std::move(profile));
    return m_profiles.back().get();
}

CLegacyUserProfile* UserProfiles::FindByTitle(std::string_view title) const {
    for (const auto& p : m_profiles)
        if (p->Title() == title) return p.get();
    return nullptr;
}

// Both sides go through upper case, so folder "Work" with name "A.KEY" matches a profile stored at
// "work/a.key".
CLegacyUserProfile* UserProfiles::FindByFile(std::string_view folder, std::string_view name) const {
    std::string wanted = AsciiUpper(WorkingFile(folder, name));
    for (const auto& p : m_profiles)
        if (p->Mode() != kProfileTopLevel && AsciiUpper(p->FilePath()) == wanted) return p.get();
    return nullptr;
}

std::size_t UserProfiles::CountTitle(std::string_view title) const {
    return static_cast<std::size_t>(std::count_if(
        m_profiles.begin(), m_profiles.end(), [&](const auto& p) { return p->Title() == title; }));
}

bool UserProfiles::Contains(const CLegacyUserProfile* profile) const {
    return std::any_of(m_profiles.begin(), m_profiles.end(),
                       [&](const auto& p) { return p.get() == profile; });
}

bool UserProfiles::RemoveProfile(CLegacyUserProfile* profile) {
    auto it = std::find_if(m_profiles.begin(), m_profiles.end(),
                           [&](const auto& p) { return p.get() == profile; });
    // An unknown pointer or the top-level profile returns false without touching any file.
    if (it == m_profiles.end() || profile->Mode() == kProfileTopLevel) return false;
    // A file that cannot be deleted would bring the profile back next session: keep both.
    if (!profile->FilePath().empty() && ::unlink(profile->FilePath().c_str()) != 0 &&
        errno != ENOENT)
        return false;
    // This point is reached when the path is empty, the file was deleted, or the file was already
    // gone (ENOENT).
    m_profiles.erase(it);
    return true;
}

// Keeps going after a failure, so every other profile still gets written. A profile without a path
// counts as a failure.
bool UserProfiles::SaveProfiles() {
    bool ok = true;
    for (const auto& p : m_profiles) {
        if (p->Mode() == kProfileTopLevel) continue;
        if (p->FilePath().empty() || !p->Save(p->FilePath())) ok = false;
    }
    return ok;
}

// Returns the first top-level profile in the list, or nullptr when none is listed.
CLegacyUserProfile* UserProfiles::Master() const {
    for (const auto& p : m_profiles)
        if (p->Mode() == kProfileTopLevel) return p.get();
    return nullptr;
}

}  // namespace calvora
