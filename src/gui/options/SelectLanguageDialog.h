#pragma once
// "Select Language": the two built-in languages with their flags. A click takes the entry's
// name, a double-click takes it and closes the dialog as OK.

#include <QDialog>
#include <QString>

class QListWidget;

namespace calvora {

class CORVStringTable;

class CSelectLanguageDialog : public QDialog {
    Q_OBJECT
  public:
    CSelectLanguageDialog(const CORVStringTable& strings, const QString& current,
                          QWidget* parent = nullptr);

    // The chosen name; empty when nothing is selected.
    QString Name() const { return m_name; }
    QListWidget* List() const { return m_list; }

  private:
    QListWidget* m_list = nullptr;
    QString m_name;
};

}  // namespace calvora
