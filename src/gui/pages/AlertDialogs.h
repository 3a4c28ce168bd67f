#pragma once
// The alert dialogs of a panel: "Alert Settings" lists its watches (highest priority first) and
// edits the list; "Alert Setup" edits one watch.

#include <QDialog>
#include <vector>

#include "pages/PageRecords.h"

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace calvora {

class CAlertSetupDialog : public QDialog {
    Q_OBJECT
  public:
    CAlertSetupDialog(const CORVData_Watch& watch, const QString& parameter, const QString& units,
                      QWidget* parent = nullptr);
    CORVData_Watch Watch() const;

  private:
    QPushButton* ColourButton(Colour& colour);

    CORVData_Watch m_watch;
    QRadioButton* m_inside;
    QDoubleSpinBox* m_minimum;
    QDoubleSpinBox* m_maximum;
    QRadioButton* m_modes[3];
    QDoubleSpinBox* m_interval;
    QCheckBox* m_doMessage;
    QLineEdit* m_message;
};

class CAlertSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // clipboard: the document's alert clipboard, shared by every panel.
    CAlertSettingsDialog(std::vector<CORVData_Watch> watches, std::vector<CORVData_Watch>& clipboard,
                         bool numeric, const QString& parameter, const QString& units,
                         QWidget* parent = nullptr);
    const std::vector<CORVData_Watch>& Watches() const { return m_watches; }
    bool Changed() const { return m_changed; }

  private:
    void Refill();
    void Add();
    void Edit();

    std::vector<CORVData_Watch> m_watches;
    std::vector<CORVData_Watch>& m_clipboard;
    bool m_numeric;
    QString m_parameter, m_units;
    bool m_changed = false;
    QListWidget* m_list;
    QPushButton* m_edit;
    QPushButton* m_remove;
};

inline constexpr const char* kTextPanelAlertText =
    "You can only add alerts to numeric values. This is a text based panel.";

}  // namespace calvora
