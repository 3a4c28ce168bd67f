#pragma once
// "ECU Logging System Control": the on-board logger's information (identifier, memory, setup,
// logging and memory status, refreshed every second) and the five options run with "Go...":
// clear the memory, set up, start, stop, and get the logged data into a logging session and/or
// a spreadsheet file with the upload's progress.

#include <QDialog>
#include <QTimer>
#include <string>

#include "logging/EcuLoggerService.h"

class QButtonGroup;
class QLabel;
class QProgressBar;

namespace calvora {

class CORVConfiguration;
class Prompts;

class EcuLoggingDialog : public QDialog {
    Q_OBJECT
  public:
    enum Option { ClearMemory = 0, Setup, StartLogging, StopLogging, Download };

    // service: an opened logger. folder: the logging folder.
    EcuLoggingDialog(logging::CEcuLoggerService& service, const CORVConfiguration* configuration,
                     const std::string& identifier, Prompts& prompts, std::string folder,
                     QWidget* parent = nullptr);

    void Refresh();
    // Runs an option as "Go..." does.
    void Go(Option option);
    // The download with the outputs chosen (empty: not made); false with the message shown.
    bool DownloadTo(const std::string& lsnPath, const std::string& csvPath);

    QString StatusText() const;
    QString MemoryText() const;
    QString SetupText() const;

  private:
    void chooseDownload();

    logging::CEcuLoggerService& m_service;
    const CORVConfiguration* m_configuration;
    Prompts& m_prompts;
    std::string m_folder;
    QTimer m_timer;
    QLabel* m_setupStatus = nullptr;
    QLabel* m_loggingStatus = nullptr;
    QLabel* m_memoryStatus = nullptr;
    QProgressBar* m_memoryBar = nullptr;
    QButtonGroup* m_options = nullptr;
};

}  // namespace calvora
