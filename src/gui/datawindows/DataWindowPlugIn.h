#pragma once
// What a data window's frame needs of the editor plug-in inside it: commands, the state text it
// keeps between uses, and a repaint when the data changed.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

namespace calvora {

class DataWindowPlugInWidget : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    // A command of the window ("select parameter", "set focus", "send pending", a colour ...);
    // false for one the plug-in does not know.
    virtual bool ExecuteCommand(const std::string& command, const std::string& argument) = 0;
    virtual std::string GetStateText() const { return {}; }
    virtual void SetStateText(const std::string&) {}
    // The editor's data changed.
    virtual void Refresh() {}
    // The size the plug-in would like to be shown at.
    virtual QSize PreferredSize() const { return {480, 360}; }
    // The last command's status text for the frame's status bar.
    virtual QString Status() const { return {}; }
    // The live values a mapping run follows: the axis inputs' and the trim parameter's (NaN
    // when unknown).
    virtual void SetLiveValues(double, double, double) {}

    // Callbacks to the window's host (the mapping run): key down and key up with the two
    // modifier flags, a spare flag and the virtual-key code (true when taken), and a changed
    // cell (request flag, cell number high and low 32 bits).
    std::function<bool(bool, bool, bool, int)> keyDown;
    std::function<bool(bool, bool, bool, int)> keyUp;
    std::function<void(int, std::uint32_t, std::uint32_t)> cellChanged;

  signals:
    void StatusChanged(const QString& text);
};

}  // namespace calvora
