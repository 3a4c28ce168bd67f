#pragma once
// Draws what the page view itself shows of the current page, below the panels: the connectors'
// arrows with their labels, and the shortcuts' pictures with their legends.

#include <QWidget>

namespace calvora {

class PagesFeature;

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
