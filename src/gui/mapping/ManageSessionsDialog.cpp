/*
 * Builds the session list that the session dialogs share, and the "Manage Mapping Sessions" dialog
 * that acts on it. FillSessionList turns each row from ListMappingSessions into a three-column
 * item and stores the row's file path under a private role in column 0. SelectedSessionPath reads
 * that path back, so every action works on paths rather than on the displayed text. Import,
 * Export, Remove and Properties each return early when the selection or a chooser gives an empty
 * string. UpdateButtons enables Export, Remove and Properties only while a row is selected, and
 * Refill reruns it after every refill.
 */
#include "gui/mapping/ManageSessionsDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/shell/DialogTexts.h"
#include "mapping/SessionDirectory.h"

namespace calvora::gui {

namespace {

// Custom item role for the session's file path. It sits in column 0 next to the description text,
// so the display text and the path never overwrite each other.
constexpr int kPathRole = Qt::UserRole + 1;
// Qt filter string with two entries separated by ";;". The .log entry comes first, so it is the
// filter that is selected at first.
const char* const kQtFilter = "Log Files (*.log);;All Files (*)";

// Converts bytes in the local 8-bit encoding (descriptions, folder, error texts) to a QString.
QString Local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.c_str());
}

}  // namespace

// The list is parented to the given widget. Its minimum width is the three column widths plus 24,
// which is 426 + 165 + 73 + 24 = 688 pixels. Single selection means SelectedSessionPath's first
// selected item is the only one.
QTreeWidget* MakeSessionList(QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName("sessionList");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({DialogText("SESSIONLIST_DESCRIPTION", "Description"),
                           DialogText("SESSIONLIST_DATE", "Date"),
                           DialogText("SESSIONLIST_TIME", "Time")});
    list->setColumnWidth(0, 426);
    list->setColumnWidth(1, 165);
    list->setColumnWidth(2, 73);
    list->setMinimumWidth(426 + 165 + 73 + 24);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// Clearing first lets each refill replace the rows instead of adding to them. Items created with
// the list as parent belong to the list.
void FillSessionList(QTreeWidget& list, const std::string& folder) {
    list.clear();
    for (const MappingSessionRow& row : ListMappingSessions(folder)) {
        auto* item = new QTreeWidgetItem(
            &list, {Local(row.description), Local(row.date), Local(row.time)});
        item->setData(0, kPathRole, QString::fromStdString(row.path));
    }
    // Long day names would be cut at the list's first width.
    list.resizeColumnToContents(1);
    // Column 1 grows for long dates but never shrinks below its starting width. If the contents
    // need 120 pixels it goes back to 165; if they need 200 it stays at 200.
    if (list.columnWidth(1) < 165) list.setColumnWidth(1, 165);
}

// The path is stored with fromStdString and read back with toStdString, so it comes back as the
// same UTF-8 bytes. An empty result tells every caller to do nothing.
std::string SelectedSessionPath(const QTreeWidget& list) {
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    if (selected.isEmpty()) return {};
    return selected.first()->data(0, kPathRole).toString().toStdString();
}

// The clock is held by reference, so it must outlive the dialog. The constructor ends with Refill,
// so the selection-dependent buttons start out disabled.
ManageSessionsDialog::ManageSessionsDialog(QWidget* parent, std::string folder, Clock& clock)
    : QDialog(parent), m_folder(std::move(folder)), m_clock(clock) {
    setObjectName("manageSessionsDialog");
    setWindowTitle(DialogText("MANAGESESSIONDIALOG_TITLE", "Manage Mapping Sessions"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(DialogText("MANAGESESSIONDIALOG_MAPSESSION", "Mapping Sessions:")));
    auto* row = new QHBoxLayout;
    m_list = MakeSessionList(this);
    row->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    // Buttons are added top to bottom in call order. The stretch added afterwards pushes Exit to
    // the bottom of the column.
    const auto button = [&](const char* name, const char* key, const char* english) {
        auto* b = new QPushButton(DialogText(key, english), this);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    m_import = button("importButton", "MANAGESESSIONDIALOG_IMPORT", "&Import");
    m_export = button("exportButton", "MANAGESESSIONDIALOG_EXPORT", "&Export");
    m_remove = button("removeButton", "MANAGESESSIONDIALOG_REMOVE", "&Remove");
    m_properties = button("propertiesButton", "MANAGESESSIONDIALOG_PROPERTIES", "&Properties");
    buttons->addStretch(1);
    m_exit = button("exitButton", "MANAGESESSIONDIALOG_EXIT", "E&xit");
    row->addLayout(buttons);
    layout->addLayout(row);

    // The default import chooser opens in the session folder. Cancel gives an empty string, which
    // makes Import return without doing anything.
    chooseImport = [this] {
        return QFileDialog::getOpenFileName(this, QString(), Local(m_folder), kQtFilter)
            .toStdString();
    };
    chooseExport = [this] {
        // The file dialog asks before it lets an existing file be chosen.
        return QFileDialog::getSaveFileName(this, QString(), QString(), kQtFilter).toStdString();
    };
    connect(m_import, &QPushButton::clicked, this, &ManageSessionsDialog::Import);
    connect(m_export, &QPushButton::clicked, this, &ManageSessionsDialog::Export);
    connect(m_remove, &QPushButton::clicked, this, &ManageSessionsDialog::Remove);
    connect(m_properties, &QPushButton::clicked, this, &ManageSessionsDialog::Properties);
    // Exit is the only way to close the dialog with a result, and that result is always Accepted.
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &ManageSessionsDialog::UpdateButtons);
    Refill();
}

void ManageSessionsDialog::Refill() {
    FillSessionList(*m_list, m_folder);
    UpdateButtons();
}

// Import and Exit stay enabled whether or not a row is selected.
void ManageSessionsDialog::UpdateButtons() {
    const bool selected = !m_list->selectedItems().isEmpty();
    m_export->setEnabled(selected);
    m_remove->setEnabled(selected);
    m_properties->setEnabled(selected);
}

void ManageSessionsDialog::Import() {
    // If no chooser is set, the result is an empty string and nothing happens.
    const std::string source = chooseImport ? chooseImport() : std::string();
    if (source.empty()) return;
    std::error_code ec;
    // The error_code overload keeps a folder that cannot be created from throwing; the import step
    // then reports the problem.
    std::filesystem::create_directories(m_folder, ec);
    std::string error;
    // Only a successful import refills the list. The two failure cases each show a warning and
    // leave the list as it was.
    switch (ImportMappingSession(source, m_folder, m_clock, nullptr, &error)) {
        case ImportResult::Imported:
            Refill();
            return;
        case ImportResult::NotASession:
            QMessageBox::warning(
                this, DialogText("NOTSESSIONDIALOG_TITLE", kNotASessionCaption),
                DialogText("NOTSESSIONDIALOG_HEAD", kNotASessionText));
            return;
        case ImportResult::Failed:
            QMessageBox::warning(this, "Calvora", Local(error));
            return;
    }
}

// Export needs both a selected session and a chosen path.
void ManageSessionsDialog::Export() {
    const std::string session = SelectedSessionPath(*m_list);
    if (session.empty()) return;
    const std::string chosen = chooseExport ? chooseExport() : std::string();
    if (chosen.empty()) return;
    // Suppose "run1" becomes "run1.log" and that file already exists: the user is asked here. If
    // the chosen name is kept unchanged, the file dialog has already asked, so no second question
    // follows.
    const std::string target = ExportTargetPath(chosen);
    // The chooser asked about the name it was given; an added ".log" may name another file.
    if (target != chosen && QFileInfo::exists(Local(target)) &&
        QMessageBox::question(this, "Calvora",
                              Local(target) + "\n" +
                                  DialogText("EXPORT_REPLACE", "already exists. Replace it?")) !=
            QMessageBox::Yes)
        return;
    std::string error;
    // A successful export says nothing and leaves the list unchanged.
    if (!ExportMappingSession(session, target, &error))
        QMessageBox::warning(this, "Calvora", Local(error));
}

void ManageSessionsDialog::Remove() {
    const std::string session = SelectedSessionPath(*m_list);
    if (session.empty()) return;
    // A box with custom buttons, where Abort is the default, so pressing Enter does not delete the
    // session.
    QMessageBox box(QMessageBox::Warning, DialogText("SESSIONWARNING_TITLE", "Warning"),
                    DialogText("SESSIONWARNING_HEADER1", "DESTROY DATA?"), QMessageBox::NoButton,
                    this);
    box.setObjectName("destroyDataWarning");
    box.setInformativeText(DialogText("SESSIONWARNING_HEADER2",
                                      "If you click proceed the data will be PERMANENTLY DELETED"));
    QPushButton* proceed =
        box.addButton(DialogText("COMMON_PROCEED", "&Proceed"), QMessageBox::AcceptRole);
    QPushButton* abort =
        box.addButton(DialogText("COMMON_ABORT", "Abort"), QMessageBox::RejectRole);
    box.setDefaultButton(abort);
    box.exec();
    // Abort, Escape or closing the box all leave clickedButton different from Proceed, so the
    // session is kept.
    if (box.clickedButton() != proceed) return;
    std::string error;
    if (!RemoveMappingSession(session, &error)) QMessageBox::warning(this, "Calvora", Local(error));
    // Refills even after a failed removal, so the list shows what is actually on disk.
    Refill();
}

// Shows the session's property text in a modal box and changes nothing.
void ManageSessionsDialog::Properties() {
    const std::string session = SelectedSessionPath(*m_list);
    if (session.empty()) return;
    QMessageBox box(QMessageBox::Question, kSessionInformationCaption,
                    Local(MappingSessionProperties(session)), QMessageBox::Ok, this);
    box.setObjectName("sessionProperties");
    box.exec();
}

}  // namespace calvora::gui
