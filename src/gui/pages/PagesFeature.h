#pragma once
// The pages of the desktop application: the session's page set, the current page's panels on the
// page view with their live values, the Page and Panel commands, and the mouse on the page
// (select, move and resize panels by whole grid cells, shortcuts, Tab and Shift+Tab, hot keys).

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImageTransfer.h"
#include "app/Session.h"
#include "gui/pages/PanelHost.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/PageView.h"
#include "gui/pages/PageDialogs.h"
#include "pages/Connectors.h"
#include "pages/HotKeys.h"
#include "pages/PageSet.h"
#include "pages/UseTargets.h"

namespace calvora {

class CORVFrameWindow;
class CRealtimeSubscription;
class PageOverlay;
class QtUpdatePoster;

class PagesFeature : public QObject, public SessionHooks, public PageViewSource,
                     public PanelHostEvents, public RealtimeControl {
    Q_OBJECT
  public:
    explicit PagesFeature(CORVFrameWindow& window);
    ~PagesFeature() override;

    CPageSet& Pages() { return m_pages; }
    const CPageSet& Pages() const { return m_pages; }
    // The hosts of the shown page's panels, in panel order.
    const std::vector<std::unique_ptr<PanelHost>>& Hosts() const { return m_hosts; }
    CORVData_View* Selected() const { return m_selected; }

    // Shows the current page of the set (hiding the one shown before).
    void ShowCurrent();
    // Adds a panel for the parameter of that group and title with the given view type on the
    // current page, bound to the current ECU device; false when there is no current page or the
    // parameter cannot be bound.
    bool AddPanel(const std::string& group, const std::string& title, const std::string& viewType);
    void RemoveSelected();
    void Select(CORVData_View* panel);
    // Realtime for the shown page's panels on the current ECU.
    void StartRealtime();
    void StopRealtime();
    bool RealtimeRunning() const { return m_live != nullptr; }
    // RealtimeControl: commands and transfers pause the page's values.
    bool IsRunning() override { return RealtimeRunning(); }
    void Stop() override { StopRealtime(); }
    void Start() override { StartRealtime(); }

    // Opens a data window for a shortcut or hot key (group, title, device, view type, grouped);
    // the data windows register it.
    using DataWindowOpen = std::function<bool(const std::string&, const std::string&,
                                              const std::string&, const std::string&, bool)>;
    void SetDataWindowOpen(DataWindowOpen open) { m_openDataWindow = std::move(open); }
    // Shortcuts and hot keys.
    bool UseShortcut(const CORVData_ShortCut& shortcut);
    bool UseHotKey(const std::string& number);
    void NewShortcut();
    void ShortcutProperties(CORVData_ShortCut& shortcut);
    void HotKeysDialog();
    std::vector<CORVData_HotKey>& HotKeys() { return m_hotKeys; }

    // SessionHooks (forwarded by the main window)
    bool LoadOpenPages(const std::string& configurationDirectory,
                       const std::string& fileName) override;
    void SessionShown() override;
    void SessionEnding() override;
    // PageViewSource
    PageViewState ViewState() const override;
    // PanelHostEvents
    void PanelSelected(CORVData_View& panel, bool beginMove) override;
    void PanelResizeBegun(CORVData_View& panel, int edges) override;
    void PanelCloseRequested(CORVData_View& panel) override;
    void PanelAnchorToggled(CORVData_View& panel) override;
    void PanelModified() override;
    void PanelStateChosen(CORVData_View& panel, int key) override;
    void PanelContextMenu(CORVData_View& panel, int x, int y) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Register();
    void HidePage();
    void PlaceAll();
    PanelHost* HostOf(const CORVData_View* panel) const;
    PixelRect Client() const;
    std::optional<TitlePage> Title() const;
    void Modified();
    bool Allowed(const char* featureSet) const;
    bool AskSaveModified(CORVPageManager* page);
    // A panel's widgets on the view with its group bound to the device; null when the widgets
    // cannot be created. bound tells whether the parameter could be bound.
    std::unique_ptr<PanelHost> MountPanel(CORVData_View& panel, bool& bound);
    void BeginDrag(CORVData_View& panel, bool resize, int edges);
    bool SavePage(CORVPageManager& page);
    MissingParametersQuestion MissingQuestion();

    void NewPage();
    void OpenPage();
    void ClosePage();
    void SaveCurrent();
    void SaveCurrentAs();
    void DeletePage();
    void PageProperties();
    void AddPanelCommand();
    void Step(bool next);
    void AlertSetup(CORVData_View& panel);
    CORVData_ShortCut* ShortcutAt(const QPoint& viewPoint) const;
    std::vector<CORVData_ShortCut*> ShortcutsAt(const QPoint& viewPoint) const;
    void ShortcutMenu(CORVData_ShortCut& shortcut, const QPoint& global);
    void SetConnectorStart(const calvora::ConnectorEnd& start);
    void SetConnectorEnd(const calvora::ConnectorEnd& end);
    void DragTo(const QPoint& viewPoint);
    void EndDrag();
    // "Select Parameter" with a Data Source list for a shortcut's or hot key's target.
    std::optional<ParameterChoice> ChooseTarget();
    std::string HotKeysPath() const;
    // The page's mouse and keys for shortcuts and hot keys; true when the event was used.
    bool ShortcutMouse(QEvent* event);
    bool HotKeyKeys(QEvent* event);
    class Opener;

    CORVFrameWindow& m_window;
    // The window's view and the overlay on it: the window deletes them, possibly before this.
    QPointer<CCalvora5View> m_view;
    CPageSet m_pages;
    std::vector<std::unique_ptr<PanelHost>> m_hosts;
    std::unique_ptr<CRealtimeSubscription> m_live;
    std::shared_ptr<QtUpdatePoster> m_poster;
    QPointer<PageOverlay> m_overlay;
    CORVData_View* m_selected = nullptr;
    CORVPageManager* m_shown = nullptr;
    // A move (edges 0) or resize under way: the panel, the edges and the last grid cell.
    struct Drag {
        CORVData_View* panel = nullptr;
        int edges = 0;
        bool resize = false;
        PixelPoint cell;
    };
    std::optional<Drag> m_drag;
    QPoint m_press;  // the last mouse press on the page, in view coordinates
    CORVData_View* m_closing = nullptr;  // removed when the mouse button is released
    std::string m_configurationFolder;
    std::string m_openPagesFile;
    bool m_sessionPages = false;
    std::vector<CORVData_Watch> m_alertClipboard;
    PendingConnector m_pending;
    DataWindowOpen m_openDataWindow;
    std::vector<CORVData_HotKey> m_hotKeys;
    HotKeyCollector m_hotKeyCollector;
    CORVData_ShortCut* m_shortcutDrag = nullptr;  // Copy and Paste between panels' alerts  // the session has an open-page file to save at its end
};

// Creates the pages feature of the main window.
void RegisterPagesFeature(CORVFrameWindow& window);

}  // namespace calvora
