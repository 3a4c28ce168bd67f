/*
 * Creates plug-ins from their class names and works out where a display sits inside a panel. The
 * factories compare exact names and return null for any other name. DisplayRectInFrame subtracts a
 * frame's insets from the panel rectangle.
 */
#include "gui/pages/plugins/PlugInRegistry.h"

#include <algorithm>

#include "gui/pages/plugins/Displays.h"

namespace calvora {

// Only these five exact names give a display. The frame's name and any other name give null.
std::unique_ptr<DisplayPlugIn> CreateDisplayPlugIn(std::string_view name, QWidget* parent) {
    if (name == "ORVAXBasicDisplay") return std::make_unique<BasicDisplayPlugIn>(parent);
    if (name == "ORVAXBarGraph") return std::make_unique<BarGraphPlugIn>(parent);
    if (name == "ORVAXFullDial") return std::make_unique<FullDialPlugIn>(parent);
    if (name == "ORVAXPenPlotter") return std::make_unique<PenPlotterPlugIn>(parent);
    if (name == "ORVAXSwitch") return std::make_unique<SwitchPlugIn>(parent);
    return nullptr;
}

std::unique_ptr<PanelFramePlugIn> CreateFramePlugIn(std::string_view name, QWidget* parent) {
    if (name == "ORVPanelFrame") return std::make_unique<PanelFramePlugIn>(parent);
    return nullptr;
}

// Width and height are kept at zero or above when the insets add up to more than the panel. For
// example, a panel 4 wide with insets of 3 and 3 gives width 0.
QRect DisplayRectInFrame(const QRect& panel, const IORVPanelFrameIN1* frame) {
    if (!frame) return panel;
    int left = 0, top = 0, right = 0, bottom = 0;
    frame->GetFrameInsets(left, top, right, bottom);
    const int width = std::max(0, panel.width() - left - right);
    const int height = std::max(0, panel.height() - top - bottom);
    return QRect(panel.left() + left, panel.top() + top, width, height);
}

}  // namespace calvora
