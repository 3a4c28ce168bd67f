/*
 * Runs the port test on a worker thread. StartTest hands copies of the resolver and the pause to
 * the worker, which calls RunSerialPortTest. Each row is posted back to the GUI thread with a
 * queued call, and a last queued Finish joins the worker and restores the idle state. m_testing is
 * set before the thread starts and cleared by whichever of Finish or the destructor gets there
 * first. It refuses a second test or a close while one runs.
 */
#include "gui/devices/SerialPortTestDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>

#include "devices/DeviceSearchPortTest.h"
#include "gui/shell/DialogTexts.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

SerialPortTestDialog::SerialPortTestDialog(CIOSerialDevice::PortResolver resolver, QWidget* parent)
    : QDialog(parent), m_resolver(std::move(resolver)) {
    setWindowTitle(DialogText("PORTTESTDIALOG_TITLE", "Serial Port Test"));
    auto* layout = new QVBoxLayout(this);

    m_list = new QTreeWidget(this);
    m_list->setObjectName("ports");
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels(
        {DialogText("PORTTESTDIALOG_PORT", "Port"), DialogText("PORTTESTDIALOG_DEVICE", "Device"),
         DialogText("PORTTESTDIALOG_STATUS", "Status")});
    m_list->setColumnWidth(0, kPortWidth);
    m_list->setColumnWidth(1, kDeviceWidth);
    m_list->setColumnWidth(2, kStatusWidth);
    m_list->setMinimumWidth(kPortWidth + kDeviceWidth + kStatusWidth + 24);
    layout->addWidget(m_list);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(DialogText("PORTTESTDIALOG_CLOSE", "Close"));
    m_test = buttons->addButton(DialogText("PORTTESTDIALOG_TEST", "Test"),
                                QDialogButtonBox::ActionRole);
    m_test->setObjectName("test");
    connect(m_test, &QPushButton::clicked, this, &SerialPortTestDialog::StartTest);
    connect(buttons, &QDialogButtonBox::rejected, this, &SerialPortTestDialog::reject);
    layout->addWidget(buttons);
}

// The worker is joined before the members it captured go away. The wait cursor is popped only if
// Finish has not already done so, which keeps the override cursor stack balanced.
SerialPortTestDialog::~SerialPortTestDialog() {
    if (m_worker.joinable()) m_worker.join();
    if (m_testing.exchange(false)) QApplication::restoreOverrideCursor();
}

void SerialPortTestDialog::StartTest() {
    if (m_testing.load()) return;
    if (m_worker.joinable()) m_worker.join();
    m_list->clear();
    m_test->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_testing = true;
    // The resolver and pause are captured by value, so the worker does not read those members
    // while the GUI thread might set them.
    m_worker = std::thread([this, resolver = m_resolver, pauseMs = m_pauseMs] {
        RunSerialPortTest(
            resolver,
            [this](const SerialPortTestRow& row) {
                // Text is converted on the worker and only the QStrings travel in the queued call,
                // so the tree is touched only on the GUI thread.
                const QString port = FromCp1252(row.port), status = FromCp1252(row.status);
                const QString path = QString::fromLocal8Bit(row.path.c_str());
                QMetaObject::invokeMethod(
                    this, [this, port, path, status] { AddRow(port, path, status); },
                    Qt::QueuedConnection);
            },
            [pauseMs](std::uint32_t) {
                // The callback's argument is ignored; every call waits the same pause.
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            });
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    });
}

void SerialPortTestDialog::AddRow(const QString& port, const QString& path,
                                  const QString& status) {
    auto* item = new QTreeWidgetItem(m_list, {port, path, status});
    m_list->scrollToItem(item);
}

void SerialPortTestDialog::Finish() {
    // Finish is the worker's last posted call, so this join only waits for the thread function to
    // return.
    if (m_worker.joinable()) m_worker.join();
    if (!m_testing.exchange(false)) return;
    QApplication::restoreOverrideCursor();
    m_test->setEnabled(true);
    emit testFinished();
}

// While a test runs, Escape and Close do nothing, so the dialog cannot close under a live worker.
void SerialPortTestDialog::reject() {
    if (m_testing.load()) return;
    QDialog::reject();
}

}  // namespace calvora
