/*
 * Paints the current page's shortcuts and connectors onto a transparent child widget that covers
 * the page view. No layout is worked out here: PlaceShortcut and ShapeConnector turn each item
 * into pixel rectangles and outlines, using the page, the view's client rectangle and text sizes
 * measured in the page font, and this widget only fills and strokes what they return. Shortcuts
 * are drawn before connectors, so an arrow or connector label covers any tile it overlaps. Every
 * paint reads the current page afresh, and nothing is drawn when there is none.
 */
#include "gui/pages/PageOverlay.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include "gui/pages/PagesFeature.h"
#include "gui/shell/PageView.h"
#include "platform/Text.h"
#include "pages/ShortcutPictures.h"

namespace calvora {

namespace {

// Page strings are held as bytes that go through Cp1252ToUtf8 first, because
// QString::fromStdString reads its input as UTF-8.
QString Text(const std::string& bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

// The picture name of a shortcut bitmap, shown on a drawn tile.
QString PictureLabel(const std::string& bitmap) {
    const std::string_view name = ShortcutPictureName(bitmap);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// PixelRect edges are inclusive, as are the corners of QRect's two-point constructor, so left 10
// and right 19 give a width of 10.
QRect Rect(const PixelRect& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
}

}  // namespace

QFont PageFont(QFont base) {
    base.setPointSizeF(8.5);
    return base;
}

TextMeasure PageTextMeasure(const QFontMetrics& metrics) {
    // The lambda captures the metrics by reference, so the returned measure must not outlive the
    // QFontMetrics it was built from; its callers keep both in one scope.
    return [&metrics](const std::string& text) {
        const QRect r = metrics.boundingRect(Text(text));
        return TextExtent{r.width(), r.height()};
    };
}

PageOverlay::PageOverlay(const PagesFeature& pages, QWidget* view)
    : QWidget(view), m_pages(pages) {
    setObjectName("pageOverlay");
    // Mouse events pass through to the view underneath, where the pages feature's event filter
    // hit-tests shortcuts.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(view->rect());
    show();
}

void PageOverlay::paintEvent(QPaintEvent*) {
    const CORVPageManager* page = m_pages.Pages().Current();
    if (!page) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = PageFont(painter.font());
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const TextMeasure measure = PageTextMeasure(metrics);
    // Right and bottom are inclusive, so an 800 by 600 widget gives {0, 0, 799, 599}.
    const PixelRect client{0, 0, width() - 1, height() - 1};

    for (const auto& s : page->shortcuts) {
        // The legend is measured first so its label box can be sized; a shortcut that cannot be
        // placed is not drawn.
        const auto place = PlaceShortcut(*page, *s, client, measure(s->legend));
        if (!place) continue;
        const QRect picture = Rect(place->picture);
        painter.fillRect(picture, QColor(0x2b, 0x3a, 0x4a));
        painter.setPen(QColor(0xd0, 0xd8, 0xe0));
        // Shrinking by one pixel keeps the one-pixel outline inside the filled tile.
        painter.drawRect(picture.adjusted(0, 0, -1, -1));
        // The picture's name on a tile of 38 × 33 pixels: small enough to fit it.
        QFont tileFont = font;
        tileFont.setPointSizeF(6.0);
        painter.setFont(tileFont);
        painter.drawText(picture, Qt::AlignCenter | Qt::TextWordWrap, PictureLabel(s->bitmap));
        // The page font is restored before the legend is drawn in it.
        painter.setFont(font);
        if (s->legend.empty()) continue;
        const QRect label = Rect(place->label);
        painter.fillRect(label, Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(label, Qt::AlignCenter, Text(s->legend));
    }

    for (const auto& c : page->connectors) {
        const auto shape = ShapeConnector(*page, *c, client, measure);
        if (!shape) continue;
        const QColor colour = ColourFromRef(c->colour);
        // With an empty outline no arrow is drawn, but the label is still drawn.
        if (!shape->outline.empty()) {
            QPolygon polygon;
            for (const PixelPoint& p : shape->outline) polygon << QPoint(p.x, p.y);
            painter.setPen(QPen(colour, 1));
            painter.setBrush(colour);
            painter.drawPolygon(polygon);
        }
        if (c->label.empty()) continue;
        const QRect box = Rect(shape->labelBox);
        painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, Text(c->label));
    }
}

}  // namespace calvora
