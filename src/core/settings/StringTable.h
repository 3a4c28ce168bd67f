#pragma once
// The language string table: the texts of menus, toolbar tips and some dialogs, looked up by key
// at run time so the program can switch between its built-in languages without a restart. Keys
// and texts are Windows-1252 bytes; a menu text writes "%c" where the tab before its shortcut goes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

// The built-in language names, as the "Language" setting holds them.
inline constexpr std::string_view kLanguageEnglish = "English";
inline constexpr std::string_view kLanguageGerman = "Deutsch";

// One entry of the table.
struct CORVString {
    std::string key;
    std::string text;
};

// One key/text pair of a built-in language.
struct StringTableEntry {
    const char* key;
    const char* text;
};

class CORVStringTable {
  public:
    // "English" or "Deutsch" (exact bytes) empties the table and fills it with that language.
    // Any other name leaves a filled table as it is and returns false; an empty table (emptied by
    // the end of the previous session) is filled with English so the new session has texts.
    bool SetLanguage(std::string_view name);

    // The text of the first entry whose key equals key byte for byte. text is emptied first and
    // stays empty when the key is missing.
    bool Lookup(std::string_view key, std::string& text) const;

    void Clear() { m_entries.clear(); }
    void Add(std::string_view key, std::string_view text);

    std::size_t Count() const { return m_entries.size(); }
    const std::vector<CORVString>& Entries() const { return m_entries; }

  private:
    std::vector<CORVString> m_entries;  // in insertion order
};

// The fill routines of the two built-in languages: both add the same keys in the same order.
void FillEnglishStrings(CORVStringTable& table);
void FillGermanStrings(CORVStringTable& table);

}  // namespace calvora
