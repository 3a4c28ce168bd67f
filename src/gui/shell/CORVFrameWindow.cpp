/*
 * Sets up the main window's chrome: a toolbar, a dialog bar of three label fields, a six-pane
 * status bar, the menus and the accelerators. It then creates the document and registers the
 * commands in its CommandTable. Each menu, toolbar and accelerator action carries a command as its
 * data and funnels into RunCommand, which checks CommandEnabledIn, pauses realtime values, runs
 * the target and refreshes the states. UpdateCommandStates is driven by the idle timer, which runs
 * from SessionShown until SessionEnding or ClosePages. Session hooks coming back from the document
 * fan out in a fixed order to the page hooks, the listeners and the registered close and ending
 * steps.
 */
#include "gui/shell/DialogTexts.h"
#include "gui/shell/CORVFrameWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <QVariantList>

#include "settings/Settings.h"
#include "devices/Device.h"
#include "gui/datawindows/DataWindowsFeature.h"
#include "gui/devices/DeviceCommands.h"
#include "gui/devices/SearchCommands.h"
#include "gui/datawindows/MapProgramCommands.h"
#include "gui/pages/PagesFeature.h"
#include "gui/logging/LoggingFeature.h"
#include "gui/mapping/MappingSessionsFeature.h"
#include "gui/mapping/MappingFeature.h"
#include "gui/shell/PageView.h"
#include "gui/options/OptionsCommands.h"
#include "gui/options/SelectLanguageDialog.h"
#include "gui/profiles/ProfileCommands.h"
#include "gui/shell/AboutDialog.h"
#include "gui/shell/QtPrompts.h"
#include "gui/shell/Toolbar.h"
#include "gui/tools/CodeDownloadCommands.h"
#include "gui/tools/PinCommands.h"
#include "gui/tools/ToolsCommands.h"
#include "platform/Text.h"
#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"

namespace calvora {

namespace {

// Minimum width of each dialog bar field and fixed width of status panes 1 to 5.
constexpr int kPaneWidth = 150;
// Shown by ShowSerialNumber whenever the device query does not return 1.
constexpr const char* kNoSerialText =
    "This ECU does not support direct querying of serial number over this connection.";
// Dialog bar fields and the feature sets that hide them.
constexpr std::array<const char*, 3> kFieldSets = {"SET_CONFIGFILE", "SET_DEVICEINFO",
                                                   "SET_MAPPINGINFO"};
// Index of the status pane that shows the profile. Panes below it (1 to 4) are framed and writable
// through SetStatusPane, and this pane alone reacts to clicks.
constexpr int kProfilePane = 5;
// Looked for in this order in the working directory.
constexpr std::array<const char*, 3> kManualNames = {"manual.chm", "manual.html", "manual.pdf"};

// AddAccelerators turns each entry into a window-wide QAction, so a key press reaches RunCommand
// like a menu click.
struct Accelerator {
    QKeyCombination keys;
    CommandId command;
};

// Ctrl+Up and Ctrl+Down have no action and are not bound.
const std::array<Accelerator, 10> kAccelerators = {{
    {Qt::CTRL | Qt::Key_S, CommandId::StartMapping},
    {Qt::CTRL | Qt::Key_T, CommandId::StopMapping},
    {Qt::CTRL | Qt::Key_U, CommandId::GetData},
    {QKeyCombination(Qt::Key_Space), CommandId::RecordMappingHitKey},
    {QKeyCombination(Qt::Key_Tab), CommandId::PageNext},
    {Qt::SHIFT | Qt::Key_Backtab, CommandId::PagePrevious},
    {Qt::CTRL | Qt::Key_Left, CommandId::WindowPreviousKey},
    {Qt::CTRL | Qt::Key_Right, CommandId::WindowNextKey},
    {QKeyCombination(Qt::Key_F1), CommandId::HelpContents},
    {Qt::ALT | Qt::SHIFT | Qt::Key_F12, CommandId::ServiceMenu},
}};

// Packs a fixed command as a two-element list, kind then number, stored as an accelerator action's
// data so that CommandOf(action) resolves it the same way for every action.
QVariant CommandData(CommandId command) {
    return QVariantList{static_cast<int>(CommandKind::Fixed), ToInt(command)};
}

}  // namespace

// Order matters: prompts are settled before the document receives them, and the document exists
// before RegisterOwnCommands reads its settings and string table.
CORVFrameWindow::CORVFrameWindow(SettingsStore& store, Prompts* prompts, QWidget* parent)
    : QMainWindow(parent) {
    // Without caller prompts the window owns a QtPrompts; m_ownPrompts keeps it alive as long as
    // the window.
    if (!prompts) {
        m_ownPrompts = std::make_unique<QtPrompts>(this);
        prompts = m_ownPrompts.get();
    }
    m_prompts = prompts;
    setWindowTitle(WindowTitle(nullptr));

    // The toolbar stays empty until the menus of a profile are built.
    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName("toolbar");
    // Built with no profile, so it holds no buttons until BuildMenus passes the current profile.
    BuildToolbar(*m_toolbar, nullptr);
    connect(m_toolbar, &QToolBar::actionTriggered, this,
            [this](QAction* action) { RunCommand(CommandOf(action)); });

    m_dialogBar = addToolBar(QStringLiteral("Dialog Bar"));
    m_dialogBar->setObjectName("dialogBar");
    // Each field's QAction from addWidget is kept because a widget inside a toolbar is hidden
    // through its action; BuildMenus uses these to hide single fields.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        m_fields[i] = new QLabel(m_dialogBar);
        m_fields[i]->setMinimumWidth(kPaneWidth);
        m_fields[i]->setFrameShape(QFrame::StyledPanel);
        m_fieldActions[i] = m_dialogBar->addWidget(m_fields[i]);
    }

