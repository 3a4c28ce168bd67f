/*
 * Draws a panel's frame: a title strip with group, title, text 3 and units, plus close and anchor
 * buttons and a border used for resizing. HitTest maps a point to an edge set, a button or the
 * strip. Mouse presses pass that result to the host's OnResize, OnSelect, OnClose or
 * OnToggleAnchor. Mouse moves set the cursor from it and keep m_hover, which paintEvent uses to
 * highlight the hovered button. Each setter stores its value and schedules a repaint.
 */
#include "gui/pages/plugins/PanelFrame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "gui/pages/plugins/InstrumentStyle.h"
#include "pages/PanelDrag.h"

namespace calvora {

PanelFramePlugIn::PanelFramePlugIn(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // With an opaque paint event the widget must cover every pixel itself, which the first
    // fillRect in paintEvent does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelFramePlugIn::SetFrameSelected(bool selected) {
    m_selected = selected;
    update();
}

void PanelFramePlugIn::SetFrameAnchored(bool anchored) {
    m_anchored = anchored;
    update();
}

// The display inside the frame is inset by the border on three sides and by the whole title strip
// at the top.
void PanelFramePlugIn::GetFrameInsets(int& left, int& top, int& right, int& bottom) const {
    left = kBorder;
    top = kStrip;
    right = kBorder;
    bottom = kBorder;
}

// Ignores the refresh kind and always schedules a repaint.
void PanelFramePlugIn::Refresh(int) { update(); }
void PanelFramePlugIn::SetFrameGroup(const std::string& s) { m_group = s; update(); }
void PanelFramePlugIn::SetFrameTitle(const std::string& s) { m_title = s; update(); }
void PanelFramePlugIn::SetFrameText3(const std::string& s) { m_text3 = s; update(); }
void PanelFramePlugIn::SetFrameUnits(const std::string& s) { m_units = s; update(); }

QRect PanelFramePlugIn::CloseButton() const {
    // The close button is a square that fills the strip below the top border, less 2. It sits at
    // the right with a 1 px gap from the right border.
    const int size = kStrip - kBorder - 2;
    return QRect(width() - kBorder - size - 1, kBorder, size, size);
}

QRect PanelFramePlugIn::AnchorButton() const {
    // The anchor button is the close button shifted left by its width plus a 2 px gap.
    return CloseButton().translated(-(CloseButton().width() + 2), 0);
}

// Edges are tested before the buttons, so a point on the border resizes even where a button
// reaches it. A point outside the widget returns the default Hit.
PanelFramePlugIn::Hit PanelFramePlugIn::HitTest(const QPoint& at) const {
    if (!rect().contains(at)) return {};
    const int w = width(), h = height();
    int edges = 0;
    const bool left = at.x() < kBorder, right = at.x() >= w - kBorder;
    const bool top = at.y() < kBorder, bottom = at.y() >= h - kBorder;
    if (left || right) {
        edges |= left ? PanelEdge::Left : PanelEdge::Right;
        // Within kCorner of an end, an edge hit also takes the crossing edge. For example, a point
        // at x < kBorder and y < kCorner gives Left|Top, a corner drag.
        if (at.y() < kCorner) edges |= PanelEdge::Top;
        if (at.y() >= h - kCorner) edges |= PanelEdge::Bottom;
    }
    if (top || bottom) {
        edges |= top ? PanelEdge::Top : PanelEdge::Bottom;
        if (at.x() < kCorner) edges |= PanelEdge::Left;
        if (at.x() >= w - kCorner) edges |= PanelEdge::Right;
    }
    if (edges) return {Hit::Edge, edges};
    if (CloseButton().contains(at)) return {Hit::Close, 0};
    if (AnchorButton().contains(at)) return {Hit::Anchor, 0};
    // The strip, and any part of the inside the display leaves uncovered.
    return {Hit::Strip, 0};
}

void PanelFramePlugIn::mousePressEvent(QMouseEvent* event) {
    // Only the left button is handled here; others go to QWidget. A left press is accepted even
    // with no host, so it does not reach the parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    if (!m_host) return;
    const Hit hit = HitTest(event->position().toPoint());
    switch (hit.kind) {
        case Hit::Edge: m_host->OnResize(hit.edges); break;
        case Hit::Strip: m_host->OnSelect(true); break;
        case Hit::Close: m_host->OnClose(); break;
        case Hit::Anchor: m_host->OnToggleAnchor(); break;
        case Hit::Nothing: break;
    }
}

void PanelFramePlugIn::mouseMoveEvent(QMouseEvent* event) {
    // While any button is held, for example during a drag the host has begun, neither the cursor
    // nor the hover changes.
    if (event->buttons() != Qt::NoButton) return QWidget::mouseMoveEvent(event);
    const Hit hit = HitTest(event->position().toPoint());
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (hit.kind == Hit::Edge) {
        const bool horizontal = hit.edges & (PanelEdge::Left | PanelEdge::Right);
        const bool vertical = hit.edges & (PanelEdge::Top | PanelEdge::Bottom);
        if (horizontal && vertical) {
            // Left with Top, or Right with Bottom, lies on the top-left to bottom-right diagonal
            // and takes the forward-diagonal cursor. The other two corners take the backward one.
            const bool falling = ((hit.edges & PanelEdge::Left) != 0) == ((hit.edges & PanelEdge::Top) != 0);
            shape = falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
        } else {
            shape = horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
        }
    } else if (hit.kind == Hit::Strip) {
        shape = Qt::SizeAllCursor;
    } else if (hit.kind == Hit::Close || hit.kind == Hit::Anchor) {
        shape = Qt::PointingHandCursor;
    }
    setCursor(shape);
    // Repaints only when the hovered part changes, not on every move.
    if (hit.kind != m_hover) {
        m_hover = hit.kind;
        update();
    }
}

void PanelFramePlugIn::leaveEvent(QEvent*) {
    // Clears the highlight when the pointer leaves, since no further move event arrives to clear
    // it.
    m_hover = Hit::Nothing;
    update();
}

void PanelFramePlugIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF all = QRectF(rect());
    p.fillRect(rect(), m_selected ? style::StripSelected() : style::Strip());

