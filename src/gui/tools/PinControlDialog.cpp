/*
 * Builds the PIN Control dialog: a header, a warning and three masked boxes for the old, new and
 * confirmed PIN, with Set PIN Code and Cancel buttons. Its accept override converts the boxes to
 * CP1252 and lets ValidatePinDialog judge them. The dialog closes only when that result is
 * accepted, so Result() holds the last judgement however the dialog ends.
 */
#include "gui/tools/PinControlDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/shell/DialogTexts.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Prompts.h"

namespace calvora {

namespace {

QString Text(const char* key, std::string_view english) {
    // DialogText takes a C string, so the view is first copied into a terminated std::string.
    return DialogText(key, std::string(english).c_str());
}

QLineEdit* PinBox(QVBoxLayout* layout, QWidget* parent, const QString& label, const char* name,
                  std::size_t limit) {
    auto* caption = new QLabel(label, parent);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setEchoMode(QLineEdit::Password);
    // The limit caps typed characters; the confirm box shares the new PIN limit so both can hold
    // the same PIN.
    box->setMaxLength(static_cast<int>(limit));
    layout->addWidget(box);
    return box;
}

}  // namespace

CPINControlDialog::CPINControlDialog(Prompts* prompts, QWidget* parent)
    : QDialog(parent), m_prompts(prompts) {
    setObjectName("pinControlDialog");
    setWindowTitle(Text("PINDIALOG_TITLE", kPinControlCaption));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(Text("PINCONTROL_HEADER", kPinControlHeader), this);
    header->setWordWrap(true);
    layout->addWidget(header);
    auto* warning = new QLabel(Text("PINCONTROL_WARNING", kPinControlWarning), this);
    warning->setWordWrap(true);
    layout->addWidget(warning);
    m_old = PinBox(layout, this, Text("PINCONTROL_OLDPIN", kOldPinLabel), "oldPin", kOldPinLimit);
    m_new = PinBox(layout, this, Text("PINCONTROL_NEWPIN", kNewPinLabel), "newPin", kNewPinLimit);
    m_confirm = PinBox(layout, this, Text("PINCONTROL_CONFIRMPIN", kConfirmPinLabel),
                       "confirmPin", kNewPinLimit);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(DialogText("PINDIALOG_SETPINCODE", "Set PIN Code"),
                       QDialogButtonBox::AcceptRole)
        ->setObjectName("setPin");
    buttons->addButton(QDialogButtonBox::Cancel)->setText(DialogText("COMMON_CANCEL", "Cancel"));
    // The accepted signal goes to the overridden accept, so the Set PIN Code button cannot close
    // the dialog without validation.
    connect(buttons, &QDialogButtonBox::accepted, this, &CPINControlDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_old->setFocus();
    setMinimumWidth(460);
}

void CPINControlDialog::accept() {
    const PinDialogInput input{ToCp1252(m_old->text()), ToCp1252(m_new->text()),
                               ToCp1252(m_confirm->text())};
    m_result = ValidatePinDialog(input);
    if (m_result.accepted) {
        QDialog::accept();
        return;
    }
    // With no Prompts the complaint is not shown, but the boxes are still cleared.
    if (m_prompts)
        m_prompts->message(m_result.complaint, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
    // Every box is emptied after any complaint, so the person retypes all three PINs, starting
    // again at the old one.
    m_old->clear();
    m_new->clear();
    m_confirm->clear();
    m_old->setFocus();
}

}  // namespace calvora