    // Pane 0 is the message pane; 1-4 the PC logging state; 5 the profile.
    for (int i = 0; i < kStatusPanes; ++i) {
        m_panes[i] = new QLabel(statusBar());
        // Pane 0 is an ordinary stretch widget taking the spare width; the rest are permanent
        // widgets on the right that temporary status messages do not cover.
        if (i == 0) {
            statusBar()->addWidget(m_panes[i], 1);
            continue;
        }
        m_panes[i]->setFixedWidth(kPaneWidth);
        // The profile pane (5) is the only pane besides pane 0 without a frame.
        if (i < kProfilePane) m_panes[i]->setFrameShape(QFrame::StyledPanel);
        statusBar()->addPermanentWidget(m_panes[i]);
    }
    // A click on the profile pane selects the user profile.
    m_panes[kProfilePane]->installEventFilter(this);

    // The menu of the unconfigured window: the English bar without a profile.
    CORVStringTable english;
    // This local table serves only the unconfigured menu; BuildMenus later uses the document's
    // table.
    FillEnglishStrings(english);
    MenuContext context;
    context.strings = &english;
    BuildMenuBar(*menuBar(), context);
    connect(menuBar(), &QMenuBar::triggered, this,
            [this](QAction* action) { RunCommand(CommandOf(action)); });

    // Configured but not started; SessionShown starts it and SessionEnding or ClosePages stops it.
    m_idle.setInterval(kIdleIntervalMs);
    connect(&m_idle, &QTimer::timeout, this, &CORVFrameWindow::UpdateCommandStates);

    m_searchTimer.setInterval(kSearchIntervalMs);
    // Every tick hands the device search to the document while StartDeviceSearch has the timer
    // running.
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { m_doc->OnSearchTimer(); });

    // The document gets this window as its hooks and may call back into it, which is why m_doc is
    // declared last.
    m_doc = std::make_unique<CCalvora5Doc>(store, m_prompts, this);
    SetDialogStrings(&m_doc->StringTable());
    AddAccelerators();
    RegisterOwnCommands();
    UpdateCommandStates();
}

CORVFrameWindow::~CORVFrameWindow() {
    // Dialog strings are cleared only if they still point into this document's table, which dies
    // with m_doc. The document is reset explicitly while the window's other members still exist,
    // because its session end calls back into the window.
    if (DialogStrings() == &m_doc->StringTable()) SetDialogStrings(nullptr);
    m_doc.reset();
}

