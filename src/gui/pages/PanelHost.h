#pragma once
// One panel of the shown page: its frame and display widgets on the page view and the parameter
// group that binds its parameter to a device. It answers the plug-ins' calls by handing them to
// the pages feature.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "gui/pages/PanelParts.h"
#include "pages/PageManager.h"
#include "pages/PlugInInterfaces.h"

class QWidget;

namespace calvora {

class CORVData_ParameterGroup;
class CORVVirtualECU;
class UpdatePoster;

// What a panel asks of the page it sits on.
class PanelHostEvents {
  public:
    virtual ~PanelHostEvents() = default;
    virtual void PanelSelected(CORVData_View& panel, bool beginMove) = 0;
    virtual void PanelResizeBegun(CORVData_View& panel, int edges) = 0;
    virtual void PanelCloseRequested(CORVData_View& panel) = 0;
    virtual void PanelAnchorToggled(CORVData_View& panel) = 0;
    virtual void PanelModified() = 0;
    virtual void PanelStateChosen(CORVData_View& panel, int key) = 0;
    virtual void PanelContextMenu(CORVData_View& panel, int x, int y) = 0;
};

// CreateWindows codes.
namespace PanelWindows {
inline constexpr int Created = 0;
inline constexpr int NoParent = 1;
inline constexpr int NoFrame = 2;
inline constexpr int NoDisplay = 4;
}  // namespace PanelWindows

inline constexpr const char* kCreateWindowsFailedText =
    "ActivateView():CreateWindows()!=0  This shouldn't happen.";

class PanelHost : public IORVDisplayOUT1, public IORVPanelFrameOUT1 {
  public:
    PanelHost(CORVData_View& panel, PanelHostEvents& events);
    ~PanelHost() override;
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    CORVData_View& Panel() { return m_panel; }
    CORVData_ParameterGroup* Group() const { return m_group; }
    QWidget* FrameWidget() const { return m_frameWidget; }
    QWidget* DisplayWidget() const { return m_displayWidget; }
    IORVDisplayIN1* Display() const { return m_display.display; }

    // The frame and display widgets as children of the view; a PanelWindows code.
    int CreateWindows(QWidget* view);
    // Binds the panel's parameter to the device in a new group: false when the parameter
    // cannot be found or bound (the panel then stays without data).
    bool Bind(CORVVirtualECU& ecu, const std::string& device, std::shared_ptr<UpdatePoster> poster);
    // Moves the frame to the rectangle and the display inside it.
    void Place(const PixelRect& rect);
    void SetSelected(bool selected);
    void ApplyAnchor();
    void SendWatches();
    // The display's state text into the panel record.
    void SaveState();

    // IORVDisplayOUT1
    void OnContextMenu(int x, int y) override;
    void OnKeyDown(int) override {}
    void OnKeyUp(int) override {}
    void OnModified(bool modified) override;
    void OnChange(int key) override;
    void OnIndexingChanged() override {}
    void OnReformat() override {}
    // IORVPanelFrameOUT1
    void OnSelect(bool beginMove) override;
    void OnResize(int edges) override;
    void OnClose() override;
    void OnToggleAnchor() override;

  private:
    CORVData_View& m_panel;
    PanelHostEvents& m_events;
    CORVVirtualECU* m_ecu = nullptr;
    CORVData_ParameterGroup* m_group = nullptr;
    FrameParts m_frame;
    DisplayParts m_display;
    // The widgets are children of the page view, which may be deleted first.
    QPointer<QWidget> m_frameWidget;
    QPointer<QWidget> m_displayWidget;
};

}  // namespace calvora
