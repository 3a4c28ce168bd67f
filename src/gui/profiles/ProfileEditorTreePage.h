#pragma once
// The "Menus" and "Parameters" pages of the profile editor: a tree of folders and items, each
// item locked (hidden) or not; the lock button, the space bar and a double-click toggle.

#include <QWidget>
#include <vector>

#include "profiles/ProfileTrees.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace calvora {

class ProfileEditorTreePage : public QWidget {
    Q_OBJECT
  public:
    // The role of an item's LockNodeState (as an int).
    static constexpr int kStateRole = Qt::UserRole + 1;

    ProfileEditorTreePage(LockTreeNode root, QWidget* parent = nullptr);

    const LockTreeNode& Root() const { return m_root; }
    QTreeWidget* Tree() const { return m_tree; }
    // Toggles the node shown by the item (what the button does for the current item).
    void Toggle(QTreeWidgetItem* item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void AddNodes(QTreeWidgetItem* parentItem, LockTreeNode& node);
    void RefreshStates();
    void UpdateButton();

    LockTreeNode m_root;
    QTreeWidget* m_tree;
    QPushButton* m_lock;
};

}  // namespace calvora
