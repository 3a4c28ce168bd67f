/*
 * Checks the built-in English and Deutsch string tables: the same keys in the same order, texts
 * that can be used as menu printf formats, known texts, exact lookup, and switching languages.
 * TableFor and Text wrap SetLanguage and Lookup in EXPECTs, so a failed switch or a missing key is
 * reported where it happens while the test carries on with an empty text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/StringTable.h"

using namespace calvora;

namespace {

// The table is returned even when SetLanguage fails; only the EXPECT records the failure.
CORVStringTable TableFor(std::string_view language) {
    CORVStringTable table;
    EXPECT_TRUE(table.SetLanguage(language));
    return table;
}

std::string Text(const CORVStringTable& table, std::string_view key) {
    std::string text;
    EXPECT_TRUE(table.Lookup(key, text)) << key;
    return text;
}

}  // namespace

// The same index must give the same key in both languages, so entries can be matched by position.
TEST(StringTable, BothLanguagesHoldTheSameKeysInTheSameOrder) {
    CORVStringTable english = TableFor("English");
    CORVStringTable german = TableFor("Deutsch");
    // The documented keys and those of our own dialogs.
    ASSERT_GE(english.Count(), 320u);
    ASSERT_EQ(german.Count(), english.Count());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < english.Count(); ++i) {
        const CORVString& en = english.Entries()[i];
        const CORVString& de = german.Entries()[i];
        EXPECT_EQ(en.key, de.key) << "entry " << i;
        // insert's second member is false when the key was already seen.
        EXPECT_TRUE(seen.insert(en.key).second) << "duplicate key " << en.key;
        EXPECT_FALSE(en.text.empty()) << en.key;
        EXPECT_FALSE(de.text.empty()) << de.key;
    }
}

// Menu texts are used as printf formats with the tab as the one argument: a text may hold one
// "%c" and no other '%', and the shortcut after it is the same in both languages.
TEST(StringTable, TextsAreSafeMenuFormats) {
    CORVStringTable english = TableFor("English");
    CORVStringTable german = TableFor("Deutsch");
    for (std::size_t i = 0; i < english.Count(); ++i) {
        const std::string& en = english.Entries()[i].text;
        const std::string& de = german.Entries()[i].text;
        for (const std::string* text : {&en, &de}) {
            std::size_t percent = text->find('%');
            if (percent == std::string::npos) continue;
            // The only '%' allowed starts "%c"; compare returns 0 when the two characters are
            // exactly "%c".
            EXPECT_EQ(text->compare(percent, 2, "%c"), 0) << *text;
            // A second '%' anywhere, including a "%%", fails the check.
            EXPECT_EQ(text->find('%', percent + 1), std::string::npos) << *text;
        }
        std::size_t enTab = en.find("%c");
        std::size_t deTab = de.find("%c");
        ASSERT_EQ(enTab == std::string::npos, deTab == std::string::npos) << en;
        if (enTab != std::string::npos) {
            // For example, "&Previous%cShift+Tab" and "&Zuruck%cShift+Tab" share "%cShift+Tab".
            EXPECT_EQ(en.substr(enTab), de.substr(deTab));
        }
        // English texts are pure ASCII; German texts may hold bytes above 0x7F but no control
        // characters such as tabs or line breaks.
        for (unsigned char c : en) EXPECT_LT(c, 0x80) << en;
        for (unsigned char c : de) EXPECT_GE(c, 0x20) << de;
    }
}

// Texts are compared exactly as the table holds them; ADDPANELDIALOG_TITLE has the English text in
// the German table too.
TEST(StringTable, DocumentedTexts) {
    struct Case {
        const char* language;
        const char* key;
        const char* text;
    } cases[] = {
        {"English", "COMMON_OK", "OK"},
        {"English", "MENU_PAGE_PREVIOUS", "&Previous%cShift+Tab"},
        {"English", "EXTRADIALOG_PARAMSAVAILIABLE", "Parameters availiable:"},
        {"English", "SAVEDATADIALOG_WARNING2", "DO YOU WANT TO SAVE IT?"},
        {"Deutsch", "COMMON_CANCEL", "Abbrechen"},
        {"Deutsch", "COMMON_YESKEY", "&Ja"},
        {"Deutsch", "MENU_FILE", "&Datei"},
        {"Deutsch", "MENU_PAGE_PREVIOUS", "&Zuruck%cShift+Tab"},
        {"Deutsch", "MENU_OPTIONS_LANGUAGE", "&Sprache..."},
        {"Deutsch", "FRAMEWINDOW_SEND", "&Senden"},
        {"Deutsch", "FRAMEWINDOW_MAPPINGENABLED", "&Mapping FREIGEBEN"},
        {"Deutsch", "ADDPANELDIALOG_TITLE", "Select Parameter"},
        {"Deutsch", "SAVEDATADIALOG_TITLE", "\xc4nderungen speichern?"},
    };
    // A fresh table is loaded for each case.
    for (const Case& c : cases) EXPECT_EQ(Text(TableFor(c.language), c.key), c.text) << c.key;
}

TEST(StringTable, LookupIsExactAndEmptiesTheTextWhenMissing) {
    CORVStringTable table = TableFor("English");
    std::string text = "left over";
    // Keys match case-sensitively, and a miss empties the output text.
    EXPECT_FALSE(table.Lookup("menu_file", text));
    EXPECT_EQ(text, "");
    text = "left over";
    EXPECT_FALSE(table.Lookup("MENU_MAPPING_STARTPCLOGGER", text));  // used by the toolbar only
    EXPECT_EQ(text, "");
    // Surrounding spaces are not trimmed from the key.
    EXPECT_FALSE(table.Lookup("MENU_FILE ", text));
    EXPECT_TRUE(table.Lookup("MENU_FILE", text));
    EXPECT_EQ(text, "&File");
}

TEST(StringTable, SwitchingLanguages) {
    CORVStringTable table = TableFor("Deutsch");
    const std::size_t entries = table.Count();
    EXPECT_EQ(Text(table, "MENU_FILE"), "&Datei");

    // Language names must match exactly; a failed switch keeps the current entries.
    for (const char* unknown : {"english", "DEUTSCH", "", "Francais", "English "}) {
        EXPECT_FALSE(table.SetLanguage(unknown)) << unknown;
        EXPECT_EQ(Text(table, "MENU_FILE"), "&Datei") << unknown;
        EXPECT_EQ(table.Count(), entries);
    }

    EXPECT_TRUE(table.SetLanguage("English"));
    EXPECT_EQ(Text(table, "MENU_FILE"), "&File");
    // A successful switch replaces the entries, so the count stays the same.
    EXPECT_EQ(table.Count(), entries);  // replaced, not appended
}

// After Clear, an unknown language still returns false, but it loads the English entries.
TEST(StringTable, EmptiedTableFallsBackToEnglishForAnUnknownLanguage) {
    CORVStringTable table = TableFor("Deutsch");
    table.Clear();  // session end
    std::string text;
    EXPECT_FALSE(table.Lookup("MENU_FILE", text));
    EXPECT_FALSE(table.SetLanguage("Klingon"));
    EXPECT_EQ(Text(table, "MENU_FILE"), "&File");
    EXPECT_EQ(table.Count(), TableFor("English").Count());
}
