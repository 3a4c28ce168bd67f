#pragma once
// The widgets of one panel as its hosts see them: the display plug-in with the interfaces its
// host and its parameter group call, and the frame plug-in with its own.

#include <string>

class QWidget;

namespace calvora {

class IORVDisplayIN1;
class IORVGroupDisplay;
class IORVGroupFrame;
class IORVPanelFrameIN1;
class IORVParameterInterface;

struct DisplayParts {
    QWidget* widget = nullptr;
    IORVDisplayIN1* display = nullptr;
    IORVParameterInterface* parameters = nullptr;
    IORVGroupDisplay* refresh = nullptr;
};

struct FrameParts {
    QWidget* widget = nullptr;
    IORVPanelFrameIN1* frame = nullptr;
    IORVGroupFrame* group = nullptr;
};

// A display or frame plug-in by class name, as a child of parent; empty parts for a name no
// plug-in has.
DisplayParts CreateDisplayParts(const std::string& className, QWidget* parent);
FrameParts CreateFrameParts(const std::string& className, QWidget* parent);

}  // namespace calvora
