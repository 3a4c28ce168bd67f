/*
 * Asks whether to leave a password-controlled profile. Proceed carries the accept role and Abort
 * the reject role, so exec() returns QDialog::Accepted only for Proceed. Abort is both the default
 * and the focused button, so Enter or an idle confirm aborts.
 */
#include "gui/profiles/ProfileWarningDialog.h"
#include "gui/shell/DialogTexts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace calvora {

CProfileWarningDialog::CProfileWarningDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("profileWarningDialog");
    setWindowTitle(DialogText("PROFILEWARNING_TITLE", "Password Warning"));
    auto* layout = new QVBoxLayout(this);
    auto* lead =
        new QLabel(DialogText("PROFILEWARNING_HEADER", "THE USER PROFILE YOU ARE LEAVING IS PASSWORD CONTROLLED"), this);
    // The heading is shown in a bold copy of the label's font.
    QFont bold = lead->font();
    bold.setBold(true);
    lead->setFont(bold);
    layout->addWidget(lead);
    auto* text = new QLabel(
        DialogText("PROFILEWARNING_TEXT",
                   "If you switch to a new profile you will not be able to return to the "
                   "current profile without the correct password. Do you want to proceed?"),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* proceed =
        buttons->addButton(DialogText("PROFILEWARNING_PROCEED", "Proceed"), QDialogButtonBox::AcceptRole);
    proceed->setObjectName("proceed");
    // Proceed must not become the default when focused, so Enter keeps meaning Abort.
    proceed->setAutoDefault(false);
    QPushButton* abort = buttons->addButton(DialogText("PROFILEWARNING_ABORT", "Abort"), QDialogButtonBox::RejectRole);
    abort->setObjectName("abort");
    abort->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    abort->setFocus();
}

}  // namespace calvora
