// The small dialogs of the main window: the language dialog (a click takes a name, a
// double-click takes it and closes the dialog, OK rebuilds the menus), the About box with the
// installation notes, and System Resources.

#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QtTest>
#include <fstream>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "ModalResponder.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "gui/options/SelectLanguageDialog.h"
#include "gui/shell/AboutDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/tools/SystemResourcesDialog.h"
#include "gui/tools/ToolsCommands.h"
#include "platform/Prompts.h"

using namespace calvora;

// Each test gets a fresh temporary home and settings store from init. It registers a handler for a
// dialog type before running the command that opens that dialog, then checks the outcome after the
// command returns.
class SmallDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // If the home cannot be made, QVERIFY fails init and the test function that follows is not
    // run.
    void init() { QVERIFY(guitest::MakeTestHome(m_home, m_store)); }
    // The store is released before the temporary home, and init rebuilds both for the next test.
    void cleanup() {
        m_store.reset();
        m_home.reset();
    }
    void doubleClickChoosesAndMenusFollow();
    void cancelKeepsTheLanguage();
    void aboutShowsTheInstallationNotes();
    void systemResourcesFromTheMenu();

  private:
    // Returns the title of the first menu-bar action that carries a menu, or an empty string when
    // none does. The tests read the UI language from it: "&File" in English, "&Datei" after
    // switching to Deutsch.
    QString FirstMenuTitle(const CORVFrameWindow& window) const {
        for (QAction* a : window.menuBar()->actions())
            if (a->menu()) return a->menu()->title();
        return {};
    }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    SilentPrompts m_prompts;
};

void SmallDialogsTest::doubleClickChoosesAndMenusFollow() {
    CORVFrameWindow window(*m_store, &m_prompts);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    QCOMPARE(FirstMenuTitle(window), QString("&File"));

    guitest::ModalResponder responder;
    QString title;
    // The handler runs while RunCommand is still inside the dialog, so the title it records is
    // only checked after the command returns.
    responder.On<CSelectLanguageDialog>([&](CSelectLanguageDialog* dialog) {
        title = dialog->windowTitle();
        QListWidget* list = dialog->List();
        // Two languages are offered, with English first and current, so item 1 is the German
        // entry.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentItem()->text(), QString("English"));
        QListWidgetItem* german = list->item(1);
        QCOMPARE(german->text(), QString("Deutsch"));
        QVERIFY(!german->icon().isNull());
        // Emitting the signal stands in for a user's double-click. Nothing here calls accept, so
        // the dialog must close and apply the choice itself for the checks after RunCommand to
        // pass.
        emit list->itemDoubleClicked(german);
    });
    QVERIFY(window.RunCommand(CommandId::Language));
    QCOMPARE(title, QString("Select Language"));
    QCOMPARE(FirstMenuTitle(window), QString("&Datei"));
    QCOMPARE(QString::fromStdString(window.Document().settings().language), QString("Deutsch"));
}

void SmallDialogsTest::cancelKeepsTheLanguage() {
    CORVFrameWindow window(*m_store, &m_prompts);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    guitest::ModalResponder responder;
    responder.On<CSelectLanguageDialog>([](CSelectLanguageDialog* dialog) {
        // Selecting row 1 makes Name() report Deutsch, yet reject() must leave both the menus and
        // the stored language in English.
        dialog->List()->setCurrentRow(1);
        QCOMPARE(dialog->Name(), QString("Deutsch"));
        dialog->reject();
    });
    QVERIFY(window.RunCommand(CommandId::Language));
    QCOMPARE(FirstMenuTitle(window), QString("&File"));
    QCOMPARE(QString::fromStdString(window.Document().settings().language), QString("English"));
}

void SmallDialogsTest::aboutShowsTheInstallationNotes() {
    // The notes file lives in the per-test home, so cleanup removes it.
    const std::string notes = m_home->path().toStdString() + "/install.txt";
    {
        std::ofstream out(notes, std::ios::binary);
        // Binary mode keeps the mixed endings exactly as written: one CRLF and one bare LF.
        out << "Installed on bench 4\r\nDriver 2.1\n";
    }
    // Every line ending comes back as CRLF, and a missing file gives an empty string rather than
    // an error.
    QCOMPARE(ReadInstallationNotes(notes), std::string("Installed on bench 4\r\nDriver 2.1\r\n"));
    QCOMPARE(ReadInstallationNotes(notes + ".missing"), std::string());

    CAboutDialog box(ReadInstallationNotes(notes));
    QCOMPARE(box.windowTitle(), QString("About Calvora 5.5"));
    QVERIFY(box.Notes()->isReadOnly());
    // The dialog shows the same notes with plain LF endings.
    QCOMPARE(box.Notes()->toPlainText(), QString("Installed on bench 4\nDriver 2.1\n"));
}

void SmallDialogsTest::systemResourcesFromTheMenu() {
    CORVFrameWindow window(*m_store, &m_prompts);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    guitest::ModalResponder responder;
    QStringList rows;
    responder.On<CSystemResourcesDialog>([&](CSystemResourcesDialog* dialog) {
        QTableWidget* table = dialog->Table();
        for (int i = 0; i < table->rowCount(); ++i)
            rows << table->item(i, 0)->text() + "=" + table->item(i, 1)->text();
        dialog->reject();
    });
    QVERIFY(window.RunCommand(CommandId::SystemResources));
    // Only rows 2 and 5 are checked, by label and unit, because their numbers depend on the
    // machine.
    QCOMPARE(rows.size(), 7);
    QVERIFY(rows[2].startsWith("Memory used by Calvora=") && rows[2].endsWith(" MB"));
    QVERIFY(rows[5].startsWith("Disk space free=") && rows[5].endsWith(" MB"));
}

CALVORA_GUI_TEST(SmallDialogsTest)
#include "SmallDialogsTest.moc"
