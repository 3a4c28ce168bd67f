/*
 * A modal prompt for a password in a masked field, under the caption and text held in
 * kPasswordRequiredCaption and kPasswordRequiredText. The caller runs exec() and then reads
 * Password().
 */
#include "gui/profiles/ProfilePasswordDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "profiles/ProfileSession.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

CProfilePasswordDialog::CProfilePasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("profilePasswordDialog");
    // The length is passed explicitly, so the caption need not end in a null.
    setWindowTitle(QString::fromLatin1(kPasswordRequiredCaption.data(),
                                       static_cast<int>(kPasswordRequiredCaption.size())));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromLatin1(kPasswordRequiredText.data(),
                                                static_cast<int>(kPasswordRequiredText.size())),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_password = new QLineEdit(this);
    m_password->setObjectName("password");
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Focus starts in the field so the password can be typed at once.
    m_password->setFocus();
}

QString CProfilePasswordDialog::Password() const {
    // Returns the text exactly as typed, which may be empty if OK is pressed without typing
    // anything.
    return m_password->text();
}

}  // namespace calvora
