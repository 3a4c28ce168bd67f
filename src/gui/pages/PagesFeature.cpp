/*
 * Ties the page model to the frame window: it holds the open pages, one panel host for each panel
 * mounted on the shown page, the overlay, an optional realtime subscription, and the state of a
 * drag, a pending connector and a panel waiting to close. ShowCurrent is the central step.
 * HidePage stops realtime and saves and drops every host, then a host is mounted for each panel of
 * the current page, placed in view pixels and shown, and realtime restarts for bound panels that
 * follow the current device. Mouse and key input arrives through an event filter on the view and
 * on each panel's widgets, and commands go into the window's command table, gated by the ECU's
 * feature sets. Edits to a panel or page pass through Modified, so the window title reflects
 * unsaved changes.
 */
#include "gui/pages/PagesFeature.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "app/CommandRules.h"
#include "config/Parameter.h"
#include "config/Sections.h"
#include "devices/Device.h"
#include "devices/DeviceRequests.h"
#include "devices/RealtimeSubscription.h"
#include "devices/VirtualECU.h"
#include "config/Scales.h"
#include "gui/pages/AlertDialogs.h"
#include "gui/pages/ConnectorDialog.h"
#include "gui/pages/PageDialogs.h"
#include "gui/pages/PageOverlay.h"
#include "gui/pages/QtUpdatePoster.h"
#include "gui/shell/CORVFrameWindow.h"
#include "pages/ConnectorGeometry.h"
#include "pages/PanelDrag.h"
#include "pages/PanelInformation.h"
#include "pages/PlugIns.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace calvora {

namespace {

// Feature-set names passed to Allowed; when no ECU is loaded, every action they guard is allowed.
constexpr const char* kSetCreateDelete = "SET_PAGECREATEDELETE";
constexpr const char* kSetOpenClose = "SET_PAGEOPENCLOSE";
constexpr const char* kSetEditing = "SET_PAGEEDITING";

}  // namespace

// Installs itself as the view's event filter and source and as the window's page hooks, realtime
// control and title source; the destructor clears each of these, so the window keeps no pointer to
// this object once it is gone.
PagesFeature::PagesFeature(CORVFrameWindow& window)
    : QObject(&window),
      m_window(window),
      m_view(window.PageView()),
      m_poster(std::make_shared<QtUpdatePoster>(this)) {
    setObjectName("pagesFeature");
    CCalvora5View* view = m_view;
    // The overlay is a child of the view that covers it; ShowCurrent lowers it so panel widgets
    // paint on top.
    m_overlay = new PageOverlay(*this, view);
    view->installEventFilter(this);
    view->SetSource(this);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setMouseTracking(true);  // the hand cursor over shortcuts
    m_window.SetPageHooks(this);
    m_window.SetRealtimeControl(this);
    m_window.SetTitleSource([this] { return Title(); });
    Register();
}

PagesFeature::~PagesFeature() {
    m_window.SetPageHooks(nullptr);
    m_window.SetRealtimeControl(nullptr);
    m_window.SetTitleSource({});
    if (m_view) m_view->SetSource(nullptr);
    // HidePage runs last, so each host saves its panel state into the page before the hosts are
    // destroyed.
    HidePage();
}

// ---- session ----

bool PagesFeature::LoadOpenPages(const std::string& configurationDirectory,
                                 const std::string& fileName) {
    // The folder and file are kept for SaveSession at session end; the folder is also where new
    // pages are created and where Open Page starts.
    m_configurationFolder = configurationDirectory;
    m_openPagesFile = fileName;
    // No open-page file named: a session without a page list (nothing is saved at its end).
    m_sessionPages = !fileName.empty();
    if (!m_sessionPages) {
        m_pages.Clear();
        return true;
    }
    CCalvora5Doc& doc = m_window.Document();
    // The result is whatever LoadSession reports; MissingQuestion lets the person drop parameters
    // the configuration lacks.
    return m_pages.LoadSession(configurationDirectory, fileName, doc.ecu(), MissingQuestion());
}

void PagesFeature::SessionShown() {
    // Hot keys are reloaded each time a session is shown and cleared when it ends.
    m_hotKeys = LoadHotKeys(HotKeysPath());
    ShowCurrent();
}

void PagesFeature::SessionEnding() {
    // Hiding first makes each host write its state into its page before SaveSession writes the
    // pages out.
    HidePage();
    if (m_sessionPages)
        m_pages.SaveSession(m_configurationFolder, m_openPagesFile, &m_window.prompts());
    m_pages.Clear();
    m_sessionPages = false;
    m_hotKeys.clear();
}

