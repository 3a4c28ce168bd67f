/*
 * Builds the modal prompt for the PIN of a device that answered as PIN coded. It shows a caption
 * and a text from the PIN control constants, one masked line edit, and OK and Cancel. The caller
 * runs it and reads Pin() after acceptance. Pin() returns the text as typed, with no checks beyond
 * the length limit.
 */
#include "gui/devices/EnterPinCodeDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "tools/PinControlDialog.h"

namespace calvora {

CEnterPINCodeDialog::CEnterPINCodeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("enterPinDialog");
    setWindowTitle(QString::fromLatin1(kEnterPinCaption.data(), kEnterPinCaption.size()));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromLatin1(kEnterPinText.data(), kEnterPinText.size())));
    m_pin = new QLineEdit(this);
    m_pin->setObjectName("pin");
    // A PIN is a secret: not shown while typed.
    m_pin->setEchoMode(QLineEdit::Password);
    // Typing stops at kOldPinLimit characters, so Pin() never returns more than that.
    m_pin->setMaxLength(static_cast<int>(kOldPinLimit));
    layout->addWidget(m_pin);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_pin->setFocus();
}

QString CEnterPINCodeDialog::Pin() const {
    return m_pin->text();
}

}  // namespace calvora