int CORVFrameWindow::StartSession(bool force) {
    // Title and command states are refreshed whatever the document returns, and its result is
    // passed through unchanged.
    const int result = m_doc->StartSession(force);
    UpdateTitle();
    UpdateCommandStates();
    return result;
}

bool CORVFrameWindow::ApplyLanguage(const std::string& name) {
    // Only the two built-in names are accepted. If the table refuses the name, the setting and the
    // menus stay as they were.
    if (name != kLanguageEnglish && name != kLanguageGerman) return false;
    if (!m_doc->StringTable().SetLanguage(name)) return false;
    m_doc->settings().language = name;
    BuildMenus();
    return true;
}

// Rebuilds the menu bar and toolbar for the current profile, ECU and language, then shows only the
// dialog bar fields the profile allows.
void CORVFrameWindow::BuildMenus() {
    MenuContext context;
    context.strings = &m_doc->StringTable();
    context.profile = m_doc->CurrentProfile();
    context.ecu = m_doc->ecu();
    context.language = m_doc->settings().language;
    // The data window list is filled only when a feature has set a title source.
    if (m_dataWindowTitles) context.dataWindowTitles = m_dataWindowTitles();
    BuildMenuBar(*menuBar(), context);
    BuildToolbar(*m_toolbar, context.profile);

    bool anyField = false;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        // For example, a profile that locks SET_MAPPINGINFO hides field 2. If all three sets are
        // locked, anyField stays false and the whole dialog bar is hidden.
        const bool shown = !FeatureSetLocked(context.profile, kFieldSets[i]);
        m_fieldActions[i]->setVisible(shown);
        anyField = anyField || shown;
    }
    m_dialogBar->setVisible(anyField);
    UpdateCommandStates();
}

void CORVFrameWindow::RegisterOwnCommands() {
    // The current ECU device, which the window's document holds, and the rules that read it.
    m_commands.AddState<EcuState>([this] {
        // The m_doc check keeps the source safe if state is asked for while the document is
        // absent.
        const CORVData_Device* device = m_doc ? m_doc->CurrentDevice() : nullptr;
        return EcuState{device != nullptr, device && device->connected};
    });
    // The page view is created here because it needs the document's settings.
    m_view = new CCalvora5View(m_doc->settings(), this);
    setCentralWidget(m_view);
    m_commands.AddRules(EcuRules());
    m_commands.AddRules(WindowRules());
    // Commands with empty enabled functions are always enabled as far as their handler goes; the
    // rules registered above can still disable them.
    m_commands.Add(CommandId::Exit, {{}, [this] { close(); }});
    m_commands.Add(CommandId::About, {{}, [this] { ShowAbout(); }});
    m_commands.Add(CommandId::Language, {{}, [this] { ChooseLanguage(); }});
    m_commands.Add(CommandId::ViewStatusBar,
                   {{}, [this] { statusBar()->setVisible(statusBar()->isHidden()); }});
    m_commands.Add(CommandId::ViewToolbar,
                   {{}, [this] { m_toolbar->setVisible(m_toolbar->isHidden()); }});
    m_commands.Add(CommandId::HelpContents, {{}, [this] { OpenManual(); }});
    // The enabling rules keep these from running during a mapping run or without an ECU.
    m_commands.Add(CommandId::LoadConfiguration, {{}, [this] {
                                                      m_doc->Reconfigure();
                                                      UpdateTitle();
                                                  }});
    m_commands.Add(CommandId::GetSerialNumber, {{}, [this] { ShowSerialNumber(); }});
    // Each feature registers its own handlers, rules and state pieces on this window.
    RegisterOptionsCommands(*this);
    RegisterProfileCommands(*this);
    RegisterPinCommands(*this);
    RegisterDeviceCommands(*this);
    RegisterToolsCommands(*this);
    RegisterCodeDownloadCommands(*this);
    RegisterSearchCommands(*this);
    // A mapping run ends before its data windows close; data windows close before the pages
    // when a session ends.
    RegisterMappingFeature(*this);
    RegisterDataWindowsFeature(*this);
    RegisterPagesFeature(*this);
    RegisterLoggingFeature(*this);
    RegisterMappingSessionsFeature(*this);
    ConnectDataWindowUsers(*this);
}

