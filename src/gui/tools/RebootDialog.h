#pragma once
// "ReBoot ECU (for systems engineer use only)": the boot option, the application code, the
// serial port and speed, Debug Step Mode, the status list and the progress of the current step.
// Start runs the reboot (with its retries) on this thread; the code downloads report their
// progress from the comms worker, which reaches the bar through queued calls.

#include <QDialog>

#include "platform/Clock.h"
#include "tools/Reboot.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;

namespace calvora {

class Prompts;

class CRebootDialog : public QDialog, public RebootStatus {
    Q_OBJECT
  public:
    CRebootDialog(RebootEnvironment environment, const RebootOptions& stored, Prompts* prompts,
                  QWidget* parent = nullptr, Clock* clock = nullptr);

    // The option code and application path for "RebootOptions".
    RebootOptions Kept() const;
    // The boxes as a person fills them (the tests' scripted dialogs too).
    void SetOption(const QString& code);
    void SetApplication(const QString& path);
    void SetComNumber(const QString& text);
    void SetBaud(std::uint32_t baud);
    void SetPortPath(const std::string& path) { m_portPath = path; }
    QStringList StatusLines() const;

    // RebootStatus
    void Log(const std::string& line) override;
    void SetProgressRange(std::uint32_t total) override;
    void SetProgress(std::uint32_t position) override;
    void Pump() override;

    RebootOutcome Start();

  public slots:
    // Escape or closing the window waits for a run to end.
    void reject() override {
        if (!m_running) QDialog::reject();
    }

  private:
    void browse();

    RebootEnvironment m_environment;
    Prompts* m_prompts;
    Clock* m_clock;
    std::string m_portPath;  // a device path in place of COM<n>, when set
    QComboBox* m_option;
    QLineEdit* m_application;
    QComboBox* m_baud;
    QLineEdit* m_com;
    QCheckBox* m_debug;
    QListWidget* m_status;
    QProgressBar* m_progress;
    QWidget* m_buttons;
    bool m_running = false;  // the run pumps events: Start and Exit wait for its end
};

}  // namespace calvora
