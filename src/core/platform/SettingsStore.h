#pragma once
// A small registry: keys named by '/'-separated paths, each holding typed values (text, 32-bit
// number, binary bytes) and subkeys. It lives in memory and is persisted as an INI-style text
// file, written atomically. Key and value names match without regard to ASCII case and keep the
// case they were created with, as registry names do. A leading "HKEY_LOCAL_MACHINE" component
// names the root itself, so full registry paths and paths below the root reach the same key.
//
// File format, plain ASCII: in names and texts, '\\', control bytes, bytes above 0x7E and the
// characters = [ ] # ; (and '/' in key names) are written as \xHH, so any bytes round-trip:
//   [Software/ORV Systems/Calvora5/1.00.00.1/General]
//   Language=sz:English
//   CommPorts=dword:00000003
//   AutoConfigure=hex:01
// Lines starting with '#' or ';' are comments. A line that does not parse is kept as it stands
// (written back under its section) and noted in problems().

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

enum class SettingType : std::uint8_t { Text, Number, Binary };

struct SettingValue {
    SettingType type = SettingType::Text;
    std::string bytes;         // the text, or the binary data
    std::uint32_t number = 0;  // Number only

    static SettingValue MakeText(std::string_view text);
    static SettingValue MakeNumber(std::uint32_t value);
    static SettingValue MakeBinary(std::string_view data);

    // The data as the registry would hand it back: text with its terminating zero, a number as
    // four little-endian bytes, binary data as it is.
    std::string RawBytes() const;

    bool operator==(const SettingValue& other) const;
};

class SettingsStore {
  public:
    // The file is $CALVORA_SETTINGS when set, else $XDG_CONFIG_HOME/calvora/settings.ini, else
    // ~/.config/calvora/settings.ini.
    static std::string DefaultPath();

    SettingsStore();  // at DefaultPath()
    explicit SettingsStore(std::string path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::string& path() const { return m_path; }

    // Replaces the content with the file's. A missing file gives an empty store and true; an
    // unreadable or oversized file gives an empty store and false.
    bool Load();
    // Writes the whole store atomically (file mode 0600), creating the folder when missing.
    bool Save() const;

    // The file text of the current content, and its parsing (used by Load).
    std::string Render() const;
    void Parse(std::string_view fileText);

    // Lines of the last Load/Parse that did not parse, as "line N: reason".
    const std::vector<std::string>& problems() const { return m_problems; }

    bool KeyExists(std::string_view keyPath) const;
    // Creates every missing key along the path. False when the path is too deep.
    bool CreateKey(std::string_view keyPath);
    // Deletes the key with all its values and subkeys. The root cannot be deleted.
    bool DeleteKey(std::string_view keyPath);
    std::vector<std::string> ListSubkeys(std::string_view keyPath) const;
    std::vector<std::string> ListValues(std::string_view keyPath) const;

    bool GetValue(std::string_view keyPath, std::string_view name, SettingValue& out) const;
    // The typed getters fail when the value is missing or of another type.
    bool GetText(std::string_view keyPath, std::string_view name, std::string& out) const;
    bool GetNumber(std::string_view keyPath, std::string_view name, std::uint32_t& out) const;
    bool GetBinary(std::string_view keyPath, std::string_view name, std::string& out) const;

    // Setting creates the key path. False only when the path is too deep.
    bool SetValue(std::string_view keyPath, std::string_view name, const SettingValue& value);
    bool SetText(std::string_view keyPath, std::string_view name, std::string_view text);
    bool SetNumber(std::string_view keyPath, std::string_view name, std::uint32_t value);
    bool SetBinary(std::string_view keyPath, std::string_view name, std::string_view data);
    bool DeleteValue(std::string_view keyPath, std::string_view name);

    // Limits that keep a damaged or hostile file from exhausting memory or the stack.
    static constexpr std::size_t kMaxFileSize = 8u * 1024 * 1024;
    static constexpr std::size_t kMaxDepth = 64;

    struct Key;

  private:
    Key* find(std::string_view keyPath) const;
    Key* findOrCreate(std::string_view keyPath);

    std::string m_path;
    std::unique_ptr<Key> m_root;
    std::vector<std::string> m_problems;
};

// Escaping used by the file format, exposed for tests and other plain-text stores.
std::string EscapeSettingText(std::string_view bytes);
bool UnescapeSettingText(std::string_view text, std::string& out);

}  // namespace calvora
