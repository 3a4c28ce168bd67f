/*
 * Shows the mapping-session dialogs. ChooseMappingSessionToStart asks where a run's data goes,
 * lets the user pick an existing session when asked, then edits the description, and it creates a
 * new session's file only after every dialog has been accepted. SelectMappingSession lists a
 * directory's sessions for picking one, and ManageMappingSessions runs the manage dialog. Texts
 * come from DialogText with English fallbacks, and the widgets carry object names that other code
 * can look up.
 */
#include "gui/mapping/SessionDialogs.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/mapping/ManageSessionsDialog.h"
#include "gui/shell/DialogTexts.h"
#include "mapping/DataLogger.h"
#include "mapping/SessionDirectory.h"
#include "platform/Clock.h"

namespace calvora::gui {

namespace {

// The values are the radio buttons' ids in AskStartChoice, so the checked id converts straight
// back.
enum class StartChoice { New = 0, Last = 1, Another = 2 };

// OK accepts and Cancel rejects the dialog, whose exec result the callers test.
QDialogButtonBox* OkCancel(QDialog& dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    NameStandardButtons(*buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

// "Start Mapping": where the run's data goes.
std::optional<StartChoice> AskStartChoice(QWidget* parent, bool lastKnown) {
    QDialog dialog(parent);
    dialog.setObjectName("startMappingDialog");
    dialog.setWindowTitle(DialogText("STARTSESSIONDIALOG_TITLE", "Start Mapping"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* info = new QLabel(DialogText("STARTSESSIONDIALOG_INFO",
                                       "The mapping strategy you are using records mapping session "
                                       "data to disk. Choose where to save this data from the "
                                       "options below:"));
    info->setWordWrap(true);
    layout->addWidget(info);
    auto* group = new QGroupBox(DialogText("STARTSESSIONDIALOG_GROUP", "Mapping Data"));
    auto* radios = new QVBoxLayout(group);
    // Ids 0 to 2 match the StartChoice values in order.
    auto* choices = new QButtonGroup(&dialog);
    const char* keys[] = {"STARTSESSIONDIALOG_RADIO1", "STARTSESSIONDIALOG_RADIO2",
                          "STARTSESSIONDIALOG_RADIO3"};
    const char* english[] = {"Create a new mapping session",
                             "Erase and overwrite the last mapping session",
                             "Erase and overwrite another existing session"};
    const char* names[] = {"newSession", "lastSession", "anotherSession"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(DialogText(keys[i], english[i]));
        radio->setObjectName(names[i]);
        choices->addButton(radio, i);
        radios->addWidget(radio);
    }
    // A button is checked from the start and the group is exclusive, so the checked id always
    // names a choice.
    choices->button(0)->setChecked(true);
    // Overwriting "the last" needs a last session: none is known on the first run.
    choices->button(1)->setEnabled(lastKnown);
    layout->addWidget(group);
    layout->addWidget(OkCancel(dialog));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return static_cast<StartChoice>(choices->checkedId());
}

// "New Mapping Session": the description, edited.
std::optional<std::string> AskDescription(QWidget* parent, const std::string& description) {
    QDialog dialog(parent);
    dialog.setObjectName("newMappingSessionDialog");
    dialog.setWindowTitle(DialogText("NEWMAPPINGDIALOG_TITLE", "New Mapping Session"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(DialogText("NEWMAPPINGDIALOG_DESCRIPTION",
                                            "Enter a description for your new mapping session:")));
    // Decoded as local 8-bit to match the encoding used for the returned text.
    auto* edit = new QLineEdit(QString::fromLocal8Bit(description.c_str()));
    edit->setObjectName("description");
    edit->setMinimumWidth(360);
    layout->addWidget(edit);
    layout->addWidget(OkCancel(dialog));
    // All the text is selected so that typing replaces the suggested description.
    edit->setFocus();
    edit->selectAll();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return edit->text().toLocal8Bit().toStdString();
}

}  // namespace

std::optional<std::string> SelectMappingSession(QWidget* parent,
                                                const std::string& mappingDirectory) {
    QDialog dialog(parent);
    dialog.setObjectName("selectMappingSessionDialog");
    dialog.setWindowTitle(DialogText("SELECTSESSIONDIALOG_TITLE", "Select Mapping Session"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(DialogText("SELECTSESSIONDIALOG_LABEL", "Mapping Sessions:")));
    QTreeWidget* list = MakeSessionList(&dialog);
    FillSessionList(*list, mappingDirectory);
    // A double-click accepts the dialog the same way OK does.
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(list);
    layout->addWidget(OkCancel(dialog));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // May be empty when nothing is selected; the start dialog treats that as a cancel.
    return SelectedSessionPath(*list);
}

std::optional<MappingSessionChoice> ChooseMappingSessionToStart(QWidget* parent,
                                                                const std::string& mappingDirectory,
                                                                const std::string& lastFile,
                                                                const std::string& lastDescription) {
    // The last session is offered only when both its file and its description are known.
    const std::optional<StartChoice> choice =
        AskStartChoice(parent, !lastFile.empty() && !lastDescription.empty());
    if (!choice) return std::nullopt;
    MappingSessionChoice result;
    switch (*choice) {
        case StartChoice::New:
            // A new session starts from the last description as suggested text; its file is made
            // at the end.
            result.description = lastDescription;
            break;
        case StartChoice::Last:
            result.file = lastFile;
            result.description = lastDescription;
            break;
        case StartChoice::Another: {
            const std::optional<std::string> chosen = SelectMappingSession(parent, mappingDirectory);
            // OK with nothing selected names no session to overwrite: the start ends as cancelled.
            if (!chosen || chosen->empty()) return std::nullopt;
            result.file = *chosen;
            // Made without a configuration, only to read the chosen file's header.
            CORVDataLogger reader(nullptr, SystemClock::instance());
            // The old description is suggested only when the header reads with a 0 result;
            // otherwise the suggested text stays empty.
            if (reader.ReadHeader(*chosen) == 0) result.description = reader.Description();
            break;
        }
    }
    // Cancelling the description cancels the whole start, including an overwrite choice.
    const std::optional<std::string> description = AskDescription(parent, result.description);
    if (!description) return std::nullopt;
    result.description = *description;
    if (*choice == StartChoice::New) {
        // The new name is taken only now, so a cancelled start leaves no file behind.
        std::error_code ec;
        // Failure is ignored here; CreateSessionFile reports any problem in its error text.
        std::filesystem::create_directories(mappingDirectory, ec);
        std::string error;
        const std::optional<std::string> path =
            CreateSessionFile(mappingDirectory, SystemClock::instance(), &error);
        if (!path) {
            // The error text is shown and the start ends as cancelled.
            QMessageBox::warning(parent, "Calvora", QString::fromLocal8Bit(error.c_str()));
            return std::nullopt;
        }
        result.file = *path;
    }
    return result;
}

void ManageMappingSessions(QWidget* parent, const std::string& mappingDirectory, Clock& clock) {
    ManageSessionsDialog dialog(parent, mappingDirectory, clock);
    dialog.exec();
}

}  // namespace calvora::gui
