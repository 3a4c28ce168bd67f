/*
 * Paints a bar-graph instrument: the value text, a track filled by the reading's display fraction,
 * the range ends and tick marks. Orientation is a setting with the values "auto", "horizontal" and
 * "vertical", saved through Settings and ApplySetting; "auto" chooses from the widget's shape.
 * Colours and any message come from the watch look the base class computes in Sample.
 */
#include <QPainter>
#include <algorithm>

#include "gui/pages/plugins/Displays.h"
#include "gui/pages/plugins/InstrumentStyle.h"
#include "platform/Numbers.h"

namespace calvora {

// Without a fraction the bar is empty. Clamping turns out-of-range readings into an empty or full
// bar, so 1.4 fills completely and -0.2 fills nothing.
float BarGraphPlugIn::FillFraction() const {
    if (!Current().hasFraction) return 0;
    return std::clamp(Current().fraction, 0.0f, 1.0f);
}

// Without a watch the bar has the instrument's accent; a triggered watch gives it the watch's
// foreground, on the watch's background.
QColor BarGraphPlugIn::FillColour() const {
    return Look().triggered ? Foreground() : style::Accent();
}

bool BarGraphPlugIn::Vertical() const {
    if (m_orientation == "vertical") return true;
    if (m_orientation == "horizontal") return false;
    // For "auto", vertical needs the height to exceed 1.3 times the width. A 40x60 widget is
    // vertical because 60 > 52, while a 50x60 widget is horizontal because 60 < 65.
    return height() > width() * 1.3;
}

std::vector<std::pair<std::string, std::string>> BarGraphPlugIn::Settings() const {
    return {{"orientation", m_orientation}};
}

bool BarGraphPlugIn::ApplySetting(const std::string& key, const std::string& value) {
    if (key != "orientation") return false;
    // Any other value is rejected and the current orientation kept.
    if (value != "auto" && value != "horizontal" && value != "vertical") return false;
    m_orientation = value;
    return true;
}

void BarGraphPlugIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), Background());

    // A watch message takes priority, then "---" for a reading without text, then the reading's
    // own text.
    const QString value = Look().showMessage         ? QString::fromStdString(Look().message)
                          : Current().text.empty()    ? QStringLiteral("---")
                                                      : QString::fromStdString(Current().text);
    // String-scaled parameters show a state name, so no units are appended.
    const QString units = IsStringScaled() ? QString() : QString::fromStdString(Units());
    const QString low = QString::fromStdString(FormatValue(Scale().displayMinimum));
    const QString high = QString::fromStdString(FormatValue(Scale().displayMaximum));
    const QRectF area = QRectF(rect()).adjusted(4, 3, -4, -3);
    // Label size is 13% of the area's shorter side, clamped to 8–11 pixels. A 200x50 area gives
    // 6.5, which becomes 8.
    const int labelPixels = std::clamp(static_cast<int>(std::min(area.width(), area.height()) * 0.13), 8, 11);
    const QFont labelFont = style::LabelFont(labelPixels);
    const qreal labelHeight = QFontMetricsF(labelFont).height();

    QRectF bar, fill;
    if (!Vertical()) {
        // Value on top, the bar across, the range ends beneath it.
        const qreal barHeight = std::clamp(area.height() * 0.3, 6.0, 28.0);
        const qreal valueHeight = std::max(10.0, area.height() - barHeight - labelHeight - 4);
        const QRectF valueBox(area.left(), area.top(), area.width(), valueHeight);
        bar = QRectF(area.left(), valueBox.bottom() + 2, area.width(), barHeight);
        fill = bar;
        fill.setWidth(bar.width() * FillFraction());
        const QRectF labels(area.left(), bar.bottom() + 1, area.width(), labelHeight);
        p.setFont(labelFont);
        p.setPen(style::Muted());
        // Range labels are drawn only when they end within 2 pixels of the area's bottom, so
        // cramped widgets drop them.
        if (labels.bottom() <= area.bottom() + 2) {
            p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, low);
            p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, high);
        }
        style::DrawValue(p, valueBox, value, units, Foreground(), 40);
    } else {
        // The bar on the left, the value and the range ends to its right.
        const qreal barWidth = std::clamp(area.width() * 0.3, 8.0, 28.0);
        bar = QRectF(area.left(), area.top(), barWidth, area.height());
        fill = bar;
        // The vertical fill grows upward from the bar's bottom.
        fill.setTop(bar.bottom() - bar.height() * FillFraction());
        const QRectF side(bar.right() + 4, area.top(), area.right() - bar.right() - 4, area.height());
        p.setFont(labelFont);
        p.setPen(style::Muted());
        p.drawText(side, Qt::AlignLeft | Qt::AlignTop, high);
        p.drawText(side, Qt::AlignLeft | Qt::AlignBottom, low);
        const QRectF valueBox = side.adjusted(0, labelHeight, 0, -labelHeight);
        style::DrawValue(p, valueBox, value, units, Foreground(), 40, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The corner radius is at most 3 and at most a third of the bar's thinner side, so narrow bars
    // keep a proper shape.
    const qreal radius = std::min(3.0, std::min(bar.width(), bar.height()) / 3);
    p.setPen(Qt::NoPen);
    p.setBrush(style::Track());
    p.drawRoundedRect(bar, radius, radius);
    // A zero fraction gives a zero-sized fill, which is skipped.
    if (fill.width() > 0 && fill.height() > 0) {
        p.setBrush(FillColour());
        p.drawRoundedRect(fill, radius, radius);
    }
    // Tick marks at the display intervals, when they are not too dense to read.
    const float lo = Scale().displayMinimum, hi = Scale().displayMaximum;
    const float step = Scale().displayInterval;
    // Ticks need a positive interval, a positive range and at most 40 intervals. They are drawn in
    // the background colour so they cut into the track and fill.
    if (step > 0 && hi > lo && (hi - lo) / step <= 40) {
        p.setPen(QPen(Background(), 1));
        const int n = static_cast<int>((hi - lo) / step);
        // Ends are never ticked. With range 0–100 and step 25, n is 4 and 4*25 equals 100, so
        // ticks fall at 25, 50 and 75. With step 30, n is 3 and 90 < 100 adds one pass, giving 30,
        // 60 and 90.
        for (int i = 1; i < n + (static_cast<float>(n) * step < hi - lo ? 1 : 0); ++i) {
            const qreal f = i * step / (hi - lo);
            if (!Vertical()) {
                const qreal x = bar.left() + f * bar.width();
                // Ticks cover the lower 35% of a horizontal bar, or the right 35% of a vertical
                // one.
                p.drawLine(QPointF(x, bar.bottom() - bar.height() * 0.35), QPointF(x, bar.bottom()));
            } else {
                const qreal y = bar.bottom() - f * bar.height();
                p.drawLine(QPointF(bar.right() - bar.width() * 0.35, y), QPointF(bar.right(), y));
            }
        }
    }
}

}  // namespace calvora