// Builds the callback that page loading uses when a page names parameters the configuration lacks;
// it returns true only when the person answers Yes to removing them and continuing.
MissingParametersQuestion PagesFeature::MissingQuestion() {
    return [this](const std::string& missing, const std::string& fileName,
                  const std::string& title) {
        const std::string text = std::string(kParametersNotFoundText) + "\n\nPage: " + fileName +
                                 " (" + title + ")\n\n" + missing +
                                 "\nRemove parameters and continue?";
        return m_window.prompts().message(text, "Parameters Not Found", MessageButtons::YesNo,
                                          MessageIcon::Warning) == MessageAnswer::Yes;
    };
}

// ---- showing ----

PixelRect PagesFeature::Client() const {
    // Right and bottom are inclusive: a view 800 by 600 gives {0, 0, 799, 599}.
    const QWidget* view = m_view;
    return PixelRect{0, 0, view->width() - 1, view->height() - 1};
}

PanelHost* PagesFeature::HostOf(const CORVData_View* panel) const {
    // A linear search by pointer; a null panel, or a panel whose windows could not be created, has
    // no host and gives null.
    for (const auto& h : m_hosts)
        if (&h->Panel() == panel) return h.get();
    return nullptr;
}

void PagesFeature::HidePage() {
    // The subscription is built from the hosts' groups, so it is dropped before the hosts are.
    StopRealtime();
    for (const auto& h : m_hosts) h->SaveState();
    m_hosts.clear();
    // Selection, drag and shown page all point into the page being hidden, so they are cleared
    // with it.
    m_selected = nullptr;
    m_drag.reset();
    m_shown = nullptr;
    if (m_overlay) m_overlay->update();
}

void PagesFeature::ShowCurrent() {
    HidePage();
    CORVPageManager* page = m_pages.Current();
    m_shown = page;
    m_window.UpdateTitle();
    CCalvora5View* view = m_view;
    if (!page) {
        view->update();
        return;
    }
    // One message per page, however many panels fail; a panel that fails keeps its place in the
    // page but gets no host.
    bool reported = false;
    for (const auto& panel : page->panels) {
        bool bound = false;
        // A panel that mounts but does not bind is still shown.
        auto host = MountPanel(*panel, bound);
        if (!host) {
            if (!reported) m_window.prompts().inform(kCreateWindowsFailedText);
            reported = true;
            continue;
        }
        m_hosts.push_back(std::move(host));
    }
    // Panels are placed before they are shown, so they appear in position at once.
    PlaceAll();
    for (const auto& h : m_hosts) {
        if (h->FrameWidget()) h->FrameWidget()->show();
        h->DisplayWidget()->show();
        h->ApplyAnchor();
    }
    // The overlay goes below the panel widgets, so shortcuts and arrows are drawn underneath the
    // panels.
    m_overlay->lower();
    StartRealtime();
    view->update();
}

// Returns null when the host's windows cannot be created; bound tells whether the host bound to
// its parameter in the ECU.
std::unique_ptr<PanelHost> PagesFeature::MountPanel(CORVData_View& panel, bool& bound) {
    bound = false;
    auto host = std::make_unique<PanelHost>(panel, *this);
    if (host->CreateWindows(m_view) != PanelWindows::Created) return nullptr;
    CCalvora5Doc& doc = m_window.Document();
    const CORVData_Device* device = doc.CurrentDevice();
    // Panels follow the current ECU; the others are looked up with no device name.
    const std::string deviceName = panel.autoDevice && device ? device->displayName : "";
    if (doc.ecu()) bound = host->Bind(*doc.ecu(), deviceName, m_poster);
    // The filter on both widgets is what lets presses, drags and releases over a panel reach
    // eventFilter.
    if (host->FrameWidget()) host->FrameWidget()->installEventFilter(this);
    host->DisplayWidget()->installEventFilter(this);
    return host;
}

void PagesFeature::PlaceAll() {
    if (!m_shown) return;
    // The overlay is resized to the view each time, because the view's resize events end up here.
    m_overlay->setGeometry(m_view->rect());
    const PixelRect client = Client();
    for (const auto& h : m_hosts)
        if (const auto r = m_shown->PanelPixels(h->Panel(), client)) h->Place(*r);
    m_overlay->update();
}

