/*
 * Paints the main window's central area: the view asks its source for the page state, turns it
 * with the settings into a BackgroundPlan and passes that to PaintBackground, which fills the area
 * and then draws the plan's bitmap, either tiled or placed by LayoutBitmap. ColourFromRef and
 * RefFromColour convert between QColor and a packed 0x00BBGGRR value.
 */
#include "gui/shell/PageView.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "settings/Settings.h"

namespace calvora {

QColor ColourFromRef(std::uint32_t colour) {
    // Red is the low byte: 0x00336699 gives red 0x99, green 0x66, blue 0x33; the top byte is
    // ignored.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

std::uint32_t RefFromColour(const QColor& colour) {
    return static_cast<std::uint32_t>(colour.red()) |
           (static_cast<std::uint32_t>(colour.green()) << 8) |
           (static_cast<std::uint32_t>(colour.blue()) << 16);
}

CCalvora5View::CCalvora5View(const Settings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    setObjectName("pageView");
    // Each fill case of PaintBackground covers the whole widget first, so Qt need not erase it
    // before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCalvora5View::SetSource(const PageViewSource* source) {
    m_source = source;
    update();
}

PageViewState CCalvora5View::State() const {
    // Without a source the background is planned from a default state.
    return m_source ? m_source->ViewState() : PageViewState{};
}

void CCalvora5View::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBackground(painter, size(), PlanBackground(State(), m_settings), palette());
}

void PaintBackground(QPainter& painter, const QSize& size, const BackgroundPlan& plan,
                     const QPalette& palette) {
    const QRect client(QPoint(0, 0), size);
    switch (plan.fill) {
        case BackgroundFill::ButtonShadow:
            painter.fillRect(client, palette.color(QPalette::Dark));
            break;
        case BackgroundFill::DarkShadow:
            painter.fillRect(client, palette.color(QPalette::Shadow));
            break;
        case BackgroundFill::Colour:
            painter.fillRect(client, ColourFromRef(plan.colour));
            break;
    }
    if (plan.mode == BitmapMode::None || plan.bitmap.empty()) return;
    // Read each time: the file may have changed since the last paint.
    const QImage image(QFile::decodeName(QByteArray::fromStdString(plan.bitmap)));
    if (image.isNull()) return;
    const BitmapLayout layout =
        LayoutBitmap(plan.mode, size.width(), size.height(), image.width(), image.height());
    // A layout without rows or columns draws nothing beyond the fill.
    if (layout.rows <= 0 || layout.columns <= 0) return;
    const QRect first(layout.first.x, layout.first.y, layout.first.width, layout.first.height);
    if (plan.mode == BitmapMode::Tiled) {
        // rows x columns copies at the bitmap's own size from the top-left corner.
        const QRect tiles(0, 0, layout.columns * first.width(), layout.rows * first.height());
        painter.drawTiledPixmap(tiles, QPixmap::fromImage(image));
        return;
    }
    // Every other mode draws the image once, scaled into the rectangle the layout chose.
    painter.drawImage(first, image);
}

}  // namespace calvora
