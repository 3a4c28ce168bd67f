/*
 * Keeps the document's open data windows in list order and runs their whole life. To open a window
 * it picks an editor plug-in by dimension count, handles copies, loads the parameter's data from
 * the device while realtime is paused, mounts the host's view and restores the saved control
 * states. To close one it asks about unsent changes, saves the window's state text, and frees its
 * data before its view goes. The list owns each window through a unique pointer, and each add or
 * removal is followed by WindowListChanged so every view's Window menu matches the titles. Tile,
 * Cascade, Next, Previous and Activate move or raise the views in list order.
 */
#include "datawindows/DataWindowList.h"

#include <algorithm>
#include <cmath>

#include "config/Parameter.h"
#include "config/Sections.h"
#include "datawindows/DataWindowTexts.h"
#include "datawindows/OpenDataWindow.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// Session "Properties" bits: bit 0 set keeps new windows off always-on-top, bit 2 set stops
// SaveState from writing window states.
constexpr std::uint32_t kNotOnTopBit = 1u << 0;
constexpr std::uint32_t kStatesNotSavedBit = 1u << 2;
// Cascade starts its first window at (10, 60) and shifts each next one 20 right and 20 down.
constexpr int kCascadeLeft = 10;
constexpr int kCascadeTop = 60;
constexpr int kCascadeStep = 20;

// The editor a parameter of this dimension count opens in: its display name.
std::string EditorFor(const IDataWindowHost& host, std::uint16_t dimensions,
                      const std::string& viewType) {
    // One dimension prefers the matrix editor, then the group settings editor, and falls back to
    // the caller's viewType when the host has neither. Two or three dimensions prefer the map
    // editor. Any other count always uses viewType.
    if (dimensions == 1) {
        if (host.FindPlugIn(kMatrixEditorName)) return std::string(kMatrixEditorName);
        if (host.FindPlugIn(kGroupSettingsEditorName))
            return std::string(kGroupSettingsEditorName);
        return viewType;
    }
    if (dimensions == 2 || dimensions == 3) {
        if (host.FindPlugIn(kMapEditorName)) return std::string(kMapEditorName);
        return viewType;
    }
    return viewType;
}

// A map counts for MapsSharing only when some prototype of the same name exists and is not
// disabled.
bool HasEnabledPrototype(const CORVVirtualECU& ecu, const CORVData_Parameter& p) {
    for (const auto& proto : ecu.prototypes)
        if (proto->name == p.name && !proto->disabled) return true;
    return false;
}

}  // namespace

CDataWindowList::CDataWindowList(CORVVirtualECU& ecu, IDataWindowHost& host,
                                 DataWindowSession session)
    : m_ecu(ecu), m_host(host), m_session(std::move(session)) {}

CDataWindowList::~CDataWindowList() = default;

std::vector<std::string> CDataWindowList::Titles() const {
    std::vector<std::string> out;
    for (const auto& w : m_windows) out.push_back(w->Title());
    return out;
}

std::size_t CDataWindowList::IndexOf(const CORVDataWindow* window) const {
    for (std::size_t i = 0; i < m_windows.size(); ++i)
        if (m_windows[i].get() == window) return i;
    return m_windows.size();
}

// Titles are collected once and pushed to every mounted view, so each Window menu lists the same
// titles in list order.
void CDataWindowList::WindowListChanged() {
    const std::vector<std::string> titles = Titles();
    for (const auto& w : m_windows)
        if (w->View()) w->View()->SetWindowList(titles);
    m_host.WindowListChanged();
}

// These are the non-string states for this plug-in's class name. A state is sent only when its
// command appears in the plug-in's settingsCommands. Nothing is sent without a control-state list
// or a mounted view.
void CDataWindowList::SendSettingsStates(CORVDataWindow& window) {
    if (!m_session.controlStates || !window.View()) return;
    const DataWindowPlugIn& plugIn = window.PlugIn();
    for (const CORVData_ControlState& state : *m_session.controlStates) {
        if (state.isString || state.plugin != plugIn.name) continue;
        // control.txt may hold any command; the plug-in takes only its settings from it.
        const auto& allowed = plugIn.settingsCommands;
        if (std::find(allowed.begin(), allowed.end(), state.command) == allowed.end()) continue;
        window.View()->ExecuteCommand(state.command, state.value);
    }
}

