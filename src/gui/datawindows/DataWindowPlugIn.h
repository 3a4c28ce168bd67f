#pragma once
// What a data window's frame needs of the editor plug-in inside it: commands, the state text it
// keeps between uses, and a repaint when the data changed.

#include <QWidget>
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

  signals:
    void StatusChanged(const QString& text);
};

}  // namespace calvora
