#pragma once
// The look shared by the display and frame plug-ins: a dark instrument style, and fonts sized so
// that a text fits the box it is given (panels can be very small).

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <Qt>

class QPainter;

namespace calvora::style {

inline QColor Face() { return QColor(0x1d, 0x22, 0x29); }        // display background
inline QColor Ink() { return QColor(0xe8, 0xec, 0xf1); }         // values
inline QColor Muted() { return QColor(0x8a, 0x94, 0xa3); }       // units, labels, ticks
inline QColor Track() { return QColor(0x33, 0x3b, 0x46); }       // empty bar, dial rim, grid
inline QColor Accent() { return QColor(0x4f, 0xc3, 0xf7); }      // bar fill, trace, needle
inline QColor Selected() { return QColor(0xff, 0xb3, 0x00); }    // selection highlight
inline QColor Strip() { return QColor(0x2a, 0x31, 0x3b); }       // frame title strip
inline QColor StripSelected() { return QColor(0x3a, 0x46, 0x57); }
inline QColor Border() { return QColor(0x12, 0x15, 0x1a); }

// A font of the application's family, at the largest pixel size (between minimum and maximum)
// at which text fits box, bold when asked.
QFont FitFont(const QString& text, const QRectF& box, int minimumPixels, int maximumPixels,
              bool bold = false);

// A small fixed-size font for labels.
QFont LabelFont(int pixels, bool bold = false);

// A value as large as box allows with its units: beneath it when the box is tall enough, else
// beside it. maximumPixels caps the value's size.
void DrawValue(QPainter& painter, const QRectF& box, const QString& value, const QString& units,
               const QColor& ink, int maximumPixels = 64,
               Qt::Alignment alignment = Qt::AlignCenter);

}  // namespace calvora::style
