/*
 * Edits the mapping box's pot-to-vector connections directly in the configuration. The constructor
 * saves the current setup, recomputes the connections and then builds the six rows from the
 * configuration. Every user action (control choice, mode choice, Default Setup, Disconnect All)
 * changes the configuration through the mapping-box functions and then calls Refill, so the
 * widgets always mirror the configuration instead of keeping their own state. reject restores the
 * saved setup, so Cancel undoes every change made since the dialog opened, while OK keeps them.
 * m_filling makes the handlers ignore calls while Refill repopulates the lists.
 */
#include "gui/mapping/MappingBoxDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/Configuration.h"
#include "config/Sections.h"
#include "gui/shell/DialogTexts.h"
#include "mapping/MappingBox.h"

namespace calvora::gui {

namespace {

// Text of entry 0 in every control list; this entry has no vector attached.
constexpr const char* kDisconnected = "< DISCONNECTED >";

QString Text(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.c_str());
}

// Returns a pot only when the row is inside both the configured controls and kMappingBoxRows, and
// nullptr otherwise. With 4 configured controls, rows 4 and 5 get nullptr and stay disabled. A
// negative row turns into a huge size_t and also gets nullptr.
CORVData_MappingControl* PotAt(CORVConfiguration& cfg, int row) {
    const auto index = static_cast<std::size_t>(row);
    return index < cfg.mappingControls.size() && index < kMappingBoxRows
               ? cfg.mappingControls[index].get()
               : nullptr;
}

}  // namespace

