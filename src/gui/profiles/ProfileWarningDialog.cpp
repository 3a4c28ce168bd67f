#include "gui/profiles/ProfileWarningDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace calvora {

CProfileWarningDialog::CProfileWarningDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("profileWarningDialog");
    setWindowTitle(QStringLiteral("Password Warning"));
    auto* layout = new QVBoxLayout(this);
    auto* lead =
        new QLabel(QStringLiteral("THE USER PROFILE YOU ARE LEAVING IS PASSWORD CONTROLLED"), this);
    QFont bold = lead->font();
    bold.setBold(true);
    lead->setFont(bold);
    layout->addWidget(lead);
    auto* text = new QLabel(
        QStringLiteral("If you switch to a new profile you will not be able to return to the "
                       "current profile without the correct password. Do you want to proceed?"),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* proceed =
        buttons->addButton(QStringLiteral("Proceed"), QDialogButtonBox::AcceptRole);
    proceed->setObjectName("proceed");
    proceed->setAutoDefault(false);
    QPushButton* abort = buttons->addButton(QStringLiteral("Abort"), QDialogButtonBox::RejectRole);
    abort->setObjectName("abort");
    abort->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    abort->setFocus();
}

}  // namespace calvora
