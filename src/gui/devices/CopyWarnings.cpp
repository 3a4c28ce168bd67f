/*
 * Builds two modal confirmation dialogs: one before a device is overwritten and one before a
 * chipfile is deleted. Each has a static Confirm that builds the dialog on the stack, runs it with
 * exec and returns true only for the accept-role button. Both make the refusing button the
 * default. Message text uses one shared bold, centered, word-wrapped label style.
 */
#include "gui/devices/CopyWarnings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ChipfileCommands.h"
#include "app/ImageTransfer.h"
#include "gui/shell/QtPrompts.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

namespace {

// Every message label of both dialogs comes from here, so a style change affects both. The label
// is parented to the dialog, which owns and deletes it.
QLabel* BoldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

CCopyWarningDialog::CCopyWarningDialog(const std::string& text, QWidget* parent) : QDialog(parent) {
    setObjectName("copyWarning");
    setWindowTitle(QString::fromLatin1(kCopyWarningCaption));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    // Core's text arrives as Windows-1252 bytes. Each '\n'-separated line becomes its own label,
    // so "warning\ndevice" gives two stacked labels. An empty line still yields an empty label.
    for (const QString& line : FromCp1252(text).split('\n'))
        layout->addWidget(BoldLabel(line, this));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(DialogText("COMMON_PROCEED", kProceedButton), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setDefault(true);  // a stray Enter overwrites nothing
    NameStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool CCopyWarningDialog::Confirm(const std::string& text, QWidget* parent) {
    CCopyWarningDialog dialog(text, parent);
    // Escape or the window's close button also ends exec as rejected, so anything other than
    // Proceed returns false.
    return dialog.exec() == QDialog::Accepted;
}

CDeleteChipfileDialog::CDeleteChipfileDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("deleteChipfile");
    setWindowTitle(QString::fromLatin1(kDeleteCaption));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BoldLabel(QString::fromLatin1(kDeleteText), this));
    auto* buttons = new QDialogButtonBox(this);
    // The ampersands give the buttons Alt+Y and Alt+N mnemonics in Qt.
    buttons->addButton(QString::fromLatin1(kYesButton), QDialogButtonBox::AcceptRole);
    QPushButton* no =
        buttons->addButton(QString::fromLatin1(kNoButton), QDialogButtonBox::RejectRole);
    // Making "&NO" the default means a stray Enter refuses the deletion, matching the copy
    // warning's Cancel.
    no->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool CDeleteChipfileDialog::Confirm(QWidget* parent) {
    CDeleteChipfileDialog dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace calvora
