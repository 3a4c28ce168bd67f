/*
 * Builds and runs the on-screen frame of a data window, and the FrameView through which the core
 * window drives it. The frame's menu bar carries the window's commands, with texts from the string
 * table and English fallbacks, and its central widget is the editor plug-in. Every menu item and
 * shortcut goes through Run to the core window's RunCommand, then UpdateCommands reads enable and
 * check states back from the core window. Window list items are numbered commands from
 * FirstWindowItem and are rebuilt on each SetWindowList. FrameView reaches the frame through a
 * QPointer, so its calls do nothing once the frame is gone, and its destructor detaches the frame
 * so a later close does not ask the core window. A close by the user goes to the window list's
 * Close, which may refuse it.
 */
#include "gui/datawindows/DataWindowFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/DataWindowTexts.h"
#include "gui/datawindows/DataWindowPlugIn.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/QtPrompts.h"
#include "settings/StringTable.h"

namespace calvora {

namespace C = DataWindowCommand;

namespace {

// Gives the table's text for key, or the English text when there is no table or the key yields an
// empty string.
std::string Lookup(const CORVStringTable* strings, const char* key, const char* english) {
    std::string text;
    if (strings) strings->Lookup(key, text);
    return text.empty() ? std::string(english) : text;
}

}  // namespace

CDataWindowFrame::CDataWindowFrame(CORVDataWindow& window, DataWindowPlugInWidget* plugIn,
                                   const CORVStringTable* strings, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_window(&window), m_plugIn(plugIn), m_strings(strings) {
    setObjectName("dataWindow");
    // With WA_DeleteOnClose off, a close only hides the frame; FrameView's destructor deletes it
    // later.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QMenuBar* bar = menuBar();
    // These actions sit directly on the menu bar as top-level items, not in a menu, and each is
    // recorded in m_actions under its command id.
    AddCommand(bar, "FRAMEWINDOW_SEND", "&Send", C::Send);
    AddCommand(bar, "FRAMEWINDOW_SENDCLOSE", "Send/&Close", C::SendClose);
    AddCommand(bar, "FRAMEWINDOW_RELOAD", "&Reload", C::Reload);
    AddCommand(bar, "FRAMEWINDOW_IMPORT", "&Import", C::Import);
    AddCommand(bar, "FRAMEWINDOW_OPTIONS", "&Options", C::Options);
    AddCommand(bar, "FRAMEWINDOW_EXIT", "E&xit", C::Exit);
    bar->addSeparator();
    // The item starts with the DISABLED text; UpdateCommands swaps key and text to match
    // MappingEnabled.
    AddCommand(bar, "FRAMEWINDOW_MAPPINGDISABLED", "&Mapping DISABLED", C::MappingToggle);
    // The Window menu holds Always On Top, Next and Previous, and after the separator the window
    // list items that SetWindowList adds.
    m_windowMenu = bar->addMenu(MenuItemText(Lookup(m_strings, "FRAMEWINDOW_WINDOW", "&Window")));
    QAction* top = AddCommand(m_windowMenu, "FRAMEWINDOW_WINDOW_ALWAYSTOP", "Al&ways On Top",
                              C::AlwaysOnTop);
    top->setCheckable(true);
    // The key named in the item's text is bound separately by the QShortcut below, not by the
    // action.
    AddCommand(m_windowMenu, "FRAMEWINDOW_WINDOW_NEXT", "&Next%cCtrl+Right Arrow", C::NextWindow);
    AddCommand(m_windowMenu, "FRAMEWINDOW_WINDOW_PREVIOUS", "&Previous%cCtrl+Left Arrow",
               C::PreviousWindow);
    m_windowMenu->addSeparator();
    // Every item starts disabled; the capability mask enables them once the plug-in is there.
    for (auto& [id, action] : m_actions) action->setEnabled(false);

    // Each QShortcut is a child of the frame, so it lives and dies with it, and by default fires
    // only while the frame is the active window.
    auto shortcut = [this](QKeySequence keys, std::function<void()> run) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, std::move(run));
    };
    // Without a getData callback, Ctrl+U does nothing.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_U), [this] {
        if (getData) getData();
    });
    // The keys go through Run like the menu items, so command states are refreshed afterwards.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Right), [this] { Run(C::NextWindow); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Left), [this] { Run(C::PreviousWindow); });

    // Without a plug-in the frame has no central widget and no status text forwarding.
    if (m_plugIn) {
        m_plugIn->setParent(this);
        setCentralWidget(m_plugIn);
        connect(m_plugIn, &DataWindowPlugInWidget::StatusChanged, this,
                [this](const QString& text) { statusBar()->showMessage(text); });
    }
    // statusBar() creates the status bar if there is none, so it is shown even before the first
    // status text.
    statusBar();
}

