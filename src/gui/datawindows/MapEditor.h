#pragma once
// The map editor plug-in ("Spreadsheet and Graph Interface"): a spreadsheet of the map with its
// break points as headers, and the graph below it. Keys: type a value to edit a cell, + and -
// nudge the selection by one count, Page Up / Page Down by the page steps (Shift and Ctrl are the
// two modifier flags), Ctrl+C / Ctrl+V copy and paste as text, Ctrl+Z / Ctrl+Y undo and redo,
// Ctrl+I interpolates across the selection, Ctrl+F fills it with one value. Double-clicking a
// header edits a break point held by an index map. Rows and columns over such break points are
// inserted before the current cell and deleted at it from the context menu or with Insert /
// Delete (columns) and Alt+Insert / Alt+Delete (rows).

#include <QModelIndex>
#include <memory>
#include <string>

#include "gui/datawindows/DataWindowPlugIn.h"

class QKeyEvent;
class QLabel;
class QSplitter;
class QTableView;

namespace calvora {

class CEditorMapping;
class CEditorModel;
enum class EditorAxis;
class MapGraph;
class MapTableModel;
struct CellRange;
struct EditOutcome;

class ORVAXMapEditor : public DataWindowPlugInWidget {
    Q_OBJECT
  public:
    explicit ORVAXMapEditor(CEditorModel& model, QWidget* parent = nullptr);
    ~ORVAXMapEditor() override;

    bool ExecuteCommand(const std::string& command, const std::string& argument) override;
    std::string GetStateText() const override;
    void SetStateText(const std::string& state) override;
    void Refresh() override;
    QSize PreferredSize() const override;
    QString Status() const override { return m_status; }
    void SetLiveValues(double columnInput, double rowInput, double trim) override;
    CEditorMapping& Mapping() const { return *m_mapping; }

    // The selection as a range of cells (the current cell when nothing is selected).
    CellRange Selection() const;
    void Nudge(std::int64_t steps);
    void Copy();
    void Paste();
    void Undo();
    void Redo();
    void Interpolate();
    void Fill(const QString& text);
    void EditHeader(Qt::Orientation orientation, int section);
    // Rows and columns with their break points (MapEditorFormat.cpp).
    void InsertLine(EditorAxis axis);
    void DeleteLine(EditorAxis axis);

    QTableView* Table() const { return m_table; }
    MapTableModel* TableModel() const { return m_tableModel; }
    MapGraph* Graph() const { return m_graph; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The mapping run's commands (MapEditorMapping.cpp); false for any other command.
    bool MappingCommand(const std::string& command, const std::string& argument);
    // Page keys, F4, F11 and F12 go to the host first; true when it took the key.
    bool ForwardKey(const QKeyEvent& key);
    void ShowSite();
    void ReportCell(std::uint64_t cell);
    void Report(const EditOutcome& outcome, const QString& what);
    void CurrentChanged(const QModelIndex& current);
    void ShowFormatMenu(const QPoint& at);
    bool FormatKey(int key, Qt::KeyboardModifiers modifiers);
    bool ReplayFormatOperation(const std::string& text);

    CEditorModel& m_model;
    MapTableModel* m_tableModel = nullptr;
    QTableView* m_table = nullptr;
    MapGraph* m_graph = nullptr;
    QSplitter* m_splitter = nullptr;
    QString m_status;
    std::unique_ptr<CEditorMapping> m_mapping;
};

}  // namespace calvora
