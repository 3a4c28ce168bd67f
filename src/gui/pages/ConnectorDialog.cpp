/*
 * Asks what to do with the connector between two chosen points and lets the user edit its label,
 * colour, width and arrow type. The colour is written into m_connector as soon as it is picked.
 * Width, type and label are copied in only by accept(), which refuses any width that
 * ValidArrowWidth rejects. The caller reads Action() and Connector() afterwards.
 */
#include "gui/pages/ConnectorDialog.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/shell/PageView.h"
#include "platform/Text.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

CConnectLabelDialog::CConnectLabelDialog(const CORVData_ShortcutArc& connector, bool found,
                                         QWidget* parent)
    : QDialog(parent), m_connector(connector) {
    setObjectName("connectorDialog");
    setWindowTitle(DialogText("CONNECTORDIALOG_TITLE", "Connector setup"));
    auto* layout = new QVBoxLayout(this);

    auto* what = new QGroupBox(DialogText("CONNECTORDIALOG_WHAT", "What do you want to do?"), this);
    auto* whatLayout = new QVBoxLayout(what);
    m_actions = new QButtonGroup(this);
    const char* actions[][2] = {
        {"CONNECTORDIALOG_BUILD", "Build a new connector between these start and end points"},
        {"CONNECTORDIALOG_EDIT", "Edit the properties of this connector"},
        {"CONNECTORDIALOG_DELETE", "Delete this connector"}};
    // Button ids 0, 1 and 2 are the ids that Action() maps to Build, Edit and Delete.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(DialogText(actions[i][0], actions[i][1]), what);
        m_actions->addButton(b, i);
        whatLayout->addWidget(b);
    }
    // An existing connector preselects Edit; otherwise Build is preselected.
    m_actions->button(found ? 1 : 0)->setChecked(true);
    layout->addWidget(what);

    auto* form = new QFormLayout;
    m_label = new QLineEdit(QString::fromStdString(Cp1252ToUtf8(connector.label)), this);
    form->addRow(DialogText("CONNECTORDIALOG_LABEL", "Label (leave blank for no label)"), m_label);
    auto* colourRow = new QHBoxLayout;
    m_swatch = new QPushButton(this);
    // The swatch is disabled because it only shows the current colour, which Select and Default
    // change.
    m_swatch->setEnabled(false);
    m_swatch->setFixedWidth(48);
    auto paint = [this] {
        m_swatch->setStyleSheet(
            QStringLiteral("background-color: %1;").arg(ColourFromRef(m_connector.colour).name()));
    };
    paint();
    auto* select = new QPushButton(DialogText("CONNECTORDIALOG_SELECT", "Select"), this);
    auto* standard = new QPushButton(DialogText("CONNECTORDIALOG_DEFAULT", "Default"), this);
    connect(select, &QPushButton::clicked, this, [this, paint] {
        const QColor c = QColorDialog::getColor(ColourFromRef(m_connector.colour), this);
        if (!c.isValid()) return;
        m_connector.colour = RefFromColour(c);
        paint();
    });
    connect(standard, &QPushButton::clicked, this, [this, paint] {
        // Default writes the fixed value 0xFFFFFF into the colour and repaints the swatch.
        m_connector.colour = 0xFFFFFF;
        paint();
    });
    colourRow->addWidget(m_swatch);
    colourRow->addWidget(select);
    colourRow->addWidget(standard);
    colourRow->addStretch();
    form->addRow(DialogText("CONNECTORDIALOG_COLOUR", "Arrow colour"), colourRow);
    m_width = new QSpinBox(this);
    // The spin box accepts negative and odd widths; accept() is where the width check runs.
    m_width->setRange(-100, 100);
    m_width->setValue(connector.width);
    form->addRow(DialogText("CONNECTORDIALOG_WIDTH", "Arrow width (must be greater than zero and an even number)"),
                 m_width);
    m_type = new QComboBox(this);
    m_type->addItems({QStringLiteral("A ---> B"), QStringLiteral("B ---> A"),
                      QStringLiteral("A <---> B")});
    // A stored type outside 0..2 shows the first entry, and accept() then stores 0.
    m_type->setCurrentIndex(connector.type >= 0 && connector.type <= 2 ? connector.type : 0);
    form->addRow(DialogText("CONNECTORDIALOG_TYPE", "Arrow type"), m_type);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ConnectorAction CConnectLabelDialog::Action() const {
    switch (m_actions->checkedId()) {
        case 1:
            return ConnectorAction::Edit;
        case 2:
            return ConnectorAction::Delete;
        // Both id 0 and the -1 of a group with nothing checked give Build.
        default:
            return ConnectorAction::Build;
    }
}

void CConnectLabelDialog::accept() {
    // When the width is rejected, a warning is shown and the dialog stays open with m_connector's
    // width, type and label untouched.
    if (!ValidArrowWidth(m_width->value())) {
        QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kArrowWidthText));
        return;
    }
    m_connector.width = m_width->value();
    m_connector.type = m_type->currentIndex();
    // The label is converted to CP1252 bytes and then passed through ConnectorLabel before it is
    // stored.
    m_connector.label = ConnectorLabel(Utf8ToCp1252(m_label->text().toStdString()));
    QDialog::accept();
}

}  // namespace calvora
