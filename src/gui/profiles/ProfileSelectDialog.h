#pragma once
// "Select User Profile": one line per profile, the current one selected. OK or a double-click
// switches to the selected profile (asking for its password, and warning when the profile left
// is password controlled).

#include <QDialog>

class QListWidget;
class QPushButton;

namespace calvora {

class CLegacyUserProfile;
class Clock;
class Prompts;
class UserProfiles;

class CSelectProfileDialog : public QDialog {
    Q_OBJECT
  public:
    CSelectProfileDialog(UserProfiles& profiles, CLegacyUserProfile* current, Prompts* prompts,
                         Clock& clock, QWidget* parent = nullptr);

    // The profile current after the dialog (the one it started with unless a switch happened).
    CLegacyUserProfile* Current() const { return m_current; }
    QListWidget* List() const { return m_list; }
    QPushButton* AddNewButton() const { return m_addNew; }

  public slots:
    void accept() override;

  private:
    void AddLine(CLegacyUserProfile* profile);
    void AddNew();

    UserProfiles& m_profiles;
    CLegacyUserProfile* m_current;
    Prompts* m_prompts;
    Clock& m_clock;
    QListWidget* m_list;
    QPushButton* m_addNew;
};

}  // namespace calvora
