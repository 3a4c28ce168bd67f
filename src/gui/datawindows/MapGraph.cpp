/*
 * Draws the map as a line chart: each row becomes a polyline across the columns, placed at the
 * break point values when the column axis rises and evenly otherwise, against a vertical scale
 * taken from the model's value range. The current row, set through SetCurrent, is drawn last and
 * thickest. Its neighbours one row away get their own colours, rows two away are tinted among the
 * other lines, and a dashed cursor marks the current column. Colours come from a nine-slot table
 * indexed by the Colour enum, which SetColour overwrites; SetCurrent repaints only when the cell
 * actually changes.
 */
#include "gui/datawindows/MapGraph.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <optional>

#include "datawindows/EditorModel.h"

namespace calvora {

namespace {

constexpr int kMargin = 8;
constexpr int kScaleWidth = 44;  // room for the values at the left
constexpr int kGridLines = 4;

}  // namespace

MapGraph::MapGraph(const CEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    // Defaults are listed in Colour enum order, starting with a white background, grey grid and
    // red cursor.
    m_colours = {QColor(Qt::white),      QColor(192, 192, 192), QColor(Qt::red),
                 QColor(128, 128, 128),  QColor(Qt::blue),      QColor(0, 160, 0),
                 QColor(200, 120, 0),    QColor(140, 200, 140), QColor(230, 180, 120)};
    setMinimumHeight(120);
}

void MapGraph::SetColour(int which, QColor colour) {
    // Out-of-range slots are ignored.
    if (which < 0 || which >= ColourCount) return;
    m_colours[static_cast<std::size_t>(which)] = colour;
    update();
}

void MapGraph::SetCurrent(int row, int column) {
    if (row == m_row && column == m_column) return;
    m_row = row;
    m_column = column;
    update();
}

void MapGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_colours[Back]);
    const QRectF area =
        QRectF(rect()).adjusted(kMargin + kScaleWidth, kMargin, -kMargin, -kMargin);
    const int columns = m_model.Columns();
    const int rows = m_model.Rows();
    const auto range = m_model.ValueRange();
    // Without a value range, at least one column or room to draw, only the background is painted.
    if (!range || columns < 1 || area.width() < 2 || area.height() < 2) return;
    float low = range->first, high = range->second;
    // A flat map, such as every cell 5, is drawn on a 4 to 6 scale so the y mapping never divides
    // by zero.
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }

    // Five lines run from high at the top to low at the bottom, so a range of 0 to 100 is labelled
    // 100, 75, 50, 25, 0.
    for (int i = 0; i <= kGridLines; ++i) {
        const double y = area.top() + area.height() * i / kGridLines;
        p.setPen(QPen(m_colours[Grid], 1));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        const float value = high - (high - low) * static_cast<float>(i) / kGridLines;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(kMargin / 2.0, std::max(0.0, y - 8), kScaleWidth, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(value, 'f', 1));
    }
    // Across the break points when they rise, else evenly.
    std::optional<float> first = m_model.AxisValue(EditorAxis::Columns, 0);
    std::optional<float> last = m_model.AxisValue(EditorAxis::Columns, columns - 1);
    const bool byAxis = first && last && *last > *first;
    // With break points 500, 1000 and 3000, column 1 sits a quarter of the way across; a column
    // without an axis value keeps its even position.
    auto x = [&](int column) {
        if (columns == 1) return area.center().x();
        double t = static_cast<double>(column) / (columns - 1);
        if (byAxis) {
            if (const auto v = m_model.AxisValue(EditorAxis::Columns, column))
                t = (*v - *first) / (*last - *first);
        }
        return area.left() + area.width() * t;
    };
    auto y = [&](float value) {
        return area.bottom() - area.height() * (value - low) / (high - low);
    };
    p.setPen(QPen(m_colours[Grid], 1));
    for (int c = 0; c < columns; ++c) {
        const double gx = x(c);
        p.drawLine(QPointF(gx, area.top()), QPointF(gx, area.bottom()));
    }

    auto line = [&](int row) {
        QPainterPath path;
        bool started = false;
        for (int c = 0; c < columns; ++c) {
            const std::optional<float> v = m_model.CellValue(row, c);
            // Cells without a value are skipped, so the line joins straight across the gap.
            if (!v) continue;
            const QPointF point(x(c), y(*v));
            if (!started)
                path.moveTo(point);
            else
                path.lineTo(point);
            started = true;
        }
        return path;
    };
    p.setRenderHint(QPainter::Antialiasing);
    // Every row, then the ones around the current row on top.
    for (int r = 0; r < rows; ++r) {
        QColor colour = m_colours[AllLines];
        // Rows two above and two below the current row get their own colours here, while the
        // nearer rows are drawn again below with heavier pens.
        if (r == m_row - 2) colour = m_colours[InterPrevious];
        if (r == m_row + 2) colour = m_colours[InterNext];
        p.setPen(QPen(colour, 1));
        p.drawPath(line(r));
    }
    if (m_row - 1 >= 0) {
        p.setPen(QPen(m_colours[PreviousLine], 1.5));
        p.drawPath(line(m_row - 1));
    }
    if (m_row + 1 < rows) {
        p.setPen(QPen(m_colours[NextLine], 1.5));
        p.drawPath(line(m_row + 1));
    }
    if (m_row >= 0 && m_row < rows) {
        p.setPen(QPen(m_colours[CurrentLine], 2.5));
        p.drawPath(line(m_row));
    }
    if (m_column >= 0 && m_column < columns) {
        p.setPen(QPen(m_colours[Cursor], 1.5, Qt::DashLine));
        const double cx = x(m_column);
        p.drawLine(QPointF(cx, area.top()), QPointF(cx, area.bottom()));
    }
}

}  // namespace calvora
