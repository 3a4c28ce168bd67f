// The map editor's rows and columns: inserting and deleting them with their break points from the
// context menu and the keys, and replaying another editor's "format operation".

#include <QKeyEvent>
#include <QMenu>
#include <QTableView>

#include "datawindows/EditorModel.h"
#include "datawindows/ReformatWindows.h"
#include "gui/datawindows/MapEditor.h"
#include "gui/datawindows/MapTableModel.h"

namespace calvora {

namespace {

// Label for both the menu action and the status, such as "Insert Column" or "Delete Row"; Report
// puts it in front of its messages.
QString LineText(bool insert, EditorAxis axis) {
    return QStringLiteral("%1 %2").arg(insert ? QStringLiteral("Insert") : QStringLiteral("Delete"),
                                       axis == EditorAxis::Columns ? QStringLiteral("Column")
                                                                   : QStringLiteral("Row"));
}

}  // namespace

void ORVAXMapEditor::InsertLine(EditorAxis axis) {
    const QModelIndex current = m_table->currentIndex();
    const int line = axis == EditorAxis::Columns ? current.column() : current.row();
    // The current cell's column or row picks the line; with no current cell the index -1 becomes
    // 0, so the first line is used.
    Report(m_model.InsertLine(axis, std::max(line, 0)), LineText(true, axis));
}

void ORVAXMapEditor::DeleteLine(EditorAxis axis) {
    const QModelIndex current = m_table->currentIndex();
    const int line = axis == EditorAxis::Columns ? current.column() : current.row();
    Report(m_model.DeleteLine(axis, std::max(line, 0)), LineText(false, axis));
}

void ORVAXMapEditor::ShowFormatMenu(const QPoint& at) {
    const QModelIndex clicked = m_table->indexAt(at);
    // A right-click on a cell first makes it current, so the chosen action works on that cell's
    // line; a click outside the cells keeps the current cell.
    if (clicked.isValid()) m_table->setCurrentIndex(clicked);
    QMenu menu(this);
    menu.setObjectName("mapFormatMenu");
    auto add = [&](bool insert, EditorAxis axis, const QKeySequence& keys) {
        QAction* action = menu.addAction(LineText(insert, axis));
        action->setShortcut(keys);
        // Actions stay disabled on an axis the model cannot reformat.
        action->setEnabled(m_model.CanFormat(axis));
        connect(action, &QAction::triggered, this, [this, insert, axis] {
            insert ? InsertLine(axis) : DeleteLine(axis);
        });
    };
    add(true, EditorAxis::Rows, QKeySequence(Qt::ALT | Qt::Key_Insert));
    add(true, EditorAxis::Columns, QKeySequence(Qt::Key_Insert));
    menu.addSeparator();
    add(false, EditorAxis::Rows, QKeySequence(Qt::ALT | Qt::Key_Delete));
    add(false, EditorAxis::Columns, QKeySequence(Qt::Key_Delete));
    menu.exec(m_table->viewport()->mapToGlobal(at));
}

bool ORVAXMapEditor::FormatKey(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Insert && key != Qt::Key_Delete) return false;
    // The Alt and keypad flags are left out of the check, and any other modifier, such as Ctrl or
    // Shift, leaves the key to the table; Alt+Delete on the keypad therefore deletes the current
    // row.
    const Qt::KeyboardModifiers others = modifiers & ~(Qt::AltModifier | Qt::KeypadModifier);
    if (others != Qt::NoModifier) return false;
    const EditorAxis axis = modifiers & Qt::AltModifier ? EditorAxis::Rows : EditorAxis::Columns;
    if (key == Qt::Key_Insert)
        InsertLine(axis);
    else
        DeleteLine(axis);
    return true;
}

bool ORVAXMapEditor::ReplayFormatOperation(const std::string& text) {
    m_status = ReplayFormatOperationText(m_model, text)
                   ? QString()
                   : QStringLiteral("Format operation not possible on this map.");
    emit StatusChanged(m_status);
    Refresh();
    // The command is known whether or not this map could take the operation.
    return true;
}

}  // namespace calvora
