#pragma once
// "Setup Mapping Box": one row per pot (six at most) with its control and mode lists, "Default
// Setup", "Disconnect All", OK and Cancel. The edits go straight to the configuration's vectors;
// Cancel puts back what they held when the dialog opened.

#include <QDialog>
#include <array>
#include <functional>

class QComboBox;
class QLabel;

namespace calvora {

class CORVConfiguration;

namespace gui {

class MappingBoxDialog : public QDialog {
    Q_OBJECT
  public:
    MappingBoxDialog(CORVConfiguration& cfg, QWidget* parent = nullptr);

    // Asked before a mode shared with other vectors is changed; true to go on.
    std::function<bool()> confirmSharedMode;

    QComboBox* Control(int row) const { return m_rows[static_cast<std::size_t>(row)].control; }
    QComboBox* Mode(int row) const { return m_rows[static_cast<std::size_t>(row)].mode; }
    QLabel* PotLabel(int row) const { return m_rows[static_cast<std::size_t>(row)].pot; }

    void DisconnectAllPressed();
    void DefaultSetupPressed();
    void reject() override;

  private:
    struct Row {
        QLabel* pot = nullptr;
        QComboBox* control = nullptr;
        QComboBox* mode = nullptr;
    };
    void Refill();
    void ControlChosen(int row, int index);
    void ModeChosen(int row, int index);

    CORVConfiguration& m_cfg;
    std::array<Row, 6> m_rows;
    bool m_filling = false;
};

}  // namespace gui
}  // namespace calvora
