#pragma once
// The page view: the main window's central area. It paints the page background (fill colour and
// bitmap) for the current page; pages plug in through PageViewSource.

#include <QWidget>

#include "app/Background.h"

namespace calvora {

struct Settings;

// What the view needs to know about the open pages.
class PageViewSource {
  public:
    virtual ~PageViewSource() = default;
    virtual PageViewState ViewState() const = 0;
};

class CCalvora5View : public QWidget {
    Q_OBJECT
  public:
    // settings: the document's, read on every paint. source: nullptr while no pages exist.
    explicit CCalvora5View(const Settings& settings, QWidget* parent = nullptr);

    void SetSource(const PageViewSource* source);
    PageViewState State() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const Settings& m_settings;
    const PageViewSource* m_source = nullptr;
};

// 0x00BBGGRR as a colour.
QColor ColourFromRef(std::uint32_t colour);
std::uint32_t RefFromColour(const QColor& colour);

// Paints the plan onto a device of the given size; the bitmap is read from its file here, and a
// file that cannot be read draws nothing beyond the fill.
void PaintBackground(QPainter& painter, const QSize& size, const BackgroundPlan& plan,
                     const QPalette& palette);

}  // namespace calvora
