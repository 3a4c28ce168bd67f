/*
 * Connects the mapping controller to the frame window. Per session it owns the CMappingEcu wrapper
 * and the CMappingController, and it hands itself to the controller as host for prompts, the
 * status field, realtime control and strategy storage. It also takes the place of the window's
 * realtime control: it passes IsRunning, Start and Stop on to the control it replaced and adds
 * live-value groups for the maps being mapped during a run. SessionShown creates the wrapper and
 * the controller. Hook brings the window adapters into line with the data window list whenever
 * state or windows are queried. RunStarted and RunStopped build and drop the live sources. The
 * session-ending step tears everything down while m_ending is set.
 */
#include "gui/mapping/MappingFeature.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <limits>

#include "config/Parameter.h"
#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/EditorModel.h"
#include "devices/Device.h"
#include "devices/RealtimeSubscription.h"
#include "devices/VirtualECU.h"
#include "gui/datawindows/DataWindowFrame.h"
#include "gui/datawindows/DataWindowPlugIn.h"
#include "gui/datawindows/DataWindowsFeature.h"
#include "gui/mapping/StrategyDialog.h"
#include "gui/pages/QtUpdatePoster.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/QtPrompts.h"
#include "mapping/MappingEcu.h"
#include "mapping/MappingLiveValues.h"
#include "platform/Prompts.h"
#include "profiles/FeatureSets.h"

namespace calvora {

using namespace mapping;

namespace {
// Title used by Message.
constexpr const char* kCaption = "Calvora";
// NaN marks an axis or trim value that no live source has delivered yet.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// Puts a blank line between header and text; an empty header gives the text alone. "Error" and
// "disk full" become "Error\n\ndisk full".
std::string Joined(const std::string& header, const std::string& text) {
    return header.empty() ? text : header + "\n\n" + text;
}
}  // namespace

// A data window as the run sees it.
class MappingFeature::WindowAdapter : public IMappingWindow {
  public:
    // Holds a reference to the window, so Hook erases the adapter of any window that has closed.
    explicit WindowAdapter(CORVDataWindow& window) : m_window(window) {}

    CORVDataWindow& Window() const { return m_window; }
    // The frame can be null, and every use checks for that.
    CDataWindowFrame* Frame() const { return DataWindowsFeature::FrameOf(m_window); }
    DataWindowPlugInWidget* PlugIn() const { return Frame() ? Frame()->PlugIn() : nullptr; }

