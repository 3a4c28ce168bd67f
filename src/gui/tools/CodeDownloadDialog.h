#pragma once
// "ECU Code Transfer" (the code file, the transfer speed and optionally a production chipfile)
// and "Code Download - Default Data" (Proceed, Skip or Cancel the default data of a newer code
// version). Proceed runs the command's checks; a complaint keeps the dialog open.

#include <QDialog>
#include <optional>

#include "tools/CodeDownload.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace calvora {

class Prompts;

// Qt file dialog filters from a "Text (*.x)|*.x|…||" filter string.
QStringList QtFileFilters(const char* filter);

class CCodeTransferDialog : public QDialog {
    Q_OBJECT
  public:
    CCodeTransferDialog(const CodeTransferSetup& setup, Prompts* prompts,
                        QWidget* parent = nullptr);
    CodeTransferChoice Choice() const;
    // Fills the boxes as a person would (used by the tests' scripted dialogs too).
    void SetCodeFile(const QString& path);
    void SetProductionFile(bool use, const QString& path);
    void SetSpeed(std::uint32_t baud);

    // Runs the dialog; nothing for Abort.
    static std::optional<CodeTransferChoice> Run(const CodeTransferSetup& setup, Prompts* prompts,
                                                 QWidget* parent);

  public slots:
    void accept() override;

  private:
    void chooseCode();
    void chooseChipfile();

    CodeTransferSetup m_setup;
    Prompts* m_prompts;
    QLineEdit* m_code;
    QCheckBox* m_useProduction;
    QLineEdit* m_chipfile;
    QPushButton* m_chipfileButton;
    std::vector<QRadioButton*> m_speeds;
};

class CCodeDefaultDataDialog : public QDialog {
    Q_OBJECT
  public:
    CCodeDefaultDataDialog(const std::string& list, QWidget* parent = nullptr);
    DefaultDataAnswer Answer() const { return m_answer; }

    static DefaultDataAnswer Run(const std::string& list, QWidget* parent);

  private:
    DefaultDataAnswer m_answer = DefaultDataAnswer::Cancel;
};

}  // namespace calvora
