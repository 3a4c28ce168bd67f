#pragma once
// "Serial Port Test": COM1 to COM12 opened in turn and asked for an ECU, one row per port with
// what it answered in words. The ports are tried on a worker thread, so the window keeps
// painting while a port waits out its time-outs; the rows arrive as they are made.

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <thread>

#include "comms/IOSerialDevice.h"

class QPushButton;
class QTreeWidget;

namespace calvora {

class SerialPortTestDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPortWidth = 100;
    static constexpr int kDeviceWidth = 220;
    static constexpr int kStatusWidth = 450;

    explicit SerialPortTestDialog(CIOSerialDevice::PortResolver resolver,
                                  QWidget* parent = nullptr);
    // Waits for a test that is still running.
    ~SerialPortTestDialog() override;

    // The "Test" button: empties the list and tests the ports; nothing while a test runs.
    void StartTest();
    bool Testing() const { return m_testing.load(); }
    // The wait between two ports (750 ms by default).
    void SetPauseMs(std::uint32_t ms) { m_pauseMs = ms; }
    QTreeWidget* List() const { return m_list; }

  signals:
    void testFinished();

  public slots:
    // Closing waits until the test has ended.
    void reject() override;

  private:
    void AddRow(const QString& port, const QString& path, const QString& status);
    void Finish();

    CIOSerialDevice::PortResolver m_resolver;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_test = nullptr;
    std::uint32_t m_pauseMs = 750;
    std::atomic<bool> m_testing{false};
    std::thread m_worker;
};

}  // namespace calvora
