/*
 * Builds the window's mapping-sessions feature, a Qt child of the frame window found by its object
 * name, which listens for sessions being shown and ending, owns a data logger for the session and
 * adds the session, extra-parameter and mapping-box commands. A MappingFeature child that already
 * exists when this is built is joined: its controller's state answers runActive, it gets the
 * recorder, and it gets its session chooser and knob routing from here. The mapping box command
 * reads the setup from one device, shows the dialog, then writes to each chosen device, with
 * realtime data paused around the transfers.
 */
#include "gui/mapping/MappingSessionsFeature.h"

#include <QStatusBar>
#include <filesystem>

#include "app/ChipfileCommands.h"
#include "app/ImageTransfer.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "gui/devices/DeviceCommands.h"
#include "gui/mapping/ExtraParametersDialog.h"
#include "gui/mapping/MappingFeature.h"
#include "gui/mapping/MappingBoxDialog.h"
#include "gui/mapping/SessionDialogs.h"
#include "gui/shell/CORVFrameWindow.h"
#include "mapping/DataLogger.h"
#include "mapping/MappingBox.h"
#include "mapping/MappingController.h"
#include "mapping/SessionDirectory.h"
#include "platform/Clock.h"
#include "profiles/FeatureSets.h"

namespace calvora {

namespace {

// Realtime data stops for the device transfers and starts again when it had been running.
class RealtimePause {
  public:
    // The running state is taken once, here; a null control is never stopped or restarted.
    explicit RealtimePause(RealtimeControl* realtime)
        : m_realtime(realtime), m_running(realtime && realtime->IsRunning()) {
        if (m_running) m_realtime->Stop();
    }
    // Restarts realtime only when this pause stopped it, so data that was already off stays off.
    ~RealtimePause() {
        if (m_running) m_realtime->Start();
    }
    // Not copyable, so one stop is never answered by two restarts.
    RealtimePause(const RealtimePause&) = delete;
    RealtimePause& operator=(const RealtimePause&) = delete;

