// The built dialogs in Deutsch: no fixed text may stay English when the language table has a
// German text for it.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <map>
#include <set>

#include "ChangedDialogs.h"
#include "GuiTestMain.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/QtPrompts.h"

using namespace calvora;

namespace {

// Strips each '&' that is followed by any other character, keeping that character: "&File" becomes
// "File", and in "A && B" only the second '&' goes, giving "A & B".
QString WithoutMnemonic(QString text) {
    text.remove(QRegularExpression("&(?=[^&])"));
    return text;
}

// Every fixed text a dialog shows.
QStringList TextsOf(QDialog& dialog) {
    QStringList texts{dialog.windowTitle()};
    for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) texts << b->text();
    for (QGroupBox* g : dialog.findChildren<QGroupBox*>()) texts << g->title();
    for (QTabWidget* t : dialog.findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i) texts << t->tabText(i);
    for (QTreeWidget* t : dialog.findChildren<QTreeWidget*>())
        for (int c = 0; c < t->columnCount(); ++c) texts << t->headerItem()->text(c);
    for (QListWidget* l : dialog.findChildren<QListWidget*>())
        for (int i = 0; i < l->count(); ++i) texts << l->item(i)->text();
    // Empty texts are dropped before mnemonics are stripped, so untitled widgets and unlabelled
    // buttons add nothing to the comparison.
    QStringList out;
    for (const QString& t : texts)
        if (!t.isEmpty()) out << WithoutMnemonic(t);
    return out;
}

}  // namespace

class DialogLanguageTest : public QObject {
    Q_OBJECT

  private slots:
    void germanDialogsShowNoEnglishText();
    void fileMenuMnemonicsAreUnique();
};

void DialogLanguageTest::germanDialogsShowNoEnglishText() {
    CORVStringTable english, german;
    FillEnglishStrings(english);
    FillGermanStrings(german);
    // English texts that German says otherwise, with their keys.
    // A text some key keeps English in both tables ("Select Parameter") is allowed.
    std::map<QString, std::string> translated;
    std::set<QString> englishInBoth;
    // A text counts as translated only when German has the key and its text differs; a key German
    // lacks, or keeps the same, puts the English text among those allowed.
    for (const CORVString& e : english.Entries()) {
        std::string g;
        const QString text = WithoutMnemonic(FromCp1252(e.text));
        if (german.Lookup(e.key, g) && g != e.text)
            translated.emplace(text, e.key);
        else
            englishInBoth.insert(text);
    }
    // One English text can serve several keys, so a text kept English by any key is removed from
    // the translated set even if another key translates it.
    for (const QString& text : englishInBoth) translated.erase(text);
    // More than 50 translated texts shows both tables were actually filled.
    QVERIFY(translated.size() > 50);

    QTemporaryDir folder;
    // The dialogs are built with the German table, so any English text they still show came from
    // somewhere other than a lookup.
    guitest::ChangedDialogs dialogs(folder.path().toStdString(), german);
    int checked = 0;
    QStringList untranslated;
    for (guitest::NamedDialog& d : dialogs.Build()) {
        for (const QString& text : TextsOf(*d.dialog)) {
            ++checked;
            const auto it = translated.find(text);
            // Texts are matched after mnemonic stripping on both sides, so "&Abbrechen" and
            // "Abbrechen" compare equal.
            if (it != translated.end())
                untranslated << QString("%1 shows the English \"%2\" (%3)")
                               .arg(d.name, text, QString::fromStdString(it->second));
        }
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join("\n")));
    // Guards against passing vacuously when the built dialogs show almost nothing.
    QVERIFY(checked > 20);
}

void DialogLanguageTest::fileMenuMnemonicsAreUnique() {
    for (const auto language : {kLanguageEnglish, kLanguageGerman}) {
        CORVStringTable strings;
        QVERIFY(strings.SetLanguage(language));
        QMenuBar bar;
        MenuContext context;
        context.strings = &strings;
        BuildMenuBar(bar, context);
        // The File menu is taken to be the first action of the menu bar.
        QMenu* file = bar.actions().first()->menu();
        QVERIFY(file);
        std::map<QChar, QString> taken;
        for (QAction* a : file->actions()) {
            const QString text = a->text();
            // Actions whose text has no mnemonic, such as separators with empty text, are skipped.
            const int at = text.indexOf(QRegularExpression("&[^&]"));
            if (at < 0) continue;
            // Lowercased so "&File" and "&find" count as the same key.
            const QChar key = text.at(at + 1).toLower();
            QVERIFY2(!taken.count(key), qPrintable(QString("%1 and %2 both take '%3'")
                                                       .arg(taken[key], text, key)));
            taken[key] = text;
        }
        // At least five mnemonics shows the File menu was built with its entries.
        QVERIFY(taken.size() >= 5);
    }
}

CALVORA_GUI_TEST(DialogLanguageTest)
#include "DialogLanguageTest.moc"