void CORVFrameWindow::AddAccelerators() {
    for (const Accelerator& a : kAccelerators) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(a.keys));
        // The shortcut fires whenever this window is active, whichever child has focus.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(CommandData(a.command));
        connect(action, &QAction::triggered, this,
                [this, action] { RunCommand(CommandOf(action)); });
        // Added to the window so that actions() hands them to UpdateCommandStates for enabling.
        addAction(action);
    }
}

void CORVFrameWindow::SetDataWindowTitleSource(std::function<std::vector<std::string>()> source) {
    m_dataWindowTitles = std::move(source);
}

void CORVFrameWindow::AddClosePagesStep(std::function<bool()> step) {
    // Empty functions are dropped, so ClosePages and SessionEnding can call each stored step
    // without a check.
    if (step) m_closePagesSteps.push_back(std::move(step));
}

void CORVFrameWindow::AddSessionEndingStep(std::function<void()> step) {
    if (step) m_sessionEndingSteps.push_back(std::move(step));
}

// A fixed command must pass four checks in turn: not hidden by the profile, not disabled by a
// rule, its target not disabled by a rule, and the target's handler enabled. For example, an
// accelerator id whose target is StartMapping is refused if a rule disables either id or
// StartMapping has no handler. Other kinds consult only their kind handler.
bool CORVFrameWindow::CommandEnabledIn(CommandRef command, const CommandState& state) const {
    if (command.kind != CommandKind::Fixed) return m_commands.Enabled(command);
    const CommandId id = command.Id();
    if (CommandHiddenByProfile(id, m_doc ? m_doc->CurrentProfile() : nullptr)) return false;
    if (m_commands.Rule(id, state) == RuleResult::Disabled) return false;
    // A toolbar button or accelerator also needs the command it runs to be enabled.
    const CommandId target = CommandTarget(id);
    if (target != id && m_commands.Rule(target, state) == RuleResult::Disabled) return false;
    return m_commands.Enabled(target);
}

bool CORVFrameWindow::CommandEnabled(CommandRef command) const {
    return CommandEnabledIn(command, m_commands.State());
}

// Refused commands return false before anything is paused. Realtime values are stopped only if
// they were running, and restarted only if the command left them stopped.
bool CORVFrameWindow::RunCommand(CommandRef command) {
    if (!CommandEnabled(command)) return false;
    const bool live = m_realtime && m_realtime->IsRunning();
    if (live) m_realtime->Stop();
    // Fixed ids run their target command; indexed kinds run as given.
    m_commands.Run(command.kind == CommandKind::Fixed ? CommandRef(CommandTarget(command.Id()))
                                                      : command);
    // A command that showed another page has started its values already.
    if (live && m_realtime && !m_realtime->IsRunning()) m_realtime->Start();
    // Runs after every command so menus and buttons reflect its effect at once.
    UpdateCommandStates();
    return true;
}

// For the status bar and toolbar toggles, the check mark follows isHidden, which reflects an
// explicit hide even while the window itself is not shown.
void CORVFrameWindow::UpdateActions(const std::vector<QAction*>& actions,
                                    const CommandState& state) {
    for (QAction* action : actions) {
        const CommandRef command = CommandOf(action);
        action->setEnabled(CommandEnabledIn(command, state));
        const QWidget* bar = nullptr;
        if (command == CommandRef(CommandId::ViewStatusBar)) bar = statusBar();
        if (command == CommandRef(CommandId::ViewToolbar)) bar = m_toolbar;
        if (bar) {
            action->setCheckable(true);
            action->setChecked(!bar->isHidden());
        }
    }
}