// The saved state is the first string state whose plug-in is this window's plug-in and whose
// command is the parameter's name. Setting group windows have no parameter, so they never restore
// or save a state.
void CDataWindowList::RestoreState(CORVDataWindow& window) {
    if (!m_session.controlStates || !window.View() || !window.Parameter()) return;
    for (const CORVData_ControlState& state : *m_session.controlStates) {
        if (state.isString && state.plugin == window.PlugIn().name &&
            state.command == window.Parameter()->name) {
            window.View()->SetStateText(state.value);
            return;
        }
    }
}

// Updates the matching string state in place or appends a new one, then asks the host to write the
// states out. A window's state is never duplicated.
void CDataWindowList::SaveState(CORVDataWindow& window) {
    if ((m_session.properties & kStatesNotSavedBit) || !m_session.controlStates ||
        !window.View() || !window.Parameter())
        return;
    const std::string text = window.View()->GetStateText();
    auto& states = *m_session.controlStates;
    auto it = std::find_if(states.begin(), states.end(), [&](const CORVData_ControlState& s) {
        return s.isString && s.plugin == window.PlugIn().name &&
               s.command == window.Parameter()->name;
    });
    if (it == states.end())
        states.push_back({window.PlugIn().name, window.Parameter()->name, text, true});
    else
        it->value = text;
    m_host.SaveControlStates();
}

// Returns the pointer after the move, so callers hold a window the list now owns.
CORVDataWindow* CDataWindowList::Adopt(std::unique_ptr<CORVDataWindow> window) {
    m_windows.push_back(std::move(window));
    WindowListChanged();
    return m_windows.back().get();
}

CORVDataWindow* CDataWindowList::OpenDataWindow(const std::string& group,
                                                const std::string& title,
                                                const std::string& device,
                                                const std::string& viewType, bool /*useCollection*/,
                                                const std::vector<std::uint8_t>& cellFlags) {
    // Each step that fails returns null before any window exists: an unknown parameter, no plug-in
    // for the chosen editor, or an unknown device.
    const CORVData_Parameter* parameter = m_ecu.FindParameter(group, title);
    if (!parameter) return nullptr;
    const std::optional<DataWindowPlugIn> plugIn =
        m_host.FindPlugIn(EditorFor(m_host, parameter->numberOfDimensions, viewType));
    if (!plugIn) return nullptr;
    const CORVData_Device* target = m_ecu.FindDevice(device);
    if (!target) return nullptr;

    // Copies: the first open window of the same parameter, plug-in and device.
    int copies = 0;
    CORVDataWindow* first = nullptr;
    for (const auto& w : m_windows) {
        if (w->Parameter() != parameter || w->PlugIn().name != plugIn->name ||
            w->Device() != device)
            continue;
        if (!first) first = w.get();
        ++copies;
    }
    // The person is asked only when the first copy is unmodified. If it has unsent changes,
    // another copy opens without a question. Answering No raises and focuses the existing window
    // and returns it instead of a new one.
    if (first && !first->Modified() && !m_host.AskOpenAnotherCopy()) {
        if (first->View()) {
            first->View()->BringToFront();
            first->View()->ExecuteCommand(std::string(PlugInCommand::SetFocus), "");
        }
        return first;
    }
    // Example: two copies open gives copies = 2, so the title reads "Title : dev copy 3". With
    // none open it is just "Title : dev".
    std::string windowTitle = copies > 0 ? Format("%s : %s copy %d", parameter->title.c_str(),
                                                  device.c_str(), copies + 1)
                                         : Format("%s : %s", parameter->title.c_str(),
                                                  device.c_str());

    auto window = std::make_unique<CORVDataWindow>(*this, parameter, *plugIn, device,
                                                   std::move(windowTitle));
    window->SetAlwaysOnTopFlag((m_session.properties & kNotOnTopBit) == 0);
    window->SetLoadedFromEcu(target->isEcu);
    // A map whose axis has no live input cannot be mapped.
    if (parameter->numberOfDimensions >= 2) {
        // For an n-dimensional map, the axes 0 to n-2 are checked. Example: 3 dimensions with only
        // one axis parameter fails at j = 1, so the window becomes unmappable.
        for (std::size_t j = 0; j + 1 < parameter->numberOfDimensions; ++j)
            if (j >= parameter->axisParameters.size() || !parameter->axisParameters[j])
                window->SetMappable(false);
    }
    // Bind and load: the parameter with its index maps, read from the device. The plug-in is
    // made over the loaded data, so a failed load takes the window with it before anything was
    // shown (the transfer has reported why) and its group is freed.
    m_host.PauseRealtime();
    auto model = std::make_unique<CEditorModel>(m_ecu, *parameter, device);
    const WriteResult loaded = model->Load();
    // Realtime is resumed before the result is checked, so a failed load still resumes it.
    m_host.ResumeRealtime();
    if (loaded != WriteResult::Done) return nullptr;
    if (!cellFlags.empty()) model->SetCellFlags(cellFlags);
    window->AttachModel(std::move(model));

    // A failed mount returns null, and the unadopted window is destroyed with its loaded model.
    IDataWindowView* view = MountView(*window, *plugIn);
    if (!view) return nullptr;
    IDataWindowView& v = *view;

    v.ExecuteCommand(std::string(PlugInCommand::SelectParameter), parameter->name);
    v.SetTitle(window->Title());
    v.Show();
    v.ExecuteCommand(std::string(PlugInCommand::SetFocus), "");
    // The state text is restored after the view is shown and focused and after the settings states
    // were sent in MountView.
    RestoreState(*window);
    return Adopt(std::move(window));
}

