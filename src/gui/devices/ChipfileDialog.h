#pragma once
// The file dialog of chipfiles, configurations and pages with its information pane, which
// follows the selected file (read-only flag, times, size, and what the file's kind tells).

#include <QFileDialog>
#include <optional>
#include <string>

#include "platform/Prompts.h"

class QPlainTextEdit;

namespace calvora {

struct ConfigProperties;

class CORVFileDialog : public QFileDialog {
    Q_OBJECT
  public:
    // properties place the chip comment and chip ID of chipfiles (null: not shown).
    CORVFileDialog(const FileChoice& choice, const ConfigProperties* properties,
                   QWidget* parent = nullptr);

    QString Information() const;
    // Fills the pane for a file (what selecting it does).
    void ShowInformation(const QString& path);

    // Runs the dialog; nothing when cancelled.
    static std::optional<std::string> Choose(const FileChoice& choice,
                                             const ConfigProperties* properties,
                                             QWidget* parent = nullptr);

  private:
    const ConfigProperties* m_properties;
    QPlainTextEdit* m_pane = nullptr;
};

// "Chip Files (*.ecc)|*.ecc|All Files (*.*)|*.*||" and the like as Qt name filters.
QStringList NameFilters(const std::vector<std::string>& filters);

}  // namespace calvora
