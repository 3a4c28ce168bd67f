#pragma once
// The fixed texts of the dialogs in the chosen language. The main window names the language
// table of its session; a dialog asks for a key with its English text, which stands in when no
// table is named or the key is missing.

#include <QString>

class QDialogButtonBox;

namespace calvora {

class CORVStringTable;

// The table dialogs read from (nullptr: English texts only).
void SetDialogStrings(const CORVStringTable* strings);
const CORVStringTable* DialogStrings();

QString DialogText(const char* key, const char* english);

// Names the standard buttons of the box (OK, Cancel, Close, Yes, No, Abort) in the chosen language.
void NameStandardButtons(QDialogButtonBox& buttons);

}  // namespace calvora
