#pragma once
// The PC logger in the desktop application: the session's logger (made when a session is shown,
// ended with the session), the Logging menu commands, the mode dialog, the status panes, the
// logged data chart, and at the first session the offer to keep recordings that were not saved.
// It wraps the window's realtime control so that realtime stopping suspends the logger and
// realtime starting resumes it.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>

#include "app/ImageTransfer.h"
#include "app/Session.h"
#include "gui/logging/LoggedDataChart.h"
#include "logging/EcuLogger.h"
#include "logging/PcLogger.h"

class QDialog;

namespace calvora {

class CORVFrameWindow;
class CORVPageManager;

class LoggingFeature : public QObject, public SessionHooks, public RealtimeControl {
    Q_OBJECT
  public:
    explicit LoggingFeature(CORVFrameWindow& window);
    ~LoggingFeature() override;

    logging::CPcLogger* Logger() { return m_logger.get(); }
    LoggedDataChart* Chart() { return m_chart; }
    // The logging folder of the session (working directory / LoggingDirectory).
    std::string Folder() const;

    // Commands.
    void StartCommand();
    void StopCommand();
    void ResetCommand();
    void SaveCommand();
    void GraphCommand();
    void OpenChart(const std::string& path);
    // "ECU Logging System...": the on-board logger of the current device.
    void EcuLoggingCommand();
    // The mode dialog; returns the chosen mode (or nothing when cancelled) without applying it.
    std::optional<logging::LoggingMode> ModeDialog(QDialog** shown = nullptr);
    void ApplyMode(logging::LoggingMode mode);
    // Manual mode: the "Setup..." button asked for the setup dialog (PC mode).
    bool SetupRequested() const { return m_setupRequested; }
    // The manual setup file and its setup (empty when there is none).
    std::string ManualSetupPath() const;
    logging::EcuLogSetup ManualSetup() const;
    // Logs the channels and conditions of a manual setup; false when it has no channel.
    bool UseManualSetup(const logging::EcuLogSetup& setup);
    // The setup dialog in PC mode on the manual setup; saved and used when the person says OK.
    // shown receives the dialog while it is open (tests).
    bool EditManualSetup(QDialog** shown = nullptr);
    void UpdatePanes();

    // SessionHooks
    void SessionShown() override;
    void SessionEnding() override;
    // RealtimeControl (around the pages' own)
    bool IsRunning() override;
    void Stop() override;
    void Start() override;

  private:
    void Register();
    void UsePageChannels();
    void RestartRealtime();
    bool LoggingLocked() const;

    CORVFrameWindow& m_window;
    RealtimeControl* m_inner = nullptr;
    std::unique_ptr<logging::CPcLogger> m_logger;
    QPointer<LoggedDataChart> m_chart;
    QTimer m_panes;
    CORVPageManager* m_page = nullptr;  // the page whose channels are logged (automatic mode)
    bool m_recoveryOffered = false;
    bool m_setupRequested = false;
};

void RegisterLoggingFeature(CORVFrameWindow& window);

}  // namespace calvora
