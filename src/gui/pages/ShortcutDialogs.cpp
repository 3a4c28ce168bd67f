/*
 * Builds the dialogs that edit page shortcuts and hot keys in place, plus the prompt for a hot-key
 * number. CShortcutPropertiesDialog fills its fields from the shortcut and writes a chosen target
 * into it as soon as the chooser returns. It copies the legend, grid and icon back only on Finish,
 * which stays enabled only while the shortcut's tag resolves to a parameter with a prototype.
 * CFastKeysDialog edits the caller's key vector directly: Add asks for a number, refuses one
 * already in use, then asks for a target. Remove finds the key whose rendered list line matches
 * the selected row. Stored strings and Qt strings pass through the Cp1252/UTF-8 conversions in
 * both directions.
 */
#include "gui/pages/ShortcutDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "gui/shell/DialogTexts.h"
#include "pages/HotKeys.h"
#include "pages/PageRecords.h"
#include "pages/ShortcutPictures.h"
#include "pages/UseTargets.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// Stored bytes go through Cp1252ToUtf8 before becoming a QString, and Bytes reverses this. Remove
// relies on the pair round-tripping, because it compares a list row's text with a freshly built
// line.
QString Text(const std::string& bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

std::string Bytes(const QString& text) {
    return Utf8ToCp1252(text.toStdString());
}

// A grid value as typed: its leading decimal digits, at most 100; 0 without any.
std::int32_t GridValue(const QString& text) {
    // from_chars reads leading digits and stops at the first other character, so "42ab" gives 42
    // and "250" gives 100. An empty box, "x", a negative number or an out-of-range number gives 0.
    const std::string digits = text.trimmed().toStdString();
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || value < 0) return 0;
    return std::min(value, CShortcutPropertiesDialog::kGridLimit);
}

// Needs both a parameter and a prototype for the tag. An empty tag, or one with no parameter,
// returns null before the prototype lookup runs.
const CORVData_Prototype* PrototypeOf(const CORVConfiguration& configuration,
                                      const std::string& tag) {
    if (tag.empty() || !configuration.FindParameter(tag)) return nullptr;
    return configuration.FindPrototype(tag);
}

}  // namespace

// Only the two special Data Source entries are translated. Any other source, such as a device
// name, is stored unchanged.
std::string ShortcutDeviceText(const std::string& source) {
    if (source == kAskMeSource) return kShortcutAskDevice;
    if (source == kOtherChipfileSource) return kShortcutAskChipfile;
    return source;
}

// Uses the hot-key constants instead of the shortcut ones. CFastKeysDialog::Line maps these back
// to the shortcut texts for display.
std::string HotKeyDeviceText(const std::string& source) {
    if (source == kAskMeSource) return kHotKeyAsk;
    if (source == kOtherChipfileSource) return kHotKeyChipfile;
    return source;
}

