/*
 * Edits the alert watches of one panel. CAlertSettingsDialog keeps its own copy of the panel's
 * watches and lists them in vector order. Add, Edit, Remove and Paste change that copy and set
 * m_changed, while Copy and Paste go through a clipboard vector that the caller owns and shares by
 * reference. Add and Edit run a modal CAlertSetupDialog on one watch and take its Watch() only
 * when it is accepted. The caller reads Watches() and Changed() after the settings dialog closes.
 */
#include "gui/pages/AlertDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cfloat>

#include "gui/shell/PageView.h"
#include "pages/Watches.h"
#include "platform/Text.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

namespace {

// Shows a colour as the button's background; name() gives the #RRGGBB form of the QColor that
// ColourFromRef returns.
void Paint(QPushButton* button, Colour colour) {
    button->setStyleSheet(QStringLiteral("background-color: %1; min-width: 48px;")
                              .arg(ColourFromRef(colour).name()));
}

// The range and decimals are set before the value. With Qt's defaults (0 to 99.99, two decimals),
// setValue would clamp or round first, so 1234.56789 with four decimals would not come out as
// 1234.5679.
QDoubleSpinBox* Number(QWidget* parent, double value, int decimals) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(-FLT_MAX, FLT_MAX);
    box->setDecimals(decimals);
    box->setValue(value);
    return box;
}

}  // namespace

