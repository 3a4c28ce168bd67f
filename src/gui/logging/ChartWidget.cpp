/*
 * Paints a logged-data chart and lets the keyboard and mouse move its view, cursor and rulers. The
 * chart is a list of spans, each with its own recorded start and duration, laid end to end on one
 * axis time, so suspended time takes no width. Each trace indexes its points per span. m_view
 * holds x0..x1 as fractions of the total time and y0..y1 as fractions of each trace's value range.
 * XOf and YOf map these into the plot rectangle that every drawing and mouse step shares.
 * paintEvent draws the axes, then events, traces, rulers and the cursor with its read-out.
 */
#include "gui/logging/ChartWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "config/Parameter.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Numbers.h"

namespace calvora {

using namespace logging;

namespace {
constexpr int kAxisWidth = 64;
constexpr int kTimeAxisHeight = 34;
constexpr int kTop = 24;
constexpr int kHandle = 5;  // pixels either side of a line that pick it up

// The top byte is ignored. For example, 0x00FF8000 gives (255, 128, 0).
QColor ColourOf(std::uint32_t rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Any style not listed, solid included, draws solid.
Qt::PenStyle PenOf(LineStyle s) {
    switch (s) {
        case LineStyle::Dash: return Qt::DashLine;
        case LineStyle::Dot: return Qt::DotLine;
        case LineStyle::DashDot: return Qt::DashDotLine;
        case LineStyle::DashDotDot: return Qt::DashDotDotLine;
        default: return Qt::SolidLine;
    }
}
}  // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("loggedDataPlot");
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartWidget::SetChart(const ChartData* chart) {
    m_chart = chart;
    m_view = ChartView{};
    // The left axis takes trace 0 and the right axis trace 1. With a single trace the right axis
    // uses the left one, and with no traces both are -1, which DrawValueAxis skips.
    m_leftTrace = chart && !chart->traces.empty() ? 0 : -1;
    m_rightTrace = chart && chart->traces.size() > 1 ? 1 : m_leftTrace;
    update();
}

// The cursor is a fraction across the plot width.
void ChartWidget::SetCursor(double f) {
    m_cursor = std::clamp(f, 0.0, 1.0);
    update();
}

void ChartWidget::SetAxisTraces(int left, int right) {
    m_leftTrace = left;
    m_rightTrace = right;
    update();
}

QRect ChartWidget::PlotRect() const {
    // Overview mode uses the whole widget less a 2-pixel frame. Otherwise a 400x300 widget gives a
    // plot at (64,24) of 272x242. Sizes are held at least 1 so divisions by them never see zero.
    if (m_options.overview) return QRect(2, 2, std::max(1, width() - 4), std::max(1, height() - 4));
    return QRect(kAxisWidth, kTop, std::max(1, width() - 2 * kAxisWidth),
                 std::max(1, height() - kTop - kTimeAxisHeight));
}

double ChartWidget::VisibleStart() const {
    // Visible axis time in ms. For example, x0=0.25, x1=0.5 and 8000 ms logged give 2000 to 4000.
    return m_chart ? m_view.x0 * static_cast<double>(m_chart->TotalMs()) : 0;
}
double ChartWidget::VisibleEnd() const {
    return m_chart ? m_view.x1 * static_cast<double>(m_chart->TotalMs()) : 1;
}

double ChartWidget::XOf(double axisMs, const QRect& plot) const {
    const double span = VisibleEnd() - VisibleStart();
    // The negated test also catches NaN, putting every point at the left edge.
    if (!(span > 0)) return plot.left();
    return plot.left() + (axisMs - VisibleStart()) / span * plot.width();
}

double ChartWidget::YOf(double fraction, const QRect& plot) const {
    const double span = m_view.y1 - m_view.y0;
    // Measured up from the plot bottom. For example, with y0=0 and y1=0.5, a fraction of 0.25
    // lands halfway up.
    const double f = span > 0 ? (fraction - m_view.y0) / span : 0;
    return plot.bottom() - f * plot.height();
}

void ChartWidget::DrawTrace(QPainter& p, const QRect& plot, std::size_t ti) const {
    const ChartTrace& trace = m_chart->traces[ti];
    const AxisRange range = TraceAxisRange(trace, m_options.displayLimits);
    const double rangeSpan = range.hi - range.lo;
    auto yOfRaw = [&](std::uint32_t raw) {
        const double v = TraceValue(trace, raw);
        // Values become fractions of the trace's axis range before the view's y zoom. A flat range
        // or a non-finite result draws at the bottom of the range.
        const double f = rangeSpan > 0 ? (v - range.lo) / rangeSpan : 0;
        return YOf(std::isfinite(f) ? f : 0, plot);
    };
    QPen pen(ColourOf(trace.colour), trace.width, PenOf(trace.style));
    p.setPen(pen);
    const double start = VisibleStart(), end = VisibleEnd();
    std::int64_t before = 0;
    for (std::size_t si = 0; si < m_chart->spans.size(); ++si) {
        const ChartSpan& span = m_chart->spans[si];
        const std::int64_t spanStart = before;
        before += span.Duration();
        // Spans wholly outside the visible time are skipped. Here, before already holds the axis
        // time at this span's end.
        if (static_cast<double>(before) < start || static_cast<double>(spanStart) > end) continue;
        const auto& points = trace.points;
        // A half-open range of this trace's points within this span.
        const std::size_t first = span.firstPoint[ti], last = span.endPoint[ti];
        if (first >= last) continue;
        // The first point to draw: the one holding the value at the left edge.
        const std::int64_t leftTime = span.startMs + static_cast<std::int64_t>(std::max(0.0, start - spanStart));
        auto it = std::upper_bound(points.begin() + first, points.begin() + last, leftTime,
                                   [](std::int64_t t, const TracePoint& q) { return t < q.timeMs; });
        std::size_t i = static_cast<std::size_t>(it - points.begin());
        // upper_bound finds the first point after the left edge. Stepping back one gives the point
        // whose value holds there, so the line starts at the edge, not at the next change.
        if (i > first) --i;
        // Per-pixel column: the envelope of the values in it (a vertical stroke), the columns
        // joined by steps that hold each value up to the next change.
        int column = INT32_MIN;
        double lo = 0, hi = 0, lastY = 0, columnX = 0;
        bool have = false;
        QPainterPath path;
        std::vector<QLineF> envelopes;
        auto flush = [&] {
            // An envelope is drawn only where a column's values spread over at least one pixel.
            if (column != INT32_MIN && hi - lo >= 1) envelopes.emplace_back(columnX, lo, columnX, hi);
        };
        for (; i < last; ++i) {
            // Recorded time becomes axis time by its offset from the span's recorded start.
            const double axis = static_cast<double>(spanStart + (points[i].timeMs - span.startMs));
            if (axis > end) break;
            // Points left of the view are pinned to the left edge.
            const double x = std::max<double>(plot.left(), XOf(axis, plot));
            const double y = yOfRaw(points[i].raw);
            const int col = static_cast<int>(x);
            // More points in the same pixel column only widen its envelope and move the value the
            // step leaves from.
            if (col == column) {
                lo = std::min(lo, y);
                hi = std::max(hi, y);
                lastY = y;
                continue;
            }
            if (!have) {
                path.moveTo(x, y);
                have = true;
            } else if (m_options.smooth) {
                path.lineTo(x, y);
            } else {
                // Step mode: across at the previous column's last value, then vertically to the
                // new value at the new x.
                path.lineTo(columnX, lastY);
                path.lineTo(x, lastY);
                path.lineTo(x, y);
            }
            flush();
            column = col;
            columnX = x;
            lo = hi = lastY = y;
        }
        flush();
        if (have) {
            // The last value holds to the end of the span (or the right edge).
            const double spanEnd = std::min(end, static_cast<double>(before));
            path.lineTo(columnX, lastY);
            path.lineTo(std::min<double>(plot.right(), XOf(spanEnd, plot)), lastY);
            p.drawPath(path);
            if (!envelopes.empty()) p.drawLines(envelopes.data(), static_cast<int>(envelopes.size()));
        }
    }
}

void ChartWidget::DrawValueAxis(QPainter& p, const QRect& plot, int ti, bool left) const {
    if (ti < 0 || static_cast<std::size_t>(ti) >= m_chart->traces.size()) return;
    const ChartTrace& trace = m_chart->traces[static_cast<std::size_t>(ti)];
    const AxisRange range = TraceAxisRange(trace, m_options.displayLimits);
    const double span = range.hi - range.lo;
    // For example, a range of 0..100 with a view of y 0.2..0.6 gives ticks covering 20 to 60.
    const double lo = range.lo + span * m_view.y0, hi = range.lo + span * m_view.y1;
    const AxisTicks ticks = ComputeAxisTicks(lo, hi);
    p.setPen(ColourOf(trace.colour));
    const QFontMetrics fm(p.font());
    // The tolerance keeps the last tick when floating sums land just above hi. A zero step draws
    // no ticks.
    for (double v = ticks.first; v <= hi + ticks.step * 1e-6 && ticks.step > 0; v += ticks.step) {
        const double f = span > 0 ? (v - range.lo) / span : 0;
        const double y = YOf(f, plot);
        const double shown = std::fabs(v) < ticks.step * 1e-6 ? 0.0 : v;
        QString label = QString::fromStdString(FormatFixed(shown, ticks.decimals));
        const CORVData_Parameter* param = trace.parameter;
        // With a text scale, only whole-number ticks are labelled, using the text at that index
        // when there is one, or else the number.
        if (param && param->stringScale) {
            const double r = std::round(v);
            if (std::fabs(v - r) > 1e-9) continue;
            const auto i = static_cast<std::size_t>(r);
            label = i < param->stringScale->texts.size() ? FromCp1252(param->stringScale->texts[i]) : label;
        }
        const int x = left ? plot.left() : plot.right();
        p.drawLine(QPointF(x + (left ? -4 : 0), y), QPointF(x + (left ? 0 : 4), y));
        const QRectF box = left ? QRectF(0, y - 8, kAxisWidth - 6, 16)
                                : QRectF(plot.right() + 6, y - 8, kAxisWidth - 6, 16);
        p.drawText(box, (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                   fm.elidedText(label, Qt::ElideRight, kAxisWidth - 6));
        // Grid lines come only while drawing the left axis, so two axes never draw them twice.
        if (m_options.gridLines && left) {
            p.save();
            p.setPen(QPen(QColor(225, 225, 225), 1, Qt::DotLine));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.restore();
        }
    }
    // The trace that gives the axis, named above it.
    const QString name = FromCp1252(trace.name);
    p.drawText(QRectF(left ? 2 : plot.right() - 120, 2, 180, kTop - 4),
               (left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, name);
}

void ChartWidget::DrawTimeAxis(QPainter& p, const QRect& plot) const {
    // Ticks are computed in seconds and mapped back to ms for XOf.
    const double start = VisibleStart() / 1000.0, end = VisibleEnd() / 1000.0;
    const AxisTicks ticks = ComputeAxisTicks(start, end);
    p.setPen(Qt::black);
    for (double s = ticks.first; s <= end + ticks.step * 1e-6 && ticks.step > 0; s += ticks.step) {
        const double x = XOf(s * 1000.0, plot);
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
        // A tick at zero is "0", not "-0".
        const double shown = std::fabs(s) < ticks.step * 1e-6 ? 0.0 : s;
        p.drawText(QRectF(x - 40, plot.bottom() + 5, 80, 14), Qt::AlignCenter,
                   QString::fromStdString(FormatFixed(shown, ticks.decimals)));
        if (m_options.gridLines) {
            p.save();
            p.setPen(QPen(QColor(225, 225, 225), 1, Qt::DotLine));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            p.restore();
        }
    }
    p.drawText(QRectF(plot.left(), plot.bottom() + 18, plot.width(), 14), Qt::AlignCenter,
               QStringLiteral("Logged time (s), suspended periods left out"));
}

void ChartWidget::DrawEvents(QPainter& p, const QRect& plot) const {
    std::int64_t before = 0;
    for (const ChartSpan& span : m_chart->spans) {
        const double spanStart = static_cast<double>(before);
        // Where one span ends and the next begins: suspended time takes no width.
        if (before > 0) {
            p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
            const double x = XOf(spanStart, plot);
            if (x >= plot.left() && x <= plot.right()) p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        for (const ChartEvent& e : span.events) {
            // An event's recorded time is offset into axis time like a trace point.
            const double x = XOf(spanStart + static_cast<double>(e.timeMs - span.startMs), plot);
            if (x < plot.left() || x > plot.right()) continue;
            p.setPen(QPen(QColor(0, 110, 0), 1, Qt::DotLine));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            p.setPen(QColor(0, 110, 0));
            p.drawText(QPointF(x + 3, plot.top() + 12), QString::fromStdString(e.label));
        }
        before += span.Duration();
    }
}

void ChartWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect plot = PlotRect();
    p.fillRect(plot, Qt::white);
    p.setPen(Qt::gray);
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    // With no chart or an empty one, only the frame and a message are drawn.
    if (!m_chart || m_chart->Empty()) {
        p.setPen(Qt::black);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("No data to display"));
        return;
    }
    if (m_options.leftAxis) DrawValueAxis(p, plot, m_leftTrace, true);
    if (m_options.rightAxis) DrawValueAxis(p, plot, m_rightTrace, false);
    if (!m_options.overview) DrawTimeAxis(p, plot);
    p.save();
    // Clipping keeps lines that run past the plot off the axes.
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (m_options.events) DrawEvents(p, plot);
    for (std::size_t t = 0; t < m_chart->traces.size(); ++t)
        if (m_chart->traces[t].displayed) DrawTrace(p, plot, t);
    if (m_options.rulerLines) {
        p.setPen(QPen(QColor(0, 0, 200), 1, Qt::DashLine));
        for (double r : m_rulers) p.drawLine(QPointF(plot.left(), YOf(r, plot)), QPointF(plot.right(), YOf(r, plot)));
    }
    if (m_options.baseRuler) {
        p.setPen(QPen(QColor(120, 0, 120), 1, Qt::DashDotLine));
        // The base ruler is a plain fraction of the plot height and does not follow the view's y
        // zoom like the other rulers.
        const double y = plot.bottom() - m_baseRuler * plot.height();
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    const double cx = plot.left() + m_cursor * plot.width();
    // Overview charts have no cursor and no read-out.
    if (m_options.overview) {
        p.restore();
        return;
    }
    p.setPen(QPen(Qt::red, 1));
    p.drawLine(QPointF(cx, plot.top()), QPointF(cx, plot.bottom()));
    p.restore();
    // The read-out beside the cursor.
    const QStringList lines = CursorReadout();
    if (lines.isEmpty()) return;
    const QFontMetrics fm(font());
    int w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    QRect box(static_cast<int>(cx) + 8, plot.top() + 20, w + 12, fm.height() * static_cast<int>(lines.size()) + 8);
    // The read-out moves to the left of the cursor when it would pass the plot's right side.
    if (box.right() > plot.right()) box.moveRight(static_cast<int>(cx) - 8);
    p.fillRect(box, QColor(255, 255, 230, 235));
    p.setPen(Qt::darkGray);
    p.drawRect(box);
    int y = box.top() + 4 + fm.ascent();
    for (int i = 0; i < lines.size(); ++i, y += fm.height()) {
        p.setPen(i == 0 ? Qt::black : QColor(Qt::black));
        p.drawText(box.left() + 6, y, lines[i]);
    }
}

// SpanAt maps the cursor's axis time back to a span and its recorded time, which forms the first
// line. Each displayed trace then adds its value as text. It falls back to the raw number when the
// parameter gives no text, or "-" when ValueAt finds no value.
QStringList ChartWidget::CursorReadout() const {
    QStringList out;
    if (!m_chart || m_chart->Empty()) return out;
    const double axis = VisibleStart() + m_cursor * (VisibleEnd() - VisibleStart());
    std::int64_t time = 0;
    const std::size_t span = m_chart->SpanAt(static_cast<std::int64_t>(axis), &time);
    out << QStringLiteral("t = %1 s").arg(QString::fromStdString(FormatFixed(time / 1000.0, 3)));
    for (std::size_t t = 0; t < m_chart->traces.size(); ++t) {
        const ChartTrace& trace = m_chart->traces[t];
        if (!trace.displayed) continue;
        std::uint32_t raw = 0;
        QString value = QStringLiteral("-");
        if (m_chart->ValueAt(t, span, time, raw)) {
            std::string text;
            if (trace.parameter && trace.parameter->RawToText(raw, text)) value = FromCp1252(text);
            else value = QString::number(raw);
        }
        out << FromCp1252(trace.name) + QStringLiteral(" = ") + value;
    }
    return out;
}

void ChartWidget::keyPressEvent(QKeyEvent* e) {
    ChartKey key;
    switch (e->key()) {
        case Qt::Key_Left: key = ChartKey::Left; break;
        case Qt::Key_Right: key = ChartKey::Right; break;
        case Qt::Key_Up: key = ChartKey::Up; break;
        case Qt::Key_Down: key = ChartKey::Down; break;
        default: QWidget::keyPressEvent(e); return;
    }
    const Qt::KeyboardModifiers m = e->modifiers();
    const QRect plot = PlotRect();
    // Only arrow keys reach here. ApplyChartKey may change the view, the cursor and the base
    // ruler, and it keeps its repeat state in m_keys.
    ApplyChartKey(m_view, m_cursor, m_baseRuler, m_keys, key, m & Qt::ShiftModifier,
                  m & Qt::ControlModifier, m & Qt::AltModifier, e->isAutoRepeat(), plot.width(),
                  plot.height());
    update();
    emit ViewChanged();
}

void ChartWidget::keyReleaseEvent(QKeyEvent* e) {
    // Auto-repeat releases keep the factor, so only a real key release resets it.
    if (!e->isAutoRepeat()) m_keys.factor = 1.0;
    QWidget::keyReleaseEvent(e);
}

void ChartWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QRect plot = PlotRect();
    const QPointF pos = e->position();
    const double cx = plot.left() + m_cursor * plot.width();
    m_drag = Drag::None;
    // The first ruler is tested before the second. A cursor within 5 pixels still wins over a
    // ruler, and a click elsewhere in the plot drags the cursor.
    if (m_options.rulerLines) {
        if (std::fabs(pos.y() - YOf(m_rulers[0], plot)) <= kHandle) m_drag = Drag::LeftRuler;
        else if (std::fabs(pos.y() - YOf(m_rulers[1], plot)) <= kHandle) m_drag = Drag::RightRuler;
    }
    if (std::fabs(pos.x() - cx) <= kHandle || (m_drag == Drag::None && plot.contains(pos.toPoint())))
        m_drag = Drag::Cursor;
    // Handling the press as a move makes a click jump the cursor or ruler at once.
    mouseMoveEvent(e);
}

void ChartWidget::mouseMoveEvent(QMouseEvent* e) {
    const QRect plot = PlotRect();
    const QPointF pos = e->position();
    switch (m_drag) {
        case Drag::Cursor:
            m_cursor = std::clamp((pos.x() - plot.left()) / plot.width(), 0.0, 1.0);
            break;
        case Drag::LeftRuler:
        case Drag::RightRuler: {
            const double span = m_view.y1 - m_view.y0;
            // Inverts YOf: pixel height becomes a fraction of the view's span, offset by y0, then
            // clamped to 0..1.
            const double f = m_view.y0 + (plot.bottom() - pos.y()) / plot.height() * span;
            m_rulers[m_drag == Drag::LeftRuler ? 0 : 1] = std::clamp(f, 0.0, 1.0);
            break;
        }
        default:
            return;
    }
    update();
}

void ChartWidget::mouseReleaseEvent(QMouseEvent*) {
    m_drag = Drag::None;
}

}  // namespace calvora
