/*
 * Shows name and value rows of system resources, read for the working folder, in a read-only
 * two-column table. Refresh reads them again and Close dismisses the dialog.
 */
#include "gui/tools/SystemResourcesDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/SystemResources.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

CSystemResourcesDialog::CSystemResourcesDialog(std::string folder, QWidget* parent)
    : QDialog(parent), m_folder(std::move(folder)) {
    setObjectName("systemResourcesDialog");
    setWindowTitle(DialogText("SYSRESDIALOG_TITLE", "System Resources"));
    auto* layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName("resources");
    m_table->horizontalHeader()->setVisible(false);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_table);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    NameStandardButtons(*buttons);
    QPushButton* refresh =
        buttons->addButton(DialogText("SYSRESDIALOG_REFRESH", "&Refresh"), QDialogButtonBox::ActionRole);
    connect(refresh, &QPushButton::clicked, this, &CSystemResourcesDialog::Refresh);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Filled once here so the table has rows before the dialog is first shown.
    Refresh();
    resize(380, 300);
}

void CSystemResourcesDialog::Refresh() {
    const auto rows = ResourceRows(ReadSystemResources(m_folder));
    // setRowCount grows or shrinks the table to the new reading, so rows left from an earlier,
    // longer reading disappear. setItem replaces and deletes any old item in a cell.
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        m_table->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(rows[i].first)));
        m_table->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(rows[i].second)));
    }
    // Only the name column is sized to fit; the last column stretches over the remaining width.
    m_table->resizeColumnToContents(0);
}

}  // namespace calvora