// m_watch keeps every field of the incoming watch. The colour buttons edit its colour fields in
// place, and Watch() starts from it, so fields the form does not show pass through unchanged.
CAlertSetupDialog::CAlertSetupDialog(const CORVData_Watch& watch, const QString& parameter,
                                     const QString& units, QWidget* parent)
    : QDialog(parent), m_watch(watch) {
    setObjectName("alertSetupDialog");
    setWindowTitle(DialogText("ALERTDIALOG_TITLE", "Alert Setup"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Parameter: ") + parameter, this));

    auto* trigger = new QGroupBox(DialogText("ALERTDIALOG_TRIGGER", "Trigger when"), this);
    auto* triggerLayout = new QVBoxLayout(trigger);
    m_inside = new QRadioButton(DialogText("ALERTDIALOG_INSIDE", "Inside specified range"), trigger);
    // Both radio buttons share the trigger group box, so Qt makes them exclusive. Only m_inside
    // needs keeping, because outside is checked exactly when m_inside is not.
    auto* outside = new QRadioButton(DialogText("ALERTDIALOG_OUTSIDE", "Outside specified range"), trigger);
    (watch.insideRange ? m_inside : outside)->setChecked(true);
    triggerLayout->addWidget(m_inside);
    triggerLayout->addWidget(outside);
    auto* range = new QHBoxLayout;
    m_minimum = Number(trigger, watch.rangeMinimum, 4);
    m_maximum = Number(trigger, watch.rangeMaximum, 4);
    range->addWidget(new QLabel(DialogText("ALERTDIALOG_RANGE", "Specified range:"), trigger));
    range->addWidget(m_minimum);
    range->addWidget(new QLabel(DialogText("ALERTDIALOG_TO", "to"), trigger));
    range->addWidget(m_maximum);
    range->addWidget(new QLabel(units, trigger));
    triggerLayout->addLayout(range);
    layout->addWidget(trigger);

    auto* colours = new QGroupBox(DialogText("ALERTDIALOG_COLOURS", "Colours"), this);
    auto* grid = new QFormLayout(colours);
    // Each Colour& refers to a field of the member m_watch, so the references held by the button
    // handlers stay valid as long as the dialog exists.
    auto pair = [&](Colour& back, Colour& fore) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(DialogText("ALERTDIALOG_BACKGROUND", "Background"), colours));
        row->addWidget(ColourButton(back));
        row->addWidget(new QLabel(DialogText("ALERTDIALOG_FOREGROUND", "Foreground"), colours));
        row->addWidget(ColourButton(fore));
        row->addStretch();
        return row;
    };
    grid->addRow(DialogText("ALERTDIALOG_PRIMARY", "Primary State Colours"),
                 pair(m_watch.primaryBack, m_watch.primaryFore));
    grid->addRow(DialogText("ALERTDIALOG_SECONDARY", "Secondary State Colours"),
                 pair(m_watch.secondaryBack, m_watch.secondaryFore));
    layout->addWidget(colours);

    auto* message = new QGroupBox(DialogText("ALERTDIALOG_MESSAGE", "Secondary State Message"), this);
    auto* messageLayout = new QVBoxLayout(message);
    m_doMessage = new QCheckBox(
        DialogText("ALERTDIALOG_SHOWMESSAGE",
                   "Display message instead of value when secondary state is triggered"),
        message);
    m_doMessage->setChecked(watch.doMessage);
    // The stored message is CP1252 bytes; it is shown as UTF-8 here and converted back in Watch().
    m_message = new QLineEdit(QString::fromStdString(Cp1252ToUtf8(watch.message)), message);
    messageLayout->addWidget(m_doMessage);
    messageLayout->addWidget(m_message);
    layout->addWidget(message);

    auto* mode = new QGroupBox(DialogText("ALERTDIALOG_MODE", "Alert Mode"), this);
    auto* modeLayout = new QVBoxLayout(mode);
    const char* modes[][2] = {{"ALERTDIALOG_MODE1", "Show the primary state when triggered"},
                              {"ALERTDIALOG_MODE2", "Show the secondary state when triggered"},
                              {"ALERTDIALOG_MODE3", "Alternate between the two states"}};
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(DialogText(modes[i][0], modes[i][1]), mode);
        modeLayout->addWidget(m_modes[i]);
    }
    // A stored mode outside 0..2 checks the first mode, so Watch() then returns 0.
    m_modes[watch.mode >= 0 && watch.mode <= 2 ? watch.mode : 0]->setChecked(true);
    auto* interval = new QHBoxLayout;
    m_interval = Number(mode, watch.repeatInterval, 2);
    // Raising the minimum after the value is set clamps the value: a stored interval of 0 shows as
    // 0.01, and Watch() returns 0.01.
    m_interval->setMinimum(0.01);
    interval->addWidget(new QLabel(DialogText("ALERTDIALOG_INTERVAL", "Repeat interval"), mode));
    interval->addWidget(m_interval);
    interval->addWidget(new QLabel(DialogText("ALERTDIALOG_SECONDS", "seconds"), mode));
    interval->addStretch();
    modeLayout->addLayout(interval);
    layout->addWidget(mode);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QPushButton* CAlertSetupDialog::ColourButton(Colour& colour) {
    auto* button = new QPushButton(DialogText("ALERTDIALOG_SELECT", "Select..."), this);
    Paint(button, colour);
    // The lambda holds colour by reference, so a chosen colour is written into m_watch at once. A
    // cancelled colour dialog returns an invalid QColor and leaves the colour as it was.
    connect(button, &QPushButton::clicked, this, [this, button, &colour] {
        const QColor chosen = QColorDialog::getColor(ColourFromRef(colour), this);
        if (!chosen.isValid()) return;
        colour = RefFromColour(chosen);
        Paint(button, colour);
    });
    return button;
}

CORVData_Watch CAlertSetupDialog::Watch() const {
    CORVData_Watch w = m_watch;
    w.insideRange = m_inside->isChecked();
    // The spin boxes hold doubles rounded to the decimals given in Number; here they are narrowed
    // back to float.
    w.rangeMinimum = static_cast<float>(m_minimum->value());
    w.rangeMaximum = static_cast<float>(m_maximum->value());
    // The mode buttons are exclusive within their group box, so at most one index is taken. If
    // none were checked, the mode copied from m_watch would stay.
    for (int i = 0; i < 3; ++i)
        if (m_modes[i]->isChecked()) w.mode = i;
    w.repeatInterval = static_cast<float>(m_interval->value());
    w.doMessage = m_doMessage->isChecked();
    w.message = Utf8ToCp1252(m_message->text().toStdString());
    return w;
}

