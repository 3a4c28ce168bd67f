/*
 * Builds the reboot dialog and acts as the RebootStatus that StartReboot reports to. Start copies
 * the boxes into a RebootInput and runs StartReboot on the GUI thread. Meanwhile Log fills the
 * status list, Pump keeps the window responsive, and the progress calls hand their values to the
 * bar's thread. The stored RebootOptions seed the boot option and application path, and Kept reads
 * them back.
 */
#include "gui/tools/RebootDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/shell/QtPrompts.h"
#include "gui/tools/CodeDownloadDialog.h"
#include "platform/Prompts.h"

namespace calvora {

CRebootDialog::CRebootDialog(RebootEnvironment environment, const RebootOptions& stored,
                             Prompts* prompts, QWidget* parent, Clock* clock)
    : QDialog(parent), m_environment(std::move(environment)), m_prompts(prompts),
      m_clock(clock ? clock : &SystemClock::instance()) {
    setObjectName("rebootDialog");
    setWindowTitle(kRebootCaption);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_option = new QComboBox(this);
    m_option->setObjectName("bootOption");
    for (const BootOption& option : kBootOptions)
        m_option->addItem(QString::fromLatin1(BootOptionText(option).c_str()));
    // No boot option is selected until SetOption finds the stored code; until then Kept reports an
    // empty code.
    m_option->setCurrentIndex(-1);
    form->addRow("Boot-Block Type:", m_option);

    auto* appRow = new QHBoxLayout;
    m_application = new QLineEdit(this);
    m_application->setObjectName("applicationFile");
    auto* browseButton = new QPushButton("Browse...", this);
    browseButton->setObjectName("browse");
    connect(browseButton, &QPushButton::clicked, this, &CRebootDialog::browse);
    appRow->addWidget(m_application);
    appRow->addWidget(browseButton);
    form->addRow("Application Code:", appRow);

    m_baud = new QComboBox(this);
    m_baud->setObjectName("baud");
    for (std::uint32_t baud : kRebootBauds) m_baud->addItem(QString::number(baud));
    m_baud->setCurrentIndex(0);
    form->addRow("Serial Baud Rate:", m_baud);
    // The COM box holds only the port number, starting at 1; a path set through SetPortPath takes
    // its place.
    m_com = new QLineEdit("1", this);
    m_com->setObjectName("comPort");
    form->addRow("Serial Port COM", m_com);
    m_debug = new QCheckBox("Debug Step Mode", this);
    m_debug->setObjectName("debugStep");
    form->addRow(QString(), m_debug);
    layout->addLayout(form);

    layout->addWidget(new QLabel("Status:", this));
    m_status = new QListWidget(this);
    m_status->setObjectName("status");
    m_status->setMinimumHeight(180);
    layout->addWidget(m_status);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress");
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);

    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    auto* start = new QPushButton("Start", m_buttons);
    start->setObjectName("start");
    auto* exitButton = new QPushButton("Exit", m_buttons);
    exitButton->setObjectName("exit");
    connect(start, &QPushButton::clicked, this, [this] { Start(); });
    connect(exitButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(start);
    buttons->addWidget(exitButton);
    layout->addWidget(m_buttons);

    // Seeding goes through SetOption, so a stored code that matches no option leaves the selection
    // empty.
    SetOption(QString::fromStdString(stored.code));
    m_application->setText(QString::fromStdString(stored.application));
    setMinimumWidth(560);
}

void CRebootDialog::SetOption(const QString& code) {
    for (std::size_t i = 0; i < kBootOptionCount; ++i)
        if (code == kBootOptions[i].code) m_option->setCurrentIndex(static_cast<int>(i));
}

void CRebootDialog::SetApplication(const QString& path) {
    m_application->setText(path);
}

void CRebootDialog::SetComNumber(const QString& text) {
    m_com->setText(text);
}

void CRebootDialog::SetBaud(std::uint32_t baud) {
    m_baud->setCurrentText(QString::number(baud));
}

QStringList CRebootDialog::StatusLines() const {
    QStringList lines;
    for (int i = 0; i < m_status->count(); ++i) lines << m_status->item(i)->text();
    return lines;
}

RebootOptions CRebootDialog::Kept() const {
    const int index = m_option->currentIndex();
    // An index of -1 (nothing chosen) must not reach kBootOptions, hence the empty code in that
    // case.
    return {index >= 0 ? kBootOptions[index].code : "", m_application->text().toStdString()};
}

void CRebootDialog::browse() {
    // Without Prompts there is no file chooser, so Browse does nothing.
    if (!m_prompts) return;
    FileChoice choice;
    choice.title = "Application Code";
    choice.fileName = m_application->text().toStdString();
    // The filter string is split into Qt filters, each converted to CP1252 for the Prompts
    // interface.
    for (const QString& f : QtFileFilters(kRebootAppFilter)) choice.filters.push_back(ToCp1252(f));
    if (auto path = m_prompts->chooseFile(choice))
        m_application->setText(QString::fromStdString(*path));
}

void CRebootDialog::Log(const std::string& line) {
    m_status->addItem(FromCp1252(line));
    m_status->scrollToBottom();
}

// Called on this thread and, during the code downloads, on the comms worker.
void CRebootDialog::SetProgressRange(std::uint32_t total) {
    // QPointer lets the posted lambda notice a bar deleted before it runs. AutoConnection calls it
    // directly on the GUI thread and queues it from the comms worker.
    QPointer<QProgressBar> bar = m_progress;
    QMetaObject::invokeMethod(
        m_progress, [bar, total] {
            // QProgressBar takes int, so larger totals are clamped; 3,000,000,000 becomes
            // 2,147,483,647.
            if (bar) bar->setRange(0, static_cast<int>(std::min<std::uint32_t>(total, INT32_MAX)));
        },
        Qt::AutoConnection);
}

void CRebootDialog::SetProgress(std::uint32_t position) {
    QPointer<QProgressBar> bar = m_progress;
    QMetaObject::invokeMethod(
        m_progress, [bar, position] {
            if (bar) bar->setValue(static_cast<int>(std::min<std::uint32_t>(position, INT32_MAX)));
        },
        Qt::AutoConnection);
}

void CRebootDialog::Pump() {
    // Handles pending events for at most 5 ms. This lets clicks reach the dialog during a run,
    // which is why the m_running guard is needed.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

RebootOutcome CRebootDialog::Start() {
    // A second Start that arrives through Pump while a run is active is refused rather than
    // starting a nested run.
    if (m_running) return RebootOutcome::Refused;
    RebootInput input;
    input.optionIndex = m_option->currentIndex();
    input.application = m_application->text().toStdString();
    input.comText = m_com->text().toStdString();
    input.baud = m_baud->currentText().toUInt();
    input.debugStep = m_debug->isChecked();
    input.port = m_portPath;
    m_running = true;
    // The button row is disabled for the run and enabled again whatever the outcome. m_running
    // stays set over the same span and also holds off reject.
    m_buttons->setEnabled(false);
    const RebootOutcome outcome = StartReboot(input, m_environment, m_prompts, *this, *m_clock);
    m_buttons->setEnabled(true);
    m_running = false;
    return outcome;
}

}  // namespace calvora
