/*
 * Dialog for choosing extra parameters to record during mapping. The left tree holds the ECU's
 * enabled prototypes that have a matching parameter, nested by their '|'-separated group path. The
 * right list shows the recorder's current extra parameters. Add registers the selected parameter
 * with the recorder under the device and kTemplateExtra, and Remove unregisters the selected row.
 * Both then rebuild the list from the recorder, so the list always mirrors the recorder rather
 * than any local state. Strings pass between std::string and QString in the local 8-bit encoding.
 */
#include "gui/mapping/ExtraParametersDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "gui/shell/DialogTexts.h"
#include "mapping/DataLogger.h"

namespace calvora::gui {

namespace {

// A tree item without this data is a group node and cannot be added.
constexpr int kNameRole = Qt::UserRole + 1;  // the parameter's name; empty for a group
// RemoveSelected splits this key at the last '|', so the group part may contain '|' but the name
// part may not.
constexpr int kKeyRole = Qt::UserRole + 2;   // "group|name" of a list row

QString Text(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.c_str());
}
std::string Bytes(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// The tree path of the item's parents, joined by '|'.
std::string ParentPath(const QTreeWidgetItem* item) {
    std::string path;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        path = path.empty() ? Bytes(p->text(0)) : Bytes(p->text(0)) + "|" + path;
    return path;
}

}  // namespace

ExtraParametersDialog::ExtraParametersDialog(CORVVirtualECU& ecu, CORVDataLogger& recorder,
                                             std::string device, QWidget* parent)
    : QDialog(parent), m_ecu(ecu), m_recorder(recorder), m_device(std::move(device)) {
    setObjectName("extraParametersDialog");
    setWindowTitle(DialogText("EXTRADIALOG_TITLE", "Choose Extra Mapping Parameters"));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(DialogText("EXTRADIALOG_PARAMSAVAILIABLE", "Parameters availiable:")));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("parameterTree");
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumWidth(260);
    left->addWidget(m_tree);
    columns->addLayout(left, 1);

    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    m_add = new QPushButton(DialogText("EXTRADIALOG_ADD", "Add >>"), this);
    m_add->setObjectName("addButton");
    m_remove = new QPushButton(DialogText("EXTRADIALOG_REMOVE", "<< Remove"), this);
    m_remove->setObjectName("removeButton");
    middle->addWidget(m_add);
    middle->addWidget(m_remove);
    middle->addStretch(1);
    columns->addLayout(middle);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(DialogText("EXTRADIALOG_TOLOGDURINGMAP",
                                           "Additional parameters to log during mapping:")));
    m_list = new QListWidget(this);
    m_list->setObjectName("extraList");
    m_list->setMinimumWidth(260);
    right->addWidget(m_list);
    columns->addLayout(right, 1);
    layout->addLayout(columns);

    layout->addWidget(new QLabel(DialogText("EXTRADIALOG_INFORMATION", "Information")));
    m_information = new QPlainTextEdit(this);
    m_information->setObjectName("information");
    m_information->setReadOnly(true);
    m_information->setMaximumHeight(70);
    layout->addWidget(m_information);

    auto* buttons = new QDialogButtonBox(this);
    // The only button is Exit with the accept role; additions and removals reach the recorder as
    // they are made, so there is nothing to cancel.
    QPushButton* exit =
        buttons->addButton(DialogText("EXTRADIALOG_EXIT", "Exit"), QDialogButtonBox::AcceptRole);
    exit->setObjectName("exitButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    connect(m_add, &QPushButton::clicked, this, &ExtraParametersDialog::AddSelected);
    connect(m_remove, &QPushButton::clicked, this, &ExtraParametersDialog::RemoveSelected);
    // Double-clicks behave like the buttons; AddSelected ignores group nodes.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { AddSelected(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { RemoveSelected(); });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
            &ExtraParametersDialog::TreeSelectionChanged);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(m_list->currentItem() != nullptr); });
    FillTree();
    FillList();
    // Run once so Add starts disabled and the information box starts empty.
    TreeSelectionChanged();
}

void ExtraParametersDialog::FillTree() {
    m_tree->clear();
    // Keyed by the cumulative path, so groups with the same name under different parents stay
    // separate.
    std::map<std::string, QTreeWidgetItem*> groups;  // by '|' path
    const auto groupItem = [&](const std::string& path) {
        QTreeWidgetItem* parent = nullptr;
        std::string sofar;
        std::size_t start = 0;
        // Example: "Engine|Fuel" creates or reuses "Engine" at the root, then "Engine|Fuel" under
        // it, and returns the Fuel node. An empty group yields one top-level node with empty text.
        while (start <= path.size()) {
            const std::size_t bar = path.find('|', start);
            const std::string part =
                path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            sofar = sofar.empty() ? part : sofar + "|" + part;
            auto it = groups.find(sofar);
            if (it == groups.end()) {
                auto* item = parent ? new QTreeWidgetItem(parent, {Text(part)})
                                    : new QTreeWidgetItem(m_tree, {Text(part)});
                it = groups.emplace(sofar, item).first;
            }
            parent = it->second;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        return parent;
    };
    for (const auto& prototype : m_ecu.prototypes) {
        // Disabled prototypes, and those with no matching ECU parameter, are not offered.
        if (prototype->disabled || !m_ecu.FindParameter(prototype->name)) continue;
        QTreeWidgetItem* parent = groupItem(prototype->group);
        auto* item = new QTreeWidgetItem(parent, {Text(prototype->title)});
        // The name marks the item as a parameter; the tooltip also supplies the information box
        // text.
        item->setData(0, kNameRole, Text(prototype->name));
        item->setToolTip(0, Text(prototype->information));
    }
}

void ExtraParametersDialog::FillList() {
    m_list->clear();
    std::vector<std::string> shown, keys;
    m_recorder.ListExtraParameters(shown, keys);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto* item = new QListWidgetItem(Text(shown[i]), m_list);
        item->setData(kKeyRole, Text(keys[i]));
    }
    // Refilling clears the selection, so Remove is disabled until a row is picked again.
    m_remove->setEnabled(false);
}

void ExtraParametersDialog::TreeSelectionChanged() {
    const QTreeWidgetItem* item = m_tree->currentItem();
    const bool parameter = item && !item->data(0, kNameRole).toString().isEmpty();
    // Only parameters can be added, not the groups above them.
    m_add->setEnabled(parameter);
    m_information->setPlainText(parameter ? item->toolTip(0) : QString());
}

void ExtraParametersDialog::AddSelected() {
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || item->data(0, kNameRole).toString().isEmpty()) return;
    // A parameter that cannot be recorded is left out without a word.
    m_recorder.RegisterParameter(m_device, ParentPath(item), Bytes(item->text(0)), kTemplateExtra);
    FillList();
}

void ExtraParametersDialog::RemoveSelected() {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item) return;
    const std::string key = Bytes(item->data(kKeyRole).toString());
    // Split at the last '|' so the whole group path is kept.
    const std::size_t bar = key.rfind('|');
    if (bar == std::string::npos) return;
    m_recorder.UnregisterParameter(m_device, key.substr(0, bar), key.substr(bar + 1),
                                   kTemplateExtra);
    FillList();
}

}  // namespace calvora::gui
