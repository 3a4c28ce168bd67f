#include "settings/StringTable.h"

namespace calvora {

bool CORVStringTable::SetLanguage(std::string_view name) {
    if (name == kLanguageEnglish) {
        Clear();
        FillEnglishStrings(*this);
        return true;
    }
    if (name == kLanguageGerman) {
        Clear();
        FillGermanStrings(*this);
        return true;
    }
    // An unknown name keeps what the table holds. A table emptied at the last session end would
    // otherwise leave every menu blank, so it gets the language the program starts with.
    if (m_entries.empty()) FillEnglishStrings(*this);
    return false;
}

bool CORVStringTable::Lookup(std::string_view key, std::string& text) const {
    text.clear();
    for (const CORVString& entry : m_entries) {
        if (entry.key != key) continue;
        text = entry.text;
        return true;
    }
    return false;
}

void CORVStringTable::Add(std::string_view key, std::string_view text) {
    m_entries.push_back(CORVString{std::string(key), std::string(text)});
}

}  // namespace calvora
