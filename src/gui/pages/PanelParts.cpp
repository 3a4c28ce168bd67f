#include "gui/pages/PanelParts.h"

#include "gui/pages/plugins/PlugInRegistry.h"

namespace calvora {

// The panel's host owns the widgets from here on (and deletes them with the panel).
DisplayParts CreateDisplayParts(const std::string& className, QWidget* parent) {
    std::unique_ptr<DisplayPlugIn> display = CreateDisplayPlugIn(className, parent);
    if (!display) return {};
    DisplayPlugIn* widget = display.release();
    return {widget, widget, widget, widget};
}

FrameParts CreateFrameParts(const std::string& className, QWidget* parent) {
    std::unique_ptr<PanelFramePlugIn> frame = CreateFramePlugIn(className, parent);
    if (!frame) return {};
    PanelFramePlugIn* widget = frame.release();
    return {widget, widget, widget};
}

}  // namespace calvora
