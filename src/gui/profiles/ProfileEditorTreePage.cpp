/*
 * Shows a LockTreeNode tree in a QTreeWidget whose items hold raw pointers to the nodes inside
 * m_root, so the nodes must not move once AddNodes has run. Every change goes through Toggle,
 * which calls ToggleLock on the node and then RefreshStates. RefreshStates walks every item from
 * the top level down, resets each icon, state role and tooltip from StateOf, and ends with
 * UpdateButton. The lock button, a double-click on a non-folder item and the space bar on the tree
 * all lead to Toggle. Changing the current item only relabels the button.
 */
#include "gui/profiles/ProfileEditorTreePage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/shell/QtPrompts.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

namespace {

// The node pointer sits in Qt::UserRole and the state in kStateRole (UserRole + 1), so the two
// never overwrite each other.
constexpr int kNodeRole = Qt::UserRole;

// One look per LockNodeState, found by the state's int value in kLooks. key and text feed
// DialogText for the legend, and text alone becomes the item tooltip.
struct StateLook {
    const char* key;
    const char* text;
    QColor colour;
    bool folder;
};

// Folder without / with hidden items, visible item, hidden item.
const StateLook kLooks[] = {
    {"PROFILETREE_OPENFOLDER", "Folder containing no hidden items.", QColor(0xE0, 0xC0, 0x40), true},
    {"PROFILETREE_HIDDENFOLDER", "Folder containing one or more hidden items", QColor(0xC0, 0x40, 0x20), true},
    {"PROFILETREE_VISIBLE", "Visible Item", QColor(0x30, 0xA0, 0x30), false},
    {"PROFILETREE_HIDDEN", "Hidden Item", QColor(0xA0, 0xA0, 0xA0), false},
};

// Paints a 16×16 icon on a transparent pixmap: a 13×10 rectangle for folder states and a 9×9
// circle for item states, filled with the state's colour and outlined in black. The state indexes
// kLooks unchecked, so it must be 0 to 3.
QIcon StateIcon(LockNodeState state) {
    const StateLook& look = kLooks[static_cast<int>(state)];
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(look.colour);
    painter.setPen(Qt::black);
    if (look.folder)
        painter.drawRect(1, 3, 13, 10);
    else
        painter.drawEllipse(3, 3, 9, 9);
    return QIcon(pixmap);
}

// Reads back the pointer AddNodes stored; a null item gives a null node.
LockTreeNode* NodeOf(const QTreeWidgetItem* item) {
    return item ? static_cast<LockTreeNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

}  // namespace

ProfileEditorTreePage::ProfileEditorTreePage(LockTreeNode root, QWidget* parent)
    : QWidget(parent), m_root(std::move(root)) {
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("lockTree");
    m_tree->setHeaderHidden(true);
    m_tree->installEventFilter(this);
    layout->addWidget(m_tree);

    auto* row = new QHBoxLayout;
    auto* legend = new QGridLayout;
    // Two legend entries per row: i = 3 goes to row 1, with its icon in column 2 and its text in
    // column 3.
    for (int i = 0; i < 4; ++i) {
        auto* icon = new QLabel(this);
        icon->setPixmap(StateIcon(static_cast<LockNodeState>(i)).pixmap(16, 16));
        legend->addWidget(icon, i / 2, (i % 2) * 2);
        legend->addWidget(new QLabel(DialogText(kLooks[i].key, kLooks[i].text), this), i / 2,
                          (i % 2) * 2 + 1);
    }
    row->addLayout(legend, 1);
    m_lock = new QPushButton(DialogText("PROFILETREE_LOCK", "Lock"), this);
    m_lock->setObjectName("lockButton");
    row->addWidget(m_lock);
    layout->addLayout(row);

    // The nodes stay where they are from here on: the items point at them.
    AddNodes(nullptr, m_root);
    // Expands only the top-level items, so their direct children are visible and deeper folders
    // stay closed.
    m_tree->expandToDepth(0);
    // A current item must exist before RefreshStates, because its closing UpdateButton enables the
    // button only when there is one.
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    RefreshStates();

    // With no current item, Toggle finds no node and returns without a change.
    connect(m_lock, &QPushButton::clicked, this, [this] { Toggle(m_tree->currentItem()); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        const LockTreeNode* node = NodeOf(item);
        // Folders are not toggled here, so a double-click on a folder only does the tree's own
        // expand or collapse.
        if (node && !node->folder) Toggle(item);
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateButton(); });
}

// Builds the items depth first. Each item stores the address of its node, which stays valid only
// while m_root and its children vectors are not resized or moved.
void ProfileEditorTreePage::AddNodes(QTreeWidgetItem* parentItem, LockTreeNode& node) {
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_tree);
    item->setText(0, FromCp1252(node.text));
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(&node)));
    for (LockTreeNode& child : node.children) AddNodes(item, child);
}

void ProfileEditorTreePage::Toggle(QTreeWidgetItem* item) {
    LockTreeNode* node = NodeOf(item);
    if (!node) return;
    ToggleLock(*node);
    RefreshStates();
}

void ProfileEditorTreePage::RefreshStates() {
    // The folder states follow from the items below: recomputed from the root.
    std::vector<QTreeWidgetItem*> pending;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        pending.push_back(m_tree->topLevelItem(i));
    while (!pending.empty()) {
        QTreeWidgetItem* item = pending.back();
        pending.pop_back();
        // Dereferences without a check: every item in the tree must come from AddNodes.
        const LockNodeState state = StateOf(*NodeOf(item));
        item->setIcon(0, StateIcon(state));
        item->setData(0, kStateRole, static_cast<int>(state));
        item->setToolTip(0, QString::fromLatin1(kLooks[static_cast<int>(state)].text));
        // Stack order does not matter, because each item's state comes from its own node through
        // StateOf.
        for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
    }
    UpdateButton();
}

void ProfileEditorTreePage::UpdateButton() {
    const LockTreeNode* node = NodeOf(m_tree->currentItem());
    // The button offers Unlock when anything at or under the current node is locked, and Lock
    // otherwise.
    const bool unlock = node && AnyLockedBelow(*node);
    m_lock->setText(unlock ? DialogText("PROFILETREE_UNLOCK", "&Unlock")
                          : DialogText("PROFILETREE_LOCK", "Lock"));
    m_lock->setEnabled(node != nullptr);
}

// Space on the tree toggles the current item. Returning true consumes the key, so the tree's own
// handling of space never runs.
bool ProfileEditorTreePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tree && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        Toggle(m_tree->currentItem());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace calvora
