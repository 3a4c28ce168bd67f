/*
 * Draws the toolbar's button images with QPainter at run time and fills a QToolBar from the
 * ToolbarButtons() list for the current profile. Draw paints one image, chosen by index, onto a
 * transparent 18-pixel pixmap, using Page, Arrow and Letter as shared strokes; ToolbarIcon wraps
 * the result as a QIcon. BuildToolbar walks the button list in order and skips buttons whose menu
 * key the profile locks, except those in group 0. It also puts separators between groups that
 * received buttons. Each action carries the Fixed command kind and the button's command number,
 * which the window reads back.
 */
#include "gui/shell/Toolbar.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolBar>
#include <QVariantList>
#include <array>

#include "app/CommandRules.h"
#include "gui/shell/MainMenus.h"
#include "profiles/FeatureSets.h"

namespace calvora {

namespace {

// Indexed by a button's image number, so each name sits at the same position as its picture's case
// in Draw. The name serves as both the action text and the tooltip.
constexpr std::array<const char*, 15> kButtonNames = {
    "Copy To",    "New Page",        "Previous Page",     "Next Page",     "Add Panel",
    "Get Data",   "Device Info",     "Setup Mapping Box", "Start Mapping", "Stop Mapping",
    "Record Hit", "Start PC Logger", "Stop PC Logger",    "Help Contents", "About"};

const QColor kInk(40, 40, 48);
const QColor kPaper(250, 250, 244);
const QColor kBlue(40, 90, 170);
const QColor kGreen(30, 140, 60);
const QColor kRed(190, 40, 40);

// Draws a sheet of paper with 4 pixels cut off its top-right corner, outlined in ink and filled
// with the paper colour. The copy and new-page images reuse it at different positions.
void Page(QPainter& p, QRectF r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 4, r.top());
    path.lineTo(r.right(), r.top() + 4);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawPath(path);
}

// Draws a block arrow on the middle row. The triangle head spans x 10-16 when pointing right or
// 2-8 when pointing left. The 8-by-4 shaft runs from y 7 to 11 and overlaps the head by one pixel,
// so the two join without a gap.
void Arrow(QPainter& p, bool right, QColor colour) {
    QPolygonF head;
    if (right)
        head << QPointF(10, 3) << QPointF(16, 9) << QPointF(10, 15);
    else
        head << QPointF(8, 3) << QPointF(2, 9) << QPointF(8, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
    p.drawRect(right ? QRectF(3, 7, 8, 4) : QRectF(7, 7, 8, 4));
}

// Centres one bold 12-pixel character in r. It changes the painter's font and pen, which any later
// strokes in the same image inherit.
void Letter(QPainter& p, QRectF r, QChar c, QColor colour) {
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, QString(c));
}

// An unknown image number falls to default and leaves the pixmap transparent. Outlines drawn with
// a 1-pixel pen sit on half-pixel coordinates such as 1.5, so under antialiasing the line covers
// whole pixels instead of blurring across two.
void Draw(QPainter& p, int image) {
    switch (image) {
        case 0:  // copy to: one image onto another
            Page(p, {1, 1, 9, 11});
            Page(p, {7, 6, 9, 11});
            p.setPen(QPen(kBlue, 2));
            p.drawLine(QPointF(4, 14), QPointF(9, 14));
            break;
        case 1:  // new page
            Page(p, {3, 1, 11, 15});
            p.setPen(QPen(kGreen, 2));
            p.drawLine(QPointF(13, 11), QPointF(13, 17));
            p.drawLine(QPointF(10, 14), QPointF(16, 14));
            break;
        // Both arrows share one case; image 3 points right and image 2 points left.
        case 2:
        case 3:  // previous / next page
            Arrow(p, image == 3, kBlue);
            break;
        case 4:  // add panel
            p.setPen(QPen(kInk, 1));
            p.setBrush(QColor(200, 210, 230));
            p.drawRect(QRectF(1.5, 3.5, 11, 9));
            p.setPen(QPen(kGreen, 2));
            p.drawLine(QPointF(13, 10), QPointF(13, 17));
            p.drawLine(QPointF(9.5, 13.5), QPointF(16.5, 13.5));
            break;
        case 5:  // get data: the cells of a map
            p.setPen(QPen(kInk, 1));
            p.setBrush(kPaper);
            p.drawRect(QRectF(1.5, 2.5, 15, 13));
            // Two vertical and two horizontal rules split the 15-by-13 frame into a 3-by-3 grid,
            // and then the top-left cell is filled blue.
            for (double x : {6.5, 11.5}) p.drawLine(QPointF(x, 2.5), QPointF(x, 15.5));
            for (double y : {6.5, 11.5}) p.drawLine(QPointF(1.5, y), QPointF(16.5, y));
            p.fillRect(QRectF(2, 3, 4, 3), kBlue);
            break;
        case 6:  // device information
            p.setPen(QPen(kInk, 1));
            p.setBrush(QColor(210, 225, 245));
            p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
            Letter(p, {1, 1, 16, 16}, 'i', kBlue);
            break;
        case 7:  // mapping box
            p.setPen(QPen(kInk, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(2.5, 2.5, 13, 13));
            p.setPen(QPen(kBlue, 2));
            p.drawRect(QRectF(6, 6, 6, 6));
            break;
        case 8: {  // start mapping
            QPolygonF play;
            play << QPointF(4, 2) << QPointF(15, 9) << QPointF(4, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(kGreen);
            p.drawPolygon(play);
            break;
        }
        case 9:  // stop mapping
            p.fillRect(QRectF(4, 4, 10, 10), kRed);
            break;
        case 10:  // record a hit: cross-hairs
            p.setPen(QPen(kRed, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(3, 3, 12, 12));
            p.drawLine(QPointF(9, 1), QPointF(9, 17));
            p.drawLine(QPointF(1, 9), QPointF(17, 9));
            break;
        // Both logger images draw the same trace.
        case 11:  // start the PC logger: a trace and a record mark
        case 12:  // stop it
            p.setPen(QPen(kInk, 1.5));
            p.drawPolyline(QPolygonF()
                           << QPointF(1, 13) << QPointF(4, 8) << QPointF(7, 11) << QPointF(10, 4));
            // Image 11 adds a red dot and image 12 a dark square, both in the same 7-pixel box at
            // the lower right.
            if (image == 11) {
                p.setPen(Qt::NoPen);
                p.setBrush(kRed);
                p.drawEllipse(QRectF(10, 10, 7, 7));
            } else {
                p.fillRect(QRectF(10, 10, 7, 7), kInk);
            }
            break;
        case 13:  // help
            p.setPen(QPen(kBlue, 1));
            p.setBrush(QColor(255, 250, 200));
            p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
            Letter(p, {1, 1, 16, 16}, '?', kBlue);
            break;
        case 14:  // about: the program's mark
            p.setPen(QPen(kInk, 1));
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(1.5, 1.5, 15, 15), 3, 3);
            Letter(p, {1, 1, 16, 16}, 'C', Qt::white);
            break;
        default:
            break;
    }
}

}  // namespace

// Paints into a fresh kToolbarImageSize square pixmap cleared to transparent, so only the strokes
// show over the bar. painter.end() finishes painting before the pixmap is handed to the icon.
QIcon ToolbarIcon(int image) {
    QPixmap pixmap(kToolbarImageSize, kToolbarImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Draw(painter, image);
    painter.end();
    return QIcon(pixmap);
}

void BuildToolbar(QToolBar& bar, const CLegacyUserProfile* profile) {
    bar.clear();
    bar.setIconSize(QSize(kToolbarImageSize, kToolbarImageSize));
    // Without a profile the bar stays empty, although its icon size has already been set.
    if (!profile) return;
    int group = -1;
    int inGroup = 0;
    for (const ToolbarButton& b : ToolbarButtons()) {
        // A separator is added only when a new group starts after a group that added buttons. For
        // example, groups 1, 1, 2 with nothing locked give two buttons, a separator, then one
        // button. If all of group 1 is locked, no separator comes before group 2.
        if (b.group != group) {
            if (inGroup > 0) bar.addSeparator();
            group = b.group;
            inGroup = 0;
        }
        // Group 0 buttons ignore locks, so they appear for every profile. In other groups, a
        // locked key skips just that button and does not end its group.
        if (b.group != 0 && MenuKeyLocked(profile, b.key)) continue;
        // b.image both picks the picture and indexes kButtonNames, so it must lie in the range
        // 0-14.
        QAction* action = bar.addAction(ToolbarIcon(b.image), kButtonNames[b.image]);
        // The data is the pair [Fixed kind, command number], both stored as ints.
        action->setData(QVariantList{static_cast<int>(CommandKind::Fixed), ToInt(b.command)});
        action->setToolTip(kButtonNames[b.image]);
        // widgetForAction returns the button the bar created for this action; fixing its size
        // gives every button the same 25-by-24 cell.
        if (QWidget* button = bar.widgetForAction(action))
            button->setFixedSize(kToolbarButtonWidth, kToolbarButtonHeight);
        // Counts the buttons shown in the current group, which the separator test at the next
        // group change relies on.
        ++inGroup;
    }
}

}  // namespace calvora
