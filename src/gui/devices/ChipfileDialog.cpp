#include "gui/devices/ChipfileDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QPlainTextEdit>

#include "app/ChipfileCommands.h"
#include "devices/VirtualECU.h"
#include "gui/shell/DialogTexts.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

namespace {

constexpr int kPaneWidth = 260;

// One "Name|pattern|Name|pattern||" text as "Name (pattern)" filters; other texts stay as
// they are.
void AddFilters(const std::string& text, QStringList& out) {
    if (text.find('|') == std::string::npos) {
        out << FromCp1252(text);
        return;
    }
    const QStringList parts = FromCp1252(text).split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString name = parts[i];
        // The pattern is in the name already ("Chip Files (*.ecc)"); else it is added.
        if (!name.contains('(')) name += " (" + parts[i + 1] + ")";
        out << name;
    }
}

}  // namespace

QStringList NameFilters(const std::vector<std::string>& filters) {
    QStringList out;
    for (const std::string& f : filters) AddFilters(f, out);
    return out;
}

CORVFileDialog::CORVFileDialog(const FileChoice& choice, const ConfigProperties* properties,
                               QWidget* parent)
    : QFileDialog(parent, FromCp1252(choice.title), FromCp1252(choice.folder)),
      m_properties(properties) {
    setObjectName("fileDialog");
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Existing names are dealt with by the caller (New ChipFile refuses them).
    if (choice.save) setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = NameFilters(choice.filters);
    if (!filters.isEmpty()) setNameFilters(filters);
    if (!choice.fileName.empty()) selectFile(FromCp1252(choice.fileName));

    m_pane = new QPlainTextEdit(this);
    m_pane->setObjectName("information");
    m_pane->setReadOnly(true);
    m_pane->setMinimumWidth(kPaneWidth);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(m_pane, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(this, &QFileDialog::currentChanged, this, &CORVFileDialog::ShowInformation);

    setLabelText(QFileDialog::LookIn, DialogText("FILEDIALOG_LOOKIN", "Look in:"));
    setLabelText(QFileDialog::FileName, DialogText("FILEDIALOG_FILENAME", "File name:"));
    setLabelText(QFileDialog::FileType, DialogText("FILEDIALOG_FILETYPE", "Files of type:"));
    setLabelText(QFileDialog::Accept, choice.save ? DialogText("FILEDIALOG_SAVE", "Save")
                                                  : DialogText("FILEDIALOG_OPEN", "Open"));
    setLabelText(QFileDialog::Reject, DialogText("COMMON_CANCEL", "Cancel"));
    // The information pane takes its width beside the file list, not from the "Look in" field.
    if (auto* lookIn = findChild<QComboBox*>("lookInCombo")) lookIn->setMinimumContentsLength(40);
    resize(sizeHint().width() + kPaneWidth, sizeHint().height());
}

void CORVFileDialog::ShowInformation(const QString& path) {
    std::string text;
    if (!path.isEmpty()) text = FileDialogInformation(path.toStdString(), m_properties);
    // The pane's lines end in CR LF; the widget shows each as one line break.
    QString shown = FromCp1252(text);
    shown.replace("\r\n", "\n");
    m_pane->setPlainText(shown);
}

QString CORVFileDialog::Information() const {
    return m_pane->toPlainText();
}

std::optional<std::string> CORVFileDialog::Choose(const FileChoice& choice,
                                                  const ConfigProperties* properties,
                                                  QWidget* parent) {
    CORVFileDialog dialog(choice, properties, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    // Paths are the file system's own bytes.
    return files.first().toStdString();
}

}  // namespace calvora
