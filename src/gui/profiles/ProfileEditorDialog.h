#pragma once
// "Edit User Profile": the pages "General", "Settings", "Menus" and "Parameters" (only "General"
// for the master profile) work on a copy of the profile; OK copies it back.

#include <QDialog>
#include <array>

#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace calvora {

class CORVStringTable;
class CORVVirtualECU;
class ProfileEditorTreePage;
class Prompts;
class UserProfiles;

class ProfileEditorDialog : public QDialog {
    Q_OBJECT
  public:
    // strings: the menu texts (none: no "Menus" page); ecu: the parameters (none: no
    // "Parameters" page).
    ProfileEditorDialog(CLegacyUserProfile& profile, const UserProfiles& profiles,
                        const CORVStringTable* strings, const CORVVirtualECU* ecu, Prompts* prompts,
                        QWidget* parent = nullptr);

    QTabWidget* Pages() const { return m_pages; }
    ProfileEditorTreePage* MenuPage() const { return m_menus; }
    ProfileEditorTreePage* ParameterPage() const { return m_parameters; }

  public slots:
    void accept() override;

  private:
    QWidget* MakeGeneralPage();
    QWidget* MakeSettingsPage();
    // The checks of leaving the "General" page; false (shown) when it may not be left.
    bool LeaveGeneralPage();

    CLegacyUserProfile& m_profile;
    CLegacyUserProfile m_copy;
    const UserProfiles& m_profiles;
    Prompts* m_prompts;
    bool m_master;
    QTabWidget* m_pages = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_description = nullptr;
    QCheckBox* m_passwordControlled = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_retyped = nullptr;
    QLineEdit* m_accessCode = nullptr;
    std::array<QCheckBox*, kFeatureSets.size()> m_sets{};
    ProfileEditorTreePage* m_menus = nullptr;
    ProfileEditorTreePage* m_parameters = nullptr;
    int m_shownPage = 0;
};

}  // namespace calvora
