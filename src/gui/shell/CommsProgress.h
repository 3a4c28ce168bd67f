#pragma once
// The progress window of long device operations, and the event pump that keeps the program's
// windows painting while the user-interface thread waits for the comms worker.

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "comms/IOWatcher.h"
#include "platform/ProgressWindow.h"

class QLabel;
class QProgressBar;

namespace calvora {

class CORVVirtualECU;

class CUICommsProgress : public QDialog, public ProgressWindow {
    Q_OBJECT
  public:
    static constexpr int kWidth = 470;
    static constexpr int kHeight = 230;
    static constexpr int kAnimationMs = 150;

    explicit CUICommsProgress(QWidget* parent = nullptr);
    ~CUICommsProgress() override;

    // ProgressWindow. Update may come from any thread: it stores the numbers and asks for one
    // repaint on the window's thread; calls that arrive before that repaint share it.
    void Show(const std::string& title, const std::string& text) override;
    void Update(std::uint32_t done, std::uint32_t total, const std::string& text) override;
    void Close() override;

    // Feeds the window straight from the worker thread: the numbers of each OnProgress, and for
    // stages 2 and 6 the programming mode with its own text.
    CIOTransactionWatcher& Watcher() { return m_watcher; }

    // What the window shows.
    QString Text() const;
    QString PercentText() const;
    int Percent() const;
    // How many times the shown numbers were brought up to date.
    int Refreshes() const { return m_refreshes; }

  private:
    class ProgressWatcher : public CIOTransactionWatcher {
      public:
        explicit ProgressWatcher(CUICommsProgress& window) : m_window(window) {}
        void OnProgress(std::uint8_t stage, float total, float done) override;

      private:
        CUICommsProgress& m_window;
    };

    void Store(float done, float total, const std::string* text, bool programming);
    void Post();
    void Refresh();
    void Animate();

    QLabel* m_text = nullptr;
    QLabel* m_activity = nullptr;
    QProgressBar* m_bar = nullptr;
    QTimer m_animation;
    int m_frame = 0;
    int m_refreshes = 0;
    ProgressWatcher m_watcher{*this};

    // Written by any thread, read by the window's thread.
    mutable std::mutex m_mutex;
    float m_total = 0.0f;
    float m_done = 0.0f;
    std::string m_pendingText;
    bool m_programming = false;
    std::atomic<bool> m_posted{false};
};

// While an operation is waited for: the pending events other than user input are handled, so
// windows repaint and timers run; clicks and keys wait until the operation ends.
class QtWaitPump : public CIOWaitPump {
  public:
    void PumpOnce() override;
    int Pumps() const { return m_pumps; }

  private:
    int m_pumps = 0;
};

// Gives every serial ECU of the configuration the pump for the length of one command.
class ScopedWaitPump {
  public:
    ScopedWaitPump(CORVVirtualECU* ecu, CIOWaitPump* pump);
    ~ScopedWaitPump();
    ScopedWaitPump(const ScopedWaitPump&) = delete;
    ScopedWaitPump& operator=(const ScopedWaitPump&) = delete;

  private:
    CORVVirtualECU* m_ecu;
};

inline constexpr const char* kProgrammingDataText = "Programming data...";

}  // namespace calvora
