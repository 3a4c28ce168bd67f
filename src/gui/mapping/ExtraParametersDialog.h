#pragma once
// "Choose Extra Mapping Parameters": the configuration's parameters as a tree (left), "Add >>"
// and "<< Remove", the extra parameters registered with the recorder (right) and the selected
// parameter's information. Extra parameters stay registered until a recording run stops.

#include <QDialog>
#include <string>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace calvora {

class CORVDataLogger;
class CORVVirtualECU;

namespace gui {

class ExtraParametersDialog : public QDialog {
    Q_OBJECT
  public:
    ExtraParametersDialog(CORVVirtualECU& ecu, CORVDataLogger& recorder, std::string device,
                          QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return m_tree; }
    QListWidget* List() const { return m_list; }
    void AddSelected();
    void RemoveSelected();

  private:
    void FillTree();
    void FillList();
    void TreeSelectionChanged();

    CORVVirtualECU& m_ecu;
    CORVDataLogger& m_recorder;
    std::string m_device;
    QTreeWidget* m_tree;
    QListWidget* m_list;
    QPlainTextEdit* m_information;
    QPushButton *m_add, *m_remove;
};

}  // namespace gui
}  // namespace calvora
