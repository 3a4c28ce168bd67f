/*
 * Builds two dialogs. The code transfer dialog lets the user pick a code file, optionally a
 * production chipfile, and a transfer speed. The default-data dialog asks whether to proceed, skip
 * or cancel. The file buttons go through the Prompts interface's chooseFile, with filters
 * converted by QtFileFilters from a '|'-separated filter string. The transfer dialog's accept lets
 * AcceptCodeTransfer veto Proceed, and its Run returns the choice only when the dialog was
 * accepted. The default-data dialog records which button was clicked, and its Run returns that
 * answer.
 */
#include "gui/tools/CodeDownloadDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/shell/DialogTexts.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Prompts.h"

namespace calvora {

// Turns a filter string of name|patterns pairs, ended by an empty name, into Qt filter entries.
// For example, "Code (*.a)|*.a;*.b||" splits into "Code (*.a)", "*.a;*.b", "" and "". The first
// pair becomes "Code (*.a *.b)", and the empty name at index 2 stops the loop.
QStringList QtFileFilters(const char* filter) {
    const QStringList parts = QString::fromLatin1(filter).split('|');
    QStringList out;
    // The condition i + 1 < size drops a trailing name that has no pattern part after it.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString text = parts[i];
        const int open = text.indexOf('(');
        // The name's own bracketed list is cut off and rebuilt from the pattern part. A '(' at
        // position 0 leaves the name whole.
        if (open > 0) text = text.left(open).trimmed();
        QString patterns = parts[i + 1];
        // Qt separates the patterns inside the brackets with blanks, not semicolons.
        patterns.replace(';', ' ');
        out << text + " (" + patterns + ")";
    }
    return out;
}

namespace {

// With no Prompts object no dialog can be shown, so the button does nothing.
std::optional<std::string> ChooseFile(Prompts* prompts, const char* title, const QString& current,
                                      const std::string& folder, const char* filter) {
    if (!prompts) return std::nullopt;
    FileChoice choice;
    choice.title = title;
    // The browse starts at whatever the field holds, or at the setup's folder when the field is
    // empty.
    choice.folder = current.isEmpty() ? folder : ToCp1252(current);
    for (const QString& f : QtFileFilters(filter)) choice.filters.push_back(ToCp1252(f));
    return prompts->chooseFile(choice);
}

}  // namespace

