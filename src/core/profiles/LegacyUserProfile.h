#pragma once
// One user profile: what it locks or allows, its texts and its ".key" file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class Clock;

// Profile modes.
inline constexpr std::uint8_t kProfileNegative = 0;  // full access; items are what is locked
inline constexpr std::uint8_t kProfilePositive = 1;  // minimum access; items are what is allowed
inline constexpr std::uint8_t kProfileTopLevel = 2;  // the master profile; locks nothing

// Item kinds.
inline constexpr std::uint8_t kItemParameter = 204;   // key: parameter tag
inline constexpr std::uint8_t kItemMenu = 205;        // key: language table key of a menu item
inline constexpr std::uint8_t kItemFeatureSet = 206;  // key: "SET_" feature set name

struct CLegacyUserProfile_item {
    std::uint8_t kind = 0;
    std::string key;  // upper case
    bool operator==(const CLegacyUserProfile_item&) const = default;
};

class CLegacyUserProfile {
  public:
    CLegacyUserProfile() = default;
    explicit CLegacyUserProfile(std::uint8_t mode) : m_mode(mode) {}

    // True when the feature, menu item or parameter is locked for this profile. Keys compare in
    // upper case.
    bool IsLocked(std::uint8_t kind, std::string_view key) const;
    // Make IsLocked true / false. Nothing changes in the top-level mode, for an empty key, or for
    // a kind other than the three item kinds.
    void Lock(std::uint8_t kind, std::string_view key);
    void Unlock(std::uint8_t kind, std::string_view key);

    // Reads a ".key" file. The profile is emptied first and the path is kept as its file path.
    // False, leaving an empty positive profile (which locks everything), when the file cannot be
    // read, is larger than a profile file can be, carries a seal that does not match, or lacks a
    // single valid mode record (0 or 1) or a title.
    bool Load(const std::string& path);
    // Writes the profile atomically with owner-only permissions and keeps path as its file path.
    // An older clear-text password is hashed first. False, with the file untouched, when it
    // cannot be written, when hashing fails, or when an item key holds a byte the format cannot
    // carry (200 or above). Such bytes in the title and description are written as '?'.
    bool Save(const std::string& path);
    // The file's bytes as Save would write them (without hashing a clear-text password).
    std::string FileBytes() const;

    // Copies the mode, the texts (including the file path) and every item into other.
    void CopyTo(CLegacyUserProfile& other) const;
    // Empties everything and sets the mode.
    void Reset(std::uint8_t mode);

    // Password control. The stored form is a hash (or an older clear-text record read from a
    // file); SetPassword hashes the typed text, an empty text removes the control.
    bool IsPasswordControlled() const { return !m_password.empty(); }
    bool SetPassword(std::string_view typed);
    // Exact, case-sensitive check of a typed password; a wrong one waits on the clock. A profile
    // without a password accepts anything.
    bool CheckPassword(std::string_view typed, Clock& clock) const;
    const std::string& StoredPassword() const { return m_password; }
    void SetStoredPassword(std::string stored) { m_password = std::move(stored); }

    std::uint8_t Mode() const { return m_mode; }
    const std::string& Title() const { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }
    const std::string& Description() const { return m_description; }
    void SetDescription(std::string description) { m_description = std::move(description); }
    const std::string& FilePath() const { return m_filePath; }
    void SetFilePath(std::string path) { m_filePath = std::move(path); }
    // When not empty, replaces the session's ECU unlock code while this profile is current.
    const std::string& AccessCodeOverride() const { return m_accessCode; }
    void SetAccessCodeOverride(std::string code) { m_accessCode = std::move(code); }
    const std::vector<CLegacyUserProfile_item>& Items() const { return m_items; }

  private:
    bool HasItem(std::uint8_t kind, std::string_view upperKey) const;
    void AddItem(std::uint8_t kind, std::string_view key);
    void RemoveItem(std::uint8_t kind, std::string_view key);

    std::uint8_t m_mode = kProfileNegative;
    std::string m_title;
    std::string m_description;
    std::string m_password;
    std::string m_filePath;
    std::string m_accessCode;
    std::vector<CLegacyUserProfile_item> m_items;
};

bool IsProfileItemKind(std::uint8_t kind);

}  // namespace calvora
