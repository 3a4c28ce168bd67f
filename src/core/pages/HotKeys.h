#pragma once
// Hot keys: Ctrl held, a number typed on the main keyboard, Ctrl released opens the data window
// bound to that number. The bindings live in "hotkeys.txt" in the working folder.

#include <string>
#include <vector>

#include "platform/FileToken.h"

namespace calvora {

class CORVFileTokeniser;
class Prompts;

struct CORVData_HotKey {
    std::string name;  // the number as typed
    std::string tag;
    std::string className;  // read, not used, not written
    std::string title;      // as className
    std::string control;    // view type display name
    std::string device;     // a device name, "ASK" or "CHIPFILE"
    std::string menu;       // a menu binding when not empty: kept, never triggered
    bool grouped = true;

    bool IsMenuBinding() const { return !menu.empty(); }
};

inline constexpr const char* kHotKeysFile = "hotkeys.txt";
inline constexpr const char* kHotKeyAsk = "ASK";
inline constexpr const char* kHotKeyChipfile = "CHIPFILE";

// The bindings of a file's tokens (equals over comma), in file order. A binding started and not
// ended is dropped.
std::vector<CORVData_HotKey> ReadHotKeys(const std::vector<CORVFileToken>& tokens);
std::vector<CORVData_HotKey> LoadHotKeys(const std::string& path);
void WriteHotKeys(const std::vector<CORVData_HotKey>& keys, CORVFileTokeniser& out);
// Replaces the file atomically.
bool SaveHotKeys(const std::vector<CORVData_HotKey>& keys, const std::string& path,
                 Prompts* prompts);

// The data bindings of a number, in list order (the first whose parameter exists is used).
std::vector<const CORVData_HotKey*> HotKeyCandidates(const std::vector<CORVData_HotKey>& keys,
                                                     const std::string& number);

// Collects the number from key presses: Ctrl down arms, digits of the main keyboard append while
// armed, Ctrl up hands over the number (and disarms) when one was typed.
class HotKeyCollector {
  public:
    static constexpr int kControl = 17;  // virtual key codes
    static constexpr int kDigit0 = 48;
    static constexpr int kDigit9 = 57;

    void KeyDown(int virtualKey);
    // The number typed, when Ctrl is released after one; else empty.
    std::string KeyUp(int virtualKey);
    bool Armed() const { return m_control; }

  private:
    bool m_control = false;
    std::string m_number;
};

}  // namespace calvora
