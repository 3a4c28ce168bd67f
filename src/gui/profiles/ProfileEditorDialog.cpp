/*
 * Edits a user profile through a copy. The constructor copies the profile into m_copy and builds
 * the tabs from it, and only accept writes m_copy back, so Cancel leaves the profile as it was.
 * The General page is checked and applied to the copy each time the user leaves it, and again on
 * OK; a failed check keeps the user on that page. The top-level profile gets only the General
 * page, with its title and description read-only. Other profiles also get feature-set boxes, plus
 * menu and parameter lock trees when a string table or ECU is given.
 */
#include "gui/profiles/ProfileEditorDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/profiles/ProfileEditorTreePage.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Prompts.h"
#include "profiles/ProfileEditing.h"
#include "profiles/ProfileTrees.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

namespace {

// A line edit that echoes as a password, named so it can be found by object name.
QLineEdit* Masked(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setEchoMode(QLineEdit::Password);
    return box;
}

}  // namespace

// m_master is true for the top-level profile. Without strings or an ECU, the matching tree page is
// not made and its pointer stays null, which accept checks before using it.
ProfileEditorDialog::ProfileEditorDialog(CLegacyUserProfile& profile, const UserProfiles& profiles,
                                         const CORVStringTable* strings, const CORVVirtualECU* ecu,
                                         Prompts* prompts, QWidget* parent)
    : QDialog(parent),
      m_profile(profile),
      m_profiles(profiles),
      m_prompts(prompts),
      m_master(profile.Mode() == kProfileTopLevel) {
    setObjectName("profileEditorDialog");
    setWindowTitle(DialogText("PROFILEEDITOR_TITLE", "Edit User Profile"));
    profile.CopyTo(m_copy);

    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->addTab(MakeGeneralPage(), DialogText("PROFILEEDITOR_GENERAL", "General"));
    if (!m_master) {
        m_pages->addTab(MakeSettingsPage(), DialogText("PROFILEEDITOR_SETTINGS", "Settings"));
        if (strings) {
            // The tree is filled with the copy's locks before the page takes ownership of it.
            LockTreeNode menus = MenuLockTree(*strings);
            ReadLocks(menus, m_copy, kItemMenu);
            m_menus = new ProfileEditorTreePage(std::move(menus), this);
            m_pages->addTab(m_menus, DialogText("PROFILEEDITOR_MENUS", "Menus"));
        }
        if (ecu) {
            LockTreeNode parameters = ParameterLockTree(*ecu);
            ReadLocks(parameters, m_copy, kItemParameter);
            m_parameters = new ProfileEditorTreePage(std::move(parameters), this);
            m_pages->addTab(m_parameters, DialogText("PROFILEEDITOR_PARAMETERS", "Parameters"));
        }
    }
    layout->addWidget(m_pages);
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        // Leaving page 0 runs the General page check, and on failure the dialog switches back.
        // That switch fires this slot again with index 0, which passes the test and keeps
        // m_shownPage at 0.
        if (m_shownPage == 0 && index != 0 && !LeaveGeneralPage()) {
            m_pages->setCurrentIndex(0);
            return;
        }
        m_shownPage = index;
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProfileEditorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QWidget* ProfileEditorDialog::MakeGeneralPage() {
    auto* page = new QWidget(this);
    auto* layout = new QFormLayout(page);
    if (m_master)
        layout->addRow(new QLabel(DialogText("PROFILEEDITOR_MASTERNOTE",
                                             "Note that editing of the top level profile is "
                                             "limited."),
                                  page));
    // Text is converted from CP1252. The field is read-only for the top-level profile.
    m_title = new QLineEdit(FromCp1252(m_copy.Title()), page);
    m_title->setObjectName("title");
    m_title->setReadOnly(m_master);
    layout->addRow(DialogText("PROFILEEDITOR_PROFILETITLE", "Title"), m_title);
    m_description = new QLineEdit(FromCp1252(m_copy.Description()), page);
    m_description->setObjectName("description");
    m_description->setReadOnly(m_master);
    layout->addRow(DialogText("PROFILEEDITOR_DESCRIPTION", "Description"), m_description);
    auto* positive = new QCheckBox(
        DialogText("PROFILEEDITOR_POSITIVE",
                   "Make Positive Profile (starts from minimum capability and defines what a "
                   "user CAN see and do.)"),
        page);
    // The box only shows the mode; it is disabled and never read back.
    positive->setChecked(m_copy.Mode() == kProfilePositive);
    positive->setEnabled(false);
    layout->addRow(positive);
    m_passwordControlled = new QCheckBox(DialogText("PROFILEEDITOR_PASSWORDCONTROLLED", "Password Controlled"), page);
    m_passwordControlled->setObjectName("passwordControlled");
    m_passwordControlled->setChecked(m_copy.IsPasswordControlled());
    layout->addRow(m_passwordControlled);
    // The boxes start empty: the stored password is never shown.
    m_password = Masked(page, "password");
    layout->addRow(DialogText("PROFILEEDITOR_PASSWORD", "Password:"), m_password);
    m_retyped = Masked(page, "retypedPassword");
    layout->addRow(DialogText("PROFILEEDITOR_RETYPE", "Retype Password Here:"), m_retyped);
    m_accessCode = Masked(page, "accessCode");
    // Unlike the password boxes, the access code override starts filled from the copy.
    m_accessCode->setText(FromCp1252(m_copy.AccessCodeOverride()));
    layout->addRow(new QLabel(DialogText("PROFILEEDITOR_ACCESSCODE",
                                         "Access Code Override (Leave blank if unknown! Will "
                                         "disable comms if incorrect.)"),
                              page));
    layout->addRow(m_accessCode);
    return page;
}

QWidget* ProfileEditorDialog::MakeSettingsPage() {
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    const auto locked = LockedFeatureSets(m_copy);
    // A checked box means the feature set is locked. Boxes fill two columns top to bottom: with 7
    // sets half is 4, so sets 0 to 3 go in column 0 and sets 4 to 6 in column 1.
    for (std::size_t i = 0; i < kFeatureSets.size(); ++i) {
        const std::string_view text = kFeatureSets[i].checkBox;
        m_sets[i] =
            new QCheckBox(QString::fromLatin1(text.data(), static_cast<int>(text.size())), page);
        m_sets[i]->setObjectName(QString::fromLatin1(
            kFeatureSets[i].name.data(), static_cast<int>(kFeatureSets[i].name.size())));
        m_sets[i]->setChecked(locked[i]);
        const int half = static_cast<int>((kFeatureSets.size() + 1) / 2);
        layout->addWidget(m_sets[i], static_cast<int>(i) % half, static_cast<int>(i) / half);
    }
    return page;
}

bool ProfileEditorDialog::LeaveGeneralPage() {
    GeneralPageInput input;
    // Every field is converted to CP1252 before validation.
    input.title = ToCp1252(m_title->text());
    input.description = ToCp1252(m_description->text());
    input.passwordControlled = m_passwordControlled->isChecked();
    input.password = ToCp1252(m_password->text());
    input.retypedPassword = ToCp1252(m_retyped->text());
    input.accessCodeOverride = ToCp1252(m_accessCode->text());
    // A changed title is judged against the profile's own title; the password kept by two empty
    // boxes is the one of the copy (set when the page was left before).
    CLegacyUserProfile basis;
    basis.SetTitle(m_profile.Title());
    basis.SetStoredPassword(m_copy.StoredPassword());
    // A non-empty complaint is shown as a warning when prompts exist, and the page is kept open.
    const std::string complaint = ValidateGeneralPage(input, basis, m_profiles);
    if (!complaint.empty()) {
        if (m_prompts)
            m_prompts->message(complaint, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    // Applying can also fail, and no message is shown here when it does.
    if (!ApplyGeneralPage(input, m_copy)) return false;
    // Once stored (as a hash), the typed password is not kept in the boxes.
    m_password->clear();
    m_retyped->clear();
    return true;
}

// The General page is checked first; on failure the dialog shows tab 0 and stays open. Locks are
// written to the copy next, and the profile changes last.
void ProfileEditorDialog::accept() {
    if (!LeaveGeneralPage()) {
        m_pages->setCurrentIndex(0);
        return;
    }
    if (!m_master) {
        // The feature-set boxes exist only for profiles other than the top level, so they are read
        // only in this branch.
        std::array<bool, kFeatureSets.size()> locked{};
        for (std::size_t i = 0; i < locked.size(); ++i) locked[i] = m_sets[i]->isChecked();
        ApplyFeatureSets(m_copy, locked);
        if (m_menus) WriteLocks(m_menus->Root(), m_copy, kItemMenu);
        if (m_parameters) WriteLocks(m_parameters->Root(), m_copy, kItemParameter);
    }
    // The only point where the edited copy reaches the profile.
    m_copy.CopyTo(m_profile);
    QDialog::accept();
}

}  // namespace calvora
