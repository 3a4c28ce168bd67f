/*
 * Builds the service-function chooser with one list row per function, in the order of
 * kFunctionTitles, so a row number is also a ServiceMenuDialog::Function value. Rows for functions
 * that are not available lose their enabled and selectable flags. Those flags are the single
 * record that Available, Chosen, the OK button and double-click all consult.
 */
#include "gui/options/ServiceMenuDialog.h"
#include "gui/shell/DialogTexts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace calvora {

namespace {

// Language table key and English text of each function.
constexpr std::array<std::array<const char*, 2>, ServiceMenuDialog::kFunctions> kFunctionTitles = {{
    {"SERVICEMENU_CONVERT", "Convert ECF file to EC2 file..."},
    {"SERVICEMENU_DISABLEPIN", "Disable the PIN code on this ECU..."},
    {"SERVICEMENU_ADDPARAMETER", "Add a parameter to the EC2 file..."},
    {"SERVICEMENU_REMOVEPARAMETER", "Remove a parameter from the EC2 file..."},
    {"SERVICEMENU_EDITTREE", "Edit the EC2 parameter tree..."}}};

}  // namespace

ServiceMenuDialog::ServiceMenuDialog(const std::array<bool, kFunctions>& available, QWidget* parent)
    : QDialog(parent) {
    setObjectName("serviceMenuDialog");
    setWindowTitle(DialogText("SERVICEMENU_TITLE", "** Secret Service Menu **"));
    auto* layout = new QVBoxLayout(this);
    auto* lead =
        new QLabel(DialogText("SERVICEMENU_HEADER",
                              "Service functions for ORV staff ONLY. Choose a function "
                              "from the list below and hit OK."),
                   this);
    lead->setWordWrap(true);
    layout->addWidget(lead);
    m_list = new QListWidget(this);
    m_list->setObjectName("functions");
    // Row i is created from entry i, so the table order must follow the Function enum, from
    // ConvertEcfToEc2 at 0 to EditParameterTree at 4.
    for (int i = 0; i < kFunctions; ++i) {
        auto* item = new QListWidgetItem(DialogText(kFunctionTitles[i][0], kFunctionTitles[i][1]), m_list);
        if (!available[i])
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // OK starts disabled because no row is current yet; the currentRowChanged handler below turns
    // it on only for an available row.
    ok->setEnabled(false);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this, ok](int row) { ok->setEnabled(Available(row)); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (Available(m_list->row(item))) accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool ServiceMenuDialog::Available(int function) const {
    // Reads the enabled flag set in the constructor; a row of -1 or one past the end gives no item
    // and so false.
    const QListWidgetItem* item = m_list->item(function);
    return item && (item->flags() & Qt::ItemIsEnabled);
}

int ServiceMenuDialog::Chosen() const {
    const int row = m_list->currentRow();
    // Gives -1 both when nothing is current and when the current row is a disabled function.
    return Available(row) ? row : -1;
}

}  // namespace calvora