void PagesFeature::StartRealtime() {
    StopRealtime();
    CCalvora5Doc& doc = m_window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    CORVData_Device* device = doc.CurrentDevice();
    // Realtime runs only for a current device that is an ECU and connected.
    if (!ecu || !device || !device->isEcu || !device->connected) return;
    std::vector<CORVData_ParameterGroup*> groups;
    for (const auto& h : m_hosts)
        if (h->Group() && h->Panel().autoDevice) groups.push_back(h->Group());
    if (groups.empty()) return;
    auto live = std::make_unique<CRealtimeSubscription>(*ecu, std::move(groups),
                                                        device->displayName);
    // A subscription that does not start is discarded, so m_live stays empty.
    if (live->Running()) m_live = std::move(live);
}

void PagesFeature::StopRealtime() {
    m_live.reset();
}

PageViewState PagesFeature::ViewState() const {
    PageViewState s;
    s.pageCount = static_cast<int>(m_pages.Count());
    s.hasCurrentPage = m_pages.Current() != nullptr;
    if (m_pages.Current()) s.currentPageBackground = m_pages.Current()->background;
    return s;
}

std::optional<TitlePage> PagesFeature::Title() const {
    const CORVPageManager* page = m_pages.Current();
    if (!page) return std::nullopt;
    TitlePage t;
    t.title = page->title;
    t.fileName = page->fileName;
    t.count = static_cast<int>(m_pages.Count());
    const auto& pages = m_pages.Pages();
    // The position is one-based: the second of three pages gives position 2 and count 3.
    t.position = static_cast<int>(std::find_if(pages.begin(), pages.end(),
                                               [page](const auto& p) { return p.get() == page; }) -
                                  pages.begin()) + 1;
    // Either flag means unsaved changes: modified is set through Modified, changed by Page
    // Properties.
    t.modified = page->modified || page->changed;
    return t;
}

void PagesFeature::Modified() {
    if (m_shown) m_shown->modified = true;
    m_window.UpdateTitle();
}

bool PagesFeature::Allowed(const char* featureSet) const {
    const CORVVirtualECU* ecu = m_window.Document().ecu();
    return !ecu || ecu->FeatureAllowed(featureSet);
}

// ---- panels ----

void PagesFeature::Select(CORVData_View* panel) {
    // Selecting the panel that is already selected does nothing; otherwise the old host is
    // deselected before the new one is selected.
    if (panel == m_selected) return;
    if (PanelHost* old = HostOf(m_selected)) old->SetSelected(false);
    m_selected = panel;
    if (PanelHost* now = HostOf(panel)) now->SetSelected(true);
}

// Looks up the parameter by group and title and the view type by its plug-in display name, then
// mounts a panel at {35, 35, 65, 65} in grid units that follows the current device; it fails
// without touching the page when there is no shown page or ECU, the lookup finds nothing, or the
// panel cannot be mounted and bound.
bool PagesFeature::AddPanel(const std::string& group, const std::string& title,
                            const std::string& viewType) {
    CCalvora5Doc& doc = m_window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    if (!m_shown || !ecu) return false;
    const CORVData_Parameter* parameter = ecu->FindParameter(group, title);
    const CORVData_AXCRecord* display = FindPlugInByDisplayName(viewType);
    if (!parameter || !display) return false;
    auto panel = std::make_unique<CORVData_View>();
    panel->tag = parameter->name;
    panel->frame = kStandardFrame;
    panel->display = display->name;
    panel->rect = {35, 35, 65, 65};
    panel->autoDevice = true;
    // Realtime is paused while mounting; after a failure it restarts only if it was running
    // before.
    const bool wasLive = RealtimeRunning();
    StopRealtime();
    bool bound = false;
    auto host = MountPanel(*panel, bound);
    if (!host || !bound) {
        if (wasLive) StartRealtime();
        return false;
    }
    // The page takes ownership of the panel only after its host has mounted and bound.
    CORVData_View* added = m_shown->AddPanel(std::move(panel));
    m_hosts.push_back(std::move(host));
    PlaceAll();
    if (m_hosts.back()->FrameWidget()) m_hosts.back()->FrameWidget()->show();
    m_hosts.back()->DisplayWidget()->show();
    StartRealtime();
    Select(added);
    // Stored as "group|title", the form the Add Panel dialog uses to preselect next time.
    doc.settings().lastPanelParameter = group + "|" + title;
    Modified();
    return true;
}

void PagesFeature::RemoveSelected() {
    if (!m_shown || !m_selected) return;
    CORVData_View* panel = m_selected;
    // The selection is cleared first, so it never points at the removed panel.
    m_selected = nullptr;
    StopRealtime();
    // The host refers to the panel, so the host is destroyed before the page removes the panel.
    std::erase_if(m_hosts, [panel](const auto& h) { return &h->Panel() == panel; });
    m_shown->RemovePanel(panel);
    StartRealtime();
    Modified();
    m_overlay->update();
}