    const CORVData_Parameter* Parameter() const override { return m_window.Parameter(); }
    std::string Device() const override { return m_window.Device(); }
    bool LoadedFromEcu() const override { return m_window.LoadedFromEcu(); }
    bool AxesReal() const override { return m_window.Mappable(); }
    bool MappingEnabled() const override { return m_window.MappingEnabled(); }
    void SetMappingEnabled(bool on) override { m_window.SetMappingEnabled(on); }
    bool MappingInProgress() const override { return m_window.MappingInProgress(); }
    // Refreshes the frame's commands, so its menu follows the new in-progress state.
    void SetMappingInProgress(bool on) override {
        m_window.SetMappingInProgress(on);
        if (CDataWindowFrame* f = Frame()) f->UpdateCommands();
    }
    bool Minimised() const override { return Frame() && Frame()->isMinimized(); }
    void Command(std::string_view command, const std::string& argument) override {
        if (m_window.View()) m_window.View()->ExecuteCommand(std::string(command), argument);
    }
    void SetMappingTitle(const std::string& suffix) override { m_window.SetMappingStatus(suffix); }
    void Focus() override {
        if (CDataWindowFrame* f = Frame()) {
            f->raise();
            f->activateWindow();
        }
        if (DataWindowPlugInWidget* p = PlugIn()) p->setFocus();
    }
    // Builds into the mutable buffer, so the pointer returned stays valid only until the next call
    // on this adapter. The buffer is zero-filled to numberOfCells * bytesPerCell, so cells without
    // a raw value or outside the range stay at zero.
    const std::vector<std::uint8_t>* PcCells() const override {
        const CEditorModel* model = m_window.Model();
        const CORVData_Parameter* p = m_window.Parameter();
        if (!model || !p) return nullptr;
        // The editor's staged cells, most significant byte first, in cell order.
        m_cells.assign(p->numberOfCells * p->bytesPerCell, 0);
        for (int r = 0; r < model->Rows(); ++r)
            for (int c = 0; c < model->Columns(); ++c) {
                // Cell index in row-major order: with 3 columns, r = 1 and c = 2 give cell 5.
                const std::uint64_t cell = static_cast<std::uint64_t>(r) *
                                               static_cast<std::uint64_t>(model->Columns()) +
                                           static_cast<std::uint64_t>(c);
                const std::optional<std::uint64_t> raw = model->CellRaw(r, c);
                if (!raw || cell >= p->numberOfCells) continue;
                // Writes the most significant byte first. With 2 bytes per cell, raw 0x1234 puts
                // 0x12 at cell*2 and 0x34 at cell*2+1.
                for (std::uint16_t b = 0; b < p->bytesPerCell; ++b)
                    m_cells[cell * p->bytesPerCell + b] = static_cast<std::uint8_t>(
                        *raw >> (8 * (p->bytesPerCell - 1 - b)));
            }
        return &m_cells;
    }
    // Turns a cell index back into row and column: cell 5 with 3 columns gives (1, 2). It returns
    // false without a model or columns. The view is repainted even when the model rejects the
    // edit.
    bool SetPcCell(std::uint64_t cell, std::uint64_t raw) override {
        CEditorModel* model = m_window.Model();
        if (!model || model->Columns() <= 0) return false;
        const auto columns = static_cast<std::uint64_t>(model->Columns());
        const EditOutcome r = model->SetCellRaw(static_cast<int>(cell / columns),
                                                static_cast<int>(cell % columns), raw);
        if (m_window.View()) m_window.View()->Repaint();
        return r.Ok();
    }