// The plug-in's view in the window, placed, with its commands and settings states; null (the
// failure shown) when the plug-in cannot be created.
IDataWindowView* CDataWindowList::MountView(CORVDataWindow& window, const DataWindowPlugIn& plugIn) {
    std::string failure;
    // The view is attached before it is placed, so AlwaysOnTop and the preferred rect apply to the
    // frame the window owns. Settings states go last, once the commands are enabled.
    std::unique_ptr<IDataWindowView> view = m_host.CreateView(window, failure);
    if (!view) {
        m_host.Message(failure);
        return nullptr;
    }
    window.AttachView(std::move(view));
    IDataWindowView& v = *window.View();
    v.SetAlwaysOnTop(window.AlwaysOnTop());
    if (const std::optional<WindowRect> rect = v.PreferredRect()) v.MoveTo(*rect);
    v.EnableCommands(plugIn.capabilities);
    SendSettingsStates(window);
    return &v;
}

CORVDataWindow* CDataWindowList::OpenSettingGroup(std::size_t index, const std::string& device) {
    if (index >= m_ecu.specialInterfaces.size()) return nullptr;
    const CORVData_SpecialInterfacePrototype& group = *m_ecu.specialInterfaces[index];
    const CORVData_Matrix* matrix = nullptr;
    // When several matrices share the group's matrix name, the last one in the ECU's list is used.
    for (const auto& m : m_ecu.matrices)
        if (m->name == group.matrixName) matrix = m.get();
    const std::optional<DataWindowPlugIn> plugIn = m_host.FindPlugIn(kMatrixEditorName);
    if (!matrix || !plugIn || !m_ecu.FindDevice(device)) return nullptr;
    auto window = std::make_unique<CORVDataWindow>(
        *this, nullptr, *plugIn, device,
        Format("%s : %s", group.title.c_str(), device.c_str()));
    // The window has no parameter and no loaded model, and its content arrives as commands.
    window->SetAlwaysOnTopFlag((m_session.properties & kNotOnTopBit) == 0);
    window->SetMappable(false);
    IDataWindowView* view = MountView(*window, *plugIn);
    if (!view) return nullptr;
    IDataWindowView& v = *view;
    v.ExecuteCommand(std::string(PlugInCommand::SetTitle), group.title);
    // Each matrix row is sent as one comma-joined line. Example: {"a","b","c"} becomes "a,b,c".
    for (const auto& row : matrix->rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "," : "") + row[i];
        v.ExecuteCommand(std::string(PlugInCommand::NewRow), line);
    }
    v.SetTitle(window->Title());
    v.Show();
    v.ExecuteCommand(std::string(PlugInCommand::SetFocus), "");
    return Adopt(std::move(window));
}

