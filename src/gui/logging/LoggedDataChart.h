#pragma once
// The logged data chart window: a saved logging session as time traces, with the data
// controller (the traces: hide, solo, line properties, the axes' traces), the zoom/pan
// controller, and the File, View, Zoom and Pan menus. The session is its own; nothing is written
// back except by Delete and the spreadsheet export.

#include <QMainWindow>
#include <QPointer>
#include <string>

#include "gui/logging/ChartWidget.h"
#include "logging/ChartModel.h"
#include "logging/LoadedSession.h"
#include "logging/SpreadsheetExport.h"

class QListWidget;
class QPushButton;
class QAction;

namespace calvora {

class CORVConfiguration;
class Prompts;

class LoggedDataChart : public QMainWindow {
    Q_OBJECT
  public:
    LoggedDataChart(Prompts& prompts, QWidget* parent = nullptr);

    // Loads a session (the header path); configuration may be null. False when the header cannot
    // be read. Unknown parameters are reported once loaded.
    bool Load(const std::string& headerPath, const CORVConfiguration* configuration);

    ChartWidget& Plot() { return *m_plot; }
    const logging::ChartData& Chart() const { return m_chart; }
    logging::ExportOptions& ExportSettings() { return m_export; }
    QListWidget& Controller() { return *m_traces; }
    QWidget& ZoomPanController() { return *m_zoomPan; }

    // The menu commands (numbers as in the menus).
    void ZoomInHorizontally();
    void ZoomOutHorizontally();
    void ZoomInVertically();
    void ZoomOutVertically();
    void Pan(double dx, double dy);
    void Solo(int trace);
    void Unsolo();
    void ToggleDisplay(int trace);
    void UseAsAxis(int trace, bool left);
    // Line properties of a trace; the colour swap is asked through the prompts.
    void SetLineProperties(int trace, std::uint32_t colour, logging::LineStyle style, int width);
    // "&Make Spreadsheet File..." after the options dialog: the file dialog, then the export.
    bool MakeSpreadsheetFile(const std::string& path);
    void MakeSpreadsheetCommand();
    void DeleteCommand();
    // "&Print...": the chart spread over pagesWide x pagesHigh pages of a PDF file (the job
    // "Logged data trace"); allData prints the whole logging, else the part the view shows.
    // False (with "Printer wouldn't initalise.") when the file cannot be started.
    bool PrintToPdf(const std::string& path, int pagesWide, int pagesHigh, bool allData);
    void PrintCommand();
    // "M&ini-graph": the overview of the whole logging in the zoom/pan controller.
    void ShowMiniGraph(bool on);
    QWidget* MiniGraph() { return m_miniGraph; }

  private:
    void BuildMenus();
    void FillController();
    void Refresh();
    void TraceMenu(const QPoint& at);
    void LinePropertiesDialog(int trace);

    Prompts& m_prompts;
    logging::LoadedSession m_session;
    logging::ChartData m_chart;
    logging::ExportOptions m_export;
    ChartWidget* m_plot = nullptr;
    QListWidget* m_traces = nullptr;
    QWidget* m_zoomPan = nullptr;
    QWidget* m_miniGraph = nullptr;
    QAction* m_zoomActions[4] = {};
    QAction* m_panActions[4] = {};
};

// "Generate Spreadsheet Compatible File": the export options with the counts they give. Returns
// false when cancelled; an interval below 1 keeps the dialog open with its message.
bool ExportOptionsDialog(QWidget* parent, Prompts& prompts, const logging::ChartData& chart,
                         logging::ExportOptions& options);

}  // namespace calvora
