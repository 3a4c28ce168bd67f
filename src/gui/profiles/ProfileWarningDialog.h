#pragma once
// "Password Warning": leaving a password-controlled profile. "Abort" is the default answer.

#include <QDialog>

namespace calvora {

class CProfileWarningDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CProfileWarningDialog(QWidget* parent = nullptr);
};

}  // namespace calvora