std::vector<const CORVData_Parameter*> CDataWindowList::MapsSharing(
    const CORVData_Parameter& map, const std::vector<const CORVData_Parameter*>& changed) const {
    std::vector<const CORVData_Parameter*> out;
    auto add = [&](const CORVData_Parameter* p) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    // For each non-null changed index map, the index map itself is added when it is one of the
    // ECU's parameters. Every other map with at least 2 dimensions and an enabled prototype is
    // added when one of its first n-1 index maps is that index map. The window's own map is never
    // added, and add keeps each map once.
    for (const CORVData_Parameter* index : changed) {
        if (!index) continue;
        for (const auto& c : m_ecu.parameters) {
            if (c.get() == &map) continue;
            if (c.get() == index) {
                add(c.get());
                continue;
            }
            if (c->numberOfDimensions < 2 || !HasEnabledPrototype(m_ecu, *c)) continue;
            for (std::size_t j = 0; j + 1 < c->numberOfDimensions && j < c->indexMaps.size(); ++j)
                if (c->indexMaps[j] == index) add(c.get());
        }
    }
    return out;
}

int CDataWindowList::OpenAffectedMaps(
    const CORVDataWindow& window, const std::string& device, const std::string& viewType,
    const std::vector<const CORVData_Parameter*>& changedIndexMaps) {
    if (!m_ecu.FindDevice(device)) return 1;
    const CORVData_Parameter* map = window.Parameter();
    if (!map) return 2;
    m_host.PauseRealtime();
    // Every prototype sharing a found map's name gets its own OpenDataWindow call, so one map may
    // open several windows. The copy question can come up for each.
    for (const CORVData_Parameter* c : MapsSharing(*map, changedIndexMaps))
        for (const auto& proto : m_ecu.prototypes)
            if (proto->name == c->name)
                OpenDataWindow(proto->group, proto->title, device, viewType, false);
    m_host.ResumeRealtime();
    return 0;
}

