#pragma once
// The main window: menu bar, dialog bar, status bar and the periodic refresh, around the
// document that holds the session. Every menu command arrives at RunCommand.

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandRules.h"
#include "app/ImageTransfer.h"
#include "app/Session.h"
#include "gui/shell/CommandTable.h"
#include "gui/shell/MainMenus.h"
#include "pages/UseTargets.h"

class QLabel;
class QToolBar;

namespace calvora {

class CCalvora5View;
class Prompts;
class QtPrompts;
class SettingsStore;

class CORVFrameWindow : public QMainWindow, public SessionHooks {
    Q_OBJECT
  public:
    static constexpr int kStatusPanes = 6;
    static constexpr int kIdleIntervalMs = 100;
    static constexpr int kSearchIntervalMs = 1500;

    // prompts: who answers core's questions; nullptr shows Qt dialogs over this window.
    explicit CORVFrameWindow(SettingsStore& store, Prompts* prompts = nullptr,
                             QWidget* parent = nullptr);
    ~CORVFrameWindow() override;

    CCalvora5Doc& Document() { return *m_doc; }
    int StartSession(bool force);

    // The language choice: the table, the "Language" setting and the menus at once. False for a
    // name that is not a built-in language.
    bool ApplyLanguage(const std::string& name);

    // Every command of menus, toolbar and accelerators arrives here and goes to its owner.
    // Toolbar and accelerator ids run the command they stand for. A command runs only when it
    // has a handler, its enabling rules allow it and the current profile does not hide its
    // menu key; RunCommand is false when it was refused.
    CommandTable& Commands() { return m_commands; }
    Prompts& prompts() { return *m_prompts; }
    bool RunCommand(CommandRef command);
    bool CommandEnabled(CommandRef command) const;
    // The idle refresh: command enabling of menus and toolbar, and the status panes.
    void UpdateCommandStates();

    // The titles of the open data windows, in list order, for the Window menu.
    void SetDataWindowTitleSource(std::function<std::vector<std::string>()> source);
    // Steps of ClosePages in order (data windows, then pages); a step that returns false stops
    // the close.
    void AddClosePagesStep(std::function<bool()> step);
    // Steps of SessionEnding, before the pages': what holds the session's data lets go of it.
    void AddSessionEndingStep(std::function<void()> step);

    QToolBar* MainToolbar() const { return m_toolbar; }
    // The page view, the window's central widget.
    CCalvora5View* PageView() const { return m_view; }
    // The pages feature: loads the open pages at session start and hears when the session is
    // shown and when it ends.
    void SetPageHooks(SessionHooks* pages) { m_pageHooks = pages; }
    // The current page as the window title shows it (nothing: no page).
    void SetTitleSource(std::function<std::optional<TitlePage>()> source) {
        m_titleSource = std::move(source);
    }
    void UpdateTitle();
    // The page's live values: every command runs with them paused (commands use the devices
    // outside realtime) and they resume afterwards.
    void SetRealtimeControl(RealtimeControl* realtime) { m_realtime = realtime; }
    RealtimeControl* GetRealtimeControl() const { return m_realtime; }
    // Features besides the pages that hear when a session is shown and when it ends (after the
    // pages when shown, before them when ending).
    void AddSessionListener(SessionHooks* listener) { m_sessionListeners.push_back(listener); }
    void RemoveSessionListener(SessionHooks* listener) { std::erase(m_sessionListeners, listener); }
    // A status pane's text, set by the feature that owns it (panes 1-4: the PC logger).
    void SetStatusPane(int pane, const QString& text, bool enabled);
    // The dialog bar's mapping field (the mapping run's state); green while a hit shows.
    void SetMappingField(const QString& text, bool green);
    QLabel* MappingField() const { return m_fields[2]; }

    // The device dialogs features share: "Select Device" for one device (connected ECUs,
    // chipfiles, "Other ChipFile...") and a chipfile opened with its file dialog (its device
    // name; nothing when none opened). Registered by the device commands.
    struct DeviceDialogs {
        std::function<DeviceAnswer(const std::string& caption)> chooseOne;
        std::function<std::optional<std::string>()> openChipfile;
    };
    void SetDeviceDialogs(DeviceDialogs dialogs) { m_deviceDialogs = std::move(dialogs); }
    const DeviceDialogs& deviceDialogs() const { return m_deviceDialogs; }

    QString ConfigurationField() const;
    QString DeviceStatusField() const;
    QString StatusPaneText(int pane) const;
    bool IdleTimerActive() const { return m_idle.isActive(); }
    bool SearchTimerActive() const { return m_searchTimer.isActive(); }
    bool DialogBarFieldShown(int field) const;  // 0 configuration, 1 device, 2 mapping

    // SessionHooks
    bool LoadOpenPages(const std::string& configurationDirectory,
                       const std::string& fileName) override;
    void RequestClose() override;
    void ShowDeviceStatus(const std::string& text) override;
    void ShowConfigurationName(const std::string& name) override;
    void BuildMenus() override;
    void SessionShown() override;
    void SessionEnding() override;
    bool ClosePages() override;
    // The device search: its timer, and the steps' results taken on this thread.
    void StartDeviceSearch() override;
    void StopDeviceSearch() override;
    void DeviceSearchStepDone() override;
    // The code download again for an ECU left in its boot loader.
    void RunProductionCodeDownload(const std::string& identifier) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void RegisterOwnCommands();
    void AddAccelerators();
    bool CommandEnabledIn(CommandRef command, const CommandState& state) const;
    void UpdateActions(const std::vector<QAction*>& actions, const CommandState& state);
    void ShowSerialNumber();
    void ChooseLanguage();
    void ShowAbout();
    void OpenManual();

    std::unique_ptr<QtPrompts> m_ownPrompts;
    Prompts* m_prompts;
    QTimer m_idle;
    QTimer m_searchTimer;
    CommandTable m_commands;
    std::function<std::vector<std::string>()> m_dataWindowTitles;
    std::vector<std::function<bool()>> m_closePagesSteps;
    std::vector<std::function<void()>> m_sessionEndingSteps;
    QToolBar* m_toolbar = nullptr;
    QToolBar* m_dialogBar = nullptr;
    CCalvora5View* m_view = nullptr;
    SessionHooks* m_pageHooks = nullptr;
    RealtimeControl* m_realtime = nullptr;
    DeviceDialogs m_deviceDialogs;
    std::vector<SessionHooks*> m_sessionListeners;
    std::function<std::optional<TitlePage>()> m_titleSource;
    std::array<QLabel*, 3> m_fields{};
    std::array<QAction*, 3> m_fieldActions{};
    std::array<QLabel*, kStatusPanes> m_panes{};
    std::unique_ptr<CCalvora5Doc> m_doc;  // last: its session end calls back into the window
};

}  // namespace calvora
