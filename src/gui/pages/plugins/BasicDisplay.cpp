/*
 * Paints the reading as a single value with its units on the watch look's background and
 * foreground colours.
 */
#include <QPainter>

#include "gui/pages/plugins/Displays.h"
#include "gui/pages/plugins/InstrumentStyle.h"

namespace calvora {

QString BasicDisplayPlugIn::DisplayedText() const {
    if (Look().showMessage) return QString::fromStdString(Look().message);
    // Shows "---" both when no cell could be read and when the reading produced no text.
    if (!Current().present || Current().text.empty()) return QStringLiteral("---");
    return QString::fromStdString(Current().text);
}

void BasicDisplayPlugIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), Background());
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -2);
    // Units are dropped for state names and while a watch message is shown.
    const bool numeric = !IsStringScaled() && !Look().showMessage;
    style::DrawValue(p, box, DisplayedText(), numeric ? QString::fromStdString(Units()) : QString(),
                     Foreground(), 72);
}

}  // namespace calvora
