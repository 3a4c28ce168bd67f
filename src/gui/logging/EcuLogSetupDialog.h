#pragma once
// "ECU Logging System Setup": the channels of a logging setup with their priority groups, the
// conditions that suspend logging, and the comment; sent to the ECU's logger, read back, saved
// to and loaded from ".set" files. In PC mode ("PC Logging System Setup") the same dialog edits
// the PC logger's manual setup: no ECU buttons, the first logger's image for the file.

#include <QDialog>

#include "logging/EcuLogger.h"

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace calvora {

class CORVConfiguration;
class Prompts;

namespace logging {
class CEcuLoggerService;
}

class EcuLogSetupDialog : public QDialog {
    Q_OBJECT
  public:
    // service: the opened logger (null in PC mode). configuration lists the parameters.
    EcuLogSetupDialog(const logging::EcuLogSetup& setup, const logging::EcuLoggerProperties& logger,
                      const CORVConfiguration* configuration, logging::CEcuLoggerService* service,
                      Prompts& prompts, std::string folder, QWidget* parent = nullptr);

    const logging::EcuLogSetup& Setup() const { return m_setup; }
    bool PcMode() const { return m_service == nullptr; }

    // The dialog's actions (also used by the tests).
    bool AddChannel(const std::string& tag);
    bool AddCondition(const std::string& tag, std::uint8_t code, std::uint16_t threshold);
    void DeleteChannel(int row);
    void DeleteCondition(int row);
    void SetPriority(int row, int priority);
    bool SendToEcu();
    bool SaveToDisk(const std::string& path);
    bool LoadFromDisk(const std::string& path);
    bool ReloadFromEcu();
    // Exit: asks when the changes are neither sent nor saved.
    void done(int result) override;

    QTreeWidget& Channels() { return *m_channels; }
    QTreeWidget& Conditions() { return *m_conditions; }
    QString DurationText() const;

  private:
    void fill();
    void editChannel();
    void editCondition();
    void chooseAndSave();
    void chooseAndLoad();
    std::uint64_t cycleMs() const;

    logging::EcuLogSetup m_setup;
    logging::EcuLoggerProperties m_logger;
    const CORVConfiguration* m_configuration;
    logging::CEcuLoggerService* m_service;
    Prompts& m_prompts;
    std::string m_folder;
    bool m_changed = false;

    QTreeWidget* m_available = nullptr;
    QTreeWidget* m_channels = nullptr;
    QTreeWidget* m_conditions = nullptr;
    QLineEdit* m_comment = nullptr;
    QLabel* m_duration = nullptr;
};

// The texts of the condition codes in the operator list, and the code of each entry.
struct ConditionOperator {
    std::uint8_t code;
    const char* text;
};
const std::vector<ConditionOperator>& ConditionOperators();
std::string ConditionText(std::uint8_t code);

}  // namespace calvora