CShortcutPropertiesDialog::CShortcutPropertiesDialog(CORVData_ShortCut& shortcut,
                                                     const CORVConfiguration& configuration,
                                                     TargetChooser chooseTarget, QWidget* parent)
    : QDialog(parent),
      m_shortcut(shortcut),
      m_configuration(configuration),
      m_chooseTarget(std::move(chooseTarget)) {
    setObjectName("shortcutPropertiesDialog");
    setWindowTitle(DialogText("SHORTCUTDIALOG_TITLE", "Shortcut Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        DialogText("SHORTCUTDIALOG_HEADER",
                   "A shortcut is an icon on a page which you can click to get a map or other "
                   "parameter. You can set the properties of the short-cut icon below:"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    m_legend = new QLineEdit(Text(shortcut.legend), this);
    m_legend->setObjectName("legend");
    form->addRow(DialogText("SHORTCUTDIALOG_LEGEND", "Shortcut Text:"), m_legend);
    // One validator, owned by the dialog, serves both grid fields. It caps typing at six digits,
    // and GridValue clamps the result to kGridLimit on Finish.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), this);
    m_gridX = new QLineEdit(QString::number(shortcut.gridX), this);
    m_gridX->setObjectName("gridX");
    m_gridX->setValidator(digits);
    m_gridY = new QLineEdit(QString::number(shortcut.gridY), this);
    m_gridY->setObjectName("gridY");
    m_gridY->setValidator(digits);
    auto* grid = new QHBoxLayout;
    grid->addWidget(new QLabel(DialogText("SHORTCUTDIALOG_GRIDX", "Grid X"), this));
    grid->addWidget(m_gridX);
    grid->addWidget(new QLabel(DialogText("SHORTCUTDIALOG_GRIDY", "Grid Y"), this));
    grid->addWidget(m_gridY);
    form->addRow(grid);
    form->addRow(new QLabel(
        DialogText("SHORTCUTDIALOG_GRIDRANGE", "Grid coordinates range from 0 to 100."), this));

    m_icons = new QListWidget(this);
    m_icons->setObjectName("icons");
    m_icons->setFixedHeight(110);
    // Falls back to the first picture when no picture matches the shortcut's bitmap. If several
    // match, the last one wins.
    int selected = 0;
    for (std::size_t i = 0; i < kShortcutPictures.size(); ++i) {
        const ShortcutPicture& p = kShortcutPictures[i];
        auto* item = new QListWidgetItem(
            QString::fromLatin1(p.name.data(), static_cast<qsizetype>(p.name.size())), m_icons);
        // The bitmap name is kept in UserRole so Finish can store it straight from the current
        // item.
        item->setData(Qt::UserRole,
                      QString::fromLatin1(p.bitmap.data(), static_cast<qsizetype>(p.bitmap.size())));
        if (p.bitmap == shortcut.bitmap) selected = static_cast<int>(i);
    }
    m_icons->setCurrentRow(selected);
    form->addRow(DialogText("SHORTCUTDIALOG_ICON", "Icon"), m_icons);

    m_target = new QLineEdit(this);
    m_target->setObjectName("target");
    // Read-only because the target changes only through Select Target, which keeps tag, device and
    // display consistent.
    m_target->setReadOnly(true);
    auto* select = new QPushButton(DialogText("SHORTCUTDIALOG_SELECTTARGET", "Select Target..."),
                                   this);
    select->setObjectName("selectTarget");
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(m_target, 1);
    targetRow->addWidget(select);
    form->addRow(DialogText("SHORTCUTDIALOG_TARGET", "Target"), targetRow);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    m_finish = buttons->addButton(DialogText("SHORTCUTDIALOG_FINISH", "Finish"),
                                  QDialogButtonBox::AcceptRole);
    m_finish->setObjectName("finish");
    buttons->addButton(QDialogButtonBox::Cancel);
    NameStandardButtons(*buttons);
    layout->addWidget(buttons);
    connect(select, &QPushButton::clicked, this, [this] { SelectTarget(); });
    // Accept goes through Finish so the fields are copied before the dialog closes. Cancel leaves
    // the legend, grid and icon untouched, but a target already chosen stays in the shortcut.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Finish(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sets the Finish button and the target text for the shortcut's starting tag. A shortcut whose
    // tag does not resolve cannot be finished until a valid target is chosen.
    ShowTarget();
    setMinimumWidth(580);
}

void CShortcutPropertiesDialog::ShowTarget() {
    const CORVData_Prototype* prototype = PrototypeOf(m_configuration, m_shortcut.tag);
    m_finish->setEnabled(prototype != nullptr);
    if (!prototype) {
        m_target->clear();
        return;
    }
    // Shown as "group - title", then the device text and the display type, each separated by three
    // spaces.
    m_target->setText(Text(prototype->group + " - " + prototype->title + "   " +
                           m_shortcut.device + "   " + m_shortcut.display));
    m_target->setCursorPosition(0);  // the parameter first, not the end of the text
}

void CShortcutPropertiesDialog::SelectTarget() {
    // Having no chooser, or cancelling it, leaves the shortcut and the dialog unchanged.
    if (!m_chooseTarget) return;
    const std::optional<ParameterChoice> choice = m_chooseTarget();
    if (!choice) return;
    const CORVData_Parameter* parameter = m_configuration.FindParameter(choice->group, choice->title);
    // A choice with no matching parameter disables Finish but keeps the previous tag, device and
    // display in the shortcut.
    if (!parameter) {
        m_finish->setEnabled(false);
        return;
    }
    // Written straight into the caller's shortcut, so the change survives a later Cancel.
    m_shortcut.tag = parameter->name;
    m_shortcut.device = ShortcutDeviceText(choice->source);
    m_shortcut.display = choice->viewType;
    m_shortcut.grouped = choice->grouped;
    ShowTarget();
}

void CShortcutPropertiesDialog::Finish() {
    // Runs only from the accepted signal. The icon is stored only when a row is current.
    m_shortcut.legend = Bytes(m_legend->text());
    m_shortcut.gridX = GridValue(m_gridX->text());
    m_shortcut.gridY = GridValue(m_gridY->text());
    if (QListWidgetItem* item = m_icons->currentItem())
        m_shortcut.bitmap = item->data(Qt::UserRole).toString().toStdString();
    accept();
}

std::optional<std::string> AskHotKeyNumber(QWidget* parent) {
    // The dialog is local and modal. exec blocks until it closes, and the dialog is destroyed on
    // return.
    QInputDialog dialog(parent);
    dialog.setObjectName("enterNumberDialog");
    dialog.setWindowTitle(DialogText("ENTERNUMBERDIALOG_TITLE", "Enter Number"));
    dialog.setLabelText(DialogText("ENTERNUMBERDIALOG_LABEL", "Key number:"));
    dialog.setOkButtonText(DialogText("COMMON_OK", "OK"));
    dialog.setCancelButtonText(DialogText("COMMON_CANCEL", "Cancel"));
    // The validator allows one to nine digits and is owned by the line edit. If no line edit is
    // found, the box accepts any text.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,9}"), edit));
    // The validator still lets an empty box through on OK, so an empty box is treated the same as
    // Cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty()) return std::nullopt;
    return dialog.textValue().toStdString();
}

CFastKeysDialog::CFastKeysDialog(std::vector<CORVData_HotKey>& keys,
                                 const CORVConfiguration& configuration,
                                 std::function<std::optional<std::string>()> askNumber,
                                 TargetChooser chooseTarget, Prompts& prompts, QWidget* parent)
    : QDialog(parent),
      m_keys(keys),
      m_configuration(configuration),
      m_askNumber(std::move(askNumber)),
      m_chooseTarget(std::move(chooseTarget)),
      m_prompts(prompts) {
    setObjectName("hotKeysDialog");
    setWindowTitle(DialogText("HOTKEYSDIALOG_TITLE", "Hot Keys"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        DialogText("HOTKEYSDIALOG_HEADER",
                   "Hot keys are a fast way of getting maps for editing. To use, hold down Ctrl, "
                   "type a number and then release Ctrl. You can create map keys below:"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addWidget(new QLabel(DialogText("HOTKEYSDIALOG_LIST", "Current Hot Keys:"), this));
    m_list = new QListWidget(this);
    m_list->setObjectName("hotKeys");
    layout->addWidget(m_list, 1);
    // OK and Cancel only close the dialog. Add and Remove have already changed m_keys, and the
    // caller decides whether to keep the result.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* add =
        buttons->addButton(DialogText("HOTKEYSDIALOG_ADD", "Add..."), QDialogButtonBox::ActionRole);
    add->setObjectName("add");
    QPushButton* remove = buttons->addButton(DialogText("HOTKEYSDIALOG_REMOVE", "Remove..."),
                                             QDialogButtonBox::ActionRole);
    remove->setObjectName("remove");
    NameStandardButtons(*buttons);
    layout->addWidget(buttons);
    connect(add, &QPushButton::clicked, this, [this] { Add(); });
    connect(remove, &QPushButton::clicked, this, [this] { Remove(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Refresh();
    resize(620, 340);
}

// Menu bindings and unresolved tags give an empty line, which keeps them out of the list. Hot-key
// device texts are shown with the shortcut wording, for example "Ctrl + 3,    group - title,
// device, control".
std::string CFastKeysDialog::Line(const CORVData_HotKey& key) const {
    const CORVData_Prototype* prototype = PrototypeOf(m_configuration, key.tag);
    if (key.IsMenuBinding() || !prototype) return {};
    std::string device = key.device;
    if (device == kHotKeyAsk) device = kShortcutAskDevice;
    if (device == kHotKeyChipfile) device = kShortcutAskChipfile;
    return "Ctrl + " + key.name + ",    " + prototype->group + " - " + prototype->title + ",  " +
           device + ", " + key.control;
}

void CFastKeysDialog::Refresh() {
    m_list->clear();
    for (const CORVData_HotKey& key : m_keys) {
        const std::string line = Line(key);
        // Skipped keys mean list rows do not line up with m_keys indexes, which is why Remove
        // matches by text.
        if (!line.empty()) m_list->addItem(Text(line));
    }
}

void CFastKeysDialog::Add() {
    // Both callbacks are optional. A missing one behaves like Cancel.
    const std::optional<std::string> number = m_askNumber ? m_askNumber() : std::nullopt;
    if (!number) return;
    // The check runs over every key, menu bindings included, and compares exact strings, so "03"
    // and "3" count as different numbers.
    const bool taken = std::any_of(m_keys.begin(), m_keys.end(),
                                   [&](const CORVData_HotKey& k) { return k.name == *number; });
    if (taken) {
        m_prompts.message("The key number you have entered is already in use.", "Hot Keys",
                          MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    const std::optional<ParameterChoice> choice = m_chooseTarget ? m_chooseTarget() : std::nullopt;
    // Cancelling the target after entering a number adds nothing, and the number is not reserved.
    if (!choice) return;
    const CORVData_Parameter* parameter = m_configuration.FindParameter(choice->group, choice->title);
    // A choice with no matching parameter is dropped without a message.
    if (!parameter) return;
    CORVData_HotKey key;
    key.name = *number;
    key.tag = parameter->name;
    key.device = HotKeyDeviceText(choice->source);
    key.control = choice->viewType;
    key.grouped = choice->grouped;
    m_keys.push_back(std::move(key));
    // Rebuilds the whole list, so the new key shows only if its tag has a prototype.
    Refresh();
}

void CFastKeysDialog::Remove() {
    QListWidgetItem* item = m_list->currentItem();
    if (!item) return;
    // Converts the row back to stored bytes and erases the first non-menu key whose Line equals
    // it.
    const std::string selected = Bytes(item->text());
    const auto it = std::find_if(m_keys.begin(), m_keys.end(), [&](const CORVData_HotKey& k) {
        return !k.IsMenuBinding() && Line(k) == selected;
    });
    if (it == m_keys.end()) return;
    m_keys.erase(it);
    Refresh();
}

}  // namespace calvora
