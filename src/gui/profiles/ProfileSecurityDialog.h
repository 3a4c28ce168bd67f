#pragma once
// "User Profiles": the current profile and the list of every profile, with the buttons that
// use, add, edit, remove, copy, export and import profiles. The changes are applied by the
// caller when the dialog closes, however it is closed.

#include <QDialog>
#include <string>

class QLabel;
class QListWidget;

namespace calvora {

class CLegacyUserProfile;
class CORVStringTable;
class CORVVirtualECU;
class Clock;
class Prompts;
class UserProfiles;

struct SecurityDialogContext {
    UserProfiles* profiles = nullptr;
    CLegacyUserProfile* current = nullptr;
    Prompts* prompts = nullptr;
    Clock* clock = nullptr;
    std::string workingDirectory;
    const CORVStringTable* strings = nullptr;  // menu texts of the editor
    const CORVVirtualECU* ecu = nullptr;       // parameters of the editor
};

class CSecurtyDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CSecurtyDialog(SecurityDialogContext context, QWidget* parent = nullptr);

    CLegacyUserProfile* Current() const { return m_context.current; }
    QListWidget* List() const { return m_list; }
    QString CurrentTitle() const;

    // The buttons, on the selected profile.
    void Use();
    void Add();
    void Edit();
    void Remove();
    void Copy();
    void Export();
    void Import();

  private:
    CLegacyUserProfile* Selected() const;
    // The password of a selected profile that is password controlled and not the current one.
    bool MayTouch(const CLegacyUserProfile& selected);
    void OpenEditor(CLegacyUserProfile& profile);
    void Refresh(const CLegacyUserProfile* select);

    SecurityDialogContext m_context;
    QLabel* m_currentTitle;
    QListWidget* m_list;
};

}  // namespace calvora
