#include "gui/devices/SerialPortTestDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>

#include "devices/DeviceSearchPortTest.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

SerialPortTestDialog::SerialPortTestDialog(CIOSerialDevice::PortResolver resolver, QWidget* parent)
    : QDialog(parent), m_resolver(std::move(resolver)) {
    setWindowTitle(QStringLiteral("Serial Port Test"));
    auto* layout = new QVBoxLayout(this);

    m_list = new QTreeWidget(this);
    m_list->setObjectName("ports");
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Port"), QStringLiteral("Status")});
    m_list->setColumnWidth(0, kPortWidth);
    m_list->setColumnWidth(1, kStatusWidth);
    m_list->setMinimumWidth(kPortWidth + kStatusWidth + 24);
    layout->addWidget(m_list);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_test = buttons->addButton(QStringLiteral("Test"), QDialogButtonBox::ActionRole);
    m_test->setObjectName("test");
    connect(m_test, &QPushButton::clicked, this, &SerialPortTestDialog::StartTest);
    connect(buttons, &QDialogButtonBox::rejected, this, &SerialPortTestDialog::reject);
    layout->addWidget(buttons);
}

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
    m_worker = std::thread([this, resolver = m_resolver, pauseMs = m_pauseMs] {
        RunSerialPortTest(
            resolver,
            [this](const SerialPortTestRow& row) {
                const QString port = FromCp1252(row.port), status = FromCp1252(row.status);
                QMetaObject::invokeMethod(
                    this, [this, port, status] { AddRow(port, status); }, Qt::QueuedConnection);
            },
            [pauseMs](std::uint32_t) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            });
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    });
}

void SerialPortTestDialog::AddRow(const QString& port, const QString& status) {
    auto* item = new QTreeWidgetItem(m_list, {port, status});
    m_list->scrollToItem(item);
}

void SerialPortTestDialog::Finish() {
    if (m_worker.joinable()) m_worker.join();
    if (!m_testing.exchange(false)) return;
    QApplication::restoreOverrideCursor();
    m_test->setEnabled(true);
    emit testFinished();
}

void SerialPortTestDialog::reject() {
    if (m_testing.load()) return;
    QDialog::reject();
}

}  // namespace calvora
