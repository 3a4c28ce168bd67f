/*
 * Controls an opened logger from one dialog: a read-only status panel refreshed every second from
 * the service, and five options run by Go. Go pauses the refresh timer, performs the chosen option
 * through the service or a child dialog, then refreshes at once and restarts the timer. Setup
 * opens the setup dialog on the service's held setup, or on one read from the logger. Download
 * asks which files to write and where, then runs the service's download with a cancellable
 * progress dialog.
 */
#include "gui/logging/EcuLoggingDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <ctime>

#include "gui/logging/EcuLogSetupDialog.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

using namespace logging;

namespace {

constexpr const char* kCaption = "Calvora";

// Setup texts are stored as CP1252 bytes and go through UTF-8 on their way into Qt.
QString Q(const std::string& cp1252) {
    return QString::fromStdString(Cp1252ToUtf8(cp1252));
}

}  // namespace

EcuLoggingDialog::EcuLoggingDialog(CEcuLoggerService& service,
                                   const CORVConfiguration* configuration,
                                   const std::string& identifier, Prompts& prompts,
                                   std::string folder, QWidget* parent)
    : QDialog(parent),
      m_service(service),
      m_configuration(configuration),
      m_prompts(prompts),
      m_folder(std::move(folder)) {
    setObjectName("ecuLoggingDialog");
    setWindowTitle(QStringLiteral("ECU Logging System Control"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "This dialog box allows you to control the on-board data logging system for this ECU. "
        "Select an option from below and click Go, or click Exit to cancel."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* info = new QGroupBox(QStringLiteral("ECU Information"), this);
    auto* form = new QFormLayout(info);
    form->addRow(QStringLiteral("Identifier"), new QLabel(Q(identifier), info));
    form->addRow(QStringLiteral("Dedicated Logging Memory"),
                 new QLabel(Q(MemorySizeText(service.Properties().memoryBytes)), info));
    m_setupStatus = new QLabel(info);
    m_loggingStatus = new QLabel(info);
    m_memoryStatus = new QLabel(info);
    m_memoryBar = new QProgressBar(info);
    m_memoryBar->setRange(0, 1000);
    m_memoryBar->setTextVisible(false);
    form->addRow(QStringLiteral("Current Channel Setup Status"), m_setupStatus);
    form->addRow(QStringLiteral("Current ECU Logging Status"), m_loggingStatus);
    form->addRow(QStringLiteral("Current Memory Status"), m_memoryStatus);
    form->addRow(QString(), m_memoryBar);
    layout->addWidget(info);

    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    auto* optionsLayout = new QVBoxLayout(options);
    m_options = new QButtonGroup(this);
    const char* const texts[] = {"1. Clear logging memory", "2. Setup the ECU logging system",
                                 "3. Start or restart logging", "4. Stop logging",
                                 "5. Get logged data from the ECU and save it to disk"};
    for (int i = 0; i < 5; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(texts[i]), options);
        // The button ids 0-4 are cast back to Option in Go, so this text order must follow the
        // Option values.
        m_options->addButton(radio, i);
        optionsLayout->addWidget(radio);
    }
    // Download is preselected.
    m_options->button(Download)->setChecked(true);
    layout->addWidget(options);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* go = new QPushButton(QStringLiteral("Go..."), this);
    go->setObjectName("go");
    go->setDefault(true);
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    exit->setObjectName("exit");
    connect(go, &QPushButton::clicked, this, [this] { Go(static_cast<Option>(m_options->checkedId())); });
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(go);
    buttons->addWidget(exit);
    layout->addLayout(buttons);

    // The status is polled once a second; Go stops this timer while an option runs.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &EcuLoggingDialog::Refresh);
    m_timer.start();
    resize(520, 470);
    Refresh();
}

void EcuLoggingDialog::Refresh() {
    EcuLoggerStatus status;
    std::string message;
    // On a failed read, only the logging status shows the message; the other labels keep their
    // last values.
    if (!m_service.ReadStatus(status, message)) {
        m_loggingStatus->setText(Q(message));
        return;
    }
    const std::uint32_t memory = m_service.Properties().memoryBytes;
    m_setupStatus->setText(Q(ChannelSetupStatusText(status.channels)));
    m_loggingStatus->setText(Q(EcuLoggerStatusText(status.code)));
    m_memoryStatus->setText(Q(MemoryStatusText(status.usedBytes, memory)));
    // The bar counts in tenths of a percent. For example, 3000 of 12000 bytes gives 250. It is
    // capped at 1000, shows 0 when the memory size is zero, and multiplies in 64 bits so large
    // byte counts do not overflow.
    m_memoryBar->setValue(memory ? static_cast<int>(std::min<std::uint64_t>(
                                       1000, std::uint64_t{status.usedBytes} * 1000 / memory))
                                 : 0);
}

QString EcuLoggingDialog::StatusText() const {
    return m_loggingStatus->text();
}
QString EcuLoggingDialog::MemoryText() const {
    return m_memoryStatus->text();
}
QString EcuLoggingDialog::SetupText() const {
    return m_setupStatus->text();
}

void EcuLoggingDialog::Go(Option option) {
    // The logger is not asked while an option talks to it.
    m_timer.stop();
    std::string message;
    switch (option) {
        case ClearMemory:
            if (m_prompts.message(kClearQuestion, kCaption, MessageButtons::YesNo,
                                  MessageIcon::Question) == MessageAnswer::Yes &&
                !m_service.Clear(message))
                m_prompts.message(message, kCaption, MessageButtons::Ok, MessageIcon::Error);
            break;
        case Setup: {
            // An empty held setup is replaced by the one read from the logger. If that read also
            // fails, the setup dialog opens empty.
            EcuLogSetup held = m_service.HeldSetup();
            if (held.channels.empty()) {
                EcuLogSetup read;
                if (m_service.ReadSetup(read, message)) held = read;
            }
            EcuLogSetupDialog d(held, m_service.Properties(), m_configuration, &m_service,
                                m_prompts, m_folder, this);
            d.exec();
            break;
        }
        case StartLogging:
        case StopLogging: {
            // Start and Stop share one error path: a false return shows the service's message.
            const bool done = option == StartLogging ? m_service.Start(message) : m_service.Stop(message);
            if (!done) m_prompts.message(message, kCaption, MessageButtons::Ok, MessageIcon::Error);
            break;
        }
        case Download:
            chooseDownload();
            break;
    }
    // The status is refreshed at once, so the labels show the option's result without waiting for
    // the next tick.
    Refresh();
    m_timer.start();
}

void EcuLoggingDialog::chooseDownload() {
    QDialog d(this);
    d.setObjectName("saveLoggedData");
    d.setWindowTitle(QStringLiteral("Save Logged Data"));
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel(QStringLiteral("Generate files:"), &d));
    auto* lsn = new QCheckBox(QStringLiteral("LSN File -  (Compatible with this software)"), &d);
    auto* csv = new QCheckBox(QStringLiteral("CSV File -  (Compatible with most spreadsheet software)"), &d);
    lsn->setChecked(true);
    layout->addWidget(lsn);
    layout->addWidget(csv);
    layout->addWidget(new QLabel(
        QStringLiteral("Note: You can make a CSV file from an LSN file later, but not vice-versa"), &d));
    auto* buttons = new QDialogButtonBox(&d);
    buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(buttons);
    if (d.exec() != QDialog::Accepted) return;
    // Adds the extension only when the file-name part after the last '/' has no dot. For example,
    // "/logs/run" becomes "/logs/run.lsn", while "/logs/run.v2" is kept as it is. With no '/',
    // npos + 1 wraps to 0 and the whole path is searched.
    auto ask = [this](const char* title, const char* filter, const char* extension) {
        FileChoice choice;
        choice.save = true;
        choice.title = title;
        choice.folder = m_folder;
        choice.filters = {filter, "All Files (*.*)"};
        std::optional<std::string> path = m_prompts.chooseFile(choice);
        if (path && path->find('.', path->find_last_of('/') + 1) == std::string::npos)
            *path += extension;
        return path;
    };
    std::optional<std::string> lsnPath, csvPath;
    // Cancelling either file chooser abandons the whole download, even when the other file was
    // already chosen.
    if (lsn->isChecked() &&
        !(lsnPath = ask("Filename for the new logging session file..", "Logged Data Files (*.lsn)", ".lsn")))
        return;
    if (csv->isChecked() &&
        !(csvPath = ask("Filename for the new spreadsheet file..",
                        "Comma Seperated Value Files (*.csv)", ".csv")))
        return;
    // An unchecked format is passed as an empty path, and nothing is downloaded when neither box
    // was checked.
    if (lsnPath || csvPath) DownloadTo(lsnPath.value_or(""), csvPath.value_or(""));
}

