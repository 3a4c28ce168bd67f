#pragma once
// The interfaces between a panel's hosts and its plug-ins. A display plug-in implements
// IORVDisplayIN1 (its host calls it) and the parameter interface of its parameter group
// (devices/ParameterInterface.h: the group feeds it the parameter's description and data);
// the frame plug-in implements IORVPanelFrameIN1. The hosts implement the OUT interfaces, which
// the plug-ins call back. Everything runs on the user-interface thread.

#include <string>

namespace calvora {

// Implemented by the host of a display (the panel's display host, a data window).
class IORVDisplayOUT1 {
  public:
    virtual ~IORVDisplayOUT1() = default;
    // A context menu asked for at (x, y) in the display's coordinates.
    virtual void OnContextMenu(int x, int y) = 0;
    virtual void OnKeyDown(int virtualKey) = 0;
    virtual void OnKeyUp(int virtualKey) = 0;
    // A setting of the plug-in changed (its state text will differ): the page is modified.
    virtual void OnModified(bool modified) = 0;
    // The user picked a state (a switch position): the key of that state.
    virtual void OnChange(int key) = 0;
    virtual void OnIndexingChanged() = 0;
    virtual void OnReformat() = 0;
};

// Implemented by a display plug-in.
class IORVDisplayIN1 {
  public:
    virtual ~IORVDisplayIN1() = default;
    virtual void SetHost(IORVDisplayOUT1* host) = 0;
    // 1 after the window order changed; also when new data arrived.
    virtual void Refresh(int how) = 0;
    // The state text saved as the panel's "State": "key=value;…" without commas.
    virtual std::string GetStateText() const = 0;
    virtual void SetStateText(const std::string& state) = 0;
    virtual void Activate(bool active) = 0;
    // Named commands ("clear watches", "start watch", "watch:…", "stop watch", data window and
    // mapping commands). result receives the plug-in's answer; false for a command it does not
    // know.
    virtual bool ExecuteCommand(const std::string& command, const std::string& argument,
                                std::string& result) = 0;
    virtual void GetMinimumSize(int& width, int& height) const = 0;
};

// Implemented by the host of a panel frame.
class IORVPanelFrameOUT1 {
  public:
    virtual ~IORVPanelFrameOUT1() = default;
    // Select this panel; with begin a move starts (the mouse is captured).
    virtual void OnSelect(bool beginMove) = 0;
    // Begin a resize from the edges of the code (PanelEdge bits).
    virtual void OnResize(int edges) = 0;
    virtual void OnClose() = 0;
    virtual void OnToggleAnchor() = 0;
};

// Implemented by the panel frame plug-in.
class IORVPanelFrameIN1 {
  public:
    virtual ~IORVPanelFrameIN1() = default;
    virtual void SetHost(IORVPanelFrameOUT1* host) = 0;
    virtual void SetFrameSelected(bool selected) = 0;
    virtual void SetFrameAnchored(bool anchored) = 0;
    // By how much the display sits inside the frame.
    virtual void GetFrameInsets(int& left, int& top, int& right, int& bottom) const = 0;
};

}  // namespace calvora
