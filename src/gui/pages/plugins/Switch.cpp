/*
 * Draws one box per state of a string-scaled value and lights the selected one. A left click on a
 * filled state reports it to the host with OnChange. StateRect lays the boxes out, and both
 * StateAt and paintEvent use it, so hit tests match what is drawn. Hover lives in m_hover and
 * drives the cursor and a lighter fill. When there are no states, the value is drawn as plain text
 * instead.
 */
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gui/pages/plugins/Displays.h"
#include "gui/pages/plugins/InstrumentStyle.h"

namespace calvora {

// Returns an empty rectangle for an index out of range, or when the value is not string-scaled.
QRectF SwitchPlugIn::StateRect(int i) const {
    const int n = States().numberOfStates;
    if (!IsStringScaled() || i < 0 || i >= n) return {};
    const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
    // One row when the panel is wide enough for every state to be readable, else a column
    // (or a few columns when the rows would get too low).
    const bool row = area.width() / n >= 36 && area.height() < n * 16;
    int columns = 1, rows = n;
    if (row) {
        columns = n;
        rows = 1;
    } else {
        rows = std::max(1, std::min(n, static_cast<int>(area.height() / 15)));
        columns = (n + rows - 1) / rows;
    }
    const qreal gap = 3;
    // Cells share the area after 3-pixel gaps between them.
    const qreal w = (area.width() - gap * (columns - 1)) / columns;
    const qreal h = (area.height() - gap * (rows - 1)) / rows;
    const int column = i / rows, line = i % rows;
    return QRectF(area.left() + column * (w + gap), area.top() + line * (h + gap), w, h);
}

// Only filled states are hit. The result is -1 when no filled state is under the point.
int SwitchPlugIn::StateAt(const QPointF& at) const {
    for (int i = 0; i < States().numberOfStates; ++i)
        if (States().filled[static_cast<std::size_t>(i)] && StateRect(i).contains(at)) return i;
    return -1;
}

void SwitchPlugIn::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int state = StateAt(event->position());
    // A click with no host is dropped but still accepted.
    if (state >= 0 && Host()) Host()->OnChange(state);
    event->accept();
}

void SwitchPlugIn::mouseMoveEvent(QMouseEvent* event) {
    const int hover = StateAt(event->position());
    // The cursor and repaint change only when the hovered state changes.
    if (hover != m_hover) {
        m_hover = hover;
        setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void SwitchPlugIn::leaveEvent(QEvent*) {
    m_hover = -1;
    update();
}

void SwitchPlugIn::paintEvent(QPaintEvent*) {
    // Tracking is switched on at the first paint. Without it, mouseMoveEvent arrives only while a
    // button is held, and hover would not show.
    if (!hasMouseTracking()) setMouseTracking(true);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), Background());

    if (!IsStringScaled() || States().numberOfStates == 0) {
        // Nothing to switch between: show the value.
        const QString value = Current().text.empty() ? QStringLiteral("---")
                                                     : QString::fromStdString(Current().text);
        style::DrawValue(p, QRectF(rect()).adjusted(4, 2, -4, -2), value,
                         QString::fromStdString(Units()), Foreground(), 40);
        return;
    }
    const int selected = SelectedState();
    for (int i = 0; i < States().numberOfStates; ++i) {
        const QRectF box = StateRect(i);
        const bool on = i == selected;
        QColor fill = style::Track();
        if (on) {
            fill = style::Accent();
            // A colour-coded state uses its own colour when the list has one for that index;
            // otherwise it keeps the accent.
            if (States().colourCoded && static_cast<std::size_t>(i) < States().colours.size())
                fill = ToQColor(States().colours[static_cast<std::size_t>(i)]);
        } else if (i == m_hover) {
            fill = style::Track().lighter(135);
        }
        const qreal radius = std::min(4.0, box.height() / 3);
        p.setPen(QPen(on ? fill.lighter(130) : style::Border(), 1));
        p.setBrush(fill);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        // Lit text is dark or light by the fill's brightness, so it reads on any state colour.
        const QColor ink = on ? (fill.lightness() > 140 ? style::Face() : style::Ink()) : style::Muted();
        const QString text = QString::fromStdString(States().texts[static_cast<std::size_t>(i)]);
        const QRectF textBox = box.adjusted(3, 1, -3, -1);
        // FitFont gets 7 and the smaller of 16 and 60% of the box height. Text that is still too
        // wide is elided on the right.
        p.setFont(style::FitFont(text, textBox, 7, std::min(16, static_cast<int>(box.height() * 0.6)), on));
        p.setPen(ink);
        p.drawText(textBox, Qt::AlignCenter,
                   QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, textBox.width()));
    }
}

}  // namespace calvora