void CORVFrameWindow::UpdateCommandStates() {
    // The state is gathered once and shared by the menus, the toolbar and the accelerators in this
    // refresh.
    const CommandState state = m_commands.State();
    UpdateActions(CommandActions(*menuBar()), state);
    std::vector<QAction*> buttons;
    for (QAction* a : m_toolbar->actions())
        if (!a->isSeparator() && a->data().isValid()) buttons.push_back(a);
    UpdateActions(buttons, state);
    // Accelerators of disabled commands let their keys through (Space, Ctrl+S, Ctrl+T ...).
    const QList<QAction*> keys = actions();
    UpdateActions({keys.begin(), keys.end()}, state);
    // Panes 1-4 follow the PC logger, which sets them itself.
    const CLegacyUserProfile* profile = m_doc ? m_doc->CurrentProfile() : nullptr;
    const QString profileText =
        DialogText("STATUSBAR_PROFILE", "Profile:  ") +
        (profile ? FromCp1252(profile->Title()) : QString());
    // Text is set only on change, which avoids needless repaints on every idle tick.
    if (m_panes[5]->text() != profileText) m_panes[5]->setText(profileText);
}

QString CORVFrameWindow::ConfigurationField() const {
    return m_fields[0]->text();
}

QString CORVFrameWindow::DeviceStatusField() const {
    return m_fields[1]->text();
}

void CORVFrameWindow::SetStatusPane(int pane, const QString& text, bool enabled) {
    // Only panes 1 to 4 can be written: the message pane and the profile pane are refused.
    if (pane <= 0 || pane >= kProfilePane) return;
    if (m_panes[pane]->text() != text) m_panes[pane]->setText(text);
    m_panes[pane]->setEnabled(enabled);
}

void CORVFrameWindow::SetMappingField(const QString& text, bool green) {
    QLabel* field = m_fields[2];
    if (field->text() != text) field->setText(text);
    // An empty style sheet returns the field to its default look.
    const QString style = green ? QStringLiteral("background-color: #00ff00;") : QString();
    if (field->styleSheet() != style) field->setStyleSheet(style);
}

QString CORVFrameWindow::StatusPaneText(int pane) const {
    // Out-of-range panes yield an empty string rather than an invalid index.
    if (pane < 0 || pane >= kStatusPanes) return {};
    return m_panes[pane]->text();
}

bool CORVFrameWindow::DialogBarFieldShown(int field) const {
    if (field < 0 || field >= static_cast<int>(m_fieldActions.size())) return false;
    // isVisibleTo(this) judges the bar relative to the window, so the answer holds while the
    // window is hidden.
    return m_dialogBar->isVisibleTo(this) && m_fieldActions[field]->isVisible();
}

void CORVFrameWindow::RequestClose() {
    // Queued so the close runs from the event loop after the caller's stack has unwound.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CORVFrameWindow::ShowDeviceStatus(const std::string& text) {
    m_fields[1]->setText(FromCp1252(text));
}

void CORVFrameWindow::ShowConfigurationName(const std::string& name) {
    m_fields[0]->setText(FromCp1252(name));
}

bool CORVFrameWindow::LoadOpenPages(const std::string& configurationDirectory,
                                    const std::string& fileName) {
    // Without page hooks there is nothing to load, which counts as success.
    return !m_pageHooks || m_pageHooks->LoadOpenPages(configurationDirectory, fileName);
}

// Pages first, then the other listeners and the title; the idle refresh starts last, once
// everything it reads is shown.
void CORVFrameWindow::SessionShown() {
    if (m_pageHooks) m_pageHooks->SessionShown();
    for (SessionHooks* l : m_sessionListeners) l->SessionShown();
    UpdateTitle();
    m_idle.start();
}

void CORVFrameWindow::SessionEnding() {
    // Stopped first so no refresh reads the session data that the following steps release.
    m_idle.stop();
    for (const auto& step : m_sessionEndingSteps) step();
    for (SessionHooks* l : m_sessionListeners) l->SessionEnding();
    if (m_pageHooks) m_pageHooks->SessionEnding();
}

void CORVFrameWindow::StartDeviceSearch() {
    m_searchTimer.start();
}

void CORVFrameWindow::StopDeviceSearch() {
    m_searchTimer.stop();
}

void CORVFrameWindow::DeviceSearchStepDone() {
    // On the search's worker: the reaction runs on this window's thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs on the window's thread, so draining the results and updating widgets need no
            // locking here.
            m_doc->DrainDeviceSearch();
            UpdateTitle();
            UpdateCommandStates();
        },
        Qt::QueuedConnection);
}

