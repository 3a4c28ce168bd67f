// The profile dialogs under the offscreen platform: choosing a profile with its password, the
// warning when leaving a password-controlled profile, and the editor changing what the menus
// show.

#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "ModalResponder.h"
#include "app/FirstRun.h"
#include "settings/Settings.h"
#include "gui/profiles/ProfileCommands.h"
#include "gui/profiles/ProfileEditorDialog.h"
#include "gui/profiles/ProfileEditorTreePage.h"
#include "gui/profiles/ProfilePasswordDialog.h"
#include "gui/profiles/ProfileSecurityDialog.h"
#include "gui/profiles/ProfileSelectDialog.h"
#include "gui/profiles/ProfileWarningDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/SettingsStore.h"
#include "profiles/LegacyUserProfile.h"
#include "profiles/ProfileSession.h"

using namespace calvora;
using calvora::guitest::ModalResponder;

namespace {

// Walks every action that CommandActions finds under the bar and compares its command with a
// CommandRef built from the id. It returns false when none match, so the tests use it to see
// whether the active profile left a menu item in place.
bool HasCommand(const QMenuBar& bar, CommandId command) {
    for (QAction* a : CommandActions(bar))
        if (CommandOf(a) == CommandRef(command)) return true;
    return false;
}

// Nothing stops the loop early, so when several lines start with the prefix the last one becomes
// current. When none match, the current row stays as it was and the caller accepts whatever that
// row holds.
void SelectLine(QListWidget* list, const QString& start) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(start)) list->setCurrentRow(i);
}

// Matches the exact text at every depth of the tree and returns the first hit in tree order. It
// returns nullptr when nothing matches, so the caller's QVERIFY fails before anything dereferences
// the result.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

// Each slot runs against a fresh home and settings store that init builds and cleanup discards.
class ProfileDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void chooseProfileWithPassword();
    void editorLocksMenuItemAndMenusFollow();

  private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    // The working directory read from the stored settings; both profile files are written there.
    std::string m_working;
};

void ProfileDialogsTest::init() {
    QVERIFY(guitest::MakeTestHome(m_home, m_store));
    Settings settings;
    LoadSettings(*m_store, settings);
    m_working = settings.workingDirectory;

    // A password-controlled profile hiding "New" of the Page menu, and one without a password.
    CLegacyUserProfile workshop(kProfileNegative);
    workshop.SetTitle("Workshop");
    workshop.SetDescription("Workshop staff");
    // Hiding this item is what lets the tests watch PageNew vanish from the menu bar while
    // Workshop is active and come back when Master returns.
    workshop.Lock(kItemMenu, "MENU_PAGE_NEW");
    QVERIFY(workshop.SetPassword("Secret"));
    // The file name matters: after Workshop is chosen, the stored currentProfile is compared with
    // "workshop.key", not with the title.
    QVERIFY(workshop.Save(m_working + "/workshop.key"));
    CLegacyUserProfile dealer(kProfileNegative);
    dealer.SetTitle("Dealer");
    dealer.SetDescription("Dealer network");
    QVERIFY(dealer.Save(m_working + "/dealer.key"));
}

void ProfileDialogsTest::cleanup() {
    // The store is released before the temporary home is removed.
    m_store.reset();
    m_home.reset();
}

