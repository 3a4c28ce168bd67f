#include "gui/tools/PinControlDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/shell/QtPrompts.h"
#include "platform/Prompts.h"

namespace calvora {

namespace {

QString Text(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

QLineEdit* PinBox(QVBoxLayout* layout, QWidget* parent, std::string_view label, const char* name,
                  std::size_t limit) {
    auto* caption = new QLabel(Text(label), parent);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setEchoMode(QLineEdit::Password);
    box->setMaxLength(static_cast<int>(limit));
    layout->addWidget(box);
    return box;
}

}  // namespace

CPINControlDialog::CPINControlDialog(Prompts* prompts, QWidget* parent)
    : QDialog(parent), m_prompts(prompts) {
    setObjectName("pinControlDialog");
    setWindowTitle(Text(kPinControlCaption));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(Text(kPinControlHeader), this);
    header->setWordWrap(true);
    layout->addWidget(header);
    auto* warning = new QLabel(Text(kPinControlWarning), this);
    warning->setWordWrap(true);
    layout->addWidget(warning);
    m_old = PinBox(layout, this, kOldPinLabel, "oldPin", kOldPinLimit);
    m_new = PinBox(layout, this, kNewPinLabel, "newPin", kNewPinLimit);
    m_confirm = PinBox(layout, this, kConfirmPinLabel, "confirmPin", kNewPinLimit);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Set PIN Code"), QDialogButtonBox::AcceptRole)
        ->setObjectName("setPin");
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPINControlDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_old->setFocus();
}

void CPINControlDialog::accept() {
    const PinDialogInput input{ToCp1252(m_old->text()), ToCp1252(m_new->text()),
                               ToCp1252(m_confirm->text())};
    m_result = ValidatePinDialog(input);
    if (m_result.accepted) {
        QDialog::accept();
        return;
    }
    if (m_prompts)
        m_prompts->message(m_result.complaint, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
    m_old->clear();
    m_new->clear();
    m_confirm->clear();
    m_old->setFocus();
}

}  // namespace calvora
