/*
 * Edits a logging setup held by value in m_setup and mirrors it into widgets. Every edit action
 * changes m_setup, sets m_changed and calls fill(), which rebuilds the channel and condition
 * lists, the comment and the duration from m_setup alone, so the widgets never hold state of their
 * own. The buttons and small edit dialogs call the public actions, which the tests can also call
 * directly. Send, save, load and reload move the whole setup through the logger service or a file
 * and clear m_changed on success. done() then uses m_changed to decide whether to ask before
 * closing.
 */
#include "gui/logging/EcuLogSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "logging/EcuLoggerService.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

using namespace logging;

namespace {

// Setup texts are stored as CP1252 bytes and go through UTF-8 on their way into Qt; the comment
// edit converts back the other way.
QString Q(const std::string& cp1252) {
    return QString::fromStdString(Cp1252ToUtf8(cp1252));
}

constexpr const char* kCaption = "Calvora";
constexpr const char* kSetFilter = "Set Files (*.set)";

// A condition whose parameter was not resolved still gets a row, showing this fixed placeholder
// instead of a title.
std::string ConditionParameterText(const EcuLogCondition& c) {
    return c.at.parameter ? c.at.parameter->title : std::string("< Unknown > - Wrong EC2?");
}

}  // namespace

// Built once on first call and returned by reference; the order here is the order of the operator
// combo box, and entries 0-4 are the unsigned comparisons that editCondition shifts to 5-9 for
// signed parameters.
const std::vector<ConditionOperator>& ConditionOperators() {
    static const std::vector<ConditionOperator> kOperators = {
        {0, "is less than"},
        {1, "is less than or equal to"},
        {2, "is equal to"},
        {3, "is greater than or equal to"},
        {4, "is greater than"},
        {20, "is zero when ANDed with"},
        {21, "is non-zero when ANDed with"},
        {24, "is zero when ORed with"},
        {25, "is non-zero when ORed with"},
        {28, "is not equal to"},
    };
    return kOperators;
}

// Codes below 20 index the operator list directly by code % 5, which only works because its first
// five entries carry codes 0-4. For example, code 17 gives index 2, "is equal to". Each code from
// 20 on names its text explicitly, and anything unlisted reads "?".
std::string ConditionText(std::uint8_t code) {
    // The signed comparisons (5-9, 15-19) read as the unsigned ones; the rest come in pairs.
    if (code < 20) return ConditionOperators()[code % 5].text;
    switch (code) {
        case 20: case 22: return "is zero when ANDed with";
        case 21: case 23: return "is non-zero when ANDed with";
        case 24: case 26: return "is zero when ORed with";
        case 25: case 27: return "is non-zero when ORed with";
        case 28: case 29: return "is not equal to";
        default: return "?";
    }
}

