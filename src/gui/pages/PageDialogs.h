#pragma once
// The dialogs of the Page and Panel menus: "New Page ", "Page Properties" and "Select Parameter".

#include <QDialog>

class QCheckBox;
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace calvora {

class CORVConfiguration;

class CNewPageDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CNewPageDialog(QWidget* parent = nullptr);
    std::string Title() const;
    std::string Description() const;
    std::string FileName() const;

  private:
    QLineEdit* m_title;
    QLineEdit* m_description;
    QLineEdit* m_file;
};

class CPagePropertiesDialog : public QDialog {
    Q_OBJECT
  public:
    CPagePropertiesDialog(const std::string& path, const std::string& title,
                          const std::string& description, const std::string& background,
                          QWidget* parent = nullptr);
    std::string Title() const;
    std::string Description() const;
    std::string Background() const;

  private:
    QLineEdit* m_title;
    QLineEdit* m_description;
    QLineEdit* m_background;
};

// What "Select Parameter" gives back.
struct ParameterChoice {
    std::string group;
    std::string title;
    std::string viewType;  // a view type display name
    std::string source;    // the Data Source entry: a device name, "Ask me..." or "Other chip-file..."
    bool grouped = false;  // "If possible, group together associated parameters."
};

// The first and last entries of a Data Source list.
inline constexpr const char* kAskMeSource = "Ask me...";
inline constexpr const char* kOtherChipfileSource = "Other chip-file...";

// The Data Source list: the devices, with "Ask me..." first when asked for and "Other
// chip-file..." last; the default device selects its entry.
struct DataSourceList {
    std::vector<std::string> devices;
    bool askMe = false;
    std::string defaultDevice;
};

// A tree of the configuration's parameters by group, their view types, and a search box.
class CAddPanelDialog : public QDialog {
    Q_OBJECT
  public:
    // last: "group|title" to preselect (LastPanelParameter).
    CAddPanelDialog(const CORVConfiguration& configuration, const std::string& last,
                    QWidget* parent = nullptr);
    // With a Data Source list; simple hides the options (the profile locks SET_SIMPLEDIALOG).
    CAddPanelDialog(const CORVConfiguration& configuration, const std::string& last,
                    const DataSourceList& sources, bool simple, QWidget* parent = nullptr);
    std::optional<ParameterChoice> Choice() const;
    // Selects the parameter of that group and title; false when the tree has none.
    bool Select(const std::string& group, const std::string& title);

  private:
    void SelectionChanged();
    void FindNext();
    void ShowInformation();

    const CORVConfiguration& m_configuration;
    QTreeWidget* m_tree;
    QComboBox* m_viewType;
    QComboBox* m_source;
    QCheckBox* m_grouped;
    QLineEdit* m_search;
    QPushButton* m_ok = nullptr;
};

// "Panel Information": what the panel shows and where, as field and value rows.
class CPanelInformationDialog : public QDialog {
    Q_OBJECT
  public:
    CPanelInformationDialog(const std::vector<std::pair<std::string, std::string>>& rows,
                            QWidget* parent = nullptr);
};

}  // namespace calvora
