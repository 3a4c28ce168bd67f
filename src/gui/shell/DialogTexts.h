#pragma once
// The fixed texts of the dialogs in the chosen language. The main window names the language
// table of its session; a dialog asks for a key with its English text, which stands in when no
// table is named or the key is missing.

#include <QString>

namespace calvora {

class CORVStringTable;

// The table dialogs read from (nullptr: English texts only).
void SetDialogStrings(const CORVStringTable* strings);
const CORVStringTable* DialogStrings();

QString DialogText(const char* key, const char* english);

}  // namespace calvora
