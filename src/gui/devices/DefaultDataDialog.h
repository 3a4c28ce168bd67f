#pragma once
// The "Default Data Setups" dialog: the configuration's default setups as a tree of their
// groups and titles, with the chosen setup's information below.

#include <QDialog>
#include <optional>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace calvora {

class CORVVirtualECU;

class CDefaultDataDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CDefaultDataDialog(const CORVVirtualECU& ecu, QWidget* parent = nullptr);

    // The name of the chosen setup; nothing while a group (or nothing) is selected.
    std::optional<std::string> Setup() const;
    QTreeWidget* Tree() const { return m_tree; }
    QString Information() const;

    static std::optional<std::string> Choose(const CORVVirtualECU& ecu, QWidget* parent = nullptr);

  private:
    void SelectionChanged();

    QTreeWidget* m_tree = nullptr;
    QPlainTextEdit* m_information = nullptr;
    QPushButton* m_proceed = nullptr;
};

}  // namespace calvora
