/*
 * Provides the page and panel dialogs: New Page, Page Properties, Panel Information and the Select
 * Parameter dialog used by Add Panel. Text moves between CP1252 byte strings and Qt strings
 * through Text and Bytes. Select Parameter builds a tree of parameter prototypes whose leaves
 * carry their group, title and dimension count in item data roles. A selection change refills the
 * view types and enables OK, and Choice() reads the result back from the current leaf and the
 * option widgets.
 */
#include "gui/pages/PageDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "pages/PlugIns.h"
#include "platform/Text.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

namespace {

// Page text is held as CP1252 bytes; Text decodes it for display, and Bytes, below, encodes it
// back.
QString Text(const std::string& bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

std::string Bytes(const QString& text) {
    return Utf8ToCp1252(text.toStdString());
}

// Adds the standard OK and Cancel buttons wired to accept and reject; the caller places the box.
QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    NameStandardButtons(*buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Only parameter leaves get these roles. Folder items carry none, so a valid kTitleRole is how the
// code tells a parameter from a folder.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kTitleRole = Qt::UserRole + 1;
constexpr int kDimsRole = Qt::UserRole + 2;

}  // namespace

CNewPageDialog::CNewPageDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("newPageDialog");
    setWindowTitle(DialogText("NEWPAGEDIALOG_TITLE", "New Page"));
    auto* form = new QFormLayout;
    m_title = new QLineEdit(this);
    m_description = new QLineEdit(this);
    m_file = new QLineEdit(this);
    m_title->setObjectName("pageTitle");
    m_description->setObjectName("pageDescription");
    m_file->setObjectName("pageFilename");
    form->addRow(DialogText("NEWPAGEDIALOG_PAGETITLE", "Page Title:"), m_title);
    form->addRow(DialogText("NEWPAGEDIALOG_PAGEDESCRIPTION", "Page Description:"), m_description);
    form->addRow(DialogText("NEWPAGEDIALOG_PAGEFILENAME", "Page File Name:"), m_file);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(420);
}

std::string CNewPageDialog::Title() const { return Bytes(m_title->text()); }
std::string CNewPageDialog::Description() const { return Bytes(m_description->text()); }
// Only the file name is trimmed of surrounding spaces; title and description are returned as
// typed.
std::string CNewPageDialog::FileName() const { return Bytes(m_file->text().trimmed()); }

CPagePropertiesDialog::CPagePropertiesDialog(const std::string& path, const std::string& title,
                                             const std::string& description,
                                             const std::string& background, QWidget* parent)
    : QDialog(parent) {
    setObjectName("pagePropertiesDialog");
    setWindowTitle(DialogText("PAGEPROPSDIALOG_TITLE", "Page Properties"));
    auto* form = new QFormLayout;
    auto* file = new QLineEdit(Text(path), this);
    // The path is shown read-only and has no getter; only the title, description and background
    // come back.
    file->setReadOnly(true);
    m_title = new QLineEdit(Text(title), this);
    m_description = new QLineEdit(Text(description), this);
    m_background = new QLineEdit(Text(background), this);
    form->addRow(DialogText("PAGEPROPSDIALOG_FILE", "File"), file);
    form->addRow(DialogText("PAGEPROPSDIALOG_PAGETITLE", "Title"), m_title);
    form->addRow(DialogText("PAGEPROPSDIALOG_DESCRIPTION", "Description"), m_description);
    form->addRow(DialogText("PAGEPROPSDIALOG_BACKGROUND", "Background"), m_background);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(460);
}

std::string CPagePropertiesDialog::Title() const { return Bytes(m_title->text()); }
std::string CPagePropertiesDialog::Description() const { return Bytes(m_description->text()); }
std::string CPagePropertiesDialog::Background() const { return Bytes(m_background->text()); }

// Delegates with no data sources and simple set to false, so the data source row is hidden.
CAddPanelDialog::CAddPanelDialog(const CORVConfiguration& configuration, const std::string& last,
                                 QWidget* parent)
    : CAddPanelDialog(configuration, last, DataSourceList{}, false, parent) {}

CAddPanelDialog::CAddPanelDialog(const CORVConfiguration& configuration, const std::string& last,
                                 const DataSourceList& sources, bool simple, QWidget* parent)
    : QDialog(parent), m_configuration(configuration) {
    setObjectName("addPanelDialog");
    setWindowTitle(DialogText("ADDPANELDIALOG_TITLE", "Select Parameter"));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("parameterTree");
    m_tree->setHeaderHidden(true);
    m_viewType = new QComboBox(this);
    m_viewType->setObjectName("viewType");
    m_search = new QLineEdit(this);
    m_search->setObjectName("search");
    m_search->setPlaceholderText(DialogText("PARAMETERDIALOG_SEARCH", "Search"));
    auto* find = new QPushButton(DialogText("PARAMETERDIALOG_FINDNEXT", "Find Next..."), this);

    // Groups are tree paths: '|' separates the levels.
    std::map<std::string, QTreeWidgetItem*> folders;
    // Returns the item for a '|' path, creating each missing level under the one before it. Levels
    // are keyed by their full path so far, so equal names under different parents stay apart. For
    // "Engine|Fuel" it finds or creates "Engine" at the top, then "Engine|Fuel" under it, and
    // returns that item. An empty path gives one top-level item with empty text.
    auto folder = [&](const std::string& path) {
        QTreeWidgetItem* parentItem = nullptr;
        std::string sofar;
        std::size_t start = 0;
        // Testing start <= path.size() lets an empty last part after a final '|' still be handled;
        // the loop ends through the break after the last part.
        while (start <= path.size()) {
            const std::size_t bar = path.find('|', start);
            const std::string part =
                path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            sofar += (sofar.empty() ? "" : "|") + part;
            auto it = folders.find(sofar);
            if (it == folders.end()) {
                auto* item = parentItem ? new QTreeWidgetItem(parentItem)
                                        : new QTreeWidgetItem(m_tree);
                item->setText(0, Text(part));
                it = folders.emplace(sofar, item).first;
            }
            parentItem = it->second;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        return parentItem;
    };
    for (const auto& proto : configuration.prototypes) {
        // Prototypes that are disabled, or whose parameter the configuration cannot find, are left
        // out of the tree.
        if (proto->disabled || !configuration.FindParameter(proto->name)) continue;
        auto* item = new QTreeWidgetItem(folder(proto->group));
        item->setText(0, Text(proto->title));
        item->setData(0, kGroupRole, Text(proto->group));
        item->setData(0, kTitleRole, Text(proto->title));
        item->setData(0, kDimsRole, proto->dimensionCount);
    }
    // Sorting applies at every level, so folders and parameters are ordered together by their
    // shown text.
    m_tree->sortItems(0, Qt::AscendingOrder);

    m_source = new QComboBox(this);
    m_source->setObjectName("dataSource");
    // The entries are the ask-me entry when requested, then each device, then always the
    // other-chipfile entry last. With askMe set, devices A and B and default B, the list is
    // ask-me, A, B, other, and index 2 is chosen; an unknown default falls back to index 0.
    if (sources.askMe) m_source->addItem(QString::fromLatin1(kAskMeSource));
    for (const std::string& d : sources.devices) m_source->addItem(Text(d));
    m_source->addItem(QString::fromLatin1(kOtherChipfileSource));
    const int preselected = m_source->findText(Text(sources.defaultDevice));
    m_source->setCurrentIndex(preselected >= 0 ? preselected : 0);
    m_grouped = new QCheckBox(DialogText("ADDPANELDIALOG_GROUP",
                                         "If possible, group together associated parameters."),
                              this);
    m_grouped->setObjectName("grouped");

    auto* options = new QGroupBox(DialogText("ADDPANELDIALOG_OPTIONS", "Options"), this);
    auto* form = new QFormLayout(options);
    auto* sourceLabel =
        new QLabel(DialogText("ADDPANELDIALOG_DATASOURCE", "&Data Source"), options);
    sourceLabel->setBuddy(m_source);
    form->addRow(sourceLabel, m_source);
    // Add Panel binds to the current ECU: it offers no source.
    const bool offerSources = sources.askMe || !sources.devices.empty();
    sourceLabel->setVisible(offerSources);
    m_source->setVisible(offerSources);
    auto* viewTypeLabel = new QLabel(DialogText("ADDPANELDIALOG_VIEWTYPE", "&View Type"), options);
    viewTypeLabel->setBuddy(m_viewType);
    form->addRow(viewTypeLabel, m_viewType);
    form->addRow(m_grouped);
    // A simple dialog keeps the current choices but does not show them.
    options->setVisible(!simple);

    auto* information =
        new QPushButton(DialogText("ADDPANELDIALOG_INFORMATION", "&Information"), this);
    information->setObjectName("information");
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(find);
    auto* buttons = OkCancel(this);
    // With the help role, clicking Information emits no accepted signal, so it opens the
    // information without closing the dialog.
    buttons->addButton(information, QDialogButtonBox::HelpRole);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(searchRow);
    layout->addWidget(options);
    layout->addWidget(buttons);
    resize(480, 560);
    connect(information, &QPushButton::clicked, this, [this] { ShowInformation(); });

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    connect(find, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    // last has the form group|title. Splitting at the last '|' keeps a multi-level group whole, so
    // "Engine|Fuel|Injector" gives group "Engine|Fuel" and title "Injector". A successful Select
    // fires currentItemChanged, which already runs SelectionChanged; otherwise SelectionChanged is
    // called here so OK starts disabled.
    const std::size_t bar = last.rfind('|');
    if (bar == std::string::npos || !Select(last.substr(0, bar), last.substr(bar + 1)))
        SelectionChanged();
}

bool CAddPanelDialog::Select(const std::string& group, const std::string& title) {
    // Walks every item depth first and selects the first one whose stored group and title both
    // match.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->data(0, kGroupRole).toString() == Text(group) &&
            (*it)->data(0, kTitleRole).toString() == Text(title)) {
            m_tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void CAddPanelDialog::SelectionChanged() {
    QTreeWidgetItem* item = m_tree->currentItem();
    const bool parameter = item && item->data(0, kTitleRole).isValid();
    m_ok->setEnabled(parameter);
    // The previous view type stays chosen when the new parameter offers it too.
    const QString previous = m_viewType->currentText();
    m_viewType->clear();
    // With a folder or no selection, the view type list stays empty, which also makes Choice()
    // return nothing.
    if (!parameter) return;
    for (const std::string& v : ViewTypes(static_cast<std::uint16_t>(item->data(0, kDimsRole).toInt())))
        m_viewType->addItem(QString::fromStdString(v));
    const int keep = m_viewType->findText(previous);
    // If the new parameter offers the previous view type again, that type is restored; otherwise
    // the first added entry stays current.
    if (keep >= 0) m_viewType->setCurrentIndex(keep);
}

void CAddPanelDialog::FindNext() {
    const QString needle = m_search->text().trimmed();
    if (needle.isEmpty()) return;
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, kTitleRole).isValid()) items.push_back(*it);
    const auto current = std::find(items.begin(), items.end(), m_tree->currentItem());
    // The search starts after the current leaf and wraps round once. With five leaves and index 3
    // current, it checks 4, 0, 1, 2 and finally 3 itself; with a folder or nothing current, it
    // starts at 0.
    const std::size_t from = current == items.end() ? 0 : (current - items.begin()) + 1;
    for (std::size_t k = 0; k < items.size(); ++k) {
        QTreeWidgetItem* item = items[(from + k) % items.size()];
        // Matches against the shown title, ignoring case; the group path is not searched.
        if (item->text(0).contains(needle, Qt::CaseInsensitive)) {
            m_tree->setCurrentItem(item);
            return;
        }
    }
    QMessageBox::information(this, windowTitle(), DialogText("PARAMETERDIALOG_NOTHINGFOUND", "Nothing found."));
}

std::optional<ParameterChoice> CAddPanelDialog::Choice() const {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || !item->data(0, kTitleRole).isValid() || m_viewType->currentText().isEmpty())
        return std::nullopt;
    // Group, title and source go back to CP1252 through Bytes. The view type goes straight to
    // UTF-8, the same form in which it was read from ViewTypes.
    return ParameterChoice{Bytes(item->data(0, kGroupRole).toString()),
                           Bytes(item->data(0, kTitleRole).toString()),
                           m_viewType->currentText().toStdString(),
                           Bytes(m_source->currentText()), m_grouped->isChecked()};
}

CPanelInformationDialog::CPanelInformationDialog(
    const std::vector<std::pair<std::string, std::string>>& rows, QWidget* parent)
    : QDialog(parent) {
    setObjectName("panelInformationDialog");
    setWindowTitle(DialogText("PANELINFODIALOG_TITLE", "Panel Information"));
    auto* table = new QTreeWidget(this);
    table->setObjectName("rows");
    table->setColumnCount(2);
    table->setHeaderLabels({DialogText("COMMENTDIALOG_FIELD", "Field"),
                            DialogText("COMMENTDIALOG_VALUE", "Value")});
    table->setRootIsDecorated(false);
    // Each field/value pair is one row. The value is also its tooltip, so text too long for the
    // column can still be read.
    for (const auto& [field, value] : rows) {
        auto* item = new QTreeWidgetItem(table, {Text(field), Text(value)});
        item->setToolTip(1, Text(value));
    }
    table->resizeColumnToContents(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    NameStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    resize(460, 560);
}

void CAddPanelDialog::ShowInformation() {
    QTreeWidgetItem* item = m_tree->currentItem();
    // Does nothing for a folder, for no selection, or when the prototype is no longer found.
    if (!item || !item->data(0, kTitleRole).isValid()) return;
    const CORVData_Prototype* prototype =
        m_configuration.FindPrototype(Bytes(item->data(0, kGroupRole).toString()),
                                      Bytes(item->data(0, kTitleRole).toString()));
    if (!prototype) return;
    // Shows the prototype's information text under its title, or the title alone when it has no
    // information.
    QMessageBox::information(this, Text(prototype->title),
                             prototype->information.empty() ? Text(prototype->title)
                                                            : Text(prototype->information));
}

}  // namespace calvora