CCodeTransferDialog::CCodeTransferDialog(const CodeTransferSetup& setup, Prompts* prompts,
                                         QWidget* parent)
    : QDialog(parent), m_setup(setup), m_prompts(prompts) {
    setObjectName("codeTransferDialog");
    setWindowTitle(DialogText("CODETRANSFERDIALOG_TITLE", kCodeTransferCaption));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(DialogText("CODETRANSFERDIALOG_HEADER", kCodeTransferText), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* files = new QGridLayout;
    files->addWidget(new QLabel("ECU Code File:", this), 0, 0, 1, 2);
    m_code = new QLineEdit(this);
    m_code->setObjectName("codeFile");
    files->addWidget(m_code, 1, 0);
    auto* codeButton = new QPushButton(DialogText("CODETRANSFERDIALOG_SELECTFILE", "Select File..."), this);
    codeButton->setObjectName("selectCodeFile");
    files->addWidget(codeButton, 1, 1);
    connect(codeButton, &QPushButton::clicked, this, &CCodeTransferDialog::chooseCode);

    m_useProduction = new QCheckBox("Download and use production-level chipfile data:", this);
    m_useProduction->setObjectName("useProduction");
    m_chipfile = new QLineEdit(this);
    m_chipfile->setObjectName("productionFile");
    m_chipfileButton = new QPushButton(DialogText("CODETRANSFERDIALOG_SELECTFILE", "Select File..."), this);
    m_chipfileButton->setObjectName("selectProductionFile");
    files->addWidget(m_useProduction, 2, 0, 1, 2);
    files->addWidget(m_chipfile, 3, 0);
    files->addWidget(m_chipfileButton, 3, 1);
    connect(m_chipfileButton, &QPushButton::clicked, this, &CCodeTransferDialog::chooseChipfile);
    // The chipfile path is only for a ticked box; the whole part only where production
    // chipfiles exist.
    auto enable = [this](bool on) {
        m_chipfile->setEnabled(on);
        m_chipfileButton->setEnabled(on);
    };
    connect(m_useProduction, &QCheckBox::toggled, this, enable);
    // toggled fires only on a change, and the box starts unticked, so the chipfile controls are
    // disabled here by hand.
    enable(false);
    // Hidden controls still exist. Choice() ignores the box when productionShown is false, even if
    // SetProductionFile ticked it.
    for (QWidget* w : std::initializer_list<QWidget*>{m_useProduction, m_chipfile, m_chipfileButton})
        w->setVisible(setup.productionShown);
    layout->addLayout(files);

    auto* speeds = new QGroupBox(DialogText("CODETRANSFERDIALOG_BAUD", "Transfer Speed (baud)"), this);
    auto* speedRow = new QHBoxLayout(speeds);
    auto* group = new QButtonGroup(this);
    // m_speeds is filled in kCodeSpeeds order, so index i in each refers to the same speed;
    // SetSpeed and Choice rely on that. The QButtonGroup makes the radio buttons exclusive.
    for (std::uint32_t baud : kCodeSpeeds) {
        // The product's own label of the slowest speed ends in a blank.
        auto* button = new QRadioButton(baud == 4800 ? QString("4800 ") : QString::number(baud),
                                        speeds);
        button->setObjectName(QString("speed%1").arg(baud));
        button->setChecked(baud == kDefaultCodeSpeed);
        group->addButton(button);
        speedRow->addWidget(button);
        m_speeds.push_back(button);
    }
    layout->addWidget(speeds);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(DialogText("COMMON_PROCEED", "&Proceed"), QDialogButtonBox::AcceptRole)->setObjectName("proceed");
    buttons->addButton(DialogText("COMMON_ABORT", "Abort"), QDialogButtonBox::RejectRole)->setObjectName("abort");
    connect(buttons, &QDialogButtonBox::accepted, this, &CCodeTransferDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(520);
}

void CCodeTransferDialog::SetCodeFile(const QString& path) {
    m_code->setText(path);
}

void CCodeTransferDialog::SetProductionFile(bool use, const QString& path) {
    m_useProduction->setChecked(use);
    m_chipfile->setText(path);
}

// A baud rate not found in kCodeSpeeds leaves the current selection unchanged.
void CCodeTransferDialog::SetSpeed(std::uint32_t baud) {
    for (std::size_t i = 0; i < m_speeds.size(); ++i)
        if (kCodeSpeeds[i] == baud) m_speeds[i]->setChecked(true);
}

// Reads the form: the code path as typed, the checked speed, and the chipfile path only when
// production is both shown and ticked, otherwise an empty path.
CodeTransferChoice CCodeTransferDialog::Choice() const {
    CodeTransferChoice choice;
    choice.codeFile = m_code->text().toStdString();
    for (std::size_t i = 0; i < m_speeds.size(); ++i)
        if (m_speeds[i]->isChecked()) choice.speed = kCodeSpeeds[i];
    choice.useProduction = m_setup.productionShown && m_useProduction->isChecked();
    choice.chipfile = choice.useProduction ? m_chipfile->text().toStdString() : std::string();
    return choice;
}

void CCodeTransferDialog::chooseCode() {
    // fromStdString reads the returned path bytes as UTF-8.
    if (auto path = ChooseFile(m_prompts, "ECU Code File", m_code->text(), m_setup.folder,
                               kCodeFileFilter))
        m_code->setText(QString::fromStdString(*path));
}

void CCodeTransferDialog::chooseChipfile() {
    if (auto path = ChooseFile(m_prompts, "Production Chipfile", m_chipfile->text(),
                               m_setup.folder, kProductionChipFilter))
        m_chipfile->setText(QString::fromStdString(*path));
}

// Proceed runs the choice past AcceptCodeTransfer along with the ECU's identifier. If
// AcceptCodeTransfer refuses, the dialog stays open.
void CCodeTransferDialog::accept() {
    if (AcceptCodeTransfer(Choice(), m_setup.ecuIdentifier, m_prompts)) QDialog::accept();
}

// Choice() is read after exec returns but before the dialog goes out of scope, while its widgets
// still exist.
std::optional<CodeTransferChoice> CCodeTransferDialog::Run(const CodeTransferSetup& setup,
                                                           Prompts* prompts, QWidget* parent) {
    CCodeTransferDialog dialog(setup, prompts, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
}

CCodeDefaultDataDialog::CCodeDefaultDataDialog(const std::string& list, QWidget* parent)
    : QDialog(parent) {
    setObjectName("codeDefaultDataDialog");
    setWindowTitle(kDefaultDataCaption);
    auto* layout = new QVBoxLayout(this);
    for (const char* text : {kDefaultDataIntro, kDefaultDataPlan}) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // The plan list arrives from the core as Windows-1252 bytes and is shown read-only.
    auto* plan = new QPlainTextEdit(FromCp1252(list), this);
    plan->setObjectName("defaultDataPlan");
    plan->setReadOnly(true);
    layout->addWidget(plan);
    for (const char* text : {kDefaultDataProceed, kDefaultDataSkip, kDefaultDataCancel}) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(this);
    // Every button uses ActionRole, which QDialogButtonBox does not connect to accept or reject.
    // Each click handler therefore records its answer and closes the dialog itself: Cancel
    // rejects, while Proceed and Skip accept.
    auto add = [&](const char* text, const char* name, DefaultDataAnswer answer) {
        QPushButton* b = buttons->addButton(text, QDialogButtonBox::ActionRole);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, [this, answer] {
            m_answer = answer;
            answer == DefaultDataAnswer::Cancel ? reject() : accept();
        });
    };
    add("Proceed", "proceed", DefaultDataAnswer::Proceed);
    add("Skip", "skip", DefaultDataAnswer::Skip);
    add("Cancel", "cancel", DefaultDataAnswer::Cancel);
    layout->addWidget(buttons);
    setMinimumWidth(520);
}

// Returns the recorded answer whatever exec returns, so Proceed and Skip stay distinct even though
// both accept.
DefaultDataAnswer CCodeDefaultDataDialog::Run(const std::string& list, QWidget* parent) {
    CCodeDefaultDataDialog dialog(list, parent);
    dialog.exec();
    return dialog.Answer();
}

}  // namespace calvora
