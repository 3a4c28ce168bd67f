#pragma once
// "System Resources": memory, threads, open files and disk space of this machine and process,
// read again with "Refresh".

#include <QDialog>
#include <string>

class QTableWidget;

namespace calvora {

class CSystemResourcesDialog : public QDialog {
    Q_OBJECT
  public:
    // folder: where the working files live (its disk is the one reported).
    explicit CSystemResourcesDialog(std::string folder, QWidget* parent = nullptr);
    QTableWidget* Table() const { return m_table; }
    void Refresh();

  private:
    std::string m_folder;
    QTableWidget* m_table = nullptr;
};

}  // namespace calvora
