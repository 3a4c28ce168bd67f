/*
 * Lists the configuration's devices for picking and turns the picked rows into a DeviceChoice. The
 * constructor adds one item per shown device, then the optional other-chipfile row, then the
 * cancel row, and tags each item with its kind and name in data roles. SelectionChanged keeps
 * multi-selections to device rows and fills the read-only description. accept makes sure something
 * is selected. Choice reads the tags back in list order. Choose runs these steps modally.
 */
#include "gui/devices/SelectDeviceDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ChipfileCommands.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "gui/devices/DeviceCommands.h"
#include "gui/shell/DialogTexts.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

namespace {

// Choice and SelectionChanged branch on these kinds rather than on the visible text, which is
// translated.
enum ItemKind { DeviceItem = 0, OtherItem = 1, CancelItem = 2 };
constexpr int kKindRole = Qt::UserRole;
// Holds the device's displayName as bytes, so Choice gets back exactly the string the
// configuration holds.
constexpr int kNameRole = Qt::UserRole + 1;

// The captions callers pass, with their language table keys.
QString CaptionText(const std::string& caption) {
    // Captions are compared by content. A caption not in the table is shown as passed, converted
    // from Windows-1252.
    static const std::pair<const char*, const char*> kCaptions[] = {
        {kSelectDevice, "DEVICEDIALOG_TITLE"},
        {kSelectDevices, "DEVICEDIALOG_SELECTDEVICES"},
        {kSelectSource, "DEVICEDIALOG_SELECTSOURCE"},
        {kSelectTargets, "DEVICEDIALOG_SELECTTARGETS"},
        {kSelectNewSource, "DEVICEDIALOG_SELECTNEWSOURCE"},
        {kCloseChipfileCaption, "DEVICEDIALOG_CLOSECHIPFILE"},
        {kDestroyChipfileCaption, "DEVICEDIALOG_DESTROYCHIPFILE"},
        {kSelectTarget, "DEVICEDIALOG_SELECTTARGET"},
    };
    for (const auto& [english, key] : kCaptions)
        if (caption == english) return DialogText(key, english);
    return FromCp1252(caption);
}

}  // namespace

// A name the configuration does not hold gives an empty text. For an ECU the path wins over the
// connection, and an empty location line is left out. For example, identifier X1 on COM3, not
// connected, gives "ECU X1\r\nCOM3\r\nNot connected".
std::string DeviceDescription(const CORVVirtualECU& ecu, const std::string& name) {
    const CORVData_Device* device = ecu.FindDevice(name);
    if (!device) return {};
    if (!device->isEcu)
        return device->path + "\r\n" + FileDialogInformation(device->path, &ecu.properties);
    std::string text = "ECU " + device->identifier;
    const std::string& where = !device->path.empty() ? device->path : device->connection;
    if (!where.empty()) text += "\r\n" + where;
    text += device->connected ? "\r\nConnected" : "\r\nNot connected";
    return text;
}

