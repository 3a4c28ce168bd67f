// Shortcuts and hot keys on the page: using them (a data window on a device), their dialogs,
// dragging a shortcut to another grid cell, and Ctrl+digits on the page view.

#include <QKeyEvent>
#include <QMouseEvent>

#include "config/Configuration.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "gui/pages/PageOverlay.h"
#include "gui/pages/PagesFeature.h"
#include "gui/pages/ShortcutDialogs.h"
#include "gui/shell/CORVFrameWindow.h"
#include "pages/ConnectorGeometry.h"
#include "pages/PageRecords.h"
#include "profiles/FeatureSets.h"
#include "settings/Settings.h"

namespace calvora {

namespace {

// Uses, edits and drags the current page's shortcuts and the session's hot keys. UseShortcut and
// UseHotKey need the document's ECU and hand the library an Opener, which sends its requests for
// data windows, device dialogs and realtime pausing back to this feature and the main window.
// ChooseTarget backs the shortcut and hot key dialogs and keeps the last chosen parameter in the
// settings. ShortcutMouse and HotKeyKeys receive the page view's events: a left press on a
// shortcut starts a drag in m_shortcutDrag, moves snap it to grid cells, and the release ends it.
constexpr const char* kSetSimpleDialog = "SET_SIMPLEDIALOG";
constexpr const char* kSelectDeviceCaption = "Select Device";

}  // namespace

// The window's dialogs and the data windows, as shortcuts and hot keys use them.
class PagesFeature::Opener : public DataWindowOpener {
  public:
    explicit Opener(PagesFeature& pages) : m_pages(pages) {}
    bool OpenDataWindow(const std::string& group, const std::string& title,
                        const std::string& device, const std::string& viewType,
                        bool grouped) override {
        // With no data window callback registered every open fails, rather than calling an empty
        // std::function, which would throw.
        return m_pages.m_openDataWindow &&
               m_pages.m_openDataWindow(group, title, device, viewType, grouped);
    }
    std::optional<std::string> OpenChipfileDevice() override {
        const auto& open = m_pages.m_window.deviceDialogs().openChipfile;
        // Without a chipfile dialog on the window the answer is nullopt; without a chooser below,
        // a default DeviceAnswer.
        return open ? open() : std::nullopt;
    }
    DeviceAnswer ChooseDevice() override {
        const auto& choose = m_pages.m_window.deviceDialogs().chooseOne;
        return choose ? choose(kSelectDeviceCaption) : DeviceAnswer{};
    }
    // Realtime calls go straight to the feature, so they act on the shown page's subscription.
    bool RealtimeRunning() override { return m_pages.RealtimeRunning(); }
    void StopRealtime() override { m_pages.StopRealtime(); }
    void StartRealtime() override { m_pages.StartRealtime(); }

