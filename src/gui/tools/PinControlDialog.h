#pragma once
// "PIN Control": old, new and confirmed PIN of a device. OK checks the boxes; a complaint is
// shown, the boxes are cleared and the dialog stays open.

#include <QDialog>

#include "tools/PinControlDialog.h"

class QLineEdit;

namespace calvora {

class Prompts;

class CPINControlDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CPINControlDialog(Prompts* prompts, QWidget* parent = nullptr);
    // What OK gave; accepted only after the dialog closed with OK.
    const PinDialogResult& Result() const { return m_result; }

  public slots:
    void accept() override;

  private:
    Prompts* m_prompts;
    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
    PinDialogResult m_result;
};

}  // namespace calvora
