/*
 * The main window: it lays out a dialog bar of labelled fields, a status bar and the menu bar, and
 * sends every menu action through a command table keyed by CommandRef. The document, created after
 * the widgets, owns the session, settings, string table and current profile. The window rebuilds
 * the menus and the visibility of the dialog-bar fields from the document in BuildMenus. It
 * refreshes enabled states after each command and on an idle timer that runs only between
 * SessionShown and SessionEnding. Closing saves settings and ends the session only when the
 * document is configured.
 */
#include "CORVFrameWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>
#include <fstream>

#include "DeviceCommands.h"
#include "QtPrompts.h"
#include "app/Settings.h"
#include "devices/Device.h"
#include "platform/Text.h"
#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"

namespace calvora {

namespace {

constexpr int kPaneWidth = 150;
constexpr const char* kBuildDate = "NOV 26 2007";
// Caps the About details text; the read loop checks it only after appending a line, so the text
// can pass the cap by one line.
constexpr std::size_t kInstallNotesLimit = 64 * 1024;
// kFieldSets is indexed in step with m_fields, so its order must match the fields: index 0 shows
// the configuration name and index 1 the device status.
constexpr const char* kNoSerialText =
    "This ECU does not support direct querying of serial number over this connection.";
// Dialog bar fields and the feature sets that hide them.
constexpr std::array<const char*, 3> kFieldSets = {"SET_CONFIGFILE", "SET_DEVICEINFO",
                                                   "SET_MAPPINGINFO"};

}  // namespace

CORVFrameWindow::CORVFrameWindow(SettingsStore& store, Prompts* prompts, QWidget* parent)
    : QMainWindow(parent) {
    // With no prompts given, the window creates its own and keeps it alive in m_ownPrompts for as
    // long as the window exists.
    if (!prompts) {
        m_ownPrompts = std::make_unique<QtPrompts>(this);
        prompts = m_ownPrompts.get();
    }
    m_prompts = prompts;
    setWindowTitle(WindowTitle(nullptr));

    m_dialogBar = addToolBar(QStringLiteral("Dialog Bar"));
    m_dialogBar->setObjectName("dialogBar");
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        m_fields[i] = new QLabel(m_dialogBar);
        m_fields[i]->setMinimumWidth(kPaneWidth);
        m_fields[i]->setFrameShape(QFrame::StyledPanel);
        // The returned action is kept because a widget placed on a toolbar is shown or hidden
        // through its action, which BuildMenus relies on.
        m_fieldActions[i] = m_dialogBar->addWidget(m_fields[i]);
    }

    // Pane 0 is the message pane; 1-4 the PC logging state; 5 the profile.
    for (int i = 0; i < kStatusPanes; ++i) {
        m_panes[i] = new QLabel(statusBar());
        if (i == 0) {
            // Stretch factor 1 gives the message pane all leftover width; the other panes are
            // added as permanent widgets on the right.
            statusBar()->addWidget(m_panes[i], 1);
            continue;
        }
        m_panes[i]->setFixedWidth(kPaneWidth);
        // Panes 1-4 get a frame; pane 5, the profile pane, stays unframed.
        if (i < 5) m_panes[i]->setFrameShape(QFrame::StyledPanel);
        statusBar()->addPermanentWidget(m_panes[i]);
    }

    // The menu of the unconfigured window: the English bar without a profile.
    CORVStringTable english;
    // The menu context leaves profile and ecu unset, so this first bar is built without profile
    // locks or ECU entries; BuildMenus replaces it once the document is ready.
    FillEnglishStrings(english);
    MenuContext context;
    context.strings = &english;
    BuildMenuBar(*menuBar(), context);
    // Every action in the bar's menus arrives here; CommandOf maps it to its CommandRef, and
    // RunCommand refreshes enabled states afterwards.
    connect(menuBar(), &QMenuBar::triggered, this,
            [this](QAction* action) { RunCommand(CommandOf(action)); });

    // The interval is set here, but the timer starts only in SessionShown.
    m_idle.setInterval(kIdleIntervalMs);
    connect(&m_idle, &QTimer::timeout, this, &CORVFrameWindow::UpdateCommandStates);

