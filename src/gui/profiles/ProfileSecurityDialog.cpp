/*
 * Lists the profiles from a SecurityDialogContext and shows the current profile's title above
 * them. Each of seven buttons runs a handler on the selected profile. A handler checks the context
 * members it needs, hands the work to a free function such as SwitchToProfile or CopyProfile, and
 * then calls Refresh. List items hold raw pointers to profiles in the UserProfiles collection. Any
 * change to that collection must therefore be followed by Refresh before the selection is read
 * again. Exit only accepts the dialog.
 */
#include "gui/profiles/ProfileSecurityDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/profiles/ProfileEditorDialog.h"
#include "gui/shell/QtPrompts.h"
#include "profiles/LegacyUserProfile.h"
#include "profiles/ProfileEditing.h"
#include "profiles/ProfileSession.h"
#include "profiles/UserProfiles.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

namespace {
constexpr int kProfileRole = Qt::UserRole;
}

CSecurtyDialog::CSecurtyDialog(SecurityDialogContext context, QWidget* parent)
    : QDialog(parent), m_context(std::move(context)) {
    setObjectName("securityDialog");
    setWindowTitle(DialogText("SECURITYDIALOG_TITLE", "User Profiles"));
    auto* layout = new QVBoxLayout(this);
    // The two introductory paragraphs, each translated through DialogText with these defaults and
    // word-wrapped.
    for (const auto& [key, text] : std::initializer_list<std::pair<const char*, const char*>>{
             {"SECURITYDIALOG_INFO1",
              "User profiles allow the software to be customised for use by particular groups of "
          "users. Features can be disabled, either for data security reasons or to simplify the "
          "program for inexperienced users."},
             {"SECURITYDIALOG_INFO2",
              "The current profile in operation is shown below, followed by a list of all defined "
          "profiles for this copy of the software."}}) {
        auto* label = new QLabel(DialogText(key, text), this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addWidget(new QLabel(DialogText("SECURITYDIALOG_CURRENT", "Current Operating Profile:"), this));
    m_currentTitle = new QLabel(this);
    m_currentTitle->setObjectName("currentTitle");
    layout->addWidget(m_currentTitle);
    layout->addWidget(new QLabel(DialogText("SECURITYDIALOG_LIST", "Profile List:"), this));
    m_list = new QListWidget(this);
    m_list->setObjectName("profiles");
    layout->addWidget(m_list);

    auto* buttons = new QGridLayout;
    struct Button {
        const char* key;
        const char* text;
        const char* name;
        void (CSecurtyDialog::*run)();
    };
    // The order here fixes the grid: four buttons per row, so Use to Remove fill row 0 and Copy to
    // Import fill columns 0 to 2 of row 1.
    const Button kButtons[] = {
        {"SECURITYDIALOG_USE", "&USE", "use", &CSecurtyDialog::Use},
        {"SECURITYDIALOG_ADD", "&Add", "add", &CSecurtyDialog::Add},
        {"SECURITYDIALOG_EDIT", "&Edit", "edit", &CSecurtyDialog::Edit},
        {"SECURITYDIALOG_REMOVE", "&Remove", "remove", &CSecurtyDialog::Remove},
        {"SECURITYDIALOG_COPY", "&Copy", "copy", &CSecurtyDialog::Copy},
        {"SECURITYDIALOG_EXPORT", "E&xport", "export", &CSecurtyDialog::Export},
        {"SECURITYDIALOG_IMPORT", "I&mport", "import", &CSecurtyDialog::Import},
    };
    int n = 0;
    for (const Button& b : kButtons) {
        auto* button = new QPushButton(DialogText(b.key, b.text), this);
        button->setObjectName(b.name);
        // With auto-default off, a focused button never becomes the default, so Enter does not
        // fire Use or Remove just because that button has focus.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.run);
        buttons->addWidget(button, n / 4, n % 4);
        ++n;
    }
    auto* exit = new QPushButton(DialogText("SECURITYDIALOG_EXIT", "E&xit"), this);
    exit->setObjectName("exit");
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    // n is 7 here, so Exit lands in row 1, column 3.
    buttons->addWidget(exit, n / 4, n % 4);
    layout->addLayout(buttons);
    // The first listing selects the current profile.
    Refresh(m_context.current);
}

QString CSecurtyDialog::CurrentTitle() const {
    return m_currentTitle->text();
}

void CSecurtyDialog::Refresh(const CLegacyUserProfile* select) {
    // The current profile's title, or an empty label when there is no current profile.
    m_currentTitle->setText(m_context.current ? FromCp1252(m_context.current->Title()) : QString());
    m_list->clear();
    // Without a profile collection the list stays empty, and every handler that needs profiles
    // returns early.
    if (!m_context.profiles) return;
    for (std::size_t i = 0; i < m_context.profiles->Count(); ++i) {
        CLegacyUserProfile* profile = m_context.profiles->At(i);
        auto* item = new QListWidgetItem(FromCp1252(profile->Title()), m_list);
        item->setData(kProfileRole, QVariant::fromValue(static_cast<void*>(profile)));
        // When select is null or not in the list, no item becomes current.
        if (profile == select) m_list->setCurrentItem(item);
    }
}

CLegacyUserProfile* CSecurtyDialog::Selected() const {
    QListWidgetItem* item = m_list->currentItem();
    // A current item that is not selected counts as no selection.
    if (!item || !item->isSelected()) return nullptr;
    return static_cast<CLegacyUserProfile*>(item->data(kProfileRole).value<void*>());
}

bool CSecurtyDialog::MayTouch(const CLegacyUserProfile& selected) {
    // Without a clock, every action guarded by MayTouch is refused.
    return m_context.clock &&
           ConfirmProfileAccess(selected, m_context.current, m_context.prompts, *m_context.clock);
}

void CSecurtyDialog::OpenEditor(CLegacyUserProfile& profile) {
    ProfileEditorDialog editor(profile, *m_context.profiles, m_context.strings, m_context.ecu,
                               m_context.prompts, this);
    // The editor runs modal. The list is rebuilt afterwards whether it was accepted or cancelled,
    // and the edited profile is selected again.
    editor.exec();
    Refresh(&profile);
}

void CSecurtyDialog::Use() {
    CLegacyUserProfile* selected = Selected();
    if (!selected || !m_context.clock) return;
    // Use asks for no password here and leaves any checks to SwitchToProfile. It passes true,
    // which the select dialog's call leaves out.
    SwitchToProfile(m_context.current, selected, m_context.prompts, *m_context.clock, true);
    Refresh(selected);
}

void CSecurtyDialog::Add() {
    if (!m_context.profiles) return;
    // A newly added profile is selected and then opened straight away in the editor.
    CLegacyUserProfile* added =
        AddNewProfile(*m_context.profiles, m_context.workingDirectory, m_context.prompts);
    if (!added) return;
    Refresh(added);
    OpenEditor(*added);
}

void CSecurtyDialog::Edit() {
    CLegacyUserProfile* selected = Selected();
    if (!selected || !MayTouch(*selected)) return;
    OpenEditor(*selected);
}

void CSecurtyDialog::Remove() {
    CLegacyUserProfile* selected = Selected();
    if (!selected || !m_context.profiles) return;
    // Removing the current profile skips the password check, while any other profile must pass
    // MayTouch.
    if (selected != m_context.current && !MayTouch(*selected)) return;
    // The list is rebuilt only when a removal happened, and it then selects the current profile.
    if (RemoveProfileAsked(*m_context.profiles, selected, m_context.current, m_context.prompts))
        Refresh(m_context.current);
}

void CSecurtyDialog::Copy() {
    CLegacyUserProfile* selected = Selected();
    if (!selected || !m_context.profiles || !MayTouch(*selected)) return;
    // A new copy is appended at index before: with 5 profiles, it is At(5). If the count did not
    // grow, the original stays selected.
    const std::size_t before = m_context.profiles->Count();
    CopyProfile(*m_context.profiles, *selected, m_context.workingDirectory);
    // A copy that could not be saved stays listed in memory only.
    Refresh(m_context.profiles->Count() > before ? m_context.profiles->At(before) : selected);
}

void CSecurtyDialog::Export() {
    CLegacyUserProfile* selected = Selected();
    if (!selected || !MayTouch(*selected)) return;
    // Export leaves the collection unchanged, so the list is not rebuilt.
    ExportProfile(*selected, m_context.prompts);
}

void CSecurtyDialog::Import() {
    if (!m_context.profiles) return;
    // The list is rebuilt only when the import returned a profile, and that profile is then
    // selected.
    if (CLegacyUserProfile* added = ImportProfile(*m_context.profiles, m_context.prompts))
        Refresh(added);
}

}  // namespace calvora
