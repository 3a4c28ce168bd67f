/*
 * Ties data windows into the main window. DataWindowsFeature passes itself to each CDataWindowList
 * as its host, answering the list's calls for views, prompts, device choice, realtime pauses and
 * screen geometry, and it registers the main window's Get Data, Window menu, numbered window and
 * setting group commands. One list is kept per virtual ECU: List() builds it when there is none or
 * the document's ECU changed, drops it when there is no ECU, and otherwise refreshes its session
 * settings. Views are FrameViews over a CDataWindowFrame whose plug-in widget is chosen by class
 * name. When pages close, the list is closed with questions; when the session ends, it is
 * discarded without asking.
 */
#include "gui/datawindows/DataWindowsFeature.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

#include "app/ChipfileCommands.h"
#include "app/Preferences.h"
#include "app/Session.h"
#include "config/Sections.h"
#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/DataWindowTexts.h"
#include "datawindows/ReformatWindows.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "platform/Prompts.h"
#include "gui/datawindows/DataWindowFrame.h"
#include "gui/datawindows/MapEditor.h"
#include "gui/datawindows/MatrixEditor.h"
#include "gui/datawindows/SendChoiceDialog.h"
#include "gui/datawindows/SettingView.h"
#include "gui/devices/SelectDeviceDialog.h"
#include "gui/mapping/MappingSessionsFeature.h"
#include "gui/mapping/SessionDialogs.h"
#include "gui/pages/PageDialogs.h"
#include "gui/pages/PagesFeature.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/PageView.h"
#include "gui/shell/QtPrompts.h"
#include "pages/PlugIns.h"
#include "profiles/FeatureSets.h"
#include "settings/Settings.h"

