#pragma once
// The map editor's graph: one line per row of the map across the columns' break points, drawn in
// the nine colours of the Preferences page, with the cursor at the current column and the
// current, previous and next rows picked out.

#include <QColor>
#include <QWidget>
#include <array>

namespace calvora {

class CEditorModel;

class MapGraph : public QWidget {
    Q_OBJECT
  public:
    // The colours in the order of the Preferences page.
    enum Colour {
        Back, Grid, Cursor, AllLines, CurrentLine, PreviousLine, NextLine, InterPrevious,
        InterNext, ColourCount
    };

    explicit MapGraph(const CEditorModel& model, QWidget* parent = nullptr);
    void SetColour(int which, QColor colour);
    QColor ColourOf(int which) const { return m_colours[static_cast<std::size_t>(which)]; }
    void SetCurrent(int row, int column);
    QSize sizeHint() const override { return {480, 220}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const CEditorModel& m_model;
    std::array<QColor, ColourCount> m_colours;
    int m_row = 0, m_column = 0;
};

}  // namespace calvora