  private:
    PagesFeature& m_pages;
};

bool PagesFeature::UseShortcut(const CORVData_ShortCut& shortcut) {
    const CORVVirtualECU* ecu = m_window.Document().ecu();
    // Without a loaded ECU there is nothing to open the shortcut on, so it fails at once; the same
    // ECU fills both ECU arguments.
    if (!ecu) return false;
    Opener opener(*this);
    return calvora::UseShortcut(*ecu, *ecu, shortcut, opener);
}

bool PagesFeature::UseHotKey(const std::string& number) {
    const CORVVirtualECU* ecu = m_window.Document().ecu();
    // Same pattern as UseShortcut, but the number is looked up in the session's hot key list.
    if (!ecu) return false;
    Opener opener(*this);
    return calvora::UseHotKey(*ecu, *ecu, m_hotKeys, number, opener);
}

std::optional<ParameterChoice> PagesFeature::ChooseTarget() {
    CCalvora5Doc& doc = m_window.Document();
    const CORVVirtualECU* ecu = doc.ecu();
    if (!ecu) return std::nullopt;
    // The source list holds every device of the ECU, with askMe set, and defaults to the
    // document's current device when there is one.
    DataSourceList sources;
    sources.askMe = true;
    for (const auto& d : ecu->devices) sources.devices.push_back(d->displayName);
    if (const CORVData_Device* current = doc.CurrentDevice())
        sources.defaultDevice = current->displayName;
    // A locked SET_SIMPLEDIALOG feature set in the current profile asks for the dialog's simple
    // form.
    const bool simple = FeatureSetLocked(doc.CurrentProfile(), kSetSimpleDialog);
    CAddPanelDialog dialog(*ecu, doc.settings().lastDataParameter, sources, simple, &m_window);
    // Cancel returns nullopt and leaves the remembered parameter unchanged.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::optional<ParameterChoice> choice = dialog.Choice();
    // Stored as group and title joined by a bar, e.g. "Engine" and "RPM" give "Engine|RPM", which
    // the next dialog receives as its start.
    if (choice) doc.settings().lastDataParameter = choice->group + "|" + choice->title;
    return choice;
}

void PagesFeature::NewShortcut() {
    CORVPageManager* page = m_pages.Current();
    const CORVVirtualECU* ecu = m_window.Document().ecu();
    if (!page || !ecu) return;
    // The shortcut exists before the dialog so the dialog can fill it; on Cancel the unique_ptr
    // discards it and the page is untouched.
    auto shortcut = std::make_unique<CORVData_ShortCut>();
    CShortcutPropertiesDialog dialog(*shortcut, *ecu, [this] { return ChooseTarget(); },
                                     &m_window);
    if (dialog.exec() != QDialog::Accepted) return;
    page->AddShortcut(std::move(shortcut));
    Modified();
    if (m_overlay) m_overlay->update();
}

void PagesFeature::ShortcutProperties(CORVData_ShortCut& shortcut) {
    CORVPageManager* page = m_pages.Current();
    const CORVVirtualECU* ecu = m_window.Document().ecu();
    if (!page || !ecu) return;
    CShortcutPropertiesDialog dialog(shortcut, *ecu, [this] { return ChooseTarget(); }, &m_window);
    const bool finished = dialog.exec() == QDialog::Accepted;
    // A target chosen before Cancel stays (the dialog stores it at once).
    if (finished) page->MoveShortcutToEnd(&shortcut);
    // Runs on both outcomes, since the shortcut may have changed even after Cancel.
    Modified();
    if (m_overlay) m_overlay->update();
}

std::string PagesFeature::HotKeysPath() const {
    // E.g. a working directory "C:/cal" gives "C:/cal/" followed by the hot key file name.
    return m_window.Document().settings().workingDirectory + "/" + kHotKeysFile;
}

void PagesFeature::HotKeysDialog() {
    const CORVVirtualECU* ecu = m_window.Document().ecu();
    // Returns without any dialog when no ECU is loaded.
    if (!ecu) return;
    CFastKeysDialog dialog(
        m_hotKeys, *ecu, [this] { return AskHotKeyNumber(&m_window); },
        [this] { return ChooseTarget(); }, m_window.prompts(), &m_window);
    // Additions and removals stay in the session's list also after Cancel; OK saves them.
    if (dialog.exec() == QDialog::Accepted)
        SaveHotKeys(m_hotKeys, HotKeysPath(), &m_window.prompts());
}

bool PagesFeature::ShortcutMouse(QEvent* event) {
    // Every false return leaves the event to the rest of the page: no shown page, a press that is
    // not left or misses every shortcut, a move without a drag.
    if (!m_shown) return false;
    switch (event->type()) {
        case QEvent::MouseButtonDblClick: {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Every shortcut under the point is used, then the selection is cleared.
            const std::vector<CORVData_ShortCut*> hit = ShortcutsAt(at);
            if (hit.empty()) return false;
            for (CORVData_ShortCut* s : hit) UseShortcut(*s);
            Select(nullptr);
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            m_shortcutDrag = ShortcutAt(e->position().toPoint());
            if (!m_shortcutDrag) return false;
            // A shortcut press clears the panel selection and is swallowed, so no panel drag
            // starts.
            Select(nullptr);
            return true;
        }
        case QEvent::MouseMove: {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (!m_shortcutDrag) {
                if (m_view) m_view->setCursor(ShortcutAt(at) ? Qt::PointingHandCursor
                                                             : Qt::ArrowCursor);
                return false;
            }
            // Points outside the grid are swallowed without moving. Only a change of cell marks
            // the page: pointer moves inside cell (3,2) do nothing until it enters (4,2), which
            // sets gridX 4.
            const auto cell = m_shown->ClientToGrid(at.x(), at.y(), Client());
            if (!cell) return true;
            if (cell->x == m_shortcutDrag->gridX && cell->y == m_shortcutDrag->gridY) return true;
            m_shortcutDrag->gridX = cell->x;
            m_shortcutDrag->gridY = cell->y;
            Modified();
            if (m_overlay) m_overlay->update();
            return true;
        }
        case QEvent::MouseButtonRelease:
            // The release only ends the drag; each cell change already called Modified.
            if (!m_shortcutDrag) return false;
            m_shortcutDrag = nullptr;
            return true;
        default:
            return false;
    }
}

bool PagesFeature::HotKeyKeys(QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* e = static_cast<QKeyEvent*>(event);
    // Auto-repeat is ignored, so a held digit counts once.
    if (e->isAutoRepeat()) return false;
    if (event->type() == QEvent::KeyPress) {
        // Digits of the main keyboard only: the numeric keypad does not count.
        if (e->key() == Qt::Key_Control) {
            // Ctrl is passed on after arming the collector; only digits typed while armed are
            // swallowed.
            m_hotKeyCollector.KeyDown(HotKeyCollector::kControl);
        } else if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9 &&
                   !(e->modifiers() & Qt::KeypadModifier) && m_hotKeyCollector.Armed()) {
            m_hotKeyCollector.KeyDown(HotKeyCollector::kDigit0 + (e->key() - Qt::Key_0));
            return true;
        }
        return false;
    }
    if (e->key() != Qt::Key_Control) return false;
    const std::string number = m_hotKeyCollector.KeyUp(HotKeyCollector::kControl);
    // On Ctrl release an empty number from the collector means there is nothing to use, and the
    // release passes on.
    if (number.empty()) return false;
    UseHotKey(number);
    return true;
}

}  // namespace calvora
