#pragma once
// "Connector setup": what to do with the connector between the chosen start and end points, and
// its label, colour, width and arrow type.

#include <QDialog>

#include "pages/Connectors.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace calvora {

class CConnectLabelDialog : public QDialog {
    Q_OBJECT
  public:
    // found: a connector exists between the points (its properties are shown).
    CConnectLabelDialog(const CORVData_ShortcutArc& connector, bool found,
                        QWidget* parent = nullptr);
    ConnectorAction Action() const;
    CORVData_ShortcutArc Connector() const { return m_connector; }

    void accept() override;

  private:
    CORVData_ShortcutArc m_connector;
    QLineEdit* m_label;
    QSpinBox* m_width;
    QComboBox* m_type;
    QButtonGroup* m_actions;
    QPushButton* m_swatch;
};

}  // namespace calvora