// A drag begins only when the press point falls on a grid cell; that cell is stored, so DragTo
// works in cell steps from it.
void PagesFeature::BeginDrag(CORVData_View& panel, bool resize, int edges) {
    Select(&panel);
    // m_press was recorded by eventFilter when the button went down, before the plug-in reported
    // the move or resize.
    if (const auto cell = m_shown ? m_shown->ClientToGrid(m_press.x(), m_press.y(), Client())
                                  : std::nullopt)
        m_drag = Drag{&panel, edges, resize, *cell};
}

void PagesFeature::PanelSelected(CORVData_View& panel, bool beginMove) {
    if (!beginMove) {
        Select(&panel);
        return;
    }
    BeginDrag(panel, false, 0);
}

void PagesFeature::PanelResizeBegun(CORVData_View& panel, int edges) {
    BeginDrag(panel, true, edges);
}

void PagesFeature::PanelCloseRequested(CORVData_View& panel) {
    // The panel goes when the button that asked is released.
    m_closing = &panel;
    // The page counts as modified now, even though the panel goes only on release.
    Modified();
}

void PagesFeature::PanelAnchorToggled(CORVData_View& panel) {
    panel.anchored = !panel.anchored;
    if (PanelHost* h = HostOf(&panel)) h->ApplyAnchor();
    // Keeps the overlay below the panels after the anchor changes.
    m_overlay->lower();
    Modified();
}

void PagesFeature::PanelModified() {
    Modified();
}

void PagesFeature::PanelStateChosen(CORVData_View& panel, int key) {
    // A trigger of the configuration named after the panel's parameter, for the chosen state.
    CCalvora5Doc& doc = m_window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    CORVData_Device* device = doc.CurrentDevice();
    if (!ecu || !device || !device->connected) return;
    for (const auto& trigger : ecu->triggers) {
        // Only the first trigger that matches both the panel's tag and the state acts; its request
        // is sent with realtime paused.
        if (trigger->name != panel.tag || trigger->state != key) continue;
        const bool wasLive = RealtimeRunning();
        StopRealtime();
        // Only the "special code" action sends anything; any other action does nothing.
        if (trigger->action == "special code")
            requests::SpecialFunction(*device, trigger->sendCode, trigger->confirmCode,
                                      trigger->receiveCode, trigger->sendString);
        if (wasLive) StartRealtime();
        return;
    }
}

void PagesFeature::AlertSetup(CORVData_View& panel) {
    const CORVVirtualECU* ecu = m_window.Document().ecu();
    const CORVData_Parameter* parameter = ecu ? ecu->FindParameter(panel.tag) : nullptr;
    if (!parameter) return;
    // The dialog shows the parameter as "group - title", with units only when the parameter has a
    // numeric scale.
    const QString name = QString::fromStdString(
        Cp1252ToUtf8(parameter->group + " - " + parameter->title));
    const QString units = parameter->numericScale
                              ? QString::fromStdString(Cp1252ToUtf8(parameter->numericScale->units))
                              : QString();
    // m_alertClipboard lives in this feature, so alerts copied in one panel's dialog can be pasted
    // into another's.
    CAlertSettingsDialog dialog(panel.watches, m_alertClipboard,
                                parameter->numericScale != nullptr, name, units, &m_window);
    dialog.exec();
    // A dialog closed without changes leaves the panel's watches and the modified flag as they
    // were.
    if (!dialog.Changed()) return;
    panel.watches = dialog.Watches();
    // The host gets the new watches at once.
    if (PanelHost* h = HostOf(&panel)) h->SendWatches();
    Modified();
}

void PagesFeature::SetConnectorStart(const calvora::ConnectorEnd& start) {
    if (!m_shown) return;
    // The start is remembered until an end point is chosen from a later menu.
    m_pending = PendingConnector{true, start, {}};
}

