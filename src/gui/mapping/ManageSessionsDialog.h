#pragma once
// "Manage Mapping Sessions" and "Select Mapping Session": the session list of the mapping
// directory (each row holds its file's path) and, for managing, Import, Export, Remove,
// Properties and Exit. The file choosers are replaceable so that tests can answer them.

#include <QDialog>
#include <functional>
#include <string>

class QPushButton;
class QTreeWidget;

namespace calvora {

class Clock;

namespace gui {

// The list view both dialogs use: "Description", "Date" and "Time".
QTreeWidget* MakeSessionList(QWidget* parent);
// Refills the list from the folder (zero-byte files go on the way).
void FillSessionList(QTreeWidget& list, const std::string& folder);
// The path of the selected row, empty when none.
std::string SelectedSessionPath(const QTreeWidget& list);

class ManageSessionsDialog : public QDialog {
    Q_OBJECT
  public:
    ManageSessionsDialog(QWidget* parent, std::string folder, Clock& clock);

    // An open-file chooser for Import and a save-file chooser for Export: the chosen path, or
    // empty for Cancel.
    std::function<std::string()> chooseImport;
    std::function<std::string()> chooseExport;

    QTreeWidget* List() const { return m_list; }
    void Import();
    void Export();
    void Remove();
    void Properties();

  private:
    void Refill();
    void UpdateButtons();

    std::string m_folder;
    Clock& m_clock;
    QTreeWidget* m_list;
    QPushButton *m_import, *m_export, *m_remove, *m_properties, *m_exit;
};

}  // namespace gui
}  // namespace calvora
