/*
 * Provides fonts and a text-drawing helper shared by the instrument panels. LabelFont takes the
 * application font at a pixel size. FitFont shrinks that font until a text fits a box. DrawValue
 * splits a box between the units and the value, then fits each part with these fonts.
 */
#include "gui/pages/plugins/InstrumentStyle.h"

#include <QApplication>
#include <QFontMetricsF>
#include <algorithm>

namespace calvora::style {

QFont LabelFont(int pixels, bool bold) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, pixels));
    font.setBold(bold);
    return font;
}

QFont FitFont(const QString& text, const QRectF& box, int minimumPixels, int maximumPixels,
              bool bold) {
    // The starting size is the box height, capped by maximumPixels but never below minimumPixels.
    // For example, a box 40 high with maximum 28 starts at 28.
    const int top = std::max(minimumPixels, std::min(maximumPixels, static_cast<int>(box.height())));
    QFont font = LabelFont(top, bold);
    // Empty text or a box with no width keeps the starting size and skips measuring.
    if (text.isEmpty() || box.width() <= 0) return font;
    // Text width grows linearly with the pixel size: one measurement gives the fitting size.
    const qreal width = QFontMetricsF(font).horizontalAdvance(text);
    int pixels = top;
    // Scales the size by the ratio of room to measured width. For example, text 200 wide at 28 px
    // in a box 100 wide gives 14 px.
    if (width > box.width()) pixels = static_cast<int>(top * box.width() / width);
    // The clamp keeps both bounds at least 1 px, so a zero or negative minimum still yields a
    // usable font.
    font.setPixelSize(std::clamp(pixels, std::max(1, minimumPixels), std::max(1, top)));
    // Hinting can make the scaled size a little wider than the estimate.
    while (font.pixelSize() > minimumPixels &&
           QFontMetricsF(font).horizontalAdvance(text) > box.width())
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

}  // namespace calvora::style

#include <QPainter>

namespace calvora::style {

void DrawValue(QPainter& p, const QRectF& box, const QString& value, const QString& units,
               const QColor& ink, int maximumPixels, Qt::Alignment alignment) {
    // A box under 4 px in either direction draws nothing, not even the units.
    if (box.width() < 4 || box.height() < 4) return;
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    QRectF valueBox = box;
    if (!units.isEmpty()) {
        // The units go beneath only if the box is at least 30 high. A box 50 high gets a unit row
        // of 12 (0.24 × 50), always held between 9 and 14.
        const bool below = box.height() >= 30;
        if (below) {
            const qreal unitHeight = std::clamp(box.height() * 0.24, 9.0, 14.0);
            const QRectF unitBox(box.left(), box.bottom() - unitHeight, box.width(), unitHeight);
            valueBox.setBottom(unitBox.top());
            p.setFont(FitFont(units, unitBox, 7, static_cast<int>(unitHeight)));
            p.setPen(Muted());
            p.drawText(unitBox, horizontal | Qt::AlignVCenter, units);
        } else {
            const QFont unitFont = LabelFont(std::clamp(static_cast<int>(box.height() * 0.4), 7, 12));
            // The units get their measured width plus 3, but never more than 40% of the box, so
            // the value keeps most of the room.
            const qreal unitWidth =
                std::min(QFontMetricsF(unitFont).horizontalAdvance(units) + 3, box.width() * 0.4);
            const QRectF unitBox(box.right() - unitWidth, box.top(), unitWidth, box.height());
            valueBox.setRight(unitBox.left());
            p.setFont(unitFont);
            p.setPen(Muted());
            p.drawText(unitBox, Qt::AlignRight | Qt::AlignVCenter,
                       QFontMetricsF(unitFont).elidedText(units, Qt::ElideRight, unitWidth));
        }
    }
    p.setFont(FitFont(value, valueBox, 7, maximumPixels, true));
    p.setPen(ink);
    p.drawText(valueBox, alignment, value);
}

}  // namespace calvora::style
