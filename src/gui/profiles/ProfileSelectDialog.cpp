/*
 * Lists every profile as a line built by SelectProfileLine, with the current profile selected.
 * accept switches to the selected profile through SwitchToProfile before closing, so OK and a
 * double-click take the same path. Add New imports a profile and appends its line. The button is
 * hidden when FeatureSetLocked reports SET_IMPORTPROFILE locked for the current profile.
 */
#include "gui/profiles/ProfileSelectDialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/shell/DialogTexts.h"
#include "gui/shell/QtPrompts.h"
#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"
#include "profiles/ProfileEditing.h"
#include "profiles/ProfileSession.h"
#include "profiles/UserProfiles.h"

namespace calvora {

namespace {
constexpr int kProfileRole = Qt::UserRole;
}

CSelectProfileDialog::CSelectProfileDialog(UserProfiles& profiles, CLegacyUserProfile* current,
                                           Prompts* prompts, Clock& clock, QWidget* parent)
    : QDialog(parent),
      m_profiles(profiles),
      m_current(current),
      m_prompts(prompts),
      m_clock(clock) {
    setObjectName("selectProfileDialog");
    setWindowTitle(DialogText("SELECTPROFILEDIALOG_TITLE", "Select User Profile"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("profiles");
    layout->addWidget(m_list);
    // AddLine skips null entries.
    for (std::size_t i = 0; i < profiles.Count(); ++i) AddLine(profiles.At(i));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    buttons->button(QDialogButtonBox::Ok)->setText(DialogText("COMMON_OK", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(DialogText("COMMON_CANCEL", "Cancel"));
    m_addNew = buttons->addButton(DialogText("SELECTPROFILEDIALOG_ADDNEW", "Add New..."),
                                  QDialogButtonBox::ActionRole);
    m_addNew->setObjectName("addNew");
    m_addNew->setVisible(!FeatureSetLocked(current, "SET_IMPORTPROFILE"));
    connect(m_addNew, &QPushButton::clicked, this, &CSelectProfileDialog::AddNew);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectProfileDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The double-clicked item is already current, so accept picks it up.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CSelectProfileDialog::accept);
    layout->addWidget(buttons);
}

void CSelectProfileDialog::AddLine(CLegacyUserProfile* profile) {
    if (!profile) return;
    auto* item = new QListWidgetItem(FromCp1252(SelectProfileLine(*profile)), m_list);
    item->setData(kProfileRole, QVariant::fromValue(static_cast<void*>(profile)));
    item->setToolTip(item->text());
    // Wide enough for the longest title and description (up to a sensible limit).
    constexpr int kWidestList = 900;
    // The width is recomputed after each added line from the widest line so far plus 32: a widest
    // line of 400 gives 432, and anything above 868 is capped at 900.
    m_list->setMinimumWidth(std::min(kWidestList, m_list->sizeHintForColumn(0) + 32));
    if (profile == m_current) m_list->setCurrentItem(item);
}

void CSelectProfileDialog::AddNew() {
    if (CLegacyUserProfile* added = ImportProfile(m_profiles, m_prompts)) AddLine(added);
}

void CSelectProfileDialog::accept() {
    QListWidgetItem* item = m_list->currentItem();
    // With no selected line, the dialog closes without calling SwitchToProfile.
    if (item && item->isSelected()) {
        auto* target = static_cast<CLegacyUserProfile*>(item->data(kProfileRole).value<void*>());
        SwitchToProfile(m_current, target, m_prompts, m_clock);
    }
    // The dialog is accepted whatever SwitchToProfile did.
    QDialog::accept();
}

}  // namespace calvora
