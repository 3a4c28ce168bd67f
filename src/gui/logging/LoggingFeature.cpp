/*
 * Connects the PC logger to the main window. The feature puts itself in place of the window's
 * realtime control and keeps the previous one as m_inner, so every realtime start or stop passes
 * through it. It also listens for sessions: when a session is shown it builds a CPcLogger for the
 * document's ECU, applies the stored mode and starts a 250 ms timer that refreshes four status
 * panes and follows page changes. Menu commands in the window's command table drive the logger,
 * the mode dialog, the manual setup file and the logged data chart. Channel changes are made with
 * the inner control stopped and then restarted if it had been running.
 */
#include "gui/logging/LoggingFeature.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

#include "devices/Device.h"
#include "gui/logging/EcuLogSetupDialog.h"
#include "gui/logging/EcuLoggingDialog.h"
#include "gui/logging/LoggedDataChart.h"
#include "gui/pages/PagesFeature.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/QtPrompts.h"
#include "pages/PageManager.h"
#include "logging/EcuLoggerService.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "profiles/LegacyUserProfile.h"

namespace calvora {

using namespace logging;

namespace {
// Status bar pane indexes; SessionEnding and the SET_LOGINFO lock clear the range
// kModePane..kTimePane, so the four must stay consecutive.
constexpr int kModePane = 1, kStatePane = 2, kSizePane = 3, kTimePane = 4;
// Shown whenever manual mode has no usable setup, both at session start and when the mode is
// chosen; the mode then falls back to None.
constexpr const char* kNoManualSetup =
    "You have not yet setup the PC logger for manual logging.\nThe software will switch to no "
    "logging mode.\nTo setup the PC logger for manual mode, click Logging|PC Logging Setup, select "
    "Manual and then click Setup to define the parameters to log.";
}  // namespace

// The window's current realtime control is kept as m_inner and this object replaces it, so the
// window's Start/Stop reach the logger through this wrapper.
LoggingFeature::LoggingFeature(CORVFrameWindow& window) : QObject(&window), m_window(window) {
    setObjectName("loggingFeature");
    m_inner = window.GetRealtimeControl();
    window.SetRealtimeControl(this);
    window.AddSessionListener(this);
    m_panes.setInterval(250);
    connect(&m_panes, &QTimer::timeout, this, [this] { UpdatePanes(); });
    Register();
}

// The inner control is put back only if this object is still installed, so a wrapper added later
// is not displaced.
LoggingFeature::~LoggingFeature() {
    m_window.RemoveSessionListener(this);
    if (m_window.GetRealtimeControl() == this) m_window.SetRealtimeControl(m_inner);
    m_logger.reset();
}

// Example: with loggingDirectory empty and workingDirectory "/w", this gives "/w/Logging"; an
// absolute loggingDirectory such as "/logs" is returned unchanged.
std::string LoggingFeature::Folder() const {
    const Settings& s = m_window.Document().settings();
    const std::string sub = s.loggingDirectory.empty() ? std::string("Logging") : s.loggingDirectory;
    if (!sub.empty() && sub.front() == '/') return sub;
    return s.workingDirectory + "/" + sub;
}

namespace {
// Asked quietly: the panes ask four times a second and must not show the refusal.
bool FeatureLocked(const CCalvora5Doc& doc, std::string_view set) {
    // With no current profile, nothing counts as locked.
    const CLegacyUserProfile* profile = doc.CurrentProfile();
    return profile && profile->IsLocked(kItemFeatureSet, set);
}
}  // namespace

// With SET_LOGGING locked, Start/Stop leave the logger alone and the size and time panes show
// nothing or "No Logging".
bool LoggingFeature::LoggingLocked() const {
    return FeatureLocked(m_window.Document(), "SET_LOGGING");
}

void LoggingFeature::Register() {
    CommandTable& t = m_window.Commands();
    t.AddRules(PcLoggingRules());
    // The command table's rules read this state; with no logger only sessionExists is set to false
    // and the other fields keep their defaults.
    t.AddState<PcLoggingState>([this] {
        PcLoggingState s;
        s.sessionExists = m_logger != nullptr;
        if (!m_logger) return s;
        const CORVData_LoggingSession& l = m_logger->Session();
        s.modeNoLogging = m_logger->Mode() == LoggingMode::None;
        s.logging = l.Logging();
        s.suspended = l.Suspended();
        s.suspendedByUser = l.SuspendedByUser();
        s.logSize = l.LogSize();
        return s;
    });
    t.Add(CommandId::StartPcLogging, {{}, [this] { StartCommand(); }});
    t.Add(CommandId::StopPcLogging, {{}, [this] { StopCommand(); }});
    t.Add(CommandId::ClearPcLog, {{}, [this] { ResetCommand(); }});
    t.Add(CommandId::SavePcLog, {{}, [this] { SaveCommand(); }});
    t.Add(CommandId::GraphLoggedData, {{}, [this] { GraphCommand(); }});
    t.Add(CommandId::EcuLoggingSetup, {{}, [this] { EcuLoggingCommand(); }});
    // The dialog only returns the choice. ApplyMode then uses it and consumes m_setupRequested,
    // which the dialog's Setup button sets.
    t.Add(CommandId::PcLoggingSetup, {{}, [this] {
                                          if (const auto mode = ModeDialog()) ApplyMode(*mode);
                                      }});
}

// ---- session ----

void LoggingFeature::SessionShown() {
    CCalvora5Doc& doc = m_window.Document();
    // Without an ECU no logger is made, so the commands and the pane updates do nothing for this
    // session.
    if (!doc.ecu()) return;
    // Recovery is offered only once for the feature's lifetime, at the first session that has an
    // ECU.
    if (!m_recoveryOffered) {
        m_recoveryOffered = true;
        OfferRecovery(Folder(), m_window.prompts(), SystemClock::instance());
    }
    m_logger = std::make_unique<CPcLogger>(*doc.ecu(), SystemClock::instance(), Folder());
    const std::uint32_t mode = doc.settings().loggingMode;
    // Stored values 0..2 are cast straight to LoggingMode, the same numbering the mode dialog's
    // button ids use; any larger value falls back to Automatic.
    m_logger->SetMode(mode <= 2 ? static_cast<LoggingMode>(mode) : LoggingMode::Automatic);
    if (m_logger->Mode() == LoggingMode::Automatic) UsePageChannels();
    // A manual mode whose setup file cannot be read, or whose channels match no parameter, drops
    // to no logging after the message.
    if (m_logger->Mode() == LoggingMode::Manual && !UseManualSetup(ManualSetup())) {
        m_window.prompts().message(kNoManualSetup, "Calvora", MessageButtons::Ok, MessageIcon::Information);
        ApplyMode(LoggingMode::None);
    }
    m_panes.start();
    // The panes are filled at once rather than after the first 250 ms tick.
    UpdatePanes();
}

void LoggingFeature::SessionEnding() {
    // The timer is stopped first so no pane update runs while the logger is being torn down.
    m_panes.stop();
    // The mode went to the settings when it was chosen: the document may be going already.
    // Keeps an unsaved recording and ends the logger before the configuration goes.
    m_logger.reset();
    // Cleared so the first update of the next session sees a page change and picks up that page's
    // channels.
    m_page = nullptr;
    for (int pane = kModePane; pane <= kTimePane; ++pane) m_window.SetStatusPane(pane, {}, false);
}

// ---- realtime ----

bool LoggingFeature::IsRunning() {
    return m_inner && m_inner->IsRunning();
}

void LoggingFeature::Stop() {
    if (m_inner) m_inner->Stop();
    // The inner control is stopped before the logger is told. Start below does the reverse and
    // only resumes the logger if realtime really came up.
    if (m_logger && !LoggingLocked()) m_logger->RealtimeStopped();
}

void LoggingFeature::Start() {
    if (m_inner) m_inner->Start();
    if (m_logger && !LoggingLocked() && IsRunning()) m_logger->RealtimeStarted();
}

void LoggingFeature::RestartRealtime() {
    // The logger's records join the device's realtime loop when it starts again.
    if (!m_inner) return;
    // Calls the inner control directly, so the logger's RealtimeStopped/RealtimeStarted are not
    // triggered. Realtime is started here even if it was not running before.
    m_inner->Stop();
    m_inner->Start();
}

// Each panel of the current page whose tag names an ECU parameter contributes a (group, title)
// pair; other panels are skipped. m_page records the page so UpdatePanes can detect when the page
// changes.
void LoggingFeature::UsePageChannels() {
    if (!m_logger) return;
    CCalvora5Doc& doc = m_window.Document();
    CORVData_Device* device = doc.CurrentDevice();
    auto* pages = m_window.findChild<PagesFeature*>("pagesFeature");
    m_page = pages ? pages->Pages().Current() : nullptr;
    std::vector<std::pair<std::string, std::string>> channels;
    if (m_page && doc.ecu())
        for (const auto& panel : m_page->panels)
            if (const CORVData_Parameter* p = doc.ecu()->FindParameter(panel->tag))
                channels.emplace_back(p->group, p->title);
    // Realtime is paused only around the channel change, through the inner control, so the logger
    // is not suspended.
    const bool live = IsRunning();
    if (live) m_inner->Stop();
    m_logger->UsePageChannels(device ? device->displayName : std::string(), channels);
    if (live) m_inner->Start();
}

// ---- commands ----

void LoggingFeature::StartCommand() {
    if (!m_logger) return;
    m_logger->StartCommand();
    // Restarting realtime makes the logger's records join the device's loop.
    RestartRealtime();
}

void LoggingFeature::StopCommand() {
    if (m_logger) m_logger->StopCommand();
}

void LoggingFeature::ResetCommand() {
    if (!m_logger) return;
    m_logger->Reset();
}

void LoggingFeature::SaveCommand() {
    if (!m_logger) return;
    FileChoice choice;
    choice.save = true;
    choice.title = "Save Data";
    choice.folder = Folder();
    choice.filters = {"Logging Sessions (*.lsn)", "All Files (*.*)"};
    const std::optional<std::string> path = m_window.prompts().chooseFile(choice);
    if (!path) return;
    std::string saved;
    int error = 0;
    // On failure, the message is built from the path actually written and the error code the
    // logger returns.
    if (!m_logger->Save(*path, &saved, &error))
        m_window.prompts().message(SaveFailureText(saved, error), "Calvora", MessageButtons::Ok,
                                   MessageIcon::Error);
}

void LoggingFeature::GraphCommand() {
    FileChoice choice;
    choice.title = "Graph Data";
    choice.folder = Folder();
    choice.filters = {"Logging Sessions (*.lsn)", "All Files (*.*)"};
    const std::optional<std::string> path = m_window.prompts().chooseFile(choice);
    if (path) OpenChart(*path);
}

void LoggingFeature::OpenChart(const std::string& path) {
    // One chart window is reused. It deletes itself on close and the QPointer then reads null, so
    // the next open builds a new window.
    if (!m_chart) {
        m_chart = new LoggedDataChart(m_window.prompts(), &m_window);
        // Qt::Window makes it a top-level window while it stays a child of the main window for
        // ownership.
        m_chart->setWindowFlag(Qt::Window);
        m_chart->setAttribute(Qt::WA_DeleteOnClose);
        m_chart->resize(1000, 640);
    }
    if (!m_chart->Load(path, m_window.Document().ecu())) {
        m_window.prompts().message("The logging session could not be read:\n" + path, "Calvora",
                                   MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    m_chart->show();
    m_chart->raise();
}

void LoggingFeature::EcuLoggingCommand() {
    CCalvora5Doc& doc = m_window.Document();
    CORVData_Device* device = doc.CurrentDevice();
    CEcuLoggerService service(device, doc.ecu());
    // The logger is asked outside realtime data, which starts again afterwards.
    const bool live = IsRunning();
    // Uses the wrapping Stop/Start, so the PC logger is also suspended while the dialog is open
    // and resumed afterwards.
    if (live) Stop();
    std::string message;
    if (service.Open(message)) {
        EcuLoggingDialog dialog(service, doc.ecu(), device->identifier, m_window.prompts(), Folder(),
                                &m_window);
        dialog.exec();
    } else {
        m_window.prompts().message(message, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
    }
    if (live) Start();
}

// Button ids equal the LoggingMode values (0 automatic, 1 manual, 2 none), although the buttons
// are shown in the order No Logging, Automatic, Manual. shown exposes the dialog to callers only
// while exec runs.
std::optional<LoggingMode> LoggingFeature::ModeDialog(QDialog** shown) {
    QDialog d(&m_window);
    d.setObjectName("pcLoggingModeDialog");
    d.setWindowTitle(QStringLiteral("PC Logging System Control"));
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel(QStringLiteral("Select the mode for the PC logger:"), &d));
    auto* box = new QGroupBox(QStringLiteral("PC Logger Mode"), &d);
    auto* boxLayout = new QVBoxLayout(box);
    QRadioButton* radios[3] = {
        new QRadioButton(QStringLiteral("AUTOMATIC - Log the parameters on the current page"), box),
        new QRadioButton(QStringLiteral("MANUAL - Log specified parameters"), box),
        new QRadioButton(QStringLiteral("No Logging"), box)};
    auto* group = new QButtonGroup(&d);
    for (int i = 0; i < 3; ++i) group->addButton(radios[i], i);
    boxLayout->addWidget(radios[2]);
    boxLayout->addWidget(radios[0]);
    boxLayout->addWidget(radios[1]);
    auto* setup = new QPushButton(QStringLiteral("Setup..."), box);
    setup->setObjectName("setup");
    boxLayout->addWidget(setup);
    // Only the manual mode has a setup; asking for it closes the dialog as OK.
    m_setupRequested = false;
    // The Setup button stays enabled only while Manual is checked.
    connect(radios[1], &QRadioButton::toggled, setup, &QPushButton::setEnabled);
    connect(setup, &QPushButton::clicked, &d, [this, &d] {
        m_setupRequested = true;
        d.accept();
    });
    layout->addWidget(box);
    // With no logger, Automatic is preselected.
    const LoggingMode current = m_logger ? m_logger->Mode() : LoggingMode::Automatic;
    radios[static_cast<int>(current)]->setChecked(true);
    setup->setEnabled(current == LoggingMode::Manual);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(buttons);
    if (shown) *shown = &d;
    const int answer = d.exec();
    if (shown) *shown = nullptr;
    if (answer != QDialog::Accepted) return std::nullopt;
    // Pressing Setup accepts the dialog with Manual checked, so Manual is returned and
    // m_setupRequested stays true for ApplyMode.
    return static_cast<LoggingMode>(group->checkedId());
}

void LoggingFeature::ApplyMode(LoggingMode mode) {
    if (!m_logger) return;
    const bool live = IsRunning();
    // Inner realtime is stopped here, so IsRunning is false inside UseManualSetup and
    // UsePageChannels and they do not stop it a second time.
    if (live) m_inner->Stop();
    if (mode == LoggingMode::Manual) {
        const bool requested = std::exchange(m_setupRequested, false);
        const bool wasManual = m_logger->Mode() == LoggingMode::Manual;
        // The setup dialog when asked for; a manual mode kept, or the setup kept in its file.
        const bool ready = (requested && EditManualSetup()) || wasManual ||
                           UseManualSetup(ManualSetup());
        if (ready) {
            m_logger->SetMode(LoggingMode::Manual);
            m_window.Document().settings().loggingMode = static_cast<std::uint32_t>(mode);
            if (live) m_inner->Start();
            return;
        }
        m_window.prompts().message(kNoManualSetup, "Calvora", MessageButtons::Ok, MessageIcon::Information);
        mode = LoggingMode::None;
    }
    const LoggingMode old = m_logger->Mode();
    m_logger->SetMode(mode);
    if (mode == LoggingMode::None) m_logger->UseNoLogging();
    else if (mode == LoggingMode::Automatic && old != LoggingMode::Automatic) {
        if (live) m_inner->Start();
        UsePageChannels();
        m_window.Document().settings().loggingMode = static_cast<std::uint32_t>(mode);
        return;
    }
    m_window.Document().settings().loggingMode = static_cast<std::uint32_t>(mode);
    if (live) m_inner->Start();
}

std::string LoggingFeature::ManualSetupPath() const {
    const Settings& s = m_window.Document().settings();
    // Without a recorded setup file, current.set in the working directory is used.
    return s.loggingSet.empty() ? s.workingDirectory + "/current.set" : s.loggingSet;
}

namespace {
// The PC logger's setup is kept in the first logger's image (it holds the comment).
EcuLoggerProperties PcSetupProperties() {
    return LoggerPropertiesFrom(1, 0, 0, 0, 10, 0, 0);
}
}  // namespace

// Any load failure gives an empty setup, which UseManualSetup rejects for having no channels; the
// error text is discarded.
EcuLogSetup LoggingFeature::ManualSetup() const {
    EcuLogSetup setup;
    std::string ignored;
    if (!LoadSetupFile(ManualSetupPath(), PcSetupProperties(), m_window.Document().ecu(), setup,
                       ignored))
        return {};
    return setup;
}

bool LoggingFeature::UseManualSetup(const EcuLogSetup& setup) {
    // Channels and conditions whose parameter did not resolve are dropped. If no channel remains,
    // false is returned and the logger is unchanged; conditions alone are not enough.
    if (!m_logger || setup.channels.empty()) return false;
    std::vector<SetupChannel> channels;
    std::vector<SetupCondition> conditions;
    for (const EcuLogChannel& c : setup.channels)
        if (c.at.parameter) channels.push_back({c.at.parameter->name, RateMaskOf(c.priority)});
    for (const EcuLogCondition& c : setup.conditions)
        if (c.at.parameter) conditions.push_back({c.at.parameter->name, c.code, c.threshold});
    if (channels.empty()) return false;
    CORVData_Device* device = m_window.Document().CurrentDevice();
    const bool live = IsRunning();
    if (live) m_inner->Stop();
    m_logger->UseSetup(device ? device->displayName : std::string(), channels, conditions);
    if (live) m_inner->Start();
    return true;
}

bool LoggingFeature::EditManualSetup(QDialog** shown) {
    CCalvora5Doc& doc = m_window.Document();
    // The editor opens on the setup from the current file, or an empty one.
    EcuLogSetupDialog dialog(ManualSetup(), PcSetupProperties(), doc.ecu(), nullptr,
                             m_window.prompts(), Folder(), &m_window);
    if (shown) *shown = &dialog;
    const int answer = dialog.exec();
    if (shown) *shown = nullptr;
    if (answer != QDialog::Accepted) return false;
    const std::string path = ManualSetupPath();
    std::string message;
    // A failed save shows the message and returns false without applying the setup.
    if (!SaveSetupFile(path, dialog.Setup(), PcSetupProperties(), message)) {
        m_window.prompts().message(message, "Calvora", MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    // The saved path becomes loggingSet, so ManualSetupPath and later sessions load this same
    // file.
    doc.settings().loggingSet = path;
    return UseManualSetup(dialog.Setup());
}

void LoggingFeature::UpdatePanes() {
    if (!m_logger) return;
    // A new page in automatic mode brings its channels.
    auto* pages = m_window.findChild<PagesFeature*>("pagesFeature");
    CORVPageManager* page = pages ? pages->Pages().Current() : nullptr;
    // Called every 250 ms, so a page change in automatic mode is picked up within one tick.
    if (m_logger->Mode() == LoggingMode::Automatic && page != m_page) UsePageChannels();
    CCalvora5Doc& doc = m_window.Document();
    // With SET_LOGINFO locked, all four panes are cleared and hidden.
    if (FeatureLocked(doc, "SET_LOGINFO")) {
        for (int pane = kModePane; pane <= kTimePane; ++pane) m_window.SetStatusPane(pane, {}, false);
        return;
    }
    const CORVData_LoggingSession& s = m_logger->Session();
    const bool locked = LoggingLocked();
    m_window.SetStatusPane(kModePane, QString::fromStdString(LogModeText(m_logger->Mode())), true);
    m_window.SetStatusPane(kStatePane, QString::fromStdString(LogStateText(s.Logging(), s.Suspended())), true);
    const std::uint64_t size = s.LogSize();
    // The size pane is visible only once something has been logged.
    m_window.SetStatusPane(kSizePane, locked ? QString() : QString::fromStdString(LogSizeText(size)), size != 0);
    const std::uint32_t elapsed = s.ElapsedMs();
    m_window.SetStatusPane(kTimePane,
                           QString::fromStdString(locked ? std::string("No Logging") : LogTimeText(elapsed)),
                           !LogTimeZero(elapsed));
}

void RegisterLoggingFeature(CORVFrameWindow& window) {
    // The window owns the feature as its QObject parent, so the pointer is not kept.
    new LoggingFeature(window);
}

}  // namespace calvora