void ProfileDialogsTest::chooseProfileWithPassword() {
    CORVFrameWindow window(*m_store);
    // The session must have started before the menus are checked; the profile it starts with is
    // titled "Master".
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    const QMenuBar& bar = *window.menuBar();
    QVERIFY(HasCommand(bar, CommandId::PageNew));

    ModalResponder responder;
    responder.RecordMessages();
    QString target = "Workshop";
    // The lambda captures target by reference, so setting it to "Master" later changes which line
    // the next selection picks.
    responder.On<CSelectProfileDialog>([&](CSelectProfileDialog* d) {
        SelectLine(d->List(), target);
        d->accept();
    });
    // Each password dialog consumes one entry in order. The first selection gets "secret", which
    // is refused; the second gets "Secret", which is accepted. The final isEmpty check proves that
    // exactly these two password dialogs appeared.
    QStringList passwords = {"secret", "Secret"};  // wrong case first
    responder.On<CProfilePasswordDialog>([&](CProfilePasswordDialog* d) {
        d->findChild<QLineEdit*>("password")->setText(passwords.takeFirst());
        d->accept();
    });
    bool proceed = false;
    int warnings = 0;
    responder.On<CProfileWarningDialog>([&](CProfileWarningDialog* d) {
        ++warnings;
        // Rejecting corresponds to "Abort", which keeps the current profile; accepting lets the
        // switch go ahead.
        proceed ? d->accept() : d->reject();
    });

    const CommandRef select{CommandId::SelectUserProfile};
    window.RunCommand(select);
    // The wrong-case password produces exactly one message, and the profile stays at Master.
    QCOMPARE(responder.messages, QStringList{QString(kWrongPasswordText.data())});
    QCOMPARE(window.Document().CurrentProfile()->Title(), std::string("Master"));

    window.RunCommand(select);
    QCOMPARE(window.Document().CurrentProfile()->Title(), std::string("Workshop"));
    QCOMPARE(window.StatusPaneText(5), QString("Profile:  Workshop"));
    // The menus follow the profile: its locked item and the profile editor are gone.
    QVERIFY(!HasCommand(bar, CommandId::PageNew));
    // Workshop also loses the profile editor command, not only its own locked item.
    QVERIFY(!HasCommand(bar, CommandId::EditUserProfiles));
    Settings stored;
    LoadSettings(*m_store, stored);
    QCOMPARE(QString::fromStdString(stored.currentProfile), QString("workshop.key"));

    // Leaving the password-controlled profile warns; "Abort" keeps it.
    target = "Master";
    // Choosing Master asks for no password, since the list is already empty. Only the warning
    // appears, and with proceed false it is rejected, so Workshop remains.
    window.RunCommand(select);
    QCOMPARE(warnings, 1);
    QCOMPARE(window.Document().CurrentProfile()->Title(), std::string("Workshop"));
    proceed = true;
    window.RunCommand(select);
    QCOMPARE(window.Document().CurrentProfile()->Title(), std::string("Master"));
    QVERIFY(HasCommand(bar, CommandId::PageNew));
    QVERIFY(passwords.isEmpty());
    window.close();
}

void ProfileDialogsTest::editorLocksMenuItemAndMenusFollow() {
    CORVFrameWindow window(*m_store);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    const QMenuBar& bar = *window.menuBar();
    QVERIFY(HasCommand(bar, CommandId::PagePrevious));

    ModalResponder responder;
    responder.RecordMessages();
    int editors = 0;
    // Edit opens the editor as a nested modal dialog, and the responder's editor handler runs
    // before Edit returns. Dealer is then selected again before Use makes it the current profile.
    responder.On<CSecurtyDialog>([&](CSecurtyDialog* d) {
        SelectLine(d->List(), "Dealer");
        d->Edit();  // opens the editor; returns once it closed
        SelectLine(d->List(), "Dealer");
        d->Use();
        QCOMPARE(d->CurrentTitle(), QString("Dealer"));
        d->accept();
    });
    responder.On<ProfileEditorDialog>([&](ProfileEditorDialog* d) {
        ++editors;
        QCOMPARE(d->Pages()->count(), 4);
        // An empty title may not be left; the page stays and nothing is stored.
        auto* title = d->findChild<QLineEdit*>("title");
        // Clearing the title makes the first accept fail. The dialog stays visible and records the
        // single message that is checked after the command.
        title->clear();
        d->accept();
        QVERIFY(d->isVisible());
        title->setText("Dealer");
        // "Previous" of the Page menu locked with the space bar.
        QTreeWidget* tree = d->MenuPage()->Tree();
        QTreeWidgetItem* previous = FindItem(tree, "Previous");
        QVERIFY(previous);
        tree->setCurrentItem(previous);
        // The space bar locks the item and marks its parent folder as FolderLocked, so a partly
        // locked folder can be told apart from a locked item.
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(previous->data(0, ProfileEditorTreePage::kStateRole).toInt(),
                 int(LockNodeState::ItemLocked));
        QCOMPARE(previous->parent()->data(0, ProfileEditorTreePage::kStateRole).toInt(),
                 int(LockNodeState::FolderLocked));
        d->accept();
    });

    window.RunCommand(CommandId::EditUserProfiles);
    // The editor opened once, even though accept was called twice, because the first accept was
    // refused.
    QCOMPARE(editors, 1);
    QCOMPARE(responder.messages, QStringList{"You must enter a title in the General section."});
    QCOMPARE(window.Document().CurrentProfile()->Title(), std::string("Dealer"));
    // The menus follow the edited profile once it is in use: Previous is gone and Next, which was
    // left unlocked, stays.
    QVERIFY(!HasCommand(bar, CommandId::PagePrevious));
    QVERIFY(HasCommand(bar, CommandId::PageNext));

    // The change reached the profile's file.
    CLegacyUserProfile reread;
    // Reading the file back shows that the editor's accept wrote the lock to disk.
    QVERIFY(reread.Load(m_working + "/dealer.key"));
    QVERIFY(reread.IsLocked(kItemMenu, "MENU_PAGE_PREVIOUS"));
    QVERIFY(!reread.IsLocked(kItemMenu, "MENU_PAGE_NEXT"));
    window.close();
}

CALVORA_GUI_TEST(ProfileDialogsTest)
#include "ProfileDialogsTest.moc"