CDataWindowFrame::~CDataWindowFrame() = default;

QAction* CDataWindowFrame::AddCommand(QWidget* menu, const char* key, const char* english,
                                      int command) {
    // The action is a child of the menu or bar, which owns it; m_actions keeps only a pointer. A
    // repeated command id replaces the earlier map entry.
    auto* action = new QAction(MenuItemText(Lookup(m_strings, key, english)), menu);
    connect(action, &QAction::triggered, this, [this, command] { Run(command); });
    menu->addAction(action);
    m_actions[command] = action;
    return action;
}

// Fixed commands are looked up first; otherwise FirstWindowItem + i maps to the i-th window list
// item, so FirstWindowItem + 2 with three items gives the third. Any other id gives null.
QAction* CDataWindowFrame::Action(int command) const {
    const auto it = m_actions.find(command);
    if (it != m_actions.end()) return it->second;
    const int item = command - C::FirstWindowItem;
    if (item >= 0 && item < static_cast<int>(m_windowItems.size()))
        return m_windowItems[static_cast<std::size_t>(item)];
    return nullptr;
}

bool CDataWindowFrame::Run(int command) {
    if (!m_window) return false;
    // The command may close the window: nothing of the frame is used after it but through the
    // guard.
    QPointer<CDataWindowFrame> self(this);
    const bool ran = m_window->RunCommand(command);
    // States are refreshed only if the frame survived the command and was not detached during it.
    if (self && m_window) UpdateCommands();
    return ran;
}

void CDataWindowFrame::UpdateCommands() {
    if (!m_window) return;
    for (auto& [id, action] : m_actions) action->setEnabled(m_window->CommandEnabled(id));
    for (std::size_t i = 0; i < m_windowItems.size(); ++i)
        m_windowItems[i]->setEnabled(
            m_window->CommandEnabled(C::FirstWindowItem + static_cast<int>(i)));
    // The check mark is taken from the core window, so a checkable action that toggled itself on
    // the click is reset to the state actually in force.
    if (QAction* top = Action(C::AlwaysOnTop)) top->setChecked(m_window->AlwaysOnTop());
    if (QAction* mapping = Action(C::MappingToggle)) {
        // Both the key and its English fallback are chosen by MappingEnabled, so the item always
        // names the current state.
        const char* key = m_window->MappingEnabled() ? "FRAMEWINDOW_MAPPINGENABLED"
                                                     : "FRAMEWINDOW_MAPPINGDISABLED";
        mapping->setText(MenuItemText(Lookup(
            m_strings, key, m_window->MappingEnabled() ? "&Mapping ENABLED" : "&Mapping DISABLED")));
    }
}

void CDataWindowFrame::SetWindowList(const std::vector<std::string>& titles) {
    // deleteLater rather than delete keeps an item alive when this call comes from inside that
    // item's own triggered handler.
    for (QAction* a : m_windowItems) {
        m_windowMenu->removeAction(a);
        a->deleteLater();
    }
    m_windowItems.clear();
    // If there are more titles than MaxWindowItems, the extra ones get no menu item.
    const std::size_t shown =
        std::min<std::size_t>(titles.size(), static_cast<std::size_t>(C::MaxWindowItems));
    for (std::size_t i = 0; i < shown; ++i) {
        const int command = C::FirstWindowItem + static_cast<int>(i);
        // Item i gets number i + 1 as its accelerator; a third title "Fuel" reads "&3 - Fuel".
        auto* action = new QAction(QStringLiteral("&%1 - %2").arg(i + 1).arg(
                                       PlainMenuText(titles[i])),
                                   m_windowMenu);
        connect(action, &QAction::triggered, this, [this, command] { Run(command); });
        m_windowMenu->addAction(action);
        m_windowItems.push_back(action);
    }
    // The new items get their enabled states at once.
    UpdateCommands();
}

void CDataWindowFrame::SetAlwaysOnTop(bool onTop) {
    // Changing a window flag hides a visible widget in Qt, so a frame that was shown is shown
    // again.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown) show();
    if (QAction* top = Action(C::AlwaysOnTop)) top->setChecked(onTop);
}

