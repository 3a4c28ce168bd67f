#pragma once
// The matrix editor plug-in ("Parameter Matrix Editor"): a one-dimensional setting as a column of
// cells (string-scaled cells as a list of their states), or a setting group: a title and rows of
// texts given by "set title" and "new row".

#include <QStringList>
#include <string>

#include "gui/datawindows/DataWindowPlugIn.h"

class QLabel;
class QTableWidget;

namespace calvora {

class CEditorModel;

class ORVAXMatrixEditor : public DataWindowPlugInWidget {
    Q_OBJECT
  public:
    // model: the setting edited, or null for a setting group.
    explicit ORVAXMatrixEditor(CEditorModel* model, QWidget* parent = nullptr);

    bool ExecuteCommand(const std::string& command, const std::string& argument) override;
    void Refresh() override;
    QSize PreferredSize() const override;

    QTableWidget* Table() const { return m_table; }
    QString Title() const;

  protected:
    // Ctrl+Z and Ctrl+Y undo and redo the setting's edits.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Fill();
    void CellEdited(int row, int column);

    CEditorModel* m_model;
    QLabel* m_title = nullptr;
    QTableWidget* m_table = nullptr;
    bool m_filling = false;
};

}  // namespace calvora
