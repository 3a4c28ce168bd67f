#pragma once
// Creating plug-ins by class name (the names of pages/PlugIns.h), and where a display sits in
// its frame.

#include <QRect>
#include <memory>
#include <string_view>

#include "gui/pages/plugins/DisplayPlugIn.h"
#include "gui/pages/plugins/PanelFrame.h"

namespace calvora {

// A new display plug-in of that class as a child of parent, or null for a name that is not a
// display this program has (the frame's name, the editors, unknown names).
std::unique_ptr<DisplayPlugIn> CreateDisplayPlugIn(std::string_view className, QWidget* parent);

// A new frame plug-in of that class, or null when the name is not a frame.
std::unique_ptr<PanelFramePlugIn> CreateFramePlugIn(std::string_view className, QWidget* parent);

// The display's rectangle inside a panel rectangle: less the frame's insets, the whole rectangle
// without a frame. Never narrower or lower than 0.
QRect DisplayRectInFrame(const QRect& panel, const IORVPanelFrameIN1* frame);

}  // namespace calvora
