/*
 * Draws a scrolling strip chart of a display's value over a time span. Sampled appends (time,
 * value) pairs to m_samples and trims the old ones. A timer, started in showEvent and stopped in
 * hideEvent, calls MarkDirty every 50 ms while the panel is shown. paintEvent draws three parts in
 * turn: a header with the span and current value, the paper with an optional grid and range
 * labels, and a stepped trace of the samples. The span and grid are saved and restored as
 * settings, and the mouse wheel steps the span through kSpans by way of ChangeSettings.
 */
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

#include "gui/pages/plugins/Displays.h"
#include "gui/pages/plugins/InstrumentStyle.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

// Spans in seconds for the wheel to step through. They must stay in ascending order, because
// wheelEvent searches them with lower_bound.
constexpr std::array<double, 11> kSpans = {1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1800};
// Largest span ApplySetting accepts. A stored span can therefore be above the last wheel step, or
// between two steps.
constexpr double kMaximumSpan = 3600;
constexpr int kScrollMilliseconds = 50;
// Hard cap on kept samples, whatever the span. With a long span and frequent samples, the oldest
// samples go even when they still fall inside the span.
constexpr std::size_t kMaximumSamples = 20000;

}  // namespace

// The timer is only configured here; showEvent starts it.
PenPlotterPlugIn::PenPlotterPlugIn(QWidget* parent) : DisplayPlugIn(parent) {
    m_scroll.setInterval(kScrollMilliseconds);
    connect(&m_scroll, &QTimer::timeout, this, &PenPlotterPlugIn::MarkDirty);
}

std::vector<std::pair<std::string, std::string>> PenPlotterPlugIn::Settings() const {
    return {{"span", FormatRoundTrip(m_span)}, {"grid", m_grid ? "1" : "0"}};
}

// Returns false for unknown keys and for rejected spans, and leaves the state unchanged in both
// cases.
bool PenPlotterPlugIn::ApplySetting(const std::string& key, const std::string& value) {
    if (key == "span") {
        const double span = ParseLeadingDouble(value);
        // Written as a negated test so that NaN is rejected too, because every comparison with NaN
        // is false.
        if (!(span >= 0.5 && span <= kMaximumSpan)) return false;
        m_span = span;
        return true;
    }
    if (key == "grid") {
        // Any nonzero leading integer turns the grid on.
        m_grid = ParseLeadingInt(value) != 0;
        return true;
    }
    return false;
}

// A reading without a value adds no sample, but trimming still runs. Trimming drops the front
// sample while the second one is already older than now minus the span, so one sample before the
// left edge remains. Example: span 10, now 100, samples at 85, 88 and 92. 88 < 90 drops 85, then
// 92 stops the loop, and 88 anchors the left edge.
void PenPlotterPlugIn::Sampled() {
    const double now = Now();
    if (Current().hasValue) m_samples.emplace_back(now, Current().value);
    // Keep one sample older than the span, so the trace reaches the left edge.
    while (m_samples.size() > 2 && m_samples[1].first < now - m_span) m_samples.pop_front();
    while (m_samples.size() > kMaximumSamples) m_samples.pop_front();
}

void PenPlotterPlugIn::wheelEvent(QWheelEvent* event) {
    // One notch is 120 units, and deltas under a notch truncate to zero and are ignored. A
    // positive delta lowers the index, which narrows the span.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) return;
    // lower_bound gives the first step not below the span, so a span of 45 lands on 60 and one
    // notch up gives 30. A span above 1800 gives index 11, which the clamp pulls back to 10.
    auto at = std::lower_bound(kSpans.begin(), kSpans.end(), m_span);
    auto index = static_cast<long>(at - kSpans.begin());
    index = std::clamp<long>(index - steps, 0, static_cast<long>(kSpans.size()) - 1);
    ChangeSettings({{"span", FormatRoundTrip(kSpans[static_cast<std::size_t>(index)])}});
    event->accept();
}

// The scroll timer runs only while the panel is visible.
void PenPlotterPlugIn::showEvent(QShowEvent*) { m_scroll.start(); }
void PenPlotterPlugIn::hideEvent(QHideEvent*) { m_scroll.stop(); }

void PenPlotterPlugIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), Background());

    const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
    // Label size is 12% of the area height, kept between 8 and 11 pixels. For example, an area 80
    // high gives 9.6, which becomes 9.
    const int labelPixels = std::clamp(static_cast<int>(area.height() * 0.12), 8, 11);
    const QFont labelFont = style::LabelFont(labelPixels);
    const qreal labelHeight = QFontMetricsF(labelFont).height();

    // Header: the current value with units on the right, the span on the left.
    const qreal headerHeight = std::clamp(area.height() * 0.24, 11.0, 20.0);
    // Header height is 24% of the area height, kept between 11 and 20. For example, an area 60
    // high gives a header 14.4 high.
    const QRectF header(area.left(), area.top(), area.width(), headerHeight);
    const QString spanText = QString::fromStdString(FormatRoundTrip(m_span)) + " s";
    p.setFont(labelFont);
    p.setPen(style::Muted());
    // The span text gets its width plus 6 pixels, and the value is right-aligned in the rest of
    // the header.
    const qreal spanWidth = QFontMetricsF(labelFont).horizontalAdvance(spanText) + 6;
    p.drawText(QRectF(header.left(), header.top(), spanWidth, header.height()),
               Qt::AlignLeft | Qt::AlignVCenter, spanText);
    // A look message takes the place of the value, and empty text shows as "---".
    const QString value = Look().showMessage          ? QString::fromStdString(Look().message)
                          : Current().text.empty()     ? QStringLiteral("---")
                                                       : QString::fromStdString(Current().text);
    const QRectF valueBox = header.adjusted(spanWidth, 0, 0, 0);
    style::DrawValue(p, valueBox, value, QString::fromStdString(Units()), Foreground(), 18,
                     Qt::AlignRight | Qt::AlignVCenter);

    // The paper.
    const QRectF plot(area.left(), header.bottom() + 2, area.width(),
                      std::max(4.0, area.bottom() - header.bottom() - 2));
    // The paper fills the area below the header and a 2-pixel gap, and is never less than 4 pixels
    // high.
    p.setPen(QPen(style::Track(), 1));
    p.setBrush(Background().darker(115));
    p.drawRect(plot);
    // The display range is used when its ends differ; otherwise the scale range is used.
    float lo = Scale().displayMinimum, hi = Scale().displayMaximum;
    if (!(hi != lo)) {
        lo = Scale().scaleMinimum;
        hi = Scale().scaleMaximum;
    }
    if (m_grid) {
        p.setPen(QPen(style::Track(), 1, Qt::DotLine));
        for (int i = 1; i < 4; ++i) {
            const qreal y = plot.top() + plot.height() * i / 4;
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        // Vertical lines move with the paper: one every fifth of the span.
        const double now = Now(), step = m_span / 5;
        // Lines start at the latest multiple of the step not after now and walk back across the
        // span. Example: span 10, step 2, now 103.5 gives lines at 102, 100, 98, 96 and 94, so
        // they drift left as now grows.
        for (double t = std::floor(now / step) * step; t > now - m_span; t -= step) {
            const qreal x = plot.right() - (now - t) / m_span * plot.width();
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    }
    // The range ends, inside the paper at the left.
    if (plot.height() >= 2 * labelHeight) {
        // Drawn only when the paper is at least two label heights tall, so the top and bottom
        // labels cannot overlap.
        p.setFont(labelFont);
        p.setPen(style::Muted());
        const QRectF labels = plot.adjusted(3, 0, -3, 0);
        p.drawText(labels, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(FormatValue(hi)));
        p.drawText(labels, Qt::AlignLeft | Qt::AlignBottom, QString::fromStdString(FormatValue(lo)));
    }

    // The trace, clamped to the paper.
    if (m_samples.empty() || hi == lo) return;
    // Reached only with samples and a nonzero range, so the division below is never by zero.
    const double now = Now();
    auto point = [&](const std::pair<double, float>& s) {
        // Values outside the range ride on the top or bottom edge. Age maps from the right edge at
        // 0 seconds to the left edge at one span, and the kept older sample is pinned to the left
        // edge.
        const double f = std::clamp((s.second - lo) / (hi - lo), 0.0f, 1.0f);
        const double x = plot.right() - (now - s.first) / m_span * plot.width();
        return QPointF(std::max(x, plot.left()), plot.bottom() - f * plot.height());
    };
    QPainterPath trace;
    trace.moveTo(point(m_samples.front()));
    for (std::size_t i = 1; i < m_samples.size(); ++i) {
        // A step, as a pen does when the value jumps between two readings.
        const QPointF next = point(m_samples[i]);
        // The path goes across and then up or down, holding the previous value until the next
        // reading's time.
        trace.lineTo(QPointF(next.x(), trace.currentPosition().y()));
        trace.lineTo(next);
    }
    // The last value is carried on to the right edge, which stands for now.
    trace.lineTo(QPointF(plot.right(), trace.currentPosition().y()));
    p.save();
    // The clip keeps the trace 1 pixel inside the paper's border. save and restore remove the clip
    // again afterwards.
    p.setClipRect(plot.adjusted(1, 1, -1, -1));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Look().triggered ? Foreground() : style::Accent(), 1.6, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trace);
    p.restore();
}

}  // namespace calvora