// After this, closeEvent accepts without asking, and Run and UpdateCommands do nothing.
void CDataWindowFrame::Detach() {
    m_window = nullptr;
}

void CDataWindowFrame::closeEvent(QCloseEvent* event) {
    // Closed by the window list (or the list is gone): nothing more to ask.
    if (!m_window) {
        event->accept();
        return;
    }
    CORVDataWindow* window = m_window;
    // A close already under way in the core window: this close event is refused so the list is not
    // asked twice.
    if (window->Closing()) {
        event->ignore();
        return;
    }
    QPointer<CDataWindowFrame> self(this);
    // Close may ask the user and may delete this frame; if the guard shows the frame is gone, the
    // event is left untouched.
    const bool closed = window->List().Close(*window);
    if (!self) return;
    if (closed)
        event->accept();
    else
        event->ignore();
}

// Detaches first so that the hide and any later close do not reach the core window, hides at once,
// and deletes later rather than while a handler of the frame may still be running.
FrameView::~FrameView() {
    if (!m_frame) return;
    m_frame->Detach();
    m_frame->hide();
    m_frame->deleteLater();
}

bool FrameView::ExecuteCommand(const std::string& command, const std::string& argument) {
    if (!m_frame || !m_frame->PlugIn()) return false;
    // "set focus" also activates the frame before the plug-in gets the command; the result is the
    // plug-in's.
    if (command == "set focus") m_frame->activateWindow();
    return m_frame->PlugIn()->ExecuteCommand(command, argument);
}

std::string FrameView::GetStateText() const {
    // No frame or no plug-in gives an empty state text.
    return m_frame && m_frame->PlugIn() ? m_frame->PlugIn()->GetStateText() : std::string();
}

void FrameView::SetStateText(const std::string& state) {
    if (m_frame && m_frame->PlugIn()) m_frame->PlugIn()->SetStateText(state);
}

void FrameView::SetTitle(const std::string& title) {
    if (m_frame) m_frame->setWindowTitle(FromCp1252(title));
}

void FrameView::EnableCommands(std::uint32_t) {
    // The capability mask is the core window's plug-in record: the frame asks the window.
    if (m_frame) m_frame->UpdateCommands();
}

void FrameView::SetAlwaysOnTop(bool onTop) {
    if (m_frame) m_frame->SetAlwaysOnTop(onTop);
}

void FrameView::SetWindowList(const std::vector<std::string>& titles) {
    if (m_frame) m_frame->SetWindowList(titles);
}

void FrameView::Show() {
    if (!m_frame) return;
    m_frame->show();
    BringToFront();
}

void FrameView::BringToFront() {
    if (!m_frame) return;
    // A minimised frame is restored first; raise alone does not un-minimise it.
    if (m_frame->isMinimized()) m_frame->showNormal();
    m_frame->raise();
    m_frame->activateWindow();
}

void FrameView::Minimise() {
    if (m_frame) m_frame->showMinimized();
}

void FrameView::ShowNormal() {
    if (m_frame) m_frame->showNormal();
}

// Takes the plug-in's size plus 60 in height, clipped to the available screen area, at 40,40 from
// its corner; a default 480x360 on a 1920x1040 area at 0,0 gives 40,40,480,420.
std::optional<WindowRect> FrameView::PreferredRect() const {
    if (!m_frame || !m_frame->PlugIn()) return std::nullopt;
    const QSize size = m_frame->PlugIn()->PreferredSize();
    // Near the top left of the screen the frame will be on, inside it.
    const QScreen* screen = m_frame->screen() ? m_frame->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 1024x768 area at the origin is assumed.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int width = std::min(size.width(), area.width());
    const int height = std::min(size.height() + 60, area.height());
    return WindowRect{area.x() + 40, area.y() + 40, width, height};
}

void FrameView::MoveTo(const WindowRect& rect) {
    if (m_frame) m_frame->setGeometry(rect.x, rect.y, rect.width, rect.height);
}

WindowRect FrameView::Geometry() const {
    // No frame gives a default-constructed rectangle.
    if (!m_frame) return {};
    const QRect g = m_frame->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

void FrameView::Repaint() {
    if (!m_frame) return;
    // The plug-in repaints its data first, then the menu states are read again.
    if (m_frame->PlugIn()) m_frame->PlugIn()->Refresh();
    m_frame->UpdateCommands();
}

}  // namespace calvora