void CORVFrameWindow::RunProductionCodeDownload(const std::string& identifier) {
    RunCodeDownload(*this, identifier);
}

void CORVFrameWindow::UpdateTitle() {
    // With no title source, or no page, the title is built from nullptr.
    const std::optional<TitlePage> page = m_titleSource ? m_titleSource() : std::nullopt;
    setWindowTitle(WindowTitle(page ? &*page : nullptr));
}

bool CORVFrameWindow::ClosePages() {
    // The first step returning false stops the remaining steps, so later ones never see a
    // half-refused close.
    m_idle.stop();
    bool closed = true;
    for (const auto& step : m_closePagesSteps) {
        if (!step()) {
            closed = false;
            break;
        }
    }
    // The menus are rebuilt only for a configured document; an unconfigured one keeps its menus
    // and its idle refresh stopped.
    if (m_doc->Configured()) {
        BuildMenus();
        // A cancelled close leaves the session running: keep its refresh going.
        if (!closed) m_idle.start();
    }
    return closed;
}

void CORVFrameWindow::closeEvent(QCloseEvent* event) {
    // A refused page close keeps the window open. Settings are saved and the session ended only
    // for a configured document.
    if (!ClosePages()) {
        event->ignore();
        return;
    }
    if (m_doc->Configured()) {
        m_doc->SaveSettings();
        m_doc->EndSession();
    }
    event->accept();
}

bool CORVFrameWindow::eventFilter(QObject* watched, QEvent* event) {
    // A left press on the profile pane is consumed even when RunCommand refuses the command,
    // because it goes through the usual enabling rules.
    if (watched == m_panes[kProfilePane] && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        RunCommand(CommandId::SelectUserProfile);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CORVFrameWindow::OpenManual() {
    // The working directory comes from the session settings, or from the store before any session.
    std::string folder = m_doc->settings().workingDirectory;
    if (folder.empty()) {
        // Before the first session the settings are still in the store.
        Settings stored;
        LoadSettings(m_doc->store(), stored);
        folder = stored.workingDirectory;
    }
    for (const char* name : kManualNames) {
        const std::string path = WorkingFile(folder, name);
        const QFileInfo file(QFile::decodeName(path.c_str()));
        // With an empty folder every name is skipped, and the not-found message is shown with an
        // empty path.
        if (folder.empty() || !file.isFile()) continue;
        // Only the first existing file is tried. If opening it fails, a warning is shown and the
        // other names are not tried.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())))
            m_prompts->message(Format("The manual %s could not be opened.", path.c_str()),
                               "Calvora", MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    m_prompts->message(
        Format("The manual (manual.chm, manual.html or manual.pdf) was not found in the working "
               "directory \"%s\".",
               folder.c_str()),
        "Calvora", MessageButtons::Ok, MessageIcon::Warning);
}

void CORVFrameWindow::ShowSerialNumber() {
    CORVData_Device* device = m_doc->CurrentDevice();
    if (!device) return;
    // "serial?" is what the string holds when passed to DoQuery. Its contents afterwards are shown
    // only when the call returns 1; any other result shows kNoSerialText.
    std::string serial = "serial?";
    if (device->DoQuery(serial) == 1)
        m_prompts->inform(Format("ECU Serial#\n%s", serial.c_str()));
    else
        m_prompts->inform(kNoSerialText);
}

void CORVFrameWindow::ChooseLanguage() {
    CSelectLanguageDialog dialog(m_doc->StringTable(), FromCp1252(m_doc->settings().language),
                                 this);
    // Cancel or an empty choice leaves the language unchanged, and ApplyLanguage's own refusal is
    // ignored here.
    if (dialog.exec() != QDialog::Accepted || dialog.Name().isEmpty()) return;
    ApplyLanguage(dialog.Name().toStdString());
}

void CORVFrameWindow::ShowAbout() {
    // The notes are read from install.txt in the session's working directory.
    const std::string path = WorkingFile(m_doc->settings().workingDirectory, "install.txt");
    CAboutDialog box(ReadInstallationNotes(path), this);
    box.exec();
}

}  // namespace calvora