  private:
    CORVDataWindow& m_window;
    mutable std::vector<std::uint8_t> m_cells;
};

// Parented to the window, so Qt deletes it with the window. The close-pages step stops a run and
// never blocks closing. The ending step sets m_ending, so callbacks that Stop triggers do not
// reach the window list, the realtime control or the document. It then drops adapters, controller
// and ECU wrapper in reverse order of creation.
MappingFeature::MappingFeature(CORVFrameWindow& window) : QObject(&window), m_window(window) {
    setObjectName("mappingFeature");
    window.AddSessionListener(this);
    // Registered before the data windows: a run ends before its windows go.
    window.AddClosePagesStep([this] {
        EndRun();
        return true;
    });
    window.AddSessionEndingStep([this] {
        m_ending = true;
        EndRun();
        m_adapters.clear();
        m_controller.reset();
        m_ecu.reset();
        m_ecuObject = nullptr;
        m_ending = false;
    });
    Register();
}

MappingFeature::~MappingFeature() {
    m_window.RemoveSessionListener(this);
    // Puts back the replaced realtime control only if this object is still the one installed.
    if (m_window.GetRealtimeControl() == this) m_window.SetRealtimeControl(m_inner);
    m_live.clear();
}

// The state callback runs Hook first, so the adapters are up to date. Any run state other than
// Running or Paused is reported as None. Commands are enabled only while a controller exists, and
// each handler checks again because the controller may be gone by the time it runs.
void MappingFeature::Register() {
    CommandTable& t = m_window.Commands();
    t.AddRules(MappingRules());
    t.AddState<MappingState>([this] {
        Hook();
        MappingState s;
        if (!m_controller) return s;
        const RunState run = m_controller->State();
        s.run = run == RunState::Running  ? MappingRunState::Running
                : run == RunState::Paused ? MappingRunState::Paused
                                          : MappingRunState::None;
        s.knobLiveMapActive = m_controller->KnobActive();
        return s;
    });
    // Wraps a controller member function as a command that checks for the controller when it runs.
    auto with = [this](void (CMappingController::*command)()) {
        return CommandHandler{[this] { return m_controller != nullptr; },
                              [this, command] {
                                  if (m_controller) (m_controller.get()->*command)();
                              }};
    };
    for (CommandId id : {CommandId::ChooseStrategy, CommandId::ChooseStrategyAlt1,
                         CommandId::ChooseStrategyAlt2, CommandId::ChooseStrategyAlt3})
        t.Add(id, {[this] { return m_controller != nullptr; }, [this] { ChooseStrategyCommand(); }});
    t.Add(CommandId::StartMapping, {[this] { return m_controller != nullptr; }, [this] {
                                        if (m_controller) m_controller->Start();
                                    }});
    t.Add(CommandId::StopMapping, with(&CMappingController::Stop));
    t.Add(CommandId::RecordMappingHit, with(&CMappingController::Hit));
    t.Add(CommandId::PauseMapping, with(&CMappingController::Pause));
    t.Add(CommandId::PauseMappingAlt, with(&CMappingController::Pause));
}

// Stored for controllers created later and passed on to the current one.
void MappingFeature::SetRecorder(IMappingRecorder* recorder) {
    m_recorder = recorder;
    if (m_controller) m_controller->SetRecorder(recorder);
}

// ---- session ----

void MappingFeature::SessionShown() {
    CCalvora5Doc& doc = m_window.Document();
    // The page's and the logger's realtime control are in place now: the live values of a run
    // stream with theirs.
    if (m_window.GetRealtimeControl() != this) {
        m_inner = m_window.GetRealtimeControl();
        m_window.SetRealtimeControl(this);
    }
    CORVVirtualECU* ecu = doc.ecu();
    m_ecuObject = ecu;
    if (!ecu) return;
    // During teardown the device-name callback returns the cached name instead of asking the
    // document; otherwise it refreshes the cache.
    m_ecu = std::make_unique<CMappingEcu>(*ecu, [this]() -> std::string {
        if (m_ending) return m_deviceName;
        const CORVData_Device* d = m_window.Document().CurrentDevice();
        m_deviceName = d ? d->displayName : std::string();
        return m_deviceName;
    });
    // Knob routing is false whenever the public routeVectorToKnob hook is unset.
    m_ecu->routeVectorToKnob = [this](const std::string& device, const std::string& map) {
        return routeVectorToKnob && routeVectorToKnob(device, map);
    };
    m_controller = std::make_unique<CMappingController>(*this, *m_ecu, m_recorder);
    // Restores the strategy that SaveStrategy stored as a number in the settings.
    m_controller->LoadStrategy(doc.settings().mappingCode);
    Hook();
}

void MappingFeature::SessionEnding() {
    EndRun();
}

void MappingFeature::EndRun() {
    // Stop is called only when a run is active, but RunStopped always runs, so live sources and
    // the own subscription are dropped even without a controller.
    if (m_controller && m_controller->State() != RunState::Off) m_controller->Stop();
    RunStopped();
}

// ---- windows ----

MappingFeature::WindowAdapter* MappingFeature::Adapter(const CORVDataWindow* window) {
    const auto it = m_adapters.find(window);
    return it == m_adapters.end() ? nullptr : it->second.get();
}

// Runs Hook first, so a window opened since the last look gets its adapter before the lookup.
IMappingWindow* MappingFeature::WindowOf(CORVDataWindow& window) {
    Hook();
    return Adapter(&window);
}

void MappingFeature::Hook() {
    // During teardown the adapters are left alone, so the ending step can clear them itself.
    if (m_ending) return;
    auto* feature = m_window.findChild<DataWindowsFeature*>("dataWindowsFeature");
    CDataWindowList* list = feature && m_window.Document().ecu() ? feature->List() : nullptr;
    // Without the data windows feature or an ECU, every adapter is dropped without calling Forget.
    if (!list) {
        m_adapters.clear();
        return;
    }
    // The toggle is installed once. It goes to the controller when the window has an adapter and
    // otherwise just flips the window's flag.
    if (!list->mappingToggle)
        list->mappingToggle = [this](CORVDataWindow& w) {
            if (m_controller)
                if (WindowAdapter* a = Adapter(&w)) return m_controller->Toggle(*a);
            w.SetMappingEnabled(!w.MappingEnabled());
        };
    // Windows gone since the last look leave the run first.
    for (auto it = m_adapters.begin(); it != m_adapters.end();) {
        bool open = false;
        for (const auto& w : list->Windows()) open = open || w.get() == it->first;
        if (open) {
            ++it;
            continue;
        }
        // The controller forgets the adapter before it is destroyed, so the controller holds no
        // reference to a deleted adapter.
        if (m_controller) m_controller->Forget(*it->second);
        it = m_adapters.erase(it);
    }
    for (const auto& w : list->Windows()) {
        if (Adapter(w.get())) continue;
        auto adapter = std::make_unique<WindowAdapter>(*w);
        if (DataWindowPlugInWidget* plugIn = adapter->PlugIn()) {
            // The key and cell callbacks capture the window pointer, not the adapter, and look the
            // adapter up on each call. After the window leaves, they return false or do nothing.
            const CORVDataWindow* key = w.get();
            plugIn->keyDown = [this, key](bool a, bool b, bool c, int vk) {
                WindowAdapter* at = Adapter(key);
                return at && m_controller && m_controller->KeyDown(*at, a, b, c, vk);
            };
            plugIn->keyUp = [this, key](bool a, bool b, bool c, int vk) {
                WindowAdapter* at = Adapter(key);
                return at && m_controller && m_controller->KeyUp(*at, a, b, c, vk);
            };
            plugIn->cellChanged = [this, key](int request, std::uint32_t high, std::uint32_t low) {
                if (WindowAdapter* at = Adapter(key); at && m_controller)
                    m_controller->CellChanged(*at, request, high, low);
            };
        }
        m_adapters.emplace(w.get(), std::move(adapter));
    }
}

std::vector<IMappingWindow*> MappingFeature::Windows() {
    Hook();
    std::vector<IMappingWindow*> out;
    // During teardown the cached adapters are returned in map order instead of reading the list.
    if (m_ending) {
        for (const auto& [window, adapter] : m_adapters) out.push_back(adapter.get());
        return out;
    }
    auto* feature = m_window.findChild<DataWindowsFeature*>("dataWindowsFeature");
    CDataWindowList* list = feature && m_window.Document().ecu() ? feature->List() : nullptr;
    if (!list) return out;
    for (const auto& w : list->Windows())
        if (WindowAdapter* a = Adapter(w.get())) out.push_back(a);
    return out;
}

void MappingFeature::ChooseStrategyCommand() {
    if (!m_controller) return;
    const CLegacyUserProfile* profile = m_window.Document().CurrentProfile();
    // The lock check uses the profile that was current when the dialog opened.
    CStrategyDialog dialog(m_controller->Strategy(),
                           [profile](std::string_view set) { return FeatureSetLocked(profile, set); },
                           &m_window);
    dialog.help = strategyHelp ? strategyHelp
                               : std::function<void()>([this] {
                                     m_window.RunCommand(CommandId::HelpContents);
                                 });
    // Only an accepted dialog with a chosen strategy changes the controller.
    if (dialog.exec() != QDialog::Accepted) return;
    if (const auto chosen = dialog.Chosen()) m_controller->ChooseStrategy(*chosen);
}

// ---- live values ----

void MappingFeature::RunStarted() {
    m_live.clear();
    CORVVirtualECU* ecu = m_ecuObject;
    if (!ecu || m_ending) return;
    // One group per device with the axis inputs and trim parameter of every mapped map.
    std::map<std::string, std::vector<const CORVData_Parameter*>> wanted;
    for (const auto& [window, adapter] : m_adapters) {
        const CORVData_Parameter* map = window->Parameter();
        if (!map || !window->MappingInProgress()) continue;
        auto& list = wanted[window->Device()];
        for (std::size_t j = 0; j < 2 && j < map->axisParameters.size(); ++j)
            list.push_back(map->axisParameters[j]);
        list.push_back(map->trimParameter);
    }
    auto poster = std::make_shared<QtUpdatePoster>(this);
    for (auto& [device, parameters] : wanted)
        m_live.push_back(std::make_unique<CMappingLiveValues>(*ecu, device, parameters, poster,
                                                              [this] { DeliverLiveValues(); }));
    // A run follows the operating point: the values stream even when no page panel asked for
    // realtime data.
    QTimer::singleShot(0, this, [this] {
        if (!m_live.empty() && !IsRunning()) Start();
    });
}

void MappingFeature::RunStopped() {
    m_ownRealtime.reset();
    DeactivateLive();
    m_live.clear();
}

// Each window being mapped gets its two axis values and trim value from the live source for its
// device. A slot that source cannot fill stays NaN.
void MappingFeature::DeliverLiveValues() {
    for (const auto& [window, adapter] : m_adapters) {
        const CORVData_Parameter* map = window->Parameter();
        DataWindowPlugInWidget* plugIn = adapter->PlugIn();
        if (!map || !plugIn || !window->MappingInProgress()) continue;
        double values[3] = {kUnknown, kUnknown, kUnknown};
        const CORVData_Parameter* parameters[3] = {
            map->axisParameters.size() > 0 ? map->axisParameters[0] : nullptr,
            map->axisParameters.size() > 1 ? map->axisParameters[1] : nullptr,
            map->trimParameter};
        for (const auto& live : m_live) {
            if (live->Device() != window->Device()) continue;
            for (int i = 0; i < 3; ++i)
                if (const auto v = live->Value(parameters[i])) values[i] = *v;
        }
        plugIn->SetLiveValues(values[0], values[1], values[2]);
    }
}

// m_liveActive keeps the groups from being activated twice.
void MappingFeature::ActivateLive() {
    CORVVirtualECU* ecu = m_ecuObject;
    if (!ecu || m_liveActive) return;
    for (const auto& live : m_live) ecu->ActivateGroup(live->Group(), live->Device(), GroupFlags::Realtime);
    m_liveActive = true;
}

void MappingFeature::DeactivateLive() {
    // The flag is cleared before the ECU check, so a later ActivateLive can run again. Groups the
    // ECU no longer has are skipped.
    if (!m_liveActive) return;
    CORVVirtualECU* ecu = m_ecuObject;
    m_liveActive = false;
    if (!ecu) return;
    for (const auto& live : m_live)
        if (ecu->HasGroup(live->Group()))
            ecu->DeactivateGroup(live->Group(), live->Device(), GroupFlags::Realtime);
}

// Running means the replaced control is running or this feature holds its own subscription.
bool MappingFeature::IsRunning() {
    return (m_inner && m_inner->IsRunning()) || m_ownRealtime != nullptr;
}

void MappingFeature::Stop() {
    if (m_inner) m_inner->Stop();
    m_ownRealtime.reset();
    DeactivateLive();
}

void MappingFeature::Start() {
    // The run's records join before the loop starts, so one loop streams them all.
    if (!m_live.empty()) ActivateLive();
    if (m_inner) m_inner->Start();
    // The own subscription is used only when the replaced control did not start, and only for the
    // current device when it is a connected ECU.
    if (m_live.empty() || m_ending || (m_inner && m_inner->IsRunning())) return;
    CCalvora5Doc& doc = m_window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    const CORVData_Device* device = doc.CurrentDevice();
    if (!ecu || !device || !device->isEcu || !device->connected) return;
    // Drops the activation made above before opening the own subscription for the current device's
    // groups. Groups of other devices are not streamed in this branch.
    DeactivateLive();
    std::vector<CORVData_ParameterGroup*> groups;
    for (const auto& live : m_live)
        if (live->Device() == device->displayName) groups.push_back(live->Group());
    if (groups.empty()) return;
    auto own = std::make_unique<CRealtimeSubscription>(*ecu, std::move(groups), device->displayName);
    // The subscription is kept only if it actually runs.
    if (own->Running()) m_ownRealtime = std::move(own);
}

// ---- host ----

bool MappingFeature::FeatureLocked(std::string_view featureSet) const {
    // During teardown every feature set counts as locked.
    if (m_ending) return true;
    return FeatureSetLocked(m_window.Document().CurrentProfile(), featureSet);
}

void MappingFeature::ShowFeatureDisabled() {
    m_window.prompts().message(std::string(kFeatureDisabledText), std::string(kFeatureDisabledCaption),
                               MessageButtons::Ok, MessageIcon::Warning);
}

void MappingFeature::Message(const std::string& text) {
    m_window.prompts().message(text, kCaption, MessageButtons::Ok, MessageIcon::Warning);
}

void MappingFeature::ErrorBox(const std::string& title, const std::string& header,
                              const std::string& text) {
    m_window.prompts().message(Joined(header, text), title, MessageButtons::Ok, MessageIcon::Error);
}

void MappingFeature::InfoBox(const std::string& title, const std::string& header,
                             const std::string& text) {
    m_window.prompts().message(Joined(header, text), title, MessageButtons::Ok,
                               MessageIcon::Information);
}

bool MappingFeature::AskYesNo(const std::string& title, const std::string& question,
                              const std::string& note) {
    return m_window.prompts().message(Joined(question, note), title, MessageButtons::YesNo,
                                      MessageIcon::Question) == MessageAnswer::Yes;
}

std::optional<MappingSessionChoice> MappingFeature::ChooseSession(MappingStrategy strategy) {
    // Without the chooseSession hook, the user is told to choose LiveMap and no session is
    // returned.
    if (chooseSession) return chooseSession(strategy);
    Message("Mapping sessions cannot be recorded in this build: choose the LiveMap strategy.");
    return std::nullopt;
}

bool MappingFeature::RealtimeRunning() {
    // The installed control is normally this feature, so the own subscription counts as well.
    RealtimeControl* r = m_window.GetRealtimeControl();
    return r && r->IsRunning();
}

void MappingFeature::StopRealtime() {
    if (RealtimeControl* r = m_window.GetRealtimeControl()) r->Stop();
}

void MappingFeature::StartRealtime() {
    // A run ended by the session's end leaves realtime stopped.
    if (m_ending) return;
    if (RealtimeControl* r = m_window.GetRealtimeControl()) r->Start();
}

void MappingFeature::SetStatus(const std::string& text) {
    // The text is remembered, so SetStatusColour can redraw it with the new colour.
    m_status = text;
    m_window.SetMappingField(QString::fromStdString(text), m_green);
}

void MappingFeature::SetStatusColour(std::optional<std::uint32_t> colour) {
    // Any colour value shows green; the value itself is not used.
    m_green = colour.has_value();
    m_window.SetMappingField(QString::fromStdString(m_status), m_green);
}

void MappingFeature::Wait(int milliseconds) {
    // The pane is drawn before the wait, so the green shows for its length.
    m_window.MappingField()->repaint();
    // Pending paints and other events run, but clicks and keys do not. The sleep then blocks the
    // GUI thread for the full time.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void MappingFeature::CommandsChanged() {
    if (!m_ending) m_window.UpdateCommandStates();
}

void MappingFeature::SaveStrategy(MappingStrategy strategy) {
    // Stored as a number in the settings; SessionShown loads it on the next session.
    m_window.Document().settings().mappingCode = static_cast<std::uint16_t>(strategy);
}

void MappingFeature::ScheduleCellWrites() {
    // The flush runs after the current handler returns, and is skipped if the controller is gone
    // by then.
    QTimer::singleShot(0, this, [this] {
        if (m_controller) m_controller->FlushCellWrites();
    });
}

void RegisterMappingFeature(CORVFrameWindow& window) {
    // The window becomes the parent of the new feature, so no pointer to it needs to be kept.
    new MappingFeature(window);
}

}  // namespace calvora