CSelectDeviceDialog::CSelectDeviceDialog(const CORVVirtualECU& ecu,
                                         const DeviceChoiceRequest& request, QWidget* parent)
    : QDialog(parent), m_ecu(ecu), m_multiple(request.multiple) {
    setObjectName("selectDevice");
    setWindowTitle(DialogText("DEVICEDIALOG_TITLE", "Select Device"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(CaptionText(request.caption), this);
    caption->setObjectName("caption");
    layout->addWidget(caption);
    if (!request.note.empty()) {
        auto* note = new QLabel(DialogText(request.noteKey, request.note.c_str()), this);
        note->setObjectName("note");
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    m_list = new QListWidget(this);
    m_list->setObjectName("devices");
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    // A long chipfile path keeps its start and its file name; the description shows all of it.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setSelectionMode(request.multiple ? QAbstractItemView::ExtendedSelection
                                              : QAbstractItemView::SingleSelection);
    const auto add = [this](const QIcon& icon, const QString& text, ItemKind kind,
                            const std::string& name) {
        auto* item = new QListWidgetItem(icon, text, m_list);
        item->setToolTip(text);
        item->setData(kKindRole, kind);
        item->setData(kNameRole, QByteArray::fromStdString(name));
    };
    const QIcon ecuIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const auto& device : ecu.devices) {
        // ECUs are listed only when asked for and connected, chipfiles whenever asked for, in the
        // configuration's order.
        const bool shown = device->isEcu ? request.ecus && device->connected : request.chipfiles;
        if (shown)
            add(device->isEcu ? ecuIcon : fileIcon, FromCp1252(device->displayName), DeviceItem,
                device->displayName);
    }
    if (request.other)
        add(fileIcon, DialogText("DEVICEDIALOG_OTHERCHIPFILE", kOtherChipfileItem), OtherItem, {});
    // The cancel row is always added last, so the list is never empty and selecting it is told
    // apart from selecting nothing.
    add(style()->standardIcon(QStyle::SP_DialogCancelButton),
        DialogText("DEVICEDIALOG_CANCELITEM", kCancelItem), CancelItem, {});
    layout->addWidget(m_list);

    m_description = new QPlainTextEdit(this);
    m_description->setObjectName("description");
    m_description->setReadOnly(true);
    // Long chipfile paths wrap instead of running out of the box.
    m_description->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_description->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(m_description);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(DialogText("COMMON_OK", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(DialogText("COMMON_CANCEL", "Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            &CSelectDeviceDialog::SelectionChanged);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(560, 420);
}

void CSelectDeviceDialog::accept() {
    // When Return is pressed with nothing selected, the current item is selected, or else the
    // first one. The selection signal also refreshes the description before the dialog closes.
    if (m_list->selectedItems().isEmpty()) {
        QListWidgetItem* current = m_list->currentItem();
        if (!current && m_list->count() > 0) current = m_list->item(0);
        if (!current) return;
        current->setSelected(true);
    }
    QDialog::accept();
}

void CSelectDeviceDialog::SelectionChanged() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // The signal blocker stops these deselections from re-entering this slot. In single mode only
    // one row can be selected anyway.
    if (m_multiple && selected.size() > 1) {
        // "Other ChipFile..." and "CANCEL (Escape)" stand alone.
        const QSignalBlocker block(m_list);
        for (QListWidgetItem* item : selected)
            if (item->data(kKindRole).toInt() != DeviceItem) item->setSelected(false);
    }
    QListWidgetItem* current = m_list->currentItem();
    std::string text;
    // The description follows the current item only while it is a selected device row; otherwise
    // it is cleared.
    if (current && current->isSelected() && current->data(kKindRole).toInt() == DeviceItem)
        text = DeviceDescription(m_ecu, current->data(kNameRole).toByteArray().toStdString());
    m_description->setPlainText(FromCp1252(text));
}

QString CSelectDeviceDialog::Description() const {
    return m_description->toPlainText();
}

// A selected cancel row returns nothing at once, even beside devices in single mode. Device names
// are collected in list order. An empty selection also returns nothing.
std::optional<DeviceChoice> CSelectDeviceDialog::Choice() const {
    DeviceChoice choice;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        if (!item->isSelected()) continue;
        switch (item->data(kKindRole).toInt()) {
            case CancelItem:
                return std::nullopt;
            case OtherItem:
                choice.other = true;
                break;
            default:
                choice.devices.push_back(item->data(kNameRole).toByteArray().toStdString());
                break;
        }
    }
    if (!choice.other && choice.devices.empty()) return std::nullopt;
    return choice;
}

std::optional<DeviceChoice> CSelectDeviceDialog::Choose(const CORVVirtualECU& ecu,
                                                        const DeviceChoiceRequest& request,
                                                        QWidget* parent) {
    CSelectDeviceDialog dialog(ecu, request, parent);
    // Choice is read only after acceptance, while the dialog still exists.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
}

}  // namespace calvora
