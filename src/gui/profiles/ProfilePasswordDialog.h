#pragma once
// "Password Required": the password of a password-controlled profile, typed masked.

#include <QDialog>

class QLineEdit;

namespace calvora {

class CProfilePasswordDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CProfilePasswordDialog(QWidget* parent = nullptr);
    QString Password() const;

  private:
    QLineEdit* m_password;
};

}  // namespace calvora
