/*
 * Keeps one process-wide pointer to the language table dialogs read, set through SetDialogStrings.
 * DialogText looks a key up in that table and falls back to the English text passed in when no
 * table is set or the lookup fails, and NameStandardButtons applies it to the standard buttons of
 * a box.
 */
#include "gui/shell/DialogTexts.h"

#include <QDialogButtonBox>
#include <QPushButton>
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

void NameStandardButtons(QDialogButtonBox& buttons) {
    struct Name {
        QDialogButtonBox::StandardButton button;
        const char* key;
        const char* english;
    };
    static const Name kNames[] = {
        {QDialogButtonBox::Ok, "COMMON_OK", "OK"},
        {QDialogButtonBox::Cancel, "COMMON_CANCEL", "Cancel"},
        {QDialogButtonBox::Close, "PORTTESTDIALOG_CLOSE", "Close"},
        {QDialogButtonBox::Yes, "COMMON_YESKEY", "&Yes"},
        {QDialogButtonBox::No, "COMMON_NOKEY", "&No"},
        {QDialogButtonBox::Abort, "COMMON_ABORT", "Abort"},
    };
    // A button the box does not contain comes back null and is skipped, so boxes with any subset
    // of these buttons work.
    for (const Name& n : kNames)
        if (QPushButton* b = buttons.button(n.button)) b->setText(DialogText(n.key, n.english));
}

}  // namespace calvora
