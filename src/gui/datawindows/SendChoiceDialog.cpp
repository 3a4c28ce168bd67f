/*
 * Builds the choice for a send: the caption and radio options come from the indexing or reformat
 * text tables, and the list shows the affected maps, or "(none)". Each radio button's id in the
 * group is its position in its table. Type reads the checked id, and SetType checks a button by
 * id.
 */
#include "gui/datawindows/SendChoiceDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include "datawindows/DataWindowTexts.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

CSendChoiceDialog::CSendChoiceDialog(Kind kind, const std::vector<std::string>& affected,
                                     QWidget* parent)
    : QDialog(parent) {
    setObjectName("sendChoiceDialog");
    const bool indexing = kind == Kind::IndexingChanged;
    // The captions are converted as Latin-1 with an explicit length, so they need no terminator.
    setWindowTitle(QString::fromLatin1(
        indexing ? kIndexingChangedCaption.data() : kReformattedCaption.data(),
        static_cast<int>(indexing ? kIndexingChangedCaption.size() : kReformattedCaption.size())));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Maps that share the changed axes:"), this));
    auto* list = new QListWidget(this);
    list->setObjectName("affectedMaps");
    for (const std::string& name : affected) list->addItem(FromCp1252(name));
    if (affected.empty()) list->addItem(QStringLiteral("(none)"));
    list->setMaximumHeight(120);
    layout->addWidget(list);
    m_choices = new QButtonGroup(this);
    // add captures layout and m_choices by reference and is used only inside the constructor.
    auto add = [&](std::string_view text, int type) {
        auto* button = new QRadioButton(
            QString::fromLatin1(text.data(), static_cast<int>(text.size())), this);
        m_choices->addButton(button, type);
        layout->addWidget(button);
    };
    if (indexing)
        for (std::size_t i = 0; i < kIndexingChoices.size(); ++i)
            add(kIndexingChoices[i], static_cast<int>(i));
    else
        for (std::size_t i = 0; i < kReformatChoices.size(); ++i)
            add(kReformatChoices[i], static_cast<int>(i));
    // Checking option 0 makes the first choice the default answer.
    m_choices->button(0)->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int CSendChoiceDialog::Type() const {
    // checkedId gives -1 only when no button is checked.
    return m_choices->checkedId();
}

void CSendChoiceDialog::SetType(int type) {
    // A type with no button is ignored, and the current choice stays.
    if (QAbstractButton* b = m_choices->button(type)) b->setChecked(true);
}

}  // namespace calvora