void PagesFeature::SetConnectorEnd(const calvora::ConnectorEnd& end) {
    if (!m_shown) return;
    // Choosing an end point with no start shows a message and changes nothing.
    if (!m_pending.started) {
        m_window.prompts().message(kNoConnectorStartedText, "Calvora", MessageButtons::Ok,
                                   MessageIcon::Information);
        return;
    }
    m_pending.end = end;
    // When a connector already joins these ends, the dialog edits it; otherwise it starts from a
    // blank one.
    CORVData_ShortcutArc* found = FindConnector(*m_shown, m_pending.start, m_pending.end);
    CORVData_ShortcutArc shown = found ? *found : CORVData_ShortcutArc{};
    CConnectLabelDialog dialog(shown, found != nullptr, &m_window);
    if (dialog.exec() == QDialog::Accepted) {
        const std::string text =
            ApplyConnectorAction(*m_shown, m_pending, dialog.Action(), dialog.Connector());
        if (!text.empty())
            m_window.prompts().message(text, "Calvora", MessageButtons::Ok,
                                       MessageIcon::Information);
        // ApplyConnectorAction sets the page's modified flag when it changes something, and only
        // then is the title updated.
        if (m_shown->modified) Modified();
    }
    // The pending connector is reset after both OK and Cancel, so each connector needs a fresh
    // start point.
    m_pending = {};
    m_overlay->update();
}

std::vector<CORVData_ShortCut*> PagesFeature::ShortcutsAt(const QPoint& at) const {
    std::vector<CORVData_ShortCut*> hit;
    if (!m_shown) return hit;
    // The same page font and measure as the overlay's paint, so hit tests match what is drawn.
    const QFontMetrics metrics(PageFont(m_view->font()));
    const TextMeasure measure = PageTextMeasure(metrics);
    // Edges are inclusive, as in PixelRect.
    const auto inside = [&at](const PixelRect& r) {
        return at.x() >= r.left && at.x() <= r.right && at.y() >= r.top && at.y() <= r.bottom;
    };
    for (const auto& s : m_shown->shortcuts) {
        const auto place = PlaceShortcut(*m_shown, *s, Client(), measure(s->legend));
        if (!place) continue;
        // The label counts only when the legend is not empty, matching the overlay, which draws no
        // label for an empty legend.
        if (inside(place->picture) || (!s->legend.empty() && inside(place->label)))
            hit.push_back(s.get());
    }
    return hit;
}

CORVData_ShortCut* PagesFeature::ShortcutAt(const QPoint& at) const {
    const std::vector<CORVData_ShortCut*> hit = ShortcutsAt(at);
    // When tiles overlap, the shortcut earliest in the page's list wins.
    return hit.empty() ? nullptr : hit.front();
}

// menu.exec runs modally, so the lambdas' references to the shortcut are used only while the menu
// is open.
void PagesFeature::ShortcutMenu(CORVData_ShortCut& shortcut, const QPoint& global) {
    QMenu menu(m_view);
    menu.addAction(QStringLiteral("&Use"), [this, &shortcut] { UseShortcut(shortcut); });
    menu.addAction(QStringLiteral("&Properties..."),
                   [this, &shortcut] { ShortcutProperties(shortcut); });
    menu.addAction(QStringLiteral("&Remove"), [this, &shortcut] {
        m_shown->RemoveShortcut(&shortcut);
        Modified();
        m_overlay->update();
    });
    menu.addAction(QStringLiteral("Connector: Set &Start Point"), [this, &shortcut] {
        SetConnectorStart({ConnectorEnd::Shortcut, nullptr, &shortcut, {}});
    });
    menu.addAction(QStringLiteral("Connector: Set &End Point..."), [this, &shortcut] {
        SetConnectorEnd({ConnectorEnd::Shortcut, nullptr, &shortcut, {}});
    });
    menu.exec(global);
}

void PagesFeature::PanelContextMenu(CORVData_View& panel, int x, int y) {
    Select(&panel);
    QMenu menu(m_view);
    menu.addAction(QStringLiteral("&Alert Setup..."), [this, &panel] { AlertSetup(panel); });
    menu.addAction(QStringLiteral("&Information..."), [this, &panel] {
        if (const CORVVirtualECU* ecu = m_window.Document().ecu()) {
            CPanelInformationDialog dialog(PanelInformationRows(*ecu, panel), &m_window);
            dialog.exec();
        }
    });
    menu.addAction(QStringLiteral("Connector: Set &Start Point"), [this, &panel] {
        SetConnectorStart({ConnectorEnd::Panel, &panel, nullptr, {}});
    });
    menu.addAction(QStringLiteral("Connector: Set &End Point..."), [this, &panel] {
        SetConnectorEnd({ConnectorEnd::Panel, &panel, nullptr, {}});
    });
    menu.addAction(QStringLiteral("Re&move"), [this] { RemoveSelected(); });
    menu.addAction(QStringLiteral("&Toggle Anchor"),
                   [this, &panel] { PanelAnchorToggled(panel); });
    // x and y are in the display widget's coordinates; the view is used when the panel has no
    // host.
    QWidget* at = HostOf(&panel) ? HostOf(&panel)->DisplayWidget() : m_view;
    menu.exec(at->mapToGlobal(QPoint(x, y)));
}