CAlertSettingsDialog::CAlertSettingsDialog(std::vector<CORVData_Watch> watches,
                                           std::vector<CORVData_Watch>& clipboard, bool numeric,
                                           const QString& parameter, const QString& units,
                                           QWidget* parent)
    : QDialog(parent),
      m_watches(std::move(watches)),
      m_clipboard(clipboard),
      m_numeric(numeric),
      m_parameter(parameter),
      m_units(units) {
    setObjectName("alertSettingsDialog");
    setWindowTitle(DialogText("ALERTSETTINGS_TITLE", "Alert Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        DialogText(
            "ALERTSETTINGS_HEADER",
            "This panel has the following active alert conditions (highest priority first):"),
        this));
    m_list = new QListWidget(this);
    m_list->setObjectName("alerts");
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    // Makes a button from a language key and its English text and adds it to the bottom row in
    // creation order.
    auto button = [&](const char* key, const char* text) {
        auto* b = new QPushButton(DialogText(key, text), this);
        row->addWidget(b);
        return b;
    };
    QPushButton* add = button("ALERTSETTINGS_ADD", "Add...");
    m_edit = button("ALERTSETTINGS_EDIT", "Edit...");
    m_remove = button("ALERTSETTINGS_REMOVE", "Remove...");
    QPushButton* copy = button("ALERTSETTINGS_COPY", "Copy...");
    QPushButton* paste = button("ALERTSETTINGS_PASTE", "Paste...");
    QPushButton* exit = button("ALERTSETTINGS_EXIT", "Exit");
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, [this] { Add(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { Edit(); });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // List rows match m_watches index for index because Refill adds them in vector order, so
        // the current row is the element to erase.
        const int row = m_list->currentRow();
        if (row < 0) return;
        m_watches.erase(m_watches.begin() + row);
        m_changed = true;
        Refill();
    });
    connect(copy, &QPushButton::clicked, this, [this] {
        // The whole list goes to the shared clipboard, not just the current row, and it replaces
        // what was there; the beep is the only feedback.
        m_clipboard = m_watches;
        QApplication::beep();
    });
    connect(paste, &QPushButton::clicked, this, [this] {
        // Paste replaces the panel's watches; it does not append.
        m_watches = m_clipboard;
        m_changed = true;
        Refill();
        QApplication::beep();
    });
    // Exit accepts rather than rejects, so closing through it never reports a cancel; any edits
    // are reported through Changed().
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_edit->setEnabled(row >= 0);
        m_remove->setEnabled(row >= 0);
    });
    // Refill needs m_list, m_edit and m_remove, which exist only from this point on.
    Refill();
    resize(560, 320);
}

void CAlertSettingsDialog::Refill() {
    m_list->clear();
    for (const CORVData_Watch& w : m_watches)
        m_list->addItem(QString::fromStdString(Describe(w)));
    // Clearing the list drops the current row, so Edit and Remove stay off until a row is picked
    // again.
    m_edit->setEnabled(false);
    m_remove->setEnabled(false);
}

void CAlertSettingsDialog::Add() {
    // Text panels get only a notice; no watch is added and m_changed keeps its value.
    if (!m_numeric) {
        QMessageBox::information(this, windowTitle(), QString::fromLatin1(kTextPanelAlertText));
        return;
    }
    CAlertSetupDialog setup(CORVData_Watch{}, m_parameter, m_units, this);
    if (setup.exec() != QDialog::Accepted) return;
    // The new watch is appended, so it appears last in the list.
    m_watches.push_back(setup.Watch());
    m_changed = true;
    Refill();
}

void CAlertSettingsDialog::Edit() {
    const int row = m_list->currentRow();
    if (row < 0) return;
    // The setup dialog works on a copy; the stored watch is replaced only when that dialog is
    // accepted.
    CAlertSetupDialog setup(m_watches[static_cast<std::size_t>(row)], m_parameter, m_units, this);
    if (setup.exec() != QDialog::Accepted) return;
    m_watches[static_cast<std::size_t>(row)] = setup.Watch();
    m_changed = true;
    Refill();
}

}  // namespace calvora
