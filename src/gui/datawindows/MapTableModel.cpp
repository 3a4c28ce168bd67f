/*
 * Adapts a CEditorModel to a Qt table model: row and column counts, cell texts, flags and axis
 * texts are asked of the editor on every query. Edits of cells and of editable axis headers go
 * back through SetCellText and SetAxisText, and the clamping of the last edit is kept for callers.
 * The background picks the site cell first, then raised, then lowered shading. Refresh and SetSite
 * only emit change signals; the only state of its own is the site position and the clamp flag.
 */
#include "gui/datawindows/MapTableModel.h"

#include <QFont>
#include <QWidget>

#include "datawindows/EditorModel.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

QColor RaisedColour() {
    return QColor(255, 214, 204);
}

QColor LoweredColour() {
    return QColor(204, 224, 255);
}

MapTableModel::MapTableModel(CEditorModel& model, QObject* parent)
    : QAbstractTableModel(parent), m_model(model) {}

// A flat table: any valid parent has no children, as Qt requires of table models.
int MapTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_model.Rows();
}

int MapTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_model.Columns();
}

QVariant MapTableModel::data(const QModelIndex& index, int role) const {
    // checkIndex rejects indices from another model or outside the current row and column counts.
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const int r = index.row(), c = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Display and edit share the editor's text, so the edit field starts with what the
            // cell shows.
            return FromCp1252(m_model.CellText(r, c));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::BackgroundRole: {
            // The site beats shading, so a raised cell under the operating point shows the site
            // colour; Raised is tested before Lowered, so a cell with both bits shows as raised.
            if (r == m_siteRow && c == m_siteColumn) return SiteColour();
            const std::uint8_t flags = m_model.CellFlags(r, c);
            if (flags & CellFlag::Raised) return RaisedColour();
            if (flags & CellFlag::Lowered) return LoweredColour();
            return {};
        }
        case FlagsRole:
            // The raw bits are widened to int for FlagsRole readers.
            return static_cast<int>(m_model.CellFlags(r, c));
        default:
            return {};
    }
}

bool MapTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() ||
        !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    // The text goes back as Cp1252 bytes, and the editor decides whether to accept, clamp or
    // refuse it.
    const EditOutcome o = m_model.SetCellText(index.row(), index.column(),
                                              ToCp1252(value.toString()));
    // The clamp flag is stored before the Ok check, so a refused edit still updates LastClamped.
    m_lastClamped = o.clamped;
    if (!o.Ok()) return false;
    // Only this one cell is announced as changed.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags MapTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    // Every valid cell is editable; whether a value is accepted is left to setData.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant MapTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Horizontal headers map to the column axis and vertical headers to the row axis.
    const EditorAxis axis = orientation == Qt::Horizontal ? EditorAxis::Columns : EditorAxis::Rows;
    const int count = orientation == Qt::Horizontal ? m_model.Columns() : m_model.Rows();
    if (section < 0 || section >= count) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (m_model.HasAxis(axis)) return FromCp1252(m_model.AxisText(axis, section));
            // Without an axis, sections are numbered from 1, so section 0 shows 1.
            return section + 1;
        case Qt::FontRole:
            // Sections whose axis flags carry AxisMark are shown in bold.
            if (m_model.AxisFlags(axis, section) & CellFlag::AxisMark) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::ToolTipRole:
            if (m_model.AxisEditable(axis)) return QStringLiteral("Double-click to edit");
            return {};
        default:
            return {};
    }
}

bool MapTableModel::setHeaderData(int section, Qt::Orientation orientation,
                                  const QVariant& value, int role) {
    const EditorAxis axis = orientation == Qt::Horizontal ? EditorAxis::Columns : EditorAxis::Rows;
    // Section is not range-checked here; the outcome of SetAxisText decides success.
    if (role != Qt::EditRole || !m_model.AxisEditable(axis)) return false;
    const EditOutcome o = m_model.SetAxisText(axis, section, ToCp1252(value.toString()));
    m_lastClamped = o.clamped;
    if (!o.Ok()) return false;
    emit headerDataChanged(orientation, section, section);
    return true;
}

void MapTableModel::Refresh() {
    // Skipped on an empty table, where index(0, 0) would be invalid.
    if (m_model.Rows() > 0 && m_model.Columns() > 0)
        emit dataChanged(index(0, 0), index(m_model.Rows() - 1, m_model.Columns() - 1));
    emit headerDataChanged(Qt::Horizontal, 0, m_model.Columns() - 1);
    emit headerDataChanged(Qt::Vertical, 0, m_model.Rows() - 1);
}

void MapTableModel::SetSite(int row, int column) {
    // No signals when the site does not move.
    if (row == m_siteRow && column == m_siteColumn) return;
    const int oldRow = m_siteRow, oldColumn = m_siteColumn;
    m_siteRow = row;
    m_siteColumn = column;
    // Only the background role of the old and new cells repaints, and -1 in either coordinate
    // means no cell: moving from (2,3) to (-1,-1) repaints only (2,3).
    if (oldRow >= 0 && oldColumn >= 0)
        emit dataChanged(index(oldRow, oldColumn), index(oldRow, oldColumn), {Qt::BackgroundRole});
    if (row >= 0 && column >= 0)
        emit dataChanged(index(row, column), index(row, column), {Qt::BackgroundRole});
}

QColor SiteColour() {
    return QColor(255, 170, 0);
}

}  // namespace calvora