// Works in whole cells. From a stored cell (10,12), a point on (13,12) gives dx 3 and dy 0. The
// stored cell advances even when DragPanel leaves the rectangle unchanged, so a blocked move is
// not carried into later steps.
void PagesFeature::DragTo(const QPoint& viewPoint) {
    if (!m_drag || !m_shown) return;
    const auto cell = m_shown->ClientToGrid(viewPoint.x(), viewPoint.y(), Client());
    if (!cell) return;
    const int dx = cell->x - m_drag->cell.x, dy = cell->y - m_drag->cell.y;
    m_drag->cell = *cell;
    if (dx == 0 && dy == 0) return;
    CORVData_View& panel = *m_drag->panel;
    // DragPanel receives the page's grid size, which bounds the moved or resized rectangle.
    const GridRect moved = DragPanel(panel.rect, dx, dy, m_drag->resize, m_drag->edges,
                                     m_shown->gridWidth, m_shown->gridHeight);
    // When the rectangle is unchanged, nothing is placed, redrawn or marked modified.
    if (moved == panel.rect) return;
    panel.rect = moved;
    if (PanelHost* h = HostOf(&panel))
        if (const auto r = m_shown->PanelPixels(panel, Client())) h->Place(*r);
    m_overlay->update();
    Modified();
}

// Release ends any drag; a panel whose close button was pressed is removed now, through the same
// path as the Remove command.
void PagesFeature::EndDrag() {
    m_drag.reset();
    if (!m_closing) return;
    CORVData_View* panel = m_closing;
    m_closing = nullptr;
    Select(panel);
    RemoveSelected();
}

