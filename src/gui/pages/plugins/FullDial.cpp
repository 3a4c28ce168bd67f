#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "gui/pages/plugins/Displays.h"
#include "gui/pages/plugins/InstrumentStyle.h"
#include "platform/Numbers.h"

namespace calvora {

float FullDialPlugIn::NeedleFraction() const {
    if (!Current().hasFraction) return 0;
    return std::clamp(Current().fraction, 0.0f, 1.0f);
}

int FullDialPlugIn::Divisions() const {
    if (m_ticks > 0) return m_ticks;
    const CORVData_ScaleInfo& s = Scale();
    if (s.displayPoints >= 2 && s.displayPoints <= 12) return s.displayPoints;
    return 10;
}

std::vector<std::pair<std::string, std::string>> FullDialPlugIn::Settings() const {
    return {{"ticks", std::to_string(m_ticks)}};
}

bool FullDialPlugIn::ApplySetting(const std::string& key, const std::string& value) {
    if (key != "ticks") return false;
    const auto n = ParseLeadingInt(value);
    if (n < 0 || n > 50) return false;
    m_ticks = static_cast<int>(n);
    return true;
}

namespace {

// The point at angle degrees (counter-clockwise from 3 o'clock) and distance r from centre.
QPointF Polar(const QPointF& centre, double degrees, double r) {
    const double a = qDegreesToRadians(degrees);
    return centre + QPointF(r * std::cos(a), -r * std::sin(a));
}

}  // namespace

void FullDialPlugIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), style::Face());

    const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
    const double r = std::max(8.0, std::min(area.width(), area.height()) / 2);
    // A wide panel puts the number beside the dial instead of inside it.
    const double side = area.width() - 2 * r - 4;
    const bool beside = side >= std::max(36.0, 0.5 * r * 2);
    const QPointF c = beside ? QPointF(area.left() + r, area.center().y()) : area.center();
    const QRectF dial(c.x() - r, c.y() - r, 2 * r, 2 * r);
    const QColor needleColour = Look().triggered ? Foreground() : style::Accent();
    const QColor valueInk = Look().triggered ? Foreground() : style::Ink();
    const QString value = Look().showMessage          ? QString::fromStdString(Look().message)
                          : Current().text.empty()     ? QStringLiteral("---")
                                                       : QString::fromStdString(Current().text);
    const QString units = IsStringScaled() ? QString() : QString::fromStdString(Units());
    auto labelAt = [&](double f) {
        const float v = Scale().displayMinimum +
                        static_cast<float>(f) * (Scale().displayMaximum - Scale().displayMinimum);
        return QString::fromStdString(FormatValue(v));
    };

    // Face: the watch's background when one has triggered.
    p.setPen(QPen(style::Border(), 1));
    p.setBrush(Look().triggered ? Background() : style::Face().lighter(115));
    p.drawEllipse(dial);

    // The arc of the range and the part up to the value.
    const double band = std::max(2.0, r * 0.09);
    const QRectF arc = dial.adjusted(band, band, -band, -band);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(style::Track(), band, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, static_cast<int>(kStartAngle * 16), static_cast<int>(-kSweep * 16));
    if (NeedleFraction() > 0) {
        p.setPen(QPen(needleColour, band, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(arc, static_cast<int>(kStartAngle * 16),
                  static_cast<int>(-kSweep * NeedleFraction() * 16));
    }

    // Ticks at every division.
    const int divisions = Divisions();
    const double tickOuter = r - band * 2 - 1;
    p.setPen(QPen(style::Muted(), std::max(1.0, r * 0.025)));
    for (int i = 0; i <= divisions; ++i) {
        const double angle = kStartAngle - kSweep * i / divisions;
        p.drawLine(Polar(c, angle, tickOuter), Polar(c, angle, tickOuter - r * 0.12));
    }

    // The value, with the range in the side box or numbers around the inside of the dial.
    if (beside) {
        // The range's ends at the top and bottom of the side box, the value between them.
        const QRectF box(dial.right() + 4, area.top(), area.right() - dial.right() - 4, area.height());
        const QFont rangeFont = style::LabelFont(std::clamp(static_cast<int>(box.height() * 0.16), 8, 11));
        const qreal rangeHeight = QFontMetricsF(rangeFont).height();
        p.setFont(rangeFont);
        p.setPen(style::Muted());
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, labelAt(1));
        p.drawText(box, Qt::AlignLeft | Qt::AlignBottom, labelAt(0));
        style::DrawValue(p, box.adjusted(0, rangeHeight, 0, -rangeHeight), value, units, valueInk, 32,
                         Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        // The value below the hub, above the ends of the range.
        const QPointF lowEnd = Polar(c, kStartAngle, tickOuter);
        QRectF valueBox(c.x() - r * 0.55, c.y() + r * 0.16, r * 1.1, lowEnd.y() - c.y() - r * 0.16);
        if (r >= 40) {
            const QFont labelFont = style::LabelFont(std::clamp(static_cast<int>(r * 0.15), 8, 12));
            const QFontMetricsF metrics(labelFont);
            const double labelRadius = tickOuter - r * 0.3;
            // Label every step-th division, so that neighbours do not touch.
            qreal widest = 0;
            for (int i = 0; i <= divisions; ++i)
                widest = std::max(widest, metrics.horizontalAdvance(labelAt(double(i) / divisions)));
            const double spacing = labelRadius * qDegreesToRadians(kSweep) / divisions;
            int step = 1;
            while (step < divisions && spacing * step < widest + 4) ++step;
            p.setFont(labelFont);
            p.setPen(style::Muted());
            const qreal h = metrics.height();
            for (int i = step; i < divisions; i += step) {
                if (divisions - i < step) break;  // too close to the end label
                const QString text = labelAt(double(i) / divisions);
                const QPointF at = Polar(c, kStartAngle - kSweep * i / divisions, labelRadius);
                const qreal w = metrics.horizontalAdvance(text);
                const QRectF box(at.x() - w / 2, at.y() - h / 2, w, h);
                p.drawText(box, Qt::AlignCenter, text);
                // Keep the value clear of the labels low on the dial.
                if (box.bottom() > valueBox.top() && box.top() < valueBox.bottom()) {
                    if (box.center().x() < c.x()) valueBox.setLeft(std::max(valueBox.left(), box.right() + 2));
                    else valueBox.setRight(std::min(valueBox.right(), box.left() - 2));
                }
            }
            // The ends sit just under the ends of the scale, in the gap at the bottom.
            const QString low = labelAt(0), high = labelAt(1);
            const QPointF highEnd = Polar(c, kStartAngle - kSweep, tickOuter);
            p.drawText(QRectF(lowEnd.x() + 2, lowEnd.y() + 1, metrics.horizontalAdvance(low) + 1, h),
                       Qt::AlignCenter, low);
            const qreal hw = metrics.horizontalAdvance(high) + 1;
            p.drawText(QRectF(highEnd.x() - 2 - hw, highEnd.y() + 1, hw, h), Qt::AlignCenter, high);
        }
        style::DrawValue(p, valueBox, value, units, valueInk, 28);
    }

    // The needle, with a hub.
    const double angle = NeedleAngle();
    const QPointF tip = Polar(c, angle, tickOuter - 1);
    const QPointF tail = Polar(c, angle + 180, r * 0.12);
    const double width = std::max(1.5, r * 0.045);
    QPainterPath needle;
    needle.moveTo(tip);
    needle.lineTo(Polar(c, angle + 90, width));
    needle.lineTo(tail);
    needle.lineTo(Polar(c, angle - 90, width));
    needle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(needleColour);
    p.drawPath(needle);
    p.setBrush(style::Track().lighter(140));
    p.drawEllipse(c, r * 0.08 + 1, r * 0.08 + 1);
}

}  // namespace calvora
