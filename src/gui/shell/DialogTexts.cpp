#include "gui/shell/DialogTexts.h"

#include <QWidget>

#include "gui/shell/QtPrompts.h"
#include "settings/StringTable.h"

namespace calvora {

namespace {
const CORVStringTable* g_strings = nullptr;  // dialogs live on the GUI thread only
}  // namespace

void SetDialogStrings(const CORVStringTable* strings) {
    g_strings = strings;
}

const CORVStringTable* DialogStrings() {
    return g_strings;
}

QString DialogText(const char* key, const char* english) {
    std::string text;
    if (g_strings && g_strings->Lookup(key, text)) return FromCp1252(text);
    return FromCp1252(english);
}

}  // namespace calvora
