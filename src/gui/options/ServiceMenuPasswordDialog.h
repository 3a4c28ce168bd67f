#pragma once
// The "Password?" question in front of the service menu.

#include <QDialog>
#include <string>

class QLineEdit;

namespace calvora {

class ServiceMenuPasswordDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ServiceMenuPasswordDialog(QWidget* parent = nullptr);
    ~ServiceMenuPasswordDialog() override;

    // The typed text (UTF-8); the field is emptied.
    std::string TakePassword();

  private:
    QLineEdit* m_password = nullptr;
};

}  // namespace calvora
