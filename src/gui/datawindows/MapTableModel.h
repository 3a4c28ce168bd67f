#pragma once
// The editor model of a data window as a Qt table: cells and break points in engineering units,
// shading by the cells' flags, and edits that go back through the editor (and so the one write
// path). Header sections of an editable axis can be edited too (setHeaderData).

#include <QAbstractTableModel>
#include <QColor>

namespace calvora {

class CEditorModel;

class MapTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int FlagsRole = Qt::UserRole + 1;  // the cell's CellFlag bits

    explicit MapTableModel(CEditorModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    // The editor's cells changed: every cell and header repaints.
    void Refresh();
    CEditorModel& Editor() const { return m_model; }
    // The last edit's clamping, for the status line.
    bool LastClamped() const { return m_lastClamped; }
    // The cell under the operating point while mapping (row, column; -1: none), shown boxed in
    // the site colour.
    void SetSite(int row, int column);
    int SiteRow() const { return m_siteRow; }
    int SiteColumn() const { return m_siteColumn; }

  private:
    CEditorModel& m_model;
    bool m_lastClamped = false;
    int m_siteRow = -1, m_siteColumn = -1;
};

// The operating point's cell while mapping.
QColor SiteColour();

// Shading of raised and lowered cells.
QColor RaisedColour();
QColor LoweredColour();

}  // namespace calvora
