/*
 * Asks for the service password in a masked line edit with OK and Cancel. The caller reads the
 * text once through TakePassword, which empties the field, and the destructor empties it again.
 */
#include "gui/options/ServiceMenuPasswordDialog.h"
#include "gui/shell/DialogTexts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace calvora {

ServiceMenuPasswordDialog::ServiceMenuPasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("servicePasswordDialog");
    setWindowTitle(DialogText("SERVICEPASSWORD_TITLE", "Password?"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(DialogText("SERVICEPASSWORD_LABEL", "Enter password"), this));
    m_password = new QLineEdit(this);
    m_password->setObjectName("password");
    // Password echo mode hides the typed characters on screen.
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ServiceMenuPasswordDialog::~ServiceMenuPasswordDialog() {
    m_password->clear();
}

std::string ServiceMenuPasswordDialog::TakePassword() {
    // The text is copied as UTF-8 before the field is cleared, so a second call returns an empty
    // string.
    std::string typed = m_password->text().toStdString();
    m_password->clear();
    return typed;
}

}  // namespace calvora
