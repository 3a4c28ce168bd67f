/*
 * Shows a modal, always-on-top progress dialog for device operations whose numbers may arrive from
 * any thread. Update and the watcher's OnProgress write through Store under the mutex, and Post
 * queues at most one Refresh on the dialog's thread until that Refresh runs; Refresh copies the
 * shared state and sets the bar, its percent format and the text. Show resets the state, centres
 * the dialog and starts the dot animation; Close stops it after a last Refresh. QtWaitPump handles
 * non-input events while waiting, and ScopedWaitPump hands a pump to an ECU's services devices for
 * its own lifetime.
 */
#include "gui/shell/CommsProgress.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

namespace {

// The bar runs 0..1000 so it moves in tenths of a percent: 37.46 % becomes lround(374.6) = 375.
constexpr int kBarSteps = 1000;
// Animate cycles m_frame through 0..7, so the activity label shows 1 to 8 dots.
constexpr int kActivityFrames = 8;

}  // namespace

CUICommsProgress::CUICommsProgress(QWidget* parent) : QDialog(parent) {
    setObjectName("commsProgress");
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName("progressText");
    m_text->setWordWrap(true);
    m_activity = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("progressBar");
    m_bar->setRange(0, kBarSteps);
    layout->addWidget(m_text);
    layout->addWidget(m_activity);
    layout->addWidget(m_bar);
    m_animation.setInterval(kAnimationMs);
    connect(&m_animation, &QTimer::timeout, this, &CUICommsProgress::Animate);
}

CUICommsProgress::~CUICommsProgress() = default;

void CUICommsProgress::Show(const std::string& title, const std::string& text) {
    {
        std::lock_guard lock(m_mutex);
        m_total = 0.0f;
        m_done = 0.0f;
        m_pendingText = text;
        // Store only ever sets programming mode, so once a stage turns it on it stays on until the
        // next Show clears it here.
        m_programming = false;
    }
    setWindowTitle(FromCp1252(title));
    Refresh();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    m_animation.start();
}

void CUICommsProgress::Update(std::uint32_t done, std::uint32_t total, const std::string& text) {
    Store(static_cast<float>(done), static_cast<float>(total), text.empty() ? nullptr : &text,
          false);
}

void CUICommsProgress::Close() {
    m_animation.stop();
    Refresh();
    hide();
}

void CUICommsProgress::ProgressWatcher::OnProgress(std::uint8_t stage, float total, float done) {
    // Stages 2 and 6 put the window into its programming mode.
    m_window.Store(done, total, nullptr, stage == 2 || stage == 6);
}

void CUICommsProgress::Store(float done, float total, const std::string* text, bool programming) {
    {
        std::lock_guard lock(m_mutex);
        m_done = done;
        m_total = total;
        if (text) m_pendingText = *text;
        if (programming) m_programming = true;
    }
    Post();
}

void CUICommsProgress::Post() {
    // exchange returns the old flag: the first Store after a Refresh queues one call, and later
    // Stores before it runs only change the stored numbers, which that Refresh then reads.
    if (m_posted.exchange(true)) return;
    QMetaObject::invokeMethod(this, &CUICommsProgress::Refresh, Qt::QueuedConnection);
}

void CUICommsProgress::Refresh() {
    // Cleared before the state is copied, so a Store that lands during the copy queues another
    // Refresh instead of being lost.
    m_posted = false;
    float total = 0.0f;
    float done = 0.0f;
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        total = m_total;
        done = m_done;
        text = m_programming ? std::string(kProgrammingDataText) : m_pendingText;
    }
    double percent = 0.0;
    // A total of 0 or less shows 0 %, and done above total is clamped to 100; done 150 of total
    // 200 gives 75 %, bar value 750 and the text "75 %".
    if (total > 0.0f) percent = std::clamp(static_cast<double>(done) / total, 0.0, 1.0) * 100.0;
    m_bar->setValue(static_cast<int>(std::lround(percent * kBarSteps / 100.0)));
    m_bar->setFormat(QString::asprintf("%.0f %%", percent));
    const QString shown = FromCp1252(text);
    if (m_text->text() != shown) m_text->setText(shown);
    ++m_refreshes;
}

void CUICommsProgress::Animate() {
    m_frame = (m_frame + 1) % kActivityFrames;
    // The count is frame + 1, so the row grows from one to eight filled circles and starts again.
    m_activity->setText(QString(m_frame + 1, QChar(0x25CF)));
}

QString CUICommsProgress::Text() const {
    return m_text->text();
}

QString CUICommsProgress::PercentText() const {
    return m_bar->format();
}

int CUICommsProgress::Percent() const {
    // Turns the bar value back into whole percent: 375 gives 37.5, which lround makes 38.
    return static_cast<int>(std::lround(m_bar->value() * 100.0 / kBarSteps));
}

void QtWaitPump::PumpOnce() {
    ++m_pumps;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {

void SetPump(CORVVirtualECU* ecu, CIOWaitPump* pump) {
    if (!ecu) return;
    // Only devices that are CServicesDevice and have services get the pump; all other devices are
    // left alone.
    for (const auto& device : ecu->devices) {
        // Serial, USB and CAN services all wait through the same pump.
        auto* services = dynamic_cast<CServicesDevice*>(device.get());
        if (services && services->Services()) services->Services()->SetWaitPump(pump);
    }
}

}  // namespace

ScopedWaitPump::ScopedWaitPump(CORVVirtualECU* ecu, CIOWaitPump* pump) : m_ecu(ecu) {
    SetPump(m_ecu, pump);
}

ScopedWaitPump::~ScopedWaitPump() {
    SetPump(m_ecu, nullptr);
}

}  // namespace calvora
