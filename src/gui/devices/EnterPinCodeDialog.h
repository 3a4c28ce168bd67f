#pragma once
// "PIN Code Protected ECU": the PIN asked for when a device answers that it is PIN coded.

#include <QDialog>

class QLineEdit;

namespace calvora {

class CEnterPINCodeDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CEnterPINCodeDialog(QWidget* parent = nullptr);
    QString Pin() const;

  private:
    QLineEdit* m_pin;
};

}  // namespace calvora