namespace calvora {

namespace {

// Caption of the warnings shown by Message.
constexpr const char* kCaption = "Calvora";

// The plug-ins a data window can host: the two editors and the single-setting views.
bool Hostable(std::string_view name) {
    // Only these four class names pass, so FindPlugIn refuses any other plug-in even when its
    // record exists.
    return name == kMapEditorClass || name == kMatrixEditorClass || name == "ORVAXBasicDisplay" ||
           name == "ORVAXSwitch";
}

// Copies a view into a std::string for the prompt calls.
std::string StringOf(std::string_view text) {
    return std::string(text);
}

}  // namespace

// The feature is a QObject child of the main window, which owns and deletes it.
DataWindowsFeature::DataWindowsFeature(CORVFrameWindow& window)
    : QObject(&window), m_window(window) {
    setObjectName("dataWindowsFeature");
    // ChooseDevices always calls through this hook, so replacing it changes every device choice;
    // by default it runs DialogDevices.
    chooseDevices = [this](const DataWindowDeviceChoice& c) { return DialogDevices(c); };
    // The flag picks the dialog kind; a cancelled dialog gives nullopt, an accepted one the chosen
    // Type.
    chooseSend = [this](bool indexing, const std::vector<std::string>& affected) {
        CSendChoiceDialog dialog(indexing ? CSendChoiceDialog::Kind::IndexingChanged
                                          : CSendChoiceDialog::Kind::Reformatted,
                                 affected, QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted) return std::optional<int>();
        return std::optional<int>(dialog.Type());
    };
    // Commands are registered only after both hooks are set.
    Register();
}

DataWindowsFeature::~DataWindowsFeature() {
    // The frames go with the list, before the window's session ends.
    m_list.reset();
}

// Returns null and drops any list when there is no ECU. A new list is built when none exists or
// the ECU differs, so a newly loaded ECU replaces the old list and its windows; otherwise the same
// list gets a fresh session copied from the current settings.
CDataWindowList* DataWindowsFeature::List() {
    CCalvora5Doc& doc = m_window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    if (!ecu) {
        m_list.reset();
        m_listEcu = nullptr;
        return nullptr;
    }
    const Settings& s = doc.settings();
    DataWindowSession session;
    session.properties = s.properties;
    session.isEC2 = doc.IsEC2();
    session.workingDirectory = s.workingDirectory;
    session.mappingDirectory = s.mappingDirectory;
    // The list gets a pointer to the document's control states, not a copy.
    session.controlStates = &doc.ControlStates();
    if (!m_list || m_listEcu != ecu) {
        m_list = std::make_unique<CDataWindowList>(*ecu, *this, session);
        m_listEcu = ecu;
        // JoinReformat runs only for a new list, so each list is joined once.
        JoinReformat(*m_list, &m_window.prompts());
    } else {
        m_list->SetSession(session);
    }
    return m_list.get();
}

CDataWindowFrame* DataWindowsFeature::FrameOf(const CORVDataWindow& window) {
    // Null for a window without a view or whose view is not a FrameView.
    auto* view = dynamic_cast<FrameView*>(window.View());
    return view ? view->Frame() : nullptr;
}

std::optional<DataWindowPlugIn> DataWindowsFeature::FindPlugIn(std::string_view displayName) const {
    const CORVData_AXCRecord* record = FindPlugInByDisplayName(displayName);
    if (!record || !Hostable(record->name)) return std::nullopt;
    // Only the map editor gets the colour commands as settings commands.
    DataWindowPlugIn plugIn{record->name, record->displayName, record->secondMask, {}};
    if (plugIn.name == kMapEditorPlugin)
        for (std::string_view c : kMapEditorColourCommands) plugIn.settingsCommands.emplace_back(c);
    return plugIn;
}

std::unique_ptr<IDataWindowView> DataWindowsFeature::CreateView(CORVDataWindow& window,
                                                                std::string& failure) {
    // The map editor and the setting views need a model; the matrix editor is built even with a
    // null model.
    const std::string& name = window.PlugIn().name;
    DataWindowPlugInWidget* plugIn = nullptr;
    CEditorModel* model = window.Model();
    if (name == kMapEditorClass && model)
        plugIn = new ORVAXMapEditor(*model);
    else if (name == kMatrixEditorClass)
        plugIn = new ORVAXMatrixEditor(model);
    else if ((name == "ORVAXBasicDisplay" || name == "ORVAXSwitch") && model)
        plugIn = new SettingView(*model, name == "ORVAXSwitch");
    // An unknown class name or a missing model ends here with the failure text and no view.
    if (!plugIn) {
        failure = "Couldn't create control.";
        return nullptr;
    }
    // The frame is a child of the main window and uses the document's string table for its menu
    // texts.
    auto* frame = new CDataWindowFrame(window, plugIn, &m_window.Document().StringTable(),
                                       &m_window);
    // Ctrl+U in any data window runs the main window's Get Data.
    frame->getData = [this] { m_window.RunCommand(CommandId::GetData); };
    return std::make_unique<FrameView>(frame);
}

bool DataWindowsFeature::AskOpenAnotherCopy() {
    return m_window.prompts().message(StringOf(kDataAlreadyOpenText),
                                      StringOf(kDataAlreadyOpenCaption), MessageButtons::YesNo,
                                      MessageIcon::Question) == MessageAnswer::Yes;
}

SaveChangesAnswer DataWindowsFeature::AskSendChanges() {
    const CORVStringTable& strings = m_window.Document().StringTable();
    // Same fallback as in the frame: the English text when the key yields nothing.
    auto text = [&](const char* key, const char* english) {
        std::string t;
        strings.Lookup(key, t);
        return t.empty() ? std::string(english) : t;
    };
    const MessageAnswer a = m_window.prompts().message(
        text("SAVEDATADIALOG_WARNING1", "THIS DATA HAS BEEN CHANGED.") + "\n" +
            text("SAVEDATADIALOG_WARNING2", "DO YOU WANT TO SAVE IT?"),
        text("SAVEDATADIALOG_TITLE", "Save Changes?"), MessageButtons::YesNoCancel,
        MessageIcon::Warning);
    if (a == MessageAnswer::Yes) return SaveChangesAnswer::Yes;
    if (a == MessageAnswer::No) return SaveChangesAnswer::No;
    // Any other answer, including closing the message box, counts as Cancel.
    return SaveChangesAnswer::Cancel;
}

std::optional<int> DataWindowsFeature::AskIndexingChanged(const std::vector<std::string>& a) {
    return chooseSend(true, a);
}

std::optional<int> DataWindowsFeature::AskReformatted(const std::vector<std::string>& a) {
    return chooseSend(false, a);
}

std::vector<std::string> DataWindowsFeature::ChooseDevices(const DataWindowDeviceChoice& c) {
    return chooseDevices(c);
}

// Gives an empty list when there is no ECU, the dialog is cancelled or it returns no choice.
std::vector<std::string> DataWindowsFeature::DialogDevices(const DataWindowDeviceChoice& c) {
    CORVVirtualECU* ecu = m_window.Document().ecu();
    if (!ecu) return {};
    DeviceChoiceRequest request;
    request.caption = "Select Device(s)";
    request.other = c.offerOtherChipfile;
    request.multiple = c.multiple;
    CSelectDeviceDialog dialog(*ecu, request, QApplication::activeWindow());
    // The preselected name is compared with each row's displayed text; every matching row is
    // selected and the last one becomes current.
    for (int i = 0; i < dialog.List()->count(); ++i)
        if (dialog.List()->item(i)->text() == FromCp1252(c.preselected)) {
            dialog.List()->setCurrentRow(i);
            dialog.List()->item(i)->setSelected(true);
        }
    if (dialog.exec() != QDialog::Accepted) return {};
    const std::optional<DeviceChoice> choice = dialog.Choice();
    if (!choice) return {};
    // Ordinary devices are returned as chosen.
    if (!choice->other) return choice->devices;
    // "Other ChipFile...": a chipfile opened as a device for this send.
    CCalvora5Doc& doc = m_window.Document();
    const Settings& s = doc.settings();
    ChipfileEnvironment env;
    env.workingDirectory = s.workingDirectory;
    env.defaultDataDirectory = s.defaultDataDirectory;
    env.familyDirectory = doc.FamilyDirectory();
    env.settings = &doc.store();
    TransferContext context;
    context.prompts = &m_window.prompts();
    const CLegacyUserProfile* profile = doc.CurrentProfile();
    // The test captures the profile current at this moment; a feature set is granted when it is
    // not locked for that profile.
    context.featureGranted = [profile](std::string_view set) {
        return !FeatureSetLocked(profile, set);
    };
    std::string name;
    // On success the single name OpenChipfile fills in is the chosen device; a failure gives an
    // empty choice.
    if (!OpenChipfile(*ecu, context, env, name, {}, false)) return {};
    return {name};
}

// Does nothing without an ECU; the backup gets only the working directory and the settings store.
void DataWindowsFeature::OfferBackup(const std::string& device) {
    CCalvora5Doc& doc = m_window.Document();
    CORVVirtualECU* ecu = doc.ecu();
    if (!ecu) return;
    ChipfileEnvironment env;
    env.workingDirectory = doc.settings().workingDirectory;
    env.settings = &doc.store();
    TransferContext context;
    context.prompts = &m_window.prompts();
    BackupChipfile(*ecu, context, env, device);
}

void DataWindowsFeature::Message(const std::string& text) {
    m_window.prompts().message(text, kCaption, MessageButtons::Ok, MessageIcon::Warning);
}

// Null when no mapping sessions feature is found; otherwise the dialog's choice within that
// feature's folder.
std::optional<std::string> DataWindowsFeature::ChooseMappingSession() {
    MappingSessionsFeature* sessions = FindMappingSessionsFeature(m_window);
    if (!sessions) return std::nullopt;
    return gui::SelectMappingSession(&m_window, sessions->Folder());
}

// Pauses nest: only the first one stops realtime, remembering whether it was running. With Pause,
// Pause, Resume, Resume, realtime stops at the first call and restarts at the last.
void DataWindowsFeature::PauseRealtime() {
    if (m_pauseDepth++ > 0) return;
    auto* pages = m_window.findChild<PagesFeature*>("pagesFeature");
    m_resumeRealtime = pages && pages->RealtimeRunning();
    if (m_resumeRealtime) pages->StopRealtime();
}

void DataWindowsFeature::ResumeRealtime() {
    // A Resume at depth 0 does nothing. Realtime restarts only if it was running at the first
    // pause and is not running now.
    if (m_pauseDepth == 0 || --m_pauseDepth > 0) return;
    auto* pages = m_window.findChild<PagesFeature*>("pagesFeature");
    if (m_resumeRealtime && pages && !pages->RealtimeRunning()) pages->StartRealtime();
    m_resumeRealtime = false;
}

// The page view's rectangle in global screen coordinates, or an empty one without a page view.
WindowRect DataWindowsFeature::PageViewRect() const {
    const QWidget* view = m_window.PageView();
    if (!view) return {};
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y(), view->width(), view->height()};
}