bool PagesFeature::eventFilter(QObject* watched, QEvent* event) {
    QWidget* view = m_view;
    // Shortcut clicks and hot keys on the view are handled first, and an event either one consumes
    // goes no further.
    if (watched == view && (ShortcutMouse(event) || HotKeyKeys(event))) return true;
    switch (event->type()) {
        case QEvent::Resize:
            if (watched == view) PlaceAll();
            break;
        case QEvent::MouseMove:
            if (m_drag) {
                auto* e = static_cast<QMouseEvent*>(event);
                DragTo(view->mapFromGlobal(e->globalPosition().toPoint()));
                // During a drag, moves over panel widgets are consumed so the plug-in does not see
                // them, while the view's own events pass on.
                return watched != view;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_drag || m_closing) {
                EndDrag();
                // Releases over panel widgets are consumed in the same way.
                return watched != view;
            }
            break;
        case QEvent::MouseButtonPress:
            // Where a press on a panel's widgets happened, before the plug-in hears of it: a
            // move or resize it begins counts cells from there.
            m_press = view->mapFromGlobal(
                static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            if (watched == view) {
                auto* e = static_cast<QMouseEvent*>(event);
                // A press on bare view clears the selection; every button but the right one is
                // consumed here.
                Select(nullptr);
                if (e->button() != Qt::RightButton) return true;
                // A shortcut under the point gets its menu; elsewhere the right button adds a panel.
                if (CORVData_ShortCut* s = ShortcutAt(e->position().toPoint())) {
                    ShortcutMenu(*s, e->globalPosition().toPoint());
                    return true;
                }
                // Elsewhere, the right button runs the Panel Add command, which asks for a
                // parameter.
                m_window.RunCommand(CommandRef(CommandId::PanelAdd));
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (watched == view) {
                auto* e = static_cast<QKeyEvent*>(event);
                // Tab and Shift+Tab (Backtab) go to the next and the previous page.
                if (e->key() == Qt::Key_Tab) {
                    Step(true);
                    return true;
                }
                if (e->key() == Qt::Key_Backtab) {
                    Step(false);
                    return true;
                }
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- commands ----

void PagesFeature::Step(bool next) {
    // With zero or one pages, stepping does nothing.
    if (m_pages.Count() < 2) return;
    next ? m_pages.Next() : m_pages.Previous();
    ShowCurrent();
}

bool PagesFeature::SavePage(CORVPageManager& page) {
    // The hosts write their state into the page before it is saved.
    for (const auto& h : m_hosts) h->SaveState();
    const bool saved = page.Save(page.folder, page.fileName, &m_window.prompts());
    m_window.UpdateTitle();
    return saved;
}

// "Save Page?" for a modified page: false when the person cancelled.
bool PagesFeature::AskSaveModified(CORVPageManager* page) {
    // A page that is unmodified, or whose editing is locked, passes without a question; on Yes,
    // the save result is returned, so a failed save counts as a cancel.
    if (!page || !(page->modified || page->changed) || !Allowed(kSetEditing)) return true;
    switch (m_window.prompts().message("Save changes to " + page->fileName + "?", "Save Page?",
                                       MessageButtons::YesNoCancel, MessageIcon::Question)) {
        case MessageAnswer::Yes:
            return SavePage(*page);
        case MessageAnswer::No:
            return true;
        default:
            return false;
    }
}

void PagesFeature::NewPage() {
    if (!Allowed(kSetCreateDelete)) return;
    CCalvora5Doc& doc = m_window.Document();
    // The dialog opens again when the file already exists; Cancel or an empty file name ends the
    // command.
    for (;;) {
        CNewPageDialog dialog(&m_window);
        if (dialog.exec() != QDialog::Accepted || dialog.FileName().empty()) return;
        // Realtime stops before the page is created; ShowCurrent starts it again for the new page.
        StopRealtime();
        const NewPageResult r = m_pages.NewPage(
            m_configurationFolder, dialog.Title(), dialog.Description(), dialog.FileName(),
            doc.settings().gridWidth, doc.settings().gridHeight, &m_window.prompts());
        if (r == NewPageResult::FileExists) {
            m_window.prompts().message(kPageFileExistsText, "New Page", MessageButtons::Ok,
                                       MessageIcon::Warning);
            continue;
        }
        ShowCurrent();
        return;
    }
}

void PagesFeature::OpenPage() {
    if (!Allowed(kSetOpenClose)) return;
    FileChoice choice;
    choice.title = "Open Page";
    choice.folder = m_configurationFolder;
    choice.filters = {"Page Files (*.pge)", "All Files (*)"};
    const std::optional<std::string> path = m_window.prompts().chooseFile(choice);
    if (!path) return;
    CCalvora5Doc& doc = m_window.Document();
    StopRealtime();
    // On AlreadyOpen, the page is shown before the message so it is visible behind it.
    switch (m_pages.OpenPage(*path, doc.ecu(), MissingQuestion())) {
        case OpenPageResult::AlreadyOpen:
            ShowCurrent();
            m_window.prompts().message(kPageOpenText, "Page Open", MessageButtons::Ok,
                                       MessageIcon::Information);
            return;
        case OpenPageResult::NotLoaded:
            // Mended: a page chosen by hand that cannot be read says so.
            m_window.prompts().message("The page file " + *path + " could not be read.",
                                       "Open Page", MessageButtons::Ok, MessageIcon::Warning);
            // The shown page is unchanged, so only realtime needs restarting.
            StartRealtime();
            return;
        default:
            ShowCurrent();
    }
}

void PagesFeature::ClosePage() {
    if (!Allowed(kSetOpenClose) || !m_pages.Current()) return;
    // Cancel in the save question keeps the page open.
    if (!AskSaveModified(m_pages.Current())) return;
    // Hosts are saved and destroyed before the page they point into is closed.
    HidePage();
    m_pages.CloseCurrent();
    ShowCurrent();
}

void PagesFeature::SaveCurrent() {
    if (!Allowed(kSetEditing) || !m_pages.Current()) return;
    SavePage(*m_pages.Current());
}

void PagesFeature::SaveCurrentAs() {
    if (!Allowed(kSetEditing) || !m_pages.Current()) return;
    FileChoice choice;
    choice.save = true;
    choice.title = "Save Page As";
    choice.folder = m_pages.Current()->folder;
    choice.fileName = m_pages.Current()->fileName;
    choice.filters = {"Page Files (*.pge)"};
    const std::optional<std::string> path = m_window.prompts().chooseFile(choice);
    if (!path) return;
    // Panel state is written into the page before it is saved under the new name.
    for (const auto& h : m_hosts) h->SaveState();
    bool isCopy = false;
    if (!m_pages.SaveCurrentAs(*path, &m_window.prompts(), isCopy)) return;
    m_window.UpdateTitle();
    // When the save produced a copy, the person may open it; ".pge" is added when missing, so
    // "engine" opens "engine.pge".
    if (isCopy && m_window.prompts().message(kPageCopySavedText, "Calvora", MessageButtons::YesNo,
                                             MessageIcon::Question) == MessageAnswer::Yes) {
        std::string target = *path;
        if (!EndsWithNoCase(target, ".pge")) target += ".pge";
        StopRealtime();
        m_pages.OpenPage(target, m_window.Document().ecu(), MissingQuestion());
        ShowCurrent();
    }
}

void PagesFeature::DeletePage() {
    if (!Allowed(kSetCreateDelete) || !m_pages.Current()) return;
    // Only OK deletes; any other answer keeps the page.
    if (m_window.prompts().message("DELETE PAGE?", "Delete Page", MessageButtons::OkCancel,
                                   MessageIcon::Warning) != MessageAnswer::Ok)
        return;
    HidePage();
    m_pages.DeleteCurrent();
    ShowCurrent();
}

void PagesFeature::PageProperties() {
    CORVPageManager* page = m_pages.Current();
    if (!page) return;
    CPagePropertiesDialog dialog(page->folder + "/" + page->fileName, page->title,
                                 page->description, page->background, &m_window);
    if (dialog.exec() != QDialog::Accepted) return;
    // When nothing was edited, the page is left unmarked; otherwise it is marked changed and shown
    // again with the new background and title.
    if (dialog.Title() == page->title && dialog.Description() == page->description &&
        dialog.Background() == page->background)
        return;
    page->title = dialog.Title();
    page->description = dialog.Description();
    page->background = dialog.Background();
    page->changed = true;
    ShowCurrent();
}

void PagesFeature::AddPanelCommand() {
    if (!m_pages.Current()) {
        m_window.prompts().message(kNoCurrentPageText, "Calvora", MessageButtons::Ok,
                                   MessageIcon::Information);
        return;
    }
    CCalvora5Doc& doc = m_window.Document();
    if (!doc.ecu()) return;
    // The dialog preselects the last parameter added; a choice that AddPanel rejects adds nothing
    // and shows no message.
    CAddPanelDialog dialog(*doc.ecu(), doc.settings().lastPanelParameter, &m_window);
    if (dialog.exec() != QDialog::Accepted) return;
    if (const auto choice = dialog.Choice()) AddPanel(choice->group, choice->title, choice->viewType);
}

void PagesFeature::Register() {
    CommandTable& commands = m_window.Commands();
    // The state that PageRules reads to enable commands: page count, whether there is a current
    // page, and whether a panel is selected.
    commands.AddState<PageState>([this] {
        return PageState{static_cast<int>(m_pages.Count()), m_pages.Current() != nullptr,
                         m_selected != nullptr};
    });
    commands.AddRules(PageRules());
    commands.Add(CommandId::PageNew, {{}, [this] { NewPage(); }});
    commands.Add(CommandId::PageOpen, {{}, [this] { OpenPage(); }});
    commands.Add(CommandId::PageClose, {{}, [this] { ClosePage(); }});
    commands.Add(CommandId::PageSave, {{}, [this] { SaveCurrent(); }});
    commands.Add(CommandId::PageSaveAs, {{}, [this] { SaveCurrentAs(); }});
    commands.Add(CommandId::PageDelete, {{}, [this] { DeletePage(); }});
    commands.Add(CommandId::PagePrevious, {{}, [this] { Step(false); }});
    commands.Add(CommandId::PageNext, {{}, [this] { Step(true); }});
    // Page Properties needs a current page; Hot Keys needs a loaded ECU.
    commands.Add(CommandId::PageProperties,
                 {[this] { return m_pages.Current() != nullptr; }, [this] { PageProperties(); }});
    commands.Add(CommandId::PanelAdd, {{}, [this] { AddPanelCommand(); }});
    commands.Add(CommandId::PageNewShortcut, {{}, [this] { NewShortcut(); }});
    commands.Add(CommandId::HotKeys, {[this] { return m_window.Document().ecu() != nullptr; },
                                      [this] { HotKeysDialog(); }});
    commands.Add(CommandId::PanelRemove, {{}, [this] { RemoveSelected(); }});
    commands.Add(CommandId::PanelToggleAnchor, {{}, [this] {
                     if (m_selected) PanelAnchorToggled(*m_selected);
                 }});
    m_window.AddClosePagesStep([this] {
        // Every modified page is offered for saving; Cancel keeps the session.
        for (const auto& page : m_pages.Pages())
            if (!AskSaveModified(page.get())) return false;
        return true;
    });
}

void RegisterPagesFeature(CORVFrameWindow& window) {
    // The feature is parented to the window through QObject, so it is deleted with the window.
    new PagesFeature(window);
}

}  // namespace calvora