MappingBoxDialog::MappingBoxDialog(CORVConfiguration& cfg, QWidget* parent)
    : QDialog(parent), m_cfg(cfg) {
    setObjectName("mappingBoxDialog");
    setWindowTitle(DialogText("SETUPMAPBOXDIALOG_TITLE", "Setup Mapping Box"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(DialogText(
        "SETUPMAPBOXDIALOG_HEADER",
        "Setup the mapping box using the controls below. Each usable pot is shown next to the ECU "
        "variable that it controls. Some ECU variables have a mode which allows to you to set the "
        "range of control for that pot."));
    header->setWordWrap(true);
    layout->addWidget(header);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(DialogText("SETUPMAPBOXDIALOG_CONTROL", "Control")), 0, 1);
    grid->addWidget(new QLabel(DialogText("SETUPMAPBOXDIALOG_MODE", "Mode")), 0, 2);
    // The six rows get object names control1 to control6 and mode1 to mode6, counting from one.
    // Each handler captures its row index r, so it knows which pot to change.
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        Row& row = m_rows[static_cast<std::size_t>(r)];
        row.pot = new QLabel(this);
        row.control = new QComboBox(this);
        row.mode = new QComboBox(this);
        row.control->setObjectName(QString("control%1").arg(r + 1));
        row.mode->setObjectName(QString("mode%1").arg(r + 1));
        row.control->setMinimumWidth(220);
        row.mode->setMinimumWidth(140);
        grid->addWidget(row.pot, r + 1, 0);
        grid->addWidget(row.control, r + 1, 1);
        grid->addWidget(row.mode, r + 1, 2);
        connect(row.control, qOverload<int>(&QComboBox::activated), this,
                [this, r](int index) { ControlChosen(r, index); });
        connect(row.mode, qOverload<int>(&QComboBox::activated), this,
                [this, r](int index) { ModeChosen(r, index); });
    }
    layout->addLayout(grid);

    auto* bottom = new QHBoxLayout;
    auto* defaults =
        new QPushButton(DialogText("SETUPMAPBOXDIALOG_DEFAULTS", "Default Setup"), this);
    defaults->setObjectName("defaultSetup");
    auto* disconnect =
        new QPushButton(DialogText("SETUPMAPBOXDIALOG_DISCONNECT", "Disconnect All"), this);
    disconnect->setObjectName("disconnectAll");
    bottom->addWidget(defaults);
    bottom->addWidget(disconnect);
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    bottom->addWidget(buttons);
    connect(defaults, &QPushButton::clicked, this, &MappingBoxDialog::DefaultSetupPressed);
    connect(disconnect, &QPushButton::clicked, this, &MappingBoxDialog::DisconnectAllPressed);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addLayout(bottom);

    // The default confirmation returns true only on Yes. If it is replaced with an empty function,
    // ModeChosen changes shared modes without asking.
    confirmSharedMode = [this] {
        return QMessageBox::question(this, DialogText("SETUPMAPBOXDIALOG_TITLE", "Setup Mapping Box"),
                                     DialogText("SETUPMAPBOXDIALOG_SHAREDMODE",
                                                "This mapping pots setting shares its mode with "
                                                "other selected pots.\nThese will also be changed. "
                                                "Continue?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // The setup is saved before any edit, so reject can restore it. Connections are recomputed
    // before the first Refill reads each pot's drivenVector.
    SaveSetup(m_cfg);
    RecomputeConnections(m_cfg);
    Refill();
}

void MappingBoxDialog::Refill() {
    // Refill sets the current index by code; m_filling makes the handlers ignore any call that
    // comes in meanwhile.
    m_filling = true;
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        Row& row = m_rows[static_cast<std::size_t>(r)];
        row.control->clear();
        row.mode->clear();
        const CORVData_MappingControl* pot = PotAt(m_cfg, r);
        // Shows the pot's title, or its name when the title is empty. A row without a pot gets an
        // empty label and disabled lists.
        row.pot->setText(pot ? Text(pot->title.empty() ? pot->name : pot->title) : QString());
        row.pot->setEnabled(pot != nullptr);
        row.control->setEnabled(pot != nullptr);
        // The mode list starts disabled and is enabled only further down, when the driven vector
        // has modes.
        row.mode->setEnabled(false);
        if (!pot) continue;
        // Entry 0 is always "disconnected". If no choice matches the pot's drivenVector, the
        // current index stays at 0.
        row.control->addItem(DialogText("SETUPMAPBOXDIALOG_DISCONNECTED", kDisconnected));
        for (CORVData_Vector* v : ControlChoices(m_cfg, *pot)) {
            row.control->addItem(Text(v->title.empty() ? v->name : v->title),
                                 QVariant::fromValue(static_cast<void*>(v)));
            // count() - 1 is the index of the item just added, which is the entry for the vector
            // this pot drives.
            if (v == pot->drivenVector) row.control->setCurrentIndex(row.control->count() - 1);
        }
        const CORVData_Vector* driven = pot->drivenVector;
        if (!driven || !HasModes(*driven)) continue;
        for (const CORVData_VectorMode& m : driven->modes) row.mode->addItem(Text(m.name));
        row.mode->setCurrentIndex(CurrentModeIndex(*driven));
        row.mode->setEnabled(true);
    }
    m_filling = false;
}

// Index 0 (disconnected) or -1 connects nothing. Refill then redraws every row from the
// configuration, not only this one.
void MappingBoxDialog::ControlChosen(int row, int index) {
    CORVData_MappingControl* pot = PotAt(m_cfg, row);
    if (m_filling || !pot) return;
    auto* vector = static_cast<CORVData_Vector*>(
        m_rows[static_cast<std::size_t>(row)].control->itemData(index).value<void*>());
    ConnectPot(m_cfg, *pot, index <= 0 ? nullptr : vector);
    Refill();
}

void MappingBoxDialog::ModeChosen(int row, int index) {
    CORVData_MappingControl* pot = PotAt(m_cfg, row);
    if (m_filling || !pot || !pot->drivenVector) return;
    CORVData_Vector& vector = *pot->drivenVector;
    // When other vectors share this mode and the user declines, Refill puts the mode list back to
    // the current mode without changing anything.
    if (!VectorsSharingMode(m_cfg, vector).empty() && confirmSharedMode && !confirmSharedMode()) {
        Refill();
        return;
    }
    SetMode(m_cfg, vector, index);
    Refill();
}

void MappingBoxDialog::DisconnectAllPressed() {
    // Each bulk action changes the configuration and then redraws every row.
    DisconnectAll(m_cfg);
    Refill();
}

void MappingBoxDialog::DefaultSetupPressed() {
    DefaultSetup(m_cfg);
    Refill();
}

// Cancel, Escape and closing the window all go through reject, so each of them restores the setup
// saved when the dialog opened.
void MappingBoxDialog::reject() {
    RestoreSetup(m_cfg);
    QDialog::reject();
}

}  // namespace calvora::gui