EcuLogSetupDialog::EcuLogSetupDialog(const EcuLogSetup& setup, const EcuLoggerProperties& logger,
                                     const CORVConfiguration* configuration,
                                     CEcuLoggerService* service, Prompts& prompts,
                                     std::string folder, QWidget* parent)
    : QDialog(parent),
      m_setup(setup),
      m_logger(logger),
      m_configuration(configuration),
      m_service(service),
      m_prompts(prompts),
      m_folder(std::move(folder)) {
    setObjectName("ecuLogSetupDialog");
    // PC mode is simply a null service, so every PcMode() test in this constructor follows from
    // that one argument.
    setWindowTitle(PcMode() ? QStringLiteral("PC Logging System Setup")
                            : QStringLiteral("ECU Logging System Setup"));
    auto* top = new QHBoxLayout;

    // The parameters of the configuration by group.
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Availiable Parameters:"), this));
    m_available = new QTreeWidget(this);
    m_available->setObjectName("availableParameters");
    m_available->setHeaderHidden(true);
    // Without a configuration the tree stays empty, and AddChannel and AddCondition cannot resolve
    // any tag either.
    if (m_configuration) {
        std::map<std::string, QTreeWidgetItem*> groups;
        for (const auto& p : m_configuration->parameters) {
            // A logger records single values of one or two bytes.
            if (p->numberOfCells > 1 || p->bytesPerCell > 2) continue;
            // The map reference lets each group get a top-level item the first time one of its
            // parameters appears; later parameters of that group reuse it.
            QTreeWidgetItem*& group = groups[p->group];
            if (!group) group = new QTreeWidgetItem(m_available, {Q(p->group)});
            auto* item = new QTreeWidgetItem(group, {Q(p->title)});
            // Only leaf items carry the parameter name in UserRole. A selected group header
            // therefore gives selectedTag an empty string, and the Add buttons do nothing.
            item->setData(0, Qt::UserRole, QString::fromStdString(p->name));
        }
    }
    m_available->expandAll();
    m_available->setMinimumWidth(220);
    left->addWidget(m_available);
    top->addLayout(left);

    auto* right = new QVBoxLayout;
    // Builds the Add/Delete/Edit column shared by the channel and condition lists; object names
    // are derived from name, such as "channelAdd", so both columns can be found by name.
    auto addButtons = [this](QVBoxLayout* column, const char* name, auto add, auto remove,
                             auto edit) {
        auto* addButton = new QPushButton(QStringLiteral("Add ->"), this);
        auto* deleteButton = new QPushButton(QStringLiteral("<- Delete"), this);
        auto* editButton = new QPushButton(QStringLiteral("Edit"), this);
        addButton->setObjectName(QString(name) + "Add");
        deleteButton->setObjectName(QString(name) + "Delete");
        editButton->setObjectName(QString(name) + "Edit");
        connect(addButton, &QPushButton::clicked, this, add);
        connect(deleteButton, &QPushButton::clicked, this, remove);
        connect(editButton, &QPushButton::clicked, this, edit);
        column->addWidget(addButton);
        column->addWidget(deleteButton);
        column->addWidget(editButton);
        column->addStretch();
    };
    // Reads the current tree item's stored parameter name, or an empty string when nothing is
    // selected.
    auto selectedTag = [this]() -> std::string {
        QTreeWidgetItem* item = m_available->currentItem();
        return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
    };

    right->addWidget(new QLabel(QStringLiteral("Parameters to Log:"), this));
    auto* channelRow = new QHBoxLayout;
    auto* channelButtons = new QVBoxLayout;
    addButtons(
        channelButtons, "channel",
        [this, selectedTag] {
            if (const std::string tag = selectedTag(); !tag.empty()) AddChannel(tag);
        },
        [this] { DeleteChannel(m_channels->indexOfTopLevelItem(m_channels->currentItem())); },
        [this] { editChannel(); });
    channelRow->addLayout(channelButtons);
    m_channels = new QTreeWidget(this);
    m_channels->setObjectName("channels");
    m_channels->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Rate (ms)")});
    m_channels->setRootIsDecorated(false);
    m_channels->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    connect(m_channels, &QTreeWidget::itemDoubleClicked, this, [this] { editChannel(); });
    channelRow->addWidget(m_channels);
    right->addLayout(channelRow);

    right->addWidget(new QLabel(
        QStringLiteral("Conditions under which to suspend the logging of data <OPTIONAL>:"), this));
    auto* conditionRow = new QHBoxLayout;
    auto* conditionButtons = new QVBoxLayout;
    addButtons(
        conditionButtons, "condition",
        [this, selectedTag] {
            // New conditions start with code 2 ("is equal to") and threshold 0, to be changed
            // through Edit.
            if (const std::string tag = selectedTag(); !tag.empty()) AddCondition(tag, 2, 0);
        },
        [this] { DeleteCondition(m_conditions->indexOfTopLevelItem(m_conditions->currentItem())); },
        [this] { editCondition(); });
    conditionRow->addLayout(conditionButtons);
    m_conditions = new QTreeWidget(this);
    m_conditions->setObjectName("conditions");
    m_conditions->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    m_conditions->setRootIsDecorated(false);
    m_conditions->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_conditions->setMaximumHeight(110);
    connect(m_conditions, &QTreeWidget::itemDoubleClicked, this, [this] { editCondition(); });
    conditionRow->addWidget(m_conditions);
    right->addLayout(conditionRow);

    right->addWidget(new QLabel(PcMode() ? QStringLiteral("User comment:")
                                         : QStringLiteral("Comment to be stored in ECU (128 characters max)"),
                                this));
    m_comment = new QLineEdit(Q(m_setup.comment), this);
    m_comment->setObjectName("comment");
    m_comment->setMaxLength(128);
    // The newer logger keeps no comment.
    m_comment->setEnabled(m_logger.FirstGeneration());
    // textEdited fires only on user typing, not on the setText call in fill(), so refreshing the
    // view never marks the setup as changed.
    connect(m_comment, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_setup.comment = Utf8ToCp1252(text.toStdString());
        m_changed = true;
    });
    right->addWidget(m_comment);
    right->addWidget(new QLabel(QStringLiteral("Maximum possible logging duration (ignoring "
                                               "overheads and conditions) until memory is full"),
                                this));
    m_duration = new QLabel(this);
    m_duration->setObjectName("duration");
    m_duration->setFrameShape(QFrame::StyledPanel);
    right->addWidget(m_duration);
    top->addLayout(right, 1);

    auto* buttons = new QHBoxLayout;
    // Captures buttons by reference; it is used only inside this constructor, while that layout
    // pointer is still in scope.
    auto button = [&](const char* text, const char* name, auto slot) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    // Sending and reloading need a service, so they are disabled in PC mode.
    button("Send Setup to ECU", "send", [this] { SendToEcu(); })->setEnabled(!PcMode());
    button("Save Setup to Disk", "save", [this] { chooseAndSave(); });
    button("Reload Setup From ECU", "reload", [this] { ReloadFromEcu(); })->setEnabled(!PcMode());
    button("Load Setup from Disk", "load", [this] { chooseAndLoad(); });
    // In PC mode the exit button accepts as OK and a separate Cancel rejects; in ECU mode Exit is
    // the only way out, and done() treats it as leaving.
    auto* exit = button(PcMode() ? "OK" : "Exit", "exit", [this] { accept(); });
    exit->setDefault(true);
    if (PcMode()) button("Cancel", "cancel", [this] { reject(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    resize(760, 520);
    // The initial fill shows the setup passed in and leaves m_changed false.
    fill();
}

std::uint64_t EcuLogSetupDialog::cycleMs() const {
    return CycleTimeMs(m_setup, m_logger);
}

QString EcuLogSetupDialog::DurationText() const {
    return m_duration->text();
}

void EcuLogSetupDialog::fill() {
    m_channels->clear();
    const std::uint64_t cycle = cycleMs();
    for (const EcuLogChannel& c : m_setup.channels) {
        // Each channel's interval is its rate mask plus one, times the logger cycle. For example,
        // a mask of 3 with a 40 ms cycle shows 160 ms. The sum is done in 64 bits.
        const std::uint64_t rate = (std::uint64_t{RateMaskOf(c.priority)} + 1) * cycle;
        new QTreeWidgetItem(m_channels, {Q(ChannelText(c)), QString::number(rate)});
    }
    m_conditions->clear();
    for (const EcuLogCondition& c : m_setup.conditions)
        new QTreeWidgetItem(m_conditions, {Q(ConditionParameterText(c)),
                                           Q(ConditionText(c.code) + " " + std::to_string(c.threshold))});
    m_comment->setText(Q(m_setup.comment));
    // The duration label is recomputed on every fill, so it follows each added or deleted channel
    // and each priority change.
    m_duration->setText(Q(MaximumDurationText(m_setup, m_logger)));
}

bool EcuLogSetupDialog::AddChannel(const std::string& tag) {
    const CORVData_Parameter* p = m_configuration ? m_configuration->FindParameter(tag) : nullptr;
    if (!p) return false;
    // At the logger's channel limit the user is warned and the setup stays as it was.
    if (m_setup.channels.size() >= m_logger.ChannelLimit()) {
        m_prompts.message(kTooManyChannels, kCaption, MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    // New channels start in priority group 1.
    m_setup.channels.push_back(ChannelFor(*p, m_logger, 1));
    m_changed = true;
    fill();
    return true;
}

bool EcuLogSetupDialog::AddCondition(const std::string& tag, std::uint8_t code,
                                     std::uint16_t threshold) {
    const CORVData_Parameter* p = m_configuration ? m_configuration->FindParameter(tag) : nullptr;
    // Unlike AddChannel, a full condition list is refused silently, with only the false return to
    // show for it.
    if (!p || m_setup.conditions.size() >= m_logger.ConditionLimit()) return false;
    m_setup.conditions.push_back(ConditionFor(*p, m_logger, code, threshold));
    m_changed = true;
    fill();
    return true;
}

// Out-of-range rows, including -1 for no selection, are ignored without marking a change.
void EcuLogSetupDialog::DeleteChannel(int row) {
    if (row < 0 || row >= static_cast<int>(m_setup.channels.size())) return;
    m_setup.channels.erase(m_setup.channels.begin() + row);
    m_changed = true;
    fill();
}

void EcuLogSetupDialog::DeleteCondition(int row) {
    if (row < 0 || row >= static_cast<int>(m_setup.conditions.size())) return;
    m_setup.conditions.erase(m_setup.conditions.begin() + row);
    m_changed = true;
    fill();
}

void EcuLogSetupDialog::SetPriority(int row, int priority) {
    if (row < 0 || row >= static_cast<int>(m_setup.channels.size())) return;
    // Out-of-range priorities are pulled into the 1-16 range the edit spin box uses; for example,
    // 20 becomes 16 and 0 becomes 1.
    m_setup.channels[static_cast<std::size_t>(row)].priority = std::clamp(priority, 1, 16);
    m_changed = true;
    fill();
}

void EcuLogSetupDialog::editChannel() {
    const int row = m_channels->indexOfTopLevelItem(m_channels->currentItem());
    if (row < 0) return;
    // Only read for the dialog's initial values; the setup changes only through SetPriority after
    // OK.
    const EcuLogChannel& c = m_setup.channels[static_cast<std::size_t>(row)];
    QDialog d(this);
    d.setObjectName("editLoggingChannel");
    d.setWindowTitle(QStringLiteral("Edit Logging Channel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Parameter to log:"), new QLabel(Q(ChannelText(c)), &d));
    form->addRow(QStringLiteral("Channel number:"), new QLabel(QString::number(row + 1), &d));
    auto* priority = new QSpinBox(&d);
    priority->setRange(1, 16);
    priority->setValue(c.priority);
    form->addRow(QStringLiteral("Logging priority group:"), priority);
    auto* rate = new QLabel(&d);
    const std::uint64_t cycle = cycleMs();
    // Recomputes the shown interval as the spin box moves, using the cycle time taken once when
    // the dialog opened.
    auto update = [rate, cycle](int p) { rate->setText(Q(SamplingIntervalText(p, cycle))); };
    update(c.priority);
    connect(priority, &QSpinBox::valueChanged, &d, update);
    form->addRow(rate);
    form->addRow(new QLabel(
        QStringLiteral("Sampling rate = Number of parameters to log X 2 to the power of (Priority - 1)"),
        &d));
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(ok, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(ok, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    auto* layout = new QVBoxLayout(&d);
    layout->addLayout(form);
    layout->addWidget(ok);
    // Cancel discards the spin box value; only OK changes the setup.
    if (d.exec() == QDialog::Accepted) SetPriority(row, priority->value());
}

void EcuLogSetupDialog::editCondition() {
    const int row = m_conditions->indexOfTopLevelItem(m_conditions->currentItem());
    if (row < 0) return;
    // A reference into the vector is safe to hold here because nothing resizes the conditions
    // until the modal dialog returns.
    EcuLogCondition& c = m_setup.conditions[static_cast<std::size_t>(row)];
    QDialog d(this);
    d.setObjectName("editLogCondition");
    d.setWindowTitle(QStringLiteral("Edit Log Condition"));
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel(QStringLiteral("Suspend logging of all parameters if parameter:"), &d));
    layout->addWidget(new QLabel(Q(ConditionParameterText(c)), &d));
    auto* op = new QComboBox(&d);
    const bool isSigned = c.at.parameter && c.at.parameter->isSigned;
    for (const ConditionOperator& o : ConditionOperators()) {
        // Signed parameters compare in their signed form.
        const std::uint8_t code = isSigned && o.code < 5 ? static_cast<std::uint8_t>(o.code + 5) : o.code;
        op->addItem(QString::fromLatin1(o.text), code);
        // The entry whose code matches the stored one becomes current. If none matches, the box
        // stays on its first entry, and OK stores that entry's code.
        if (code == c.code) op->setCurrentIndex(op->count() - 1);
    }
    layout->addWidget(op);
    auto* row2 = new QHBoxLayout;
    auto* threshold = new QSpinBox(&d);
    // The range matches the 16-bit threshold the value is cast back into.
    threshold->setRange(0, 0xFFFF);
    threshold->setValue(c.threshold);
    row2->addWidget(threshold);
    row2->addWidget(new QLabel(QStringLiteral("(raw value)"), &d));
    layout->addLayout(row2);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(ok, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(ok, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(ok);
    if (d.exec() != QDialog::Accepted) return;
    // The stored code comes from the item data, not the combo index, so the signed shift above
    // reaches the setup.
    c.code = static_cast<std::uint8_t>(op->currentData().toUInt());
    c.threshold = static_cast<std::uint16_t>(threshold->value());
    m_changed = true;
    fill();
}

bool EcuLogSetupDialog::SendToEcu() {
    if (!m_service) return false;
    std::string message;
    // The service checks the setup first, so nothing is erased or sent when the check fails.
    if (!m_service->CheckSetup(m_setup, message)) {
        m_prompts.message(message, kCaption, MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    // Sending erases the logger, so a No answer stops here with the setup still marked as changed.
    if (m_prompts.message(kEraseBeforeSend, kCaption, MessageButtons::YesNo,
                          MessageIcon::Question) != MessageAnswer::Yes)
        return false;
    if (!m_service->SendSetup(m_setup, message)) {
        m_prompts.message(message, kCaption, MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    // Only a completed send counts as saving the changes.
    m_changed = false;
    return true;
}

bool EcuLogSetupDialog::SaveToDisk(const std::string& path) {
    std::string message;
    if (!SaveSetupFile(path, m_setup, m_logger, message)) {
        m_prompts.message(message, kCaption, MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    // The path is recorded only after the file is written.
    m_setup.filePath = path;
    m_changed = false;
    return true;
}

bool EcuLogSetupDialog::LoadFromDisk(const std::string& path) {
    std::string message;
    EcuLogSetup loaded;
    // Loading goes into a separate setup so that a failed load leaves the current one, and
    // m_changed, untouched.
    if (!LoadSetupFile(path, m_logger, m_configuration, loaded, message)) {
        m_prompts.message(message, kCaption, MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    m_setup = std::move(loaded);
    m_changed = false;
    fill();
    return true;
}

bool EcuLogSetupDialog::ReloadFromEcu() {
    if (!m_service) return false;
    std::string message;
    EcuLogSetup read;
    // As with loading, a failed read leaves the current setup as it was.
    if (!m_service->ReadSetup(read, message)) {
        m_prompts.message(message, kCaption, MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    m_setup = std::move(read);
    m_changed = false;
    fill();
    return true;
}

void EcuLogSetupDialog::chooseAndSave() {
    // An empty setup is not written; the user gets a warning instead.
    if (m_setup.channels.empty()) {
        m_prompts.message(kNoParametersInSetup, kCaption, MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    FileChoice choice;
    choice.save = true;
    choice.title = "Save Setup to Disk";
    choice.folder = m_folder;
    choice.filters = {kSetFilter};
    std::optional<std::string> path = m_prompts.chooseFile(choice);
    if (!path) return;
    // Adds the extension when the chosen name lacks it; for example, "run" becomes "run.set".
    if (!path->ends_with(".set")) *path += ".set";
    SaveToDisk(*path);
}

void EcuLogSetupDialog::chooseAndLoad() {
    FileChoice choice;
    choice.title = "Load Setup from Disk";
    choice.folder = m_folder;
    choice.filters = {kSetFilter};
    if (const std::optional<std::string> path = m_prompts.chooseFile(choice)) LoadFromDisk(*path);
}

void EcuLogSetupDialog::done(int result) {
    // The PC mode's Cancel and the ECU mode's Exit leave changes that went nowhere.
    const bool leaving = !PcMode() || result != QDialog::Accepted;
    // Answering No keeps the dialog open by returning before QDialog::done.
    if (leaving && m_changed &&
        m_prompts.message(kUnsavedSetupQuestion, kCaption, MessageButtons::YesNo,
                          MessageIcon::Question) != MessageAnswer::Yes)
        return;
    QDialog::done(result);
}

}  // namespace calvora
