/*
 * Lists the configuration's setup prototypes as a two-level tree: groups at the top, titled setups
 * beneath. The selected setup's information appears in a read-only pane. Each leaf stores its
 * setup name and information under two custom data roles; group items store neither. That null
 * name is how the selection logic tells setups from groups. Proceed is enabled only while a setup
 * leaf is current and selected, and Choose returns Setup() only after the dialog is accepted.
 */
#include "gui/devices/DefaultDataDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "devices/VirtualECU.h"
#include "gui/devices/CopyWarnings.h"
#include "gui/shell/QtPrompts.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

namespace {

// Leaves hold the setup name here as a byte array. Groups leave it unset, so a null value marks a
// group item.
constexpr int kNameRole = Qt::UserRole;
// The information text that SelectionChanged copies into the pane for the current leaf.
constexpr int kInfoRole = Qt::UserRole + 1;

}  // namespace

CDefaultDataDialog::CDefaultDataDialog(const CORVVirtualECU& ecu, QWidget* parent)
    : QDialog(parent) {
    setObjectName("defaultDataSetups");
    setWindowTitle(DialogText("DEFAULTDATADIALOG_TITLE", "Default Data Setups"));
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("setups");
    m_tree->setHeaderHidden(true);
    // Maps each group name to its top-level item so setups sharing a group land under one node.
    // Groups appear in the order their first usable setup occurs in setupPrototypes.
    std::map<std::string, QTreeWidgetItem*> groups;
    for (const auto& p : ecu.setupPrototypes) {
        // Only setups the configuration defines can be applied.
        if (!ecu.FindSetup(p->name)) continue;
        // operator[] inserts a null pointer on first sight of a group. Binding a reference lets
        // the next line store the new item in the map for later setups of the same group.
        QTreeWidgetItem*& group = groups[p->group];
        if (!group) group = new QTreeWidgetItem(m_tree, {FromCp1252(p->group)});
        auto* item = new QTreeWidgetItem(group, {FromCp1252(p->title)});
        // Stored as raw bytes rather than converted text, so Setup returns the name byte for byte
        // as the configuration spells it.
        item->setData(0, kNameRole, QByteArray::fromStdString(p->name));
        item->setData(0, kInfoRole, FromCp1252(p->information));
    }
    m_tree->expandAll();
    layout->addWidget(m_tree);
    m_information = new QPlainTextEdit(this);
    m_information->setObjectName("information");
    m_information->setReadOnly(true);
    layout->addWidget(m_information);

    auto* buttons = new QDialogButtonBox(this);
    m_proceed =
        buttons->addButton(DialogText("COMMON_PROCEED", kProceedButton), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    NameStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
            &CDefaultDataDialog::SelectionChanged);
    // Run once by hand so the pane starts empty and Proceed starts disabled before any selection
    // signal.
    SelectionChanged();
}

void CDefaultDataDialog::SelectionChanged() {
    const QTreeWidgetItem* item = m_tree->currentItem();
    // currentItem can stay set after the selection is cleared, so isSelected is checked as well. A
    // group item, with its null name role, also counts as no setup.
    const bool setup = item && item->isSelected() && !item->data(0, kNameRole).isNull();
    m_information->setPlainText(setup ? item->data(0, kInfoRole).toString() : QString());
    m_proceed->setEnabled(setup);
}

std::optional<std::string> CDefaultDataDialog::Setup() const {
    const QTreeWidgetItem* item = m_tree->currentItem();
    // The same test as SelectionChanged, so Setup is empty exactly when Proceed is disabled.
    if (!item || !item->isSelected() || item->data(0, kNameRole).isNull()) return std::nullopt;
    return item->data(0, kNameRole).toByteArray().toStdString();
}

QString CDefaultDataDialog::Information() const {
    return m_information->toPlainText();
}

std::optional<std::string> CDefaultDataDialog::Choose(const CORVVirtualECU& ecu, QWidget* parent) {
    CDefaultDataDialog dialog(ecu, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Setup();
}

}  // namespace calvora
