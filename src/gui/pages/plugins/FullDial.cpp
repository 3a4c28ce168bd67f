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
    const QPointF c = area.center();
    const QRectF dial(c.x() - r, c.y() - r, 2 * r, 2 * r);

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
    const QColor needleColour = Look().triggered ? Foreground() : style::Accent();
    if (NeedleFraction() > 0) {
        p.setPen(QPen(needleColour, band, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(arc, static_cast<int>(kStartAngle * 16),
                  static_cast<int>(-kSweep * NeedleFraction() * 16));
    }

    // Ticks, and labels at the major ones when the dial is large enough to read them.
    const int divisions = Divisions();
    const double tickOuter = r - band * 2 - 1;
    const bool labels = r >= 44;
    const QFont labelFont = style::LabelFont(std::clamp(static_cast<int>(r * 0.16), 8, 12));
    p.setFont(labelFont);
    for (int i = 0; i <= divisions; ++i) {
        const double f = static_cast<double>(i) / divisions;
        const double angle = kStartAngle - kSweep * f;
        p.setPen(QPen(style::Muted(), std::max(1.0, r * 0.025)));
        p.drawLine(Polar(c, angle, tickOuter), Polar(c, angle, tickOuter - r * 0.12));
        const bool ends = i == 0 || i == divisions;
        if (labels && (ends || divisions <= 10)) {
            const float v = Scale().displayMinimum +
                            static_cast<float>(f) * (Scale().displayMaximum - Scale().displayMinimum);
            const QString text = QString::fromStdString(FormatValue(v));
            const QPointF at = Polar(c, angle, tickOuter - r * 0.28);
            const qreal w = QFontMetricsF(labelFont).horizontalAdvance(text);
            const qreal h = QFontMetricsF(labelFont).height();
            p.drawText(QRectF(at.x() - w / 2, at.y() - h / 2, w, h), Qt::AlignCenter, text);
        }
    }
    if (!labels) {
        // Small dial: only the ends, outside the ticks in the gap at the bottom.
        p.setFont(style::LabelFont(8));
        p.setPen(style::Muted());
        const QString low = QString::fromStdString(FormatValue(Scale().displayMinimum));
        const QString high = QString::fromStdString(FormatValue(Scale().displayMaximum));
        const QPointF a = Polar(c, kStartAngle, r * 0.72), b = Polar(c, kStartAngle - kSweep, r * 0.72);
        const qreal w = r * 0.6;
        p.drawText(QRectF(a.x() - w / 2, a.y(), w, 10), Qt::AlignCenter, low);
        p.drawText(QRectF(b.x() - w / 2, b.y(), w, 10), Qt::AlignCenter, high);
    }

    // The value as a number in the lower part of the face (beyond the range it is still shown).
    const QString value = Look().showMessage          ? QString::fromStdString(Look().message)
                          : Current().text.empty()     ? QStringLiteral("---")
                                                       : QString::fromStdString(Current().text);
    const QRectF valueBox(c.x() - r * 0.5, c.y() + r * 0.2, r * 1.0, r * 0.55);
    style::DrawValue(p, valueBox, value,
                     IsStringScaled() ? QString() : QString::fromStdString(Units()),
                     Look().triggered ? Foreground() : style::Ink(), 28);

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
