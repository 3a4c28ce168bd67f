#pragma once
// Draws what the page view itself shows of the current page, below the panels: the connectors'
// arrows with their labels, and the shortcuts' pictures with their legends.

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include "pages/ConnectorGeometry.h"

namespace calvora {

class PagesFeature;

// The page font (8.5 points of the widget's family) in which labels and legends are drawn, and
// the size of a text in it.
QFont PageFont(QFont base);
TextMeasure PageTextMeasure(const QFontMetrics& metrics);

class PageOverlay : public QWidget {
    Q_OBJECT
  public:
    PageOverlay(const PagesFeature& pages, QWidget* view);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const PagesFeature& m_pages;
};

}  // namespace calvora