bool EcuLoggingDialog::DownloadTo(const std::string& lsnPath, const std::string& csvPath) {
    DownloadRequest request;
    request.lsnPath = lsnPath;
    request.csvPath = csvPath;
    request.folder = m_folder;
    // The local date and time of the download are formatted here and handed to the service with
    // the request.
    const std::tm now = SystemClock::instance().localTime();
    char date[128], time[32];
    std::strftime(date, sizeof date, "%A %d %B, %Y", &now);
    std::strftime(time, sizeof time, "%H:%M:%S", &now);
    request.date = date;
    request.time = time;
    QProgressDialog progress(QStringLiteral("Getting logged data from the ECU..."),
                             QStringLiteral("Cancel"), 0, 1000, this);
    progress.setObjectName("uploadProgress");
    progress.setWindowTitle(QStringLiteral("ECU Logging System"));
    progress.setMinimumDuration(0);
    progress.setWindowModality(Qt::WindowModal);
    // Progress is scaled to 0-1000; for example, 250 of 1000 units shows 250, and a zero total
    // shows full. processEvents keeps the Cancel button responsive, and returning false tells the
    // download to stop.
    const auto step = [&progress](std::uint32_t done, std::uint32_t total) {
        progress.setValue(total ? static_cast<int>(std::uint64_t{done} * 1000 / total) : 1000);
        QApplication::processEvents();
        return !progress.wasCanceled();
    };
    DownloadReport report;
    std::string message;
    const bool done = m_service.Download(request, step, report, message);
    // The progress dialog is closed before any error message, so the message does not appear under
    // it.
    progress.reset();
    if (!done) m_prompts.message(message, kCaption, MessageButtons::Ok, MessageIcon::Error);
    return done;
}

}  // namespace calvora
