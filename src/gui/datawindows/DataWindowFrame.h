#pragma once
// A data window on the screen: a top-level QMainWindow whose menu bar holds the window's commands
// (texts from the language table) and whose client area holds the editor plug-in. The core
// window (CORVDataWindow) decides; the frame shows and forwards.

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

#include "datawindows/DataWindowHost.h"

class QAction;
class QMenu;

namespace calvora {

class CORVDataWindow;
class CORVStringTable;
class DataWindowPlugInWidget;

class CDataWindowFrame : public QMainWindow {
    Q_OBJECT
  public:
    CDataWindowFrame(CORVDataWindow& window, DataWindowPlugInWidget* plugIn,
                     const CORVStringTable* strings, QWidget* parent = nullptr);
    ~CDataWindowFrame() override;

    CORVDataWindow* Window() const { return m_window; }
    DataWindowPlugInWidget* PlugIn() const { return m_plugIn; }
    // The action of a window command (4096 ...), or null.
    QAction* Action(int command) const;
    // Runs a window command as its menu item does.
    bool Run(int command);
    void UpdateCommands();
    void SetWindowList(const std::vector<std::string>& titles);
    void SetAlwaysOnTop(bool onTop);
    // The core window is gone: the frame closes without asking.
    void Detach();

    // The main window's Get Data (Ctrl+U in every data window).
    std::function<void()> getData;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QAction* AddCommand(QWidget* menu, const char* key, const char* english, int command);

    CORVDataWindow* m_window;
    DataWindowPlugInWidget* m_plugIn;
    const CORVStringTable* m_strings;
    QMenu* m_windowMenu = nullptr;
    std::map<int, QAction*> m_actions;
    std::vector<QAction*> m_windowItems;
};

// The core window's view of a frame. The frame may outlive it for a moment (deleted later), so
// a close that the core window started never reaches back into it.
class FrameView : public IDataWindowView {
  public:
    explicit FrameView(CDataWindowFrame* frame) : m_frame(frame) {}
    ~FrameView() override;

    bool ExecuteCommand(const std::string& command, const std::string& argument) override;
    std::string GetStateText() const override;
    void SetStateText(const std::string& state) override;
    void SetTitle(const std::string& title) override;
    void EnableCommands(std::uint32_t capabilities) override;
    void SetAlwaysOnTop(bool onTop) override;
    void SetWindowList(const std::vector<std::string>& titles) override;
    void Show() override;
    void BringToFront() override;
    void Minimise() override;
    void ShowNormal() override;
    std::optional<WindowRect> PreferredRect() const override;
    void MoveTo(const WindowRect& rect) override;
    WindowRect Geometry() const override;
    void Repaint() override;

    CDataWindowFrame* Frame() const { return m_frame; }

  private:
    QPointer<CDataWindowFrame> m_frame;
};

}  // namespace calvora
