/*
 * Implements a data-window plug-in that shows one editor model as a one-column table, or, with a
 * null model, a read-only table whose title and rows are built by commands. Fill copies the
 * editor's cells into the table and sets m_filling so that the cellChanged signal, wired to
 * CellEdited, is ignored while it writes. User edits go to the editor and are followed by another
 * Fill. String-scaled settings get a combo box per row instead of a text item. Window commands
 * disable the table during sends and reloads and refill it when they end.
 */
#include "gui/datawindows/MatrixEditor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/Parameter.h"
#include "datawindows/EditorModel.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

ORVAXMatrixEditor::ORVAXMatrixEditor(CEditorModel* model, QWidget* parent)
    : DataWindowPlugInWidget(parent), m_model(model) {
    setObjectName("ORVAXMatrixEditor");
    m_title = new QLabel(this);
    m_title->setObjectName("matrixTitle");
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_table = new QTableWidget(this);
    m_table->setObjectName("matrixTable");
    // Row height 22 is also the per-row step in PreferredSize.
    m_table->verticalHeader()->setDefaultSectionSize(22);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_title);
    layout->addWidget(m_table);
    // The filter on the table lets eventFilter see its key presses before the table handles them.
    m_table->installEventFilter(this);
    connect(m_table, &QTableWidget::cellChanged, this,
            [this](int row, int column) { CellEdited(row, column); });
    if (m_model) {
        const CORVData_Parameter& p = m_model->Parameter();
        m_title->setText(FromCp1252(p.title));
        const QString units = FromCp1252(m_model->Units());
        m_table->setColumnCount(1);
        m_table->setHorizontalHeaderLabels(
            {units.isEmpty() ? QStringLiteral("Value") : QStringLiteral("Value (%1)").arg(units)});
        m_table->horizontalHeader()->setStretchLastSection(true);
        Fill();
    } else {
        // A setting group has no editor, so editing is off and the column header is hidden; its
        // columns come from "new row".
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->horizontalHeader()->hide();
    }
}

QString ORVAXMatrixEditor::Title() const {
    return m_title->text();
}

void ORVAXMatrixEditor::Fill() {
    if (!m_model) return;
    m_filling = true;
    const int rows = m_model->Rows();
    // The row count follows the editor on every fill, and only column 0 is used.
    m_table->setRowCount(rows);
    const std::vector<std::string> states = m_model->StateTexts();
    for (int r = 0; r < rows; ++r) {
        const QString text = FromCp1252(m_model->CellText(r, 0));
        if (!states.empty()) {
            // A string scale offers its states; the choice goes through the editor.
            auto* box = qobject_cast<QComboBox*>(m_table->cellWidget(r, 0));
            // Combo boxes are created once per row and reused, so a later fill only sets their
            // text.
            if (!box) {
                box = new QComboBox(m_table);
                for (const std::string& s : states) box->addItem(FromCp1252(s));
                // A choice goes straight to SetCellText with r captured by value; no Fill follows
                // it.
                connect(box, &QComboBox::textActivated, this, [this, r](const QString& t) {
                    m_model->SetCellText(r, 0, ToCp1252(t));
                });
                m_table->setCellWidget(r, 0, box);
            }
            box->setCurrentText(text);
            continue;
        }
        QTableWidgetItem* item = m_table->item(r, 0);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, 0, item);
        }
        item->setText(text);
        const std::uint8_t flags = m_model->CellFlags(r, 0);
        // Raised is tested before Lowered, so a cell with both bits is shaded as raised.
        item->setBackground(flags & CellFlag::Raised    ? QBrush(QColor(255, 214, 204))
                            : flags & CellFlag::Lowered ? QBrush(QColor(204, 224, 255))
                                                        : QBrush());
    }
    m_filling = false;
}

void ORVAXMatrixEditor::CellEdited(int row, int column) {
    // Ignores writes made during Fill, tables without an editor, and any column but 0.
    if (m_filling || !m_model || column != 0) return;
    QTableWidgetItem* item = m_table->item(row, column);
    if (!item) return;
    m_model->SetCellText(row, 0, ToCp1252(item->text()));
    // A refused value shows the cell as it is again.
    Fill();
}

bool ORVAXMatrixEditor::ExecuteCommand(const std::string& command, const std::string& argument) {
    if (command == "set title") {
        m_title->setText(FromCp1252(argument));
        return true;
    }
    if (command == "new row") {
        // An argument "a, b,c" adds a row of "a", "b" and "c"; the column count grows to the
        // widest row and never shrinks.
        QStringList fields = FromCp1252(argument).split(',');
        const int row = m_table->rowCount();
        m_table->setRowCount(row + 1);
        if (m_table->columnCount() < fields.size())
            m_table->setColumnCount(static_cast<int>(fields.size()));
        for (int c = 0; c < fields.size(); ++c)
            m_table->setItem(row, c, new QTableWidgetItem(fields[c].trimmed()));
        m_table->resizeColumnsToContents();
        return true;
    }
    if (command == "set focus") {
        m_table->setFocus();
        return true;
    }
    if (command == "send pending" || command == "reload pending") {
        // The table is disabled while a send or reload is pending, then re-enabled and refilled on
        // completion or failure.
        m_table->setEnabled(false);
        return true;
    }
    if (command == "send complete" || command == "send failed" || command == "reload complete") {
        m_table->setEnabled(true);
        Refresh();
        return true;
    }
    // "select parameter" is accepted with no action, and every other unknown command returns
    // false.
    return command == "select parameter";
}

void ORVAXMatrixEditor::Refresh() {
    Fill();
}

bool ORVAXMatrixEditor::eventFilter(QObject* watched, QEvent* event) {
    // Undo and redo keys are taken only when there is an editor; a group table passes them on.
    if (watched == m_table && m_model && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            if (key->key() == Qt::Key_Z) {
                m_model->Undo();
                // Returning true consumes the key, so the table never sees it.
                return true;
            }
            if (key->key() == Qt::Key_Y) {
                m_model->Redo();
                return true;
            }
        }
    }
    return DataWindowPlugInWidget::eventFilter(watched, event);
}

QSize ORVAXMatrixEditor::PreferredSize() const {
    // Wide enough for the window's menu bar.
    return {540, std::min(120 + 22 * m_table->rowCount(), 560)};
}

}  // namespace calvora
