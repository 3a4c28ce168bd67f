/*
 * Builds one panel's frame and display widgets on the page view, binds its parameter to a device
 * in a new parameter group, and forwards the plug-ins' callbacks to the PanelHostEvents owner.
 * CreateWindows must succeed before Bind, which needs the display's parameters. Place, SetSelected
 * and ApplyAnchor then handle geometry and stacking. The destructor removes the group from the ECU
 * that made it and deletes the widgets that still exist.
 */
#include "gui/pages/PanelHost.h"

#include <QWidget>

#include "devices/ParameterGroup.h"
#include "devices/VirtualECU.h"
#include "pages/Watches.h"

namespace calvora {

PanelHost::PanelHost(CORVData_View& panel, PanelHostEvents& events)
    : m_panel(panel), m_events(events) {}

PanelHost::~PanelHost() {
    // m_group is non-null only after a successful Bind, so the group is deleted once.
    if (m_ecu && m_group) m_ecu->DeleteParameterGroup(m_group);
    // The QPointers are null once the view has deleted the widgets, and deleting null does
    // nothing.
    delete m_displayWidget.data();
    delete m_frameWidget.data();
}

int PanelHost::CreateWindows(QWidget* view) {
    // A missing view or existing display gives NoParent, so a second call creates nothing; an
    // empty frame name makes the frame optional.
    if (!view || m_display.widget) return PanelWindows::NoParent;
    if (!m_panel.frame.empty()) {
        m_frame = CreateFrameParts(m_panel.frame, view);
        // Each failure deletes the widgets made so far and resets the parts, leaving the host as
        // before the call.
        if (!m_frame.widget || !m_frame.frame) {
            delete m_frame.widget;
            m_frame = {};
            return PanelWindows::NoFrame;
        }
        m_frame.frame->SetHost(this);
        // Starts unanchored; ApplyAnchor below sets the panel's real state.
        m_frame.frame->SetFrameAnchored(false);
    }
    m_display = CreateDisplayParts(m_panel.display, view);
    if (!m_display.widget || !m_display.display || !m_display.parameters) {
        delete m_display.widget;
        delete m_frame.widget;
        m_display = {};
        m_frame = {};
        return PanelWindows::NoDisplay;
    }
    m_display.display->SetHost(this);
    // The QPointers are taken only once both parts exist.
    m_frameWidget = m_frame.widget;
    m_displayWidget = m_display.widget;
    if (!m_panel.state.empty()) m_display.display->SetStateText(m_panel.state);
    ApplyAnchor();
    return PanelWindows::Created;
}

bool PanelHost::Bind(CORVVirtualECU& ecu, const std::string& device,
                     std::shared_ptr<UpdatePoster> poster) {
    // Fails without touching the ECU until CreateWindows has succeeded.
    if (!m_display.parameters) return false;
    m_ecu = &ecu;
    m_group = ecu.CreateParameterGroup();
    // The panel shows its parameter itself; an alarm of the same name (whose presentation
    // switches with another ECU setting) would add that setting's records to the page's
    // realtime, which these displays do not use.
    if (ecu.AddToGroupByName(m_group, device, m_panel.tag, 1, MemberLookup::ParametersOnly,
                             MemberBuffer::Shared) != 0) {
        // The failed group is deleted and m_group reset, so the destructor does not delete it
        // again.
        ecu.DeleteParameterGroup(m_group);
        m_group = nullptr;
        return false;
    }
    ecu.BindGroup(m_group, m_display.parameters, m_frame.group, m_display.refresh,
                  std::move(poster));
    // Watches are sent only once the parameter is bound.
    SendWatches();
    return true;
}

void PanelHost::Place(const PixelRect& r) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (m_frame.widget) {
        // The frame gets the whole rectangle and the display the rectangle less the frame's
        // insets, which stay 0 without a frame: 100x80 at (10,20) with insets 2,18,2,2 puts the
        // display at (12,38), 96x60.
        m_frame.widget->setGeometry(r.left, r.top, r.Width(), r.Height());
        m_frame.frame->GetFrameInsets(left, top, right, bottom);
    }
    if (m_display.widget)
        m_display.widget->setGeometry(r.left + left, r.top + top, r.Width() - left - right,
                                      r.Height() - top - bottom);
}

void PanelHost::SetSelected(bool selected) {
    if (m_frame.frame) m_frame.frame->SetFrameSelected(selected);
    // Deselecting only clears the frame mark; selecting raises frame then display so the display
    // stays on top.
    if (!selected) return;
    if (m_frame.widget) m_frame.widget->raise();
    if (m_display.widget) m_display.widget->raise();
    if (m_display.display) {
        m_display.display->Refresh(1);
        m_display.display->Activate(true);
    }
}

void PanelHost::ApplyAnchor() {
    if (m_frame.frame) m_frame.frame->SetFrameAnchored(m_panel.anchored);
    // Anchored panels sit below the others.
    if (m_panel.anchored) {
        // Lowering display then frame, or raising frame then display, keeps each display above its
        // own frame.
        if (m_display.widget) m_display.widget->lower();
        if (m_frame.widget) m_frame.widget->lower();
    } else {
        if (m_frame.widget) m_frame.widget->raise();
        if (m_display.widget) m_display.widget->raise();
    }
}

void PanelHost::SendWatches() {
    if (!m_display.display) return;
    std::string result;
    // Each watch command runs on the display; the shared result text is never read.
    for (const auto& [command, argument] : WatchCommands(m_panel.watches))
        m_display.display->ExecuteCommand(command, argument, result);
}

void PanelHost::SaveState() {
    if (m_display.display) m_panel.state = m_display.display->GetStateText();
}

void PanelHost::OnContextMenu(int x, int y) {
    m_events.PanelContextMenu(m_panel, x, y);
}

void PanelHost::OnModified(bool modified) {
    if (modified) m_events.PanelModified();
}

void PanelHost::OnChange(int key) {
    m_events.PanelStateChosen(m_panel, key);
}

void PanelHost::OnSelect(bool beginMove) {
    m_events.PanelSelected(m_panel, beginMove);
}

void PanelHost::OnResize(int edges) {
    m_events.PanelResizeBegun(m_panel, edges);
}

void PanelHost::OnClose() {
    m_events.PanelCloseRequested(m_panel);
}

void PanelHost::OnToggleAnchor() {
    m_events.PanelAnchorToggled(m_panel);
}

}  // namespace calvora
