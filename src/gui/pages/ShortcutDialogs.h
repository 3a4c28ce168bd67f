#pragma once
// The dialogs of shortcuts and hot keys: "Shortcut Properties", "Hot Keys" and its "Enter
// Number" box. Choosing a target runs "Select Parameter" through the function the caller gives.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/pages/PageDialogs.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace calvora {

class CORVConfiguration;
class Prompts;
struct CORVData_HotKey;
struct CORVData_ShortCut;

// "Select Parameter" with a Data Source list: the choice, nothing for Cancel.
using TargetChooser = std::function<std::optional<ParameterChoice>()>;

// The device text a shortcut stores for a Data Source entry.
std::string ShortcutDeviceText(const std::string& source);
// ... and the one a hot key stores.
std::string HotKeyDeviceText(const std::string& source);

class CShortcutPropertiesDialog : public QDialog {
    Q_OBJECT
  public:
    // Edits shortcut; a chosen target is stored in it at once (also when the dialog is then
    // cancelled), the other fields on Finish.
    CShortcutPropertiesDialog(CORVData_ShortCut& shortcut, const CORVConfiguration& configuration,
                              TargetChooser chooseTarget, QWidget* parent = nullptr);
    static constexpr int kGridLimit = 100;

  private:
    void SelectTarget();
    void ShowTarget();
    void Finish();

    CORVData_ShortCut& m_shortcut;
    const CORVConfiguration& m_configuration;
    TargetChooser m_chooseTarget;
    QLineEdit* m_legend;
    QLineEdit* m_gridX;
    QLineEdit* m_gridY;
    QListWidget* m_icons;
    QLineEdit* m_target;
    QPushButton* m_finish;
};

// "Enter Number": digits only; nothing for Cancel or an empty box.
std::optional<std::string> AskHotKeyNumber(QWidget* parent);

class CFastKeysDialog : public QDialog {
    Q_OBJECT
  public:
    // Works on keys directly; the caller saves them when the dialog ends with OK.
    CFastKeysDialog(std::vector<CORVData_HotKey>& keys, const CORVConfiguration& configuration,
                    std::function<std::optional<std::string>()> askNumber,
                    TargetChooser chooseTarget, Prompts& prompts, QWidget* parent = nullptr);
    QListWidget* List() const { return m_list; }
    void Add();
    void Remove();

  private:
    void Refresh();
    // The list line of a data binding; empty when its tag names no parameter.
    std::string Line(const CORVData_HotKey& key) const;

    std::vector<CORVData_HotKey>& m_keys;
    const CORVConfiguration& m_configuration;
    std::function<std::optional<std::string>()> m_askNumber;
    TargetChooser m_chooseTarget;
    Prompts& m_prompts;
    QListWidget* m_list;
};

}  // namespace calvora