WindowRect DataWindowsFeature::DesktopRect() const {
    // Same fallback as the frame: the main window's screen, then the primary screen, then
    // 1024x768.
    const QScreen* screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return {r.x(), r.y(), r.width(), r.height()};
}

void DataWindowsFeature::WindowListChanged() {
    // The menus take the window titles from the title source set in Register.
    m_window.BuildMenus();
}

// The control states go to the control file in the working directory; the prompts are passed along
// to the write.
void DataWindowsFeature::SaveControlStates() {
    CCalvora5Doc& doc = m_window.Document();
    WriteControlStates(WorkingFile(doc.settings().workingDirectory, kControlFileName),
                       doc.ControlStates(), &m_window.prompts());
}

// Runs a parameter dialog, then a multi-device choice with the current device preselected, then
// opens one window per chosen device while realtime is paused. A cancel at either step opens
// nothing.
void DataWindowsFeature::GetData() {
    CCalvora5Doc& doc = m_window.Document();
    CDataWindowList* list = List();
    if (!list) return;
    // doc.ecu() is non-null here, because List() returns null without an ECU.
    CAddPanelDialog dialog(*doc.ecu(), doc.settings().lastDataParameter, &m_window);
    dialog.setWindowTitle(QStringLiteral("Select Parameter"));
    if (dialog.exec() != QDialog::Accepted) return;
    const std::optional<ParameterChoice> choice = dialog.Choice();
    if (!choice) return;
    DataWindowDeviceChoice devices;
    if (const CORVData_Device* current = doc.CurrentDevice()) devices.preselected = current->displayName;
    devices.multiple = true;
    const std::vector<std::string> chosen = ChooseDevices(devices);
    if (chosen.empty()) return;
    PauseRealtime();
    for (const std::string& device : chosen)
        list->OpenDataWindow(choice->group, choice->title, device, choice->viewType, false);
    // Stored as "group|title", for example "Fuel|Main", and only after the windows were opened.
    doc.settings().lastDataParameter = choice->group + "|" + choice->title;
    ResumeRealtime();
}

