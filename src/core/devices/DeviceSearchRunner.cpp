/*
 * Moves the device search off the caller's thread. RunSearchStep runs one model step and copies
 * out what the owner shows: the found device, the bus lines, the model devices and every USB
 * interface of every bus. CDeviceSearchRunner pairs a worker thread with two flags under one
 * mutex. Tick sets m_pending; the worker clears it and sets m_running while the step runs, then
 * queues the result and clears m_running. Drain empties the queue.
 */
#include "devices/DeviceSearchRunner.h"

#include "devices/Device.h"

namespace calvora {

SearchStepResult RunSearchStep(CDeviceSearchModel& model) {
    SearchStepResult result;
    result.found = model.SearchDevices();
    if (result.found) result.identifier = result.found->identifier;
    result.usbCanPresent = model.UsbCanPresent();
    result.lines = model.TakeLines();
    result.devices = model.Devices();
    for (std::size_t b = 0; b < model.BusCount(); ++b) {
        const CIOUSBBusDevice& bus = model.Bus(b);
        for (std::size_t i = 0; i < bus.InterfaceCount(); ++i) {
            const CIOUSBDevice& iface = bus.Interface(i);
            result.interfaces.push_back({iface.GetPath(), iface.GetState(), iface.GetIdentifier(),
                                         iface.GetKindFlags(), iface.GetUSBDeviceType()});
        }
    }
    return result;
}

CDeviceSearchRunner::CDeviceSearchRunner(CDeviceSearchModel& model)
    : m_model(model), m_thread([this](std::stop_token stop) { run(stop); }) {}

CDeviceSearchRunner::~CDeviceSearchRunner() {
    m_thread.request_stop();
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool CDeviceSearchRunner::Tick() {
    std::lock_guard lock(m_mutex);
    // One step at a time: a tick while a step waits or runs is dropped, not queued.
    if (m_pending || m_running) return false;
    m_pending = true;
    m_wake.notify_all();
    return true;
}

std::vector<SearchStepResult> CDeviceSearchRunner::Drain() {
    std::lock_guard lock(m_mutex);
    std::vector<SearchStepResult> out(std::make_move_iterator(m_results.begin()),
                                      std::make_move_iterator(m_results.end()));
    m_results.clear();
    return out;
}

bool CDeviceSearchRunner::Busy() const {
    std::lock_guard lock(m_mutex);
    return m_pending || m_running;
}

bool CDeviceSearchRunner::WaitForResult(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_resultReady.wait_for(lock, timeout, [this] { return !m_results.empty(); });
}

void CDeviceSearchRunner::Settle() {
    std::unique_lock lock(m_mutex);
    m_pending = false;
    // Clearing m_pending first keeps the worker from starting a step that was only requested. The
    // wait ends once the worker has queued its last result, cleared m_running and notified
    // m_resultReady.
    m_resultReady.wait(lock, [this] { return !m_running; });
}

void CDeviceSearchRunner::SetNotify(std::function<void()> notify) {
    std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
}

void CDeviceSearchRunner::run(std::stop_token stop) {
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            // The wait returns false only when a stop is requested, as the destructor does. The
            // thread then ends without running a step.
            if (!m_wake.wait(lock, stop, [this] { return m_pending; })) return;
            m_pending = false;
            m_running = true;
        }
        SearchStepResult result = RunSearchStep(m_model);
        std::function<void()> notify;
        {
            std::lock_guard lock(m_mutex);
            m_results.push_back(std::move(result));
            m_running = false;
            // notify is copied under the lock and called after the lock is released, so the
            // callback may call Drain or Tick without deadlocking.
            notify = m_notify;
        }
        m_resultReady.notify_all();
        if (notify) notify();
    }
}

}  // namespace calvora
