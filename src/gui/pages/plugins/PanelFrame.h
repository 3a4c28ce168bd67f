#pragma once
// The standard panel frame: a border the user resizes a panel by, a title strip (group, title,
// text 3 and units) the user moves it by, a close button and an anchor button. The display sits
// inside it by GetFrameInsets; the frame only reports presses to its host, which does the
// selecting, moving and resizing.

#include <QWidget>
#include <string>

#include "devices/ParameterInterface.h"
#include "pages/PlugInInterfaces.h"

namespace calvora {

class PanelFramePlugIn : public QWidget, public IORVPanelFrameIN1, public IORVGroupFrame {
    Q_OBJECT

  public:
    static constexpr int kBorder = 3;  // left, right and bottom inset; the grip of the edges
    static constexpr int kStrip = 17;  // top inset: the title strip, its top pixels the top grip
    static constexpr int kCorner = 10; // a grip this close to a corner takes both edges

    explicit PanelFramePlugIn(QWidget* parent);

    // ---- IORVPanelFrameIN1 ----
    void SetHost(IORVPanelFrameOUT1* host) override { m_host = host; }
    void SetFrameSelected(bool selected) override;
    void SetFrameAnchored(bool anchored) override;
    void GetFrameInsets(int& left, int& top, int& right, int& bottom) const override;

    // ---- IORVGroupFrame ----
    void Refresh(int how) override;
    void SetFrameGroup(const std::string& group) override;
    void SetFrameTitle(const std::string& title) override;
    void SetFrameText3(const std::string& text3) override;
    void SetFrameUnits(const std::string& units) override;

    bool IsSelected() const { return m_selected; }
    bool IsAnchored() const { return m_anchored; }

    // What a press at a point does.
    struct Hit {
        enum Kind { Nothing, Edge, Strip, Close, Anchor };
        Kind kind = Nothing;
        int edges = 0;  // PanelEdge bits, for Edge
    };
    Hit HitTest(const QPoint& at) const;
    QRect CloseButton() const;
    QRect AnchorButton() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

  private:
    IORVPanelFrameOUT1* m_host = nullptr;
    bool m_selected = false;
    bool m_anchored = false;
    Hit::Kind m_hover = Hit::Nothing;
    std::string m_group, m_title, m_text3, m_units;
};

}  // namespace calvora