// Does nothing for a negative index or without a list; only the first chosen device is used.
void DataWindowsFeature::OpenSettingGroup(int index) {
    CDataWindowList* list = List();
    if (!list || index < 0) return;
    DataWindowDeviceChoice choice;
    if (const CORVData_Device* current = m_window.Document().CurrentDevice())
        choice.preselected = current->displayName;
    const std::vector<std::string> chosen = ChooseDevices(choice);
    if (chosen.empty()) return;
    list->OpenSettingGroup(static_cast<std::size_t>(index), chosen.front());
}

// True when there is no list. If CloseAll(true) refuses, the list is kept and the page close is
// refused; otherwise the list is dropped.
bool DataWindowsFeature::CloseForSession() {
    if (!m_list) return true;
    if (!m_list->CloseAll(true)) return false;
    m_list.reset();
    m_listEcu = nullptr;
    return true;
}

void DataWindowsFeature::Register() {
    CommandTable& commands = m_window.Commands();
    // The commands' state is the number of open windows, 0 without a list.
    commands.AddState<DataWindowState>([this] {
        return DataWindowState{m_list ? static_cast<int>(m_list->Windows().size()) : 0};
    });
    commands.AddRules(DataWindowRules());
    // Each wrapped action runs only when List() yields a list, which also builds or refreshes it
    // first.
    auto withList = [this](std::function<void(CDataWindowList&)> run) {
        return [this, run = std::move(run)] {
            if (CDataWindowList* list = List()) run(*list);
        };
    };
    // Get Data is enabled only while the document has an ECU.
    commands.Add(CommandId::GetData, {[this] { return m_window.Document().ecu() != nullptr; },
                                      [this] { GetData(); }});
    commands.Add(CommandId::WindowShowAll, {{}, withList([](auto& l) { l.ShowAll(); })});
    commands.Add(CommandId::WindowHideAll, {{}, withList([](auto& l) { l.HideAll(); })});
    commands.Add(CommandId::WindowCloseAll, {{}, withList([](auto& l) { l.CloseAll(); })});
    commands.Add(CommandId::WindowTile, {{}, withList([](auto& l) { l.Tile(); })});
    commands.Add(CommandId::WindowCascade, {{}, withList([](auto& l) { l.Cascade(); })});
    commands.Add(CommandId::WindowNext, {{}, withList([](auto& l) { l.Next(nullptr); })});
    commands.Add(CommandId::WindowPrevious, {{}, withList([](auto& l) { l.Previous(nullptr); })});
    // A numbered window command is valid only for an index below the number of open windows.
    commands.AddKind(
        CommandKind::DataWindow,
        [this](int i) { return m_list && i >= 0 && static_cast<std::size_t>(i) < m_list->Windows().size(); },
        [this](int i) {
            if (m_list) m_list->Activate(static_cast<std::size_t>(i));
        });
    commands.AddKind(
        CommandKind::SettingGroup,
        [this](int i) {
            // A setting group item is valid only for an index below the ECU's special interface
            // count.
            const CORVVirtualECU* ecu = m_window.Document().ecu();
            return ecu && i >= 0 && static_cast<std::size_t>(i) < ecu->specialInterfaces.size();
        },
        [this](int i) { OpenSettingGroup(i); });
    m_window.SetDataWindowTitleSource([this] {
        return m_list ? m_list->Titles() : std::vector<std::string>();
    });
    // A false answer from CloseForSession stops the pages from closing.
    m_window.AddClosePagesStep([this] { return CloseForSession(); });
    // A session can end without its pages closed (a cancelled question, a new ECU): the windows'
    // data belongs to the configuration object that goes now.
    m_window.AddSessionEndingStep([this] {
        // DiscardAll closes the windows without asking about changes.
        if (!m_list) return;
        m_list->DiscardAll();
        m_list.reset();
        m_listEcu = nullptr;
    });
}

void RegisterDataWindowsFeature(CORVFrameWindow& window) {
    // The bare new is owned by the main window through the constructor's QObject parent.
    new DataWindowsFeature(window);
}

}  // namespace calvora
