#pragma once
// The plot of the logged data chart: each displayed trace drawn as step lines from per-pixel
// min/max envelopes over the spans joined end to end, event markers, the two value axes, the
// time axis, ruler lines and the cursor with its read-out. Keys and mouse move the view, the
// cursor and the ruler lines as the chart model says.

#include <QWidget>
#include <functional>

#include "logging/ChartModel.h"

namespace calvora {

struct ChartOptions {
    bool smooth = false;  // straight lines from sample to sample instead of held steps
    bool gridLines = true;
    bool rulerLines = false;
    bool baseRuler = false;
    bool leftAxis = true;
    bool rightAxis = true;
    bool events = true;
    bool displayLimits = false;
    bool overview = false;  // the mini-graph: the plot alone, no time axis, cursor or read-out
};

class ChartWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ChartWidget(QWidget* parent = nullptr);

    void SetChart(const logging::ChartData* chart);
    logging::ChartView& View() { return m_view; }
    const logging::ChartView& View() const { return m_view; }
    ChartOptions& Options() { return m_options; }
    double Cursor() const { return m_cursor; }
    void SetCursor(double fraction);
    int LeftAxisTrace() const { return m_leftTrace; }
    int RightAxisTrace() const { return m_rightTrace; }
    void SetAxisTraces(int left, int right);
    // The plot area inside the widget (axes outside it).
    QRect PlotRect() const;
    // The cursor's read-out lines: "name = value" of each displayed trace at the cursor.
    QStringList CursorReadout() const;

  signals:
    void ViewChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Axis time (ms) at the plot's left and right edge.
    double VisibleStart() const;
    double VisibleEnd() const;
    double XOf(double axisMs, const QRect& plot) const;
    double YOf(double fraction, const QRect& plot) const;
    void DrawTrace(QPainter& p, const QRect& plot, std::size_t trace) const;
    void DrawValueAxis(QPainter& p, const QRect& plot, int trace, bool left) const;
    void DrawTimeAxis(QPainter& p, const QRect& plot) const;
    void DrawEvents(QPainter& p, const QRect& plot) const;

    const logging::ChartData* m_chart = nullptr;
    logging::ChartView m_view;
    ChartOptions m_options;
    logging::ChartKeyState m_keys;
    double m_cursor = 0.5;
    double m_baseRuler = 0.1;
    double m_rulers[2] = {0.25, 0.75};
    int m_leftTrace = 0, m_rightTrace = 1;
    enum class Drag { None, Cursor, LeftRuler, RightRuler } m_drag = Drag::None;
};

}  // namespace calvora