    // Outline: the selection highlight, or a dark edge that separates neighbouring panels.
    p.setBrush(Qt::NoBrush);
    // The 2 px selection pen is inset by 1 so its whole width falls inside the widget. The 1 px
    // border is offset by half a pixel so it covers exactly one pixel row.
    if (m_selected) {
        p.setPen(QPen(style::Selected(), 2));
        p.drawRect(all.adjusted(1, 1, -1, -1));
    } else {
        p.setPen(QPen(style::Border(), 1));
        p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // Buttons: close (a cross) and anchor (a pin; filled when anchored).
    const QRectF close = CloseButton(), anchor = AnchorButton();
    auto buttonBack = [&](const QRectF& r, Hit::Kind kind) {
        if (m_hover != kind) return;
        p.setPen(Qt::NoPen);
        p.setBrush(style::Track().lighter(140));
        p.drawRoundedRect(r, 2, 2);
    };
    buttonBack(close, Hit::Close);
    buttonBack(anchor, Hit::Anchor);
    const qreal inset = close.width() * 0.28;
    p.setPen(QPen(m_hover == Hit::Close ? style::Ink() : style::Muted(), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(close.topLeft() + QPointF(inset, inset), close.bottomRight() - QPointF(inset, inset));
    p.drawLine(close.topRight() + QPointF(-inset, inset), close.bottomLeft() + QPointF(inset, -inset));
    {
        const QPointF c = anchor.center();
        const qreal s = anchor.width() * 0.22;
        QPainterPath head;
        head.addEllipse(QPointF(c.x(), c.y() - s * 0.6), s, s);
        p.setPen(QPen(m_anchored ? style::Selected() : style::Muted(), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(m_anchored ? QBrush(style::Selected()) : QBrush(Qt::NoBrush));
        p.drawPath(head);
        p.drawLine(QPointF(c.x(), c.y() + s * 0.4), QPointF(c.x(), c.y() + s * 2.2));
    }

    // Title strip text: the title first; units at the right; group and text 3 when they fit.
    const QRectF strip(kBorder + 2, kBorder - 1, anchor.left() - kBorder - 5, kStrip - kBorder);
    // The text area ends 5 px left of the anchor button. If under 8 px remain, only the
    // background, outline and buttons are drawn.
    if (strip.width() < 8) return;
    const int pixels = std::clamp(kStrip - kBorder - 4, 8, 12);
    const QFont bold = style::LabelFont(pixels, true), plain = style::LabelFont(pixels);
    const QFontMetricsF boldMetrics(bold), plainMetrics(plain);
    const QString title = QString::fromStdString(m_title);
    const QString units = m_units.empty() ? QString() : QString::fromStdString(m_units);
    const QString group = QString::fromStdString(m_group);
    const QString text3 = QString::fromStdString(m_text3);

    qreal unitsWidth = units.isEmpty() ? 0 : plainMetrics.horizontalAdvance(units) + 6;
    const qreal titleWidth = boldMetrics.horizontalAdvance(title);
    // Units give way (elided) before the title does, but keep at least a few characters.
    unitsWidth = std::min(unitsWidth, std::max(strip.width() - titleWidth, strip.width() * 0.35));
    QRectF titleBox = strip.adjusted(0, 0, -unitsWidth, 0);
    qreal x = titleBox.left();
    const QString groupText = group.isEmpty() ? QString() : group + QStringLiteral(" \u00b7 ");
    const qreal groupWidth = plainMetrics.horizontalAdvance(groupText);
    // The group prefix appears only when it and the unelided title both fit, so it never pushes
    // the title into elision.
    if (!groupText.isEmpty() && groupWidth + titleWidth <= titleBox.width()) {
        p.setFont(plain);
        p.setPen(style::Muted());
        p.drawText(QRectF(x, titleBox.top(), groupWidth, titleBox.height()), Qt::AlignLeft | Qt::AlignVCenter, groupText);
        x += groupWidth;
    }
    p.setFont(bold);
    p.setPen(style::Ink());
    const qreal titleRoom = titleBox.right() - x;
    const QString shownTitle = boldMetrics.elidedText(title, Qt::ElideRight, titleRoom);
    p.drawText(QRectF(x, titleBox.top(), titleRoom, titleBox.height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    x += boldMetrics.horizontalAdvance(shownTitle) + 5;
    const qreal text3Width = plainMetrics.horizontalAdvance(text3);
    // Text 3 follows only an unelided title and only when it fits whole before the units.
    if (!text3.isEmpty() && shownTitle == title && x + text3Width <= titleBox.right()) {
        p.setFont(plain);
        p.setPen(style::Muted());
        p.drawText(QRectF(x, titleBox.top(), text3Width + 1, titleBox.height()), Qt::AlignLeft | Qt::AlignVCenter, text3);
    }
    if (unitsWidth > 0) {
        p.setFont(plain);
        p.setPen(style::Muted());
        const QRectF unitsBox(strip.right() - unitsWidth, strip.top(), unitsWidth, strip.height());
        // The units are elided to 2 px less than their box, so they stay clear of the right
        // border.
        p.drawText(unitsBox, Qt::AlignRight | Qt::AlignVCenter,
                   plainMetrics.elidedText(units, Qt::ElideRight, unitsWidth - 2));
    }
}

}  // namespace calvora