    // The document must be created after m_prompts is set, because it is given m_prompts, and
    // before RegisterOwnCommands, whose handlers and device commands use m_doc.
    m_doc = std::make_unique<CCalvora5Doc>(store, m_prompts, this);
    RegisterOwnCommands();
    UpdateCommandStates();
}

CORVFrameWindow::~CORVFrameWindow() {
    // Resetting here destroys the document before any other member and before Qt deletes the child
    // widgets, so it never outlives the prompts or labels it may use.
    m_doc.reset();
}

int CORVFrameWindow::StartSession(bool force) {
    // The result is passed through unchanged; the title and enabled states are refreshed because a
    // session may bring a profile and an ECU.
    const int result = m_doc->StartSession(force);
    UpdateTitle();
    UpdateCommandStates();
    return result;
}

bool CORVFrameWindow::ApplyLanguage(const std::string& name) {
    // Names other than the two known languages are rejected; the settings change only after the
    // string table accepts the language.
    if (name != kLanguageEnglish && name != kLanguageGerman) return false;
    if (!m_doc->StringTable().SetLanguage(name)) return false;
    m_doc->settings().language = name;
    BuildMenus();
    return true;
}

void CORVFrameWindow::BuildMenus() {
    MenuContext context;
    context.strings = &m_doc->StringTable();
    context.profile = m_doc->CurrentProfile();
    context.ecu = m_doc->ecu();
    BuildMenuBar(*menuBar(), context);

    // The whole dialog bar is hidden when the profile locks all three field sets, e.g. a profile
    // with all of SET_CONFIGFILE, SET_DEVICEINFO and SET_MAPPINGINFO locked.
    bool anyField = false;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const bool shown = !FeatureSetLocked(context.profile, kFieldSets[i]);
        m_fieldActions[i]->setVisible(shown);
        anyField = anyField || shown;
    }
    m_dialogBar->setVisible(anyField);
    UpdateCommandStates();
}

void CORVFrameWindow::RegisterOwnCommands() {
    // An empty enabled function makes these commands always enabled.
    m_commands.Add(Command::Exit, {{}, [this] { close(); }});
    m_commands.Add(Command::About, {{}, [this] { ShowAbout(); }});
    m_commands.Add(Command::Language, {{}, [this] { ChooseLanguage(); }});
    m_commands.Add(Command::ViewStatusBar,
                   {{}, [this] { statusBar()->setVisible(!statusBar()->isVisible()); }});
    // No mapping run can be active yet.
    m_commands.Add(Command::LoadConfiguration, {{}, [this] {
                       // The current settings are saved before Reconfigure replaces the
                       // configuration.
                       m_doc->SaveSettings();
                       m_doc->Reconfigure();
                       UpdateTitle();
                   }});
    // Serial number query is enabled only while a current device exists and reports connected.
    m_commands.Add(Command::GetSerialNumber, {[this] {
                                                  const CORVData_Device* device =
                                                      m_doc->CurrentDevice();
                                                  return device && device->connected;
                                              },
                                              [this] { ShowSerialNumber(); }});
    // Device commands are added afterwards, so one with the same key replaces a handler added
    // here, because Add assigns into the map.
    RegisterDeviceCommands(*this);
}

bool CORVFrameWindow::CommandEnabled(CommandRef command) const {
    return m_commands.Enabled(command);
}

void CORVFrameWindow::RunCommand(CommandRef command) {
    m_commands.Run(command);
    // States are refreshed after every command because a command can change the session, the
    // profile or the device.
    UpdateCommandStates();
}

void CORVFrameWindow::UpdateCommandStates() {
    for (QAction* action : CommandActions(*menuBar())) {
        const CommandRef command = CommandOf(action);
        action->setEnabled(CommandEnabled(command));
        // The status-bar toggle becomes a checkable item whose check mark mirrors the bar's
        // visibility, re-read on each update because the command flips it.
        if (command == CommandRef{CommandKind::Fixed, Command::ViewStatusBar}) {
            action->setCheckable(true);
            action->setChecked(statusBar()->isVisible());
        }
    }
    // Panes 1-4 follow the PC logger, which is not built yet: they stay empty.
    const CLegacyUserProfile* profile = m_doc ? m_doc->CurrentProfile() : nullptr;
    const QString profileText =
        QStringLiteral("Profile:  ") + (profile ? FromCp1252(profile->Title()) : QString());
    // The label is set only when its text changes, not on every idle tick.
    if (m_panes[5]->text() != profileText) m_panes[5]->setText(profileText);
}