  private:
    RealtimeControl* m_realtime;
    bool m_running;
};

}  // namespace

MappingSessionsFeature::MappingSessionsFeature(CORVFrameWindow& window)
    : QObject(&window), m_window(window) {
    setObjectName("mappingSessionsFeature");
    window.AddSessionListener(this);
    // Until a run is joined no run counts as on, so the extra-parameters rule still works.
    runActive = [] { return false; };
    // Without a configuration the chooser returns nothing, and the caller treats that as a cancel.
    chooseDevices = [this](const DeviceChoiceRequest& request) {
        CCalvora5Doc& doc = m_window.Document();
        if (!doc.ecu()) return std::optional<DeviceChoice>();
        return CSelectDeviceDialog::Choose(*doc.ecu(), request, &m_window);
    };
    CommandTable& t = window.Commands();
    t.Add(CommandId::ManageMappingSessions, {{}, [this] { ManageSessions(); }});
    t.Add(CommandId::ChooseExtraParameters,
          {[this] { return ExtraParametersEnabled(); }, [this] { ChooseExtraParameters(); }});
    // Both mapping box entries, the menu command and the button, are enabled only while the
    // document has a configuration.
    const auto hasConfiguration = [this] { return m_window.Document().ecu() != nullptr; };
    t.Add(CommandId::SetupMappingBox, {hasConfiguration, [this] { SetupMappingBox(); }});
    t.Add(CommandId::SetupMappingBoxButton, {hasConfiguration, [this] { SetupMappingBox(); }});
    // Joining first lets the SessionShown call below hand the new recorder to the run.
    JoinRun();
    // A window that already has a configuration gets its recorder now instead of at the next shown
    // session.
    if (window.Document().ecu()) SessionShown();
}

// The mapping run records through this feature's recorder, chooses its session file with the
// "Start Mapping" dialogs, and routes a map's vector to the virtual knob through the mapping box.
void MappingSessionsFeature::JoinRun() {
    // The run must already be registered as a direct child; if not, none of the hooks below is
    // set.
    MappingFeature* run = m_window.findChild<MappingFeature*>("mappingFeature",
                                                              Qt::FindDirectChildrenOnly);
    if (!run) return;
    m_run = run;
    // Paused counts as on as well as Running: any controller state other than Off.
    runActive = [run] {
        const mapping::CMappingController* c = run->Controller();
        return c && c->State() != mapping::RunState::Off;
    };
    // The strategy is ignored; a folder that cannot be created is left for the dialog to meet.
    // Only a confirmed choice updates the last file and description, which the next start offers
    // to overwrite.
    run->chooseSession = [this](mapping::MappingStrategy) -> std::optional<MappingSessionChoice> {
        std::error_code ec;
        std::filesystem::create_directories(Folder(), ec);
        std::optional<MappingSessionChoice> choice =
            gui::ChooseMappingSessionToStart(&m_window, Folder(), m_lastFile, m_lastDescription);
        if (choice) {
            m_lastFile = choice->file;
            m_lastDescription = choice->description;
        }
        return choice;
    };
    // False when there is no configuration or the mapping box routing does not end Done.
    run->routeVectorToKnob = [this](const std::string& device, const std::string& map) {
        CORVVirtualECU* ecu = m_window.Document().ecu();
        return ecu && RouteVectorToKnob(*ecu, device, map) == MappingBoxResult::Done;
    };
}

MappingSessionsFeature::~MappingSessionsFeature() {
    m_window.RemoveSessionListener(this);
    m_recorder.reset();
}

// An empty setting becomes "Mapping"; a setting starting with '/' is used as it stands, and any
// other is placed under the working directory. Example: an empty setting and working directory W
// give MappingDirectoryPath(W, "Mapping").
std::string MappingSessionsFeature::Folder() const {
    const Settings& s = m_window.Document().settings();
    const std::string sub = s.mappingDirectory.empty() ? std::string("Mapping") : s.mappingDirectory;
    if (!sub.empty() && sub.front() == '/') return sub;
    return MappingDirectoryPath(s.workingDirectory, sub);
}

void MappingSessionsFeature::SessionShown() {
    // A second shown session keeps the existing logger; with no configuration the run is handed
    // null.
    if (m_recorder) return;
    if (CORVVirtualECU* ecu = m_window.Document().ecu())
        m_recorder = std::make_unique<CORVDataLogger>(ecu, SystemClock::instance());
    if (m_run) m_run->SetRecorder(m_recorder.get());
}

void MappingSessionsFeature::SessionEnding() {
    // The run has ended by now (its session-ending step comes first); it must not keep the
    // recorder that goes here.
    if (m_run) m_run->SetRecorder(nullptr);
    // Dropped only after the run has let go of it above.
    m_recorder.reset();
}

void MappingSessionsFeature::ManageSessions() {
    std::error_code ec;
    // Created first so the dialog opens on an existing folder; a failure is ignored here.
    std::filesystem::create_directories(Folder(), ec);
    gui::ManageMappingSessions(&m_window, Folder(), SystemClock::instance());
}

bool MappingSessionsFeature::ExtraParametersEnabled() const {
    const CORVData_Device* device = m_window.Document().CurrentDevice();
    // An empty runActive counts as no run.
    return m_recorder && device && device->isEcu && !(runActive && runActive());
}

void MappingSessionsFeature::ChooseExtraParameters() {
    CCalvora5Doc& doc = m_window.Document();
    // Checked again because the command can run without the menu's enabled rule being asked.
    if (!ExtraParametersEnabled() || !doc.ecu()) return;
    gui::ExtraParametersDialog dialog(*doc.ecu(), *m_recorder, doc.CurrentDevice()->displayName,
                                      &m_window);
    dialog.exec();
}

std::optional<std::vector<std::string>> MappingSessionsFeature::ChooseDevices(const char* caption,
                                                                              bool multiple) {
    CCalvora5Doc& doc = m_window.Document();
    DeviceChoiceRequest request{caption, true, true, true, multiple};
    const std::optional<DeviceChoice> choice = chooseDevices ? chooseDevices(request) : std::nullopt;
    if (!choice) return std::nullopt;
    // The opened chipfile's name is the only result; a failed or cancelled open gives nothing.
    if (choice->other) {
        // "Other ChipFile..." opens a chipfile and uses it alone.
        TransferContext context;
        context.prompts = &m_window.prompts();
        const CLegacyUserProfile* profile = doc.CurrentProfile();
        context.featureGranted = [profile](std::string_view set) {
            return !FeatureSetLocked(profile, set);
        };
        ChipfileEnvironment env;
        env.workingDirectory = doc.settings().workingDirectory;
        env.familyDirectory = doc.FamilyDirectory();
        env.settings = &doc.store();
        std::string name;
        if (!OpenChipfile(*doc.ecu(), context, env, name, {}, false)) return std::nullopt;
        return std::vector<std::string>{name};
    }
    std::vector<std::string> names;
    // Names the configuration does not know are dropped; if none is left the command stops as if
    // cancelled.
    for (const std::string& name : choice->devices)
        if (doc.ecu()->FindDevice(name)) names.push_back(name);
    if (names.empty()) return std::nullopt;
    return names;
}

void MappingSessionsFeature::SetupMappingBox() {
    CCalvora5Doc& doc = m_window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    if (!ecu) return;
    {
        // This pause covers the device choice and the read. It ends before the dialog, so realtime
        // data runs again while the setup is edited.
        RealtimePause pause(m_window.GetRealtimeControl());
        const auto source = ChooseDevices(kSelectDevice, false);
        if (!source) return;
        // A failed read ends the command before the dialog is shown.
        if (ReadMappingBoxSetup(*ecu, source->front()) != MappingBoxResult::Done) return;
    }
    gui::MappingBoxDialog dialog(*ecu, &m_window);
    if (dialog.exec() != QDialog::Accepted) return;
    const auto targets = ChooseDevices(kSelectDevices, true);
    if (!targets) return;
    // A second pause covers all the writes.
    RealtimePause pause(m_window.GetRealtimeControl());
    m_window.statusBar()->repaint();
    // A locked or failed device is reported by the check or the transfer; the others are
    // still written.
    for (const std::string& target : *targets) WriteMappingBoxSetup(*ecu, target);
}

void RegisterMappingSessionsFeature(CORVFrameWindow& window) {
    // Only one feature per window; a second call does nothing.
    if (FindMappingSessionsFeature(window)) return;
    // The window, as Qt parent, owns the feature.
    new MappingSessionsFeature(window);
}

MappingSessionsFeature* FindMappingSessionsFeature(CORVFrameWindow& window) {
    return window.findChild<MappingSessionsFeature*>("mappingSessionsFeature",
                                                     Qt::FindDirectChildrenOnly);
}

}  // namespace calvora