bool CDataWindowList::Close(CORVDataWindow& window, bool endOfSession) {
    // The closing flag makes a second Close of the same window, for example one triggered while it
    // sends, return false at once.
    if (window.Closing()) return false;
    window.SetClosing(true);
    if (window.Modified() || window.IndexingChanged()) {
        SaveChangesAnswer answer = m_host.AskSendChanges();
        // At the end of a session Cancel is not accepted, and the question repeats until Yes or
        // No.
        while (endOfSession && answer == SaveChangesAnswer::Cancel)
            answer = m_host.AskSendChanges();
        if (answer == SaveChangesAnswer::Cancel) {
            window.SetClosing(false);
            return false;
        }
        if (answer == SaveChangesAnswer::Yes) {
            // The close-after-send flag is set only for the duration of Send. If the send fails,
            // the window stays open and is no longer marked as closing.
            window.SetCloseAfterSend(true);
            const bool sent = window.Send();
            window.SetCloseAfterSend(false);
            if (!sent) {
                window.SetClosing(false);
                return false;
            }
        }
    }
    // The state is saved while the view still exists, because SaveState reads its state text.
    SaveState(window);
    m_host.PauseRealtime();
    const std::size_t at = IndexOf(&window);
    // gone keeps the window alive after it leaves the list, so the reference stays valid through
    // ReleaseData. A window not in the list is released but not destroyed here.
    std::unique_ptr<CORVDataWindow> gone;
    if (at < m_windows.size()) {
        gone = std::move(m_windows[at]);
        m_windows.erase(m_windows.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The data's group is freed before the view goes.
    window.ReleaseData();
    gone.reset();
    // The list is rebuilt after removal, so the closed window's title no longer appears.
    WindowListChanged();
    m_host.ResumeRealtime();
    return true;
}

void CDataWindowList::Discard(CORVDataWindow& window) {
    const std::size_t at = IndexOf(&window);
    if (at >= m_windows.size()) return;
    m_host.PauseRealtime();
    // Unlike Close, there is no question, no send and no saved state text.
    std::unique_ptr<CORVDataWindow> gone = std::move(m_windows[at]);
    m_windows.erase(m_windows.begin() + static_cast<std::ptrdiff_t>(at));
    gone->ReleaseData();
    gone.reset();
    WindowListChanged();
    m_host.ResumeRealtime();
}

bool CDataWindowList::CloseAll(bool endOfSession) {
    while (!m_windows.empty()) {
        // Always closes the front window. The first refusal stops the loop and leaves that window
        // and all after it open.
        if (!Close(*m_windows.front(), endOfSession)) return false;
    }
    return true;
}

void CDataWindowList::DiscardAll() {
    // The vector is moved out and cleared first, so the list reads empty while the windows are
    // released. The views go when gone leaves scope.
    std::vector<std::unique_ptr<CORVDataWindow>> gone = std::move(m_windows);
    m_windows.clear();
    // Each window's group is freed before its view goes.
    for (auto& w : gone) w->ReleaseData();
    // No list to rebuild: the menus go with the session.
}

void CDataWindowList::ShowAll() {
    for (const auto& w : m_windows)
        if (w->View()) {
            w->View()->ShowNormal();
            w->View()->BringToFront();
        }
}

void CDataWindowList::HideAll() {
    for (const auto& w : m_windows)
        if (w->View()) w->View()->Minimise();
}

void CDataWindowList::Tile() {
    const int n = static_cast<int>(m_windows.size());
    if (n == 0) return;
    // c is the grid's column and row count. Example: 5 windows gives c = ceil(sqrt(5)) = 3, and
    // window 4 goes to column 1, row 1 of a 3-by-3 grid of cells each one third of the page view.
    const int c = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const WindowRect view = m_host.PageViewRect();
    const int width = view.width / c;
    const int height = view.height / c;
    for (int i = 0; i < n; ++i)
        if (IDataWindowView* v = m_windows[static_cast<std::size_t>(i)]->View())
            v->MoveTo({view.x + (i % c) * width, view.y + (i / c) * height, width, height});
}

void CDataWindowList::Cascade() {
    const WindowRect desktop = m_host.DesktopRect();
    int x = kCascadeLeft, y = kCascadeTop;
    for (const auto& w : m_windows) {
        IDataWindowView* v = w->View();
        if (!v) continue;
        const WindowRect g = v->Geometry();
        // The position restarts at (10, 60) when the window, at its current size, would pass the
        // desktop's right or bottom edge.
        if (x + g.width > desktop.x + desktop.width || y + g.height > desktop.y + desktop.height) {
            x = kCascadeLeft;
            y = kCascadeTop;
        }
        v->MoveTo({x, y, g.width, g.height});
        x += kCascadeStep;
        y += kCascadeStep;
    }
}

void CDataWindowList::Next(const CORVDataWindow* from) {
    if (m_windows.empty()) return;
    const std::size_t at = IndexOf(from);
    // A window not in the list, including null, leads to the first window. The last wraps to the
    // first.
    const std::size_t next = at >= m_windows.size() ? 0 : (at + 1) % m_windows.size();
    if (IDataWindowView* v = m_windows[next]->View()) v->BringToFront();
}

void CDataWindowList::Previous(const CORVDataWindow* from) {
    if (m_windows.empty()) return;
    const std::size_t at = IndexOf(from);
    const std::size_t n = m_windows.size();
    // Example: with 3 windows, the first leads to index 2. A window not in the list leads to the
    // last.
    const std::size_t previous = at >= n ? n - 1 : (at + n - 1) % n;
    if (IDataWindowView* v = m_windows[previous]->View()) v->BringToFront();
}

bool CDataWindowList::Activate(std::size_t index) {
    if (index >= m_windows.size()) return false;
    IDataWindowView* v = m_windows[index]->View();
    if (!v) return false;
    v->BringToFront();
    v->ExecuteCommand(std::string(PlugInCommand::SetFocus), "");
    return true;
}

// The prototype of the request's tag supplies the group and title. An unknown tag opens nothing.
CORVDataWindow* OpenDataWindow(CDataWindowList& windows, const DataWindowRequest& request) {
    const CORVData_Prototype* proto = windows.Ecu().FindPrototype(request.tag);
    if (!proto) return nullptr;
    return windows.OpenDataWindow(proto->group, proto->title, request.device, request.viewType,
                                  false, request.cellFlags);
}

}  // namespace calvora