QString CORVFrameWindow::ConfigurationField() const {
    return m_fields[0]->text();
}

QString CORVFrameWindow::DeviceStatusField() const {
    return m_fields[1]->text();
}

QString CORVFrameWindow::StatusPaneText(int pane) const {
    // An out-of-range pane gives an empty string.
    if (pane < 0 || pane >= kStatusPanes) return {};
    return m_panes[pane]->text();
}

bool CORVFrameWindow::DialogBarFieldShown(int field) const {
    if (field < 0 || field >= static_cast<int>(m_fieldActions.size())) return false;
    // isVisibleTo(this) reports whether the bar would be shown within the window even while the
    // window itself is hidden.
    return m_dialogBar->isVisibleTo(this) && m_fieldActions[field]->isVisible();
}

void CORVFrameWindow::RequestClose() {
    // The queued call lets the current event handler return before close runs from the event loop.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CORVFrameWindow::ShowDeviceStatus(const std::string& text) {
    m_fields[1]->setText(FromCp1252(text));
}

void CORVFrameWindow::ShowConfigurationName(const std::string& name) {
    m_fields[0]->setText(FromCp1252(name));
}

void CORVFrameWindow::SessionShown() {
    UpdateTitle();
    m_idle.start();
}

void CORVFrameWindow::SessionEnding() {
    m_idle.stop();
}

void CORVFrameWindow::UpdateTitle() {
    // No page can be open yet: the title is the application name.
    setWindowTitle(WindowTitle(nullptr));
}

void CORVFrameWindow::closeEvent(QCloseEvent* event) {
    // An unconfigured document has no session to save or end, so the close is simply accepted.
    if (m_doc->Configured()) {
        m_doc->SaveSettings();
        m_doc->EndSession();
    }
    event->accept();
}

void CORVFrameWindow::ShowSerialNumber() {
    CORVData_Device* device = m_doc->CurrentDevice();
    if (!device) return;
    // The string goes in as the query text and is shown as the answer when DoQuery returns 1; any
    // other result shows kNoSerialText.
    std::string serial = "serial?";
    if (device->DoQuery(serial) == 1)
        m_prompts->inform(Format("ECU Serial#\n%s", serial.c_str()));
    else
        m_prompts->inform(kNoSerialText);
}

void CORVFrameWindow::ChooseLanguage() {
    std::string caption;
    // The caption comes from the string table, with English text when the key is missing.
    if (!m_doc->StringTable().Lookup("LANGUAGEDIALOG_TITLE", caption)) caption = "Select Language";
    const QStringList names = {
        QString::fromLatin1(kLanguageEnglish.data(), kLanguageEnglish.size()),
        QString::fromLatin1(kLanguageGerman.data(), kLanguageGerman.size())};
    // The current language is preselected; an unknown setting falls back to the first entry,
    // English.
    const int current = names.indexOf(FromCp1252(m_doc->settings().language));
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, FromCp1252(caption), QString(), names,
                                                 current < 0 ? 0 : current, false, &ok);
    // Cancelling leaves the language unchanged.
    if (ok && !chosen.isEmpty()) ApplyLanguage(chosen.toStdString());
}

void CORVFrameWindow::ShowAbout() {
    QString notes;
    // A missing install.txt leaves text empty, and the box then has no details section.
    const std::string path = WorkingFile(m_doc->settings().workingDirectory, "install.txt");
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string text;
    while (in && std::getline(in, line) && text.size() < kInstallNotesLimit) {
        // Binary mode keeps the CR of CRLF lines, so it is stripped here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text += line + "\n";
    }
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About ") + kApplicationName);
    box.setText(
        QStringLiteral("%1\nVersion %2 (%3)").arg(kApplicationName, kBuildLabel, kBuildDate));
    if (!text.empty()) box.setDetailedText(FromCp1252(text));
    box.exec();
}

}  // namespace calvora
