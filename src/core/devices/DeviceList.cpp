// The configuration object's device list and realtime distribution.

#include <algorithm>
#include <chrono>

#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/DeviceRequests.h"

namespace calvora {

CORVVirtualECU::CORVVirtualECU(Prompts* prompts) : CORVConfiguration(prompts) {}

// Runs RemoveAllDevices so each device is disconnected and its server released before the unique
// pointers free it.
CORVVirtualECU::~CORVVirtualECU() {
    RemoveAllDevices();
}

// Linear search by exact display name, where the first match wins; the pointer stays owned by the
// list.
CORVData_Device* CORVVirtualECU::FindDevice(std::string_view name) const {
    for (const auto& d : devices)
        if (d->displayName == name) return d.get();
    return nullptr;
}

CORVData_Device* CORVVirtualECU::AddDevice(std::unique_ptr<CORVData_Device> device) {
    if (!device) return nullptr;
    device->owner = this;
    devices.push_back(std::move(device));
    return devices.back().get();
}

// Hands a device out of the list by identity: the caller gets ownership and the device's owner
// becomes newOwner. A pointer not in the list gives null and leaves the list untouched.
std::unique_ptr<CORVData_Device> CORVVirtualECU::DetachDevice(CORVData_Device* device,
                                                              CORVVirtualECU* newOwner) {
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const auto& d) { return d.get() == device; });
    if (it == devices.end()) return nullptr;
    std::unique_ptr<CORVData_Device> out = std::move(*it);
    devices.erase(it);
    out->owner = newOwner;
    return out;
}

void CORVVirtualECU::RemoveAllDevices() {
    for (auto& d : devices) {
        d->Disconnect();
        d->ReleaseServer();
    }
    devices.clear();
}

// Returns 1 for an unknown name, otherwise the device's own answer; the identifier is cut to 50
// characters and stored even when that answer reports a failure.
int CORVVirtualECU::ReadIdentifier(std::string_view name) {
    CORVData_Device* d = FindDevice(name);
    if (!d) return 1;
    std::string id;
    int result = d->GetEcuIdentifier(id);
    if (id.size() > 50) id.resize(50);
    d->identifier = id;
    return result;
}

int CORVVirtualECU::QueryDevice(std::string_view name, std::string& text) {
    CORVData_Device* d = FindDevice(name);
    if (!d) return 10;
    if (text.size() > 50) text.resize(50);
    return d->DoQuery(text);
}

// The modem data server's class: registered by whoever provides it.
static constexpr const char* kModemServerClass = "calvora.modem-data-server";

// Results: 1 when the name is taken, 2 when the modem server cannot be attached, 3 when the port
// does not connect, 0 once listed. On 1-3 the new device is destroyed by its unique pointer and
// never listed.
int CORVVirtualECU::AddModemDevice(const std::string& name, const std::string& port, int baudCode,
                                   const std::string& phoneNumber, std::uint16_t a,
                                   std::uint16_t b) {
    if (FindDevice(name)) return 1;
    auto d = std::make_unique<CORVData_Device>();
    d->displayName = name;
    d->isEcu = true;
    d->modem = true;
    d->modemNumbers[0] = a;
    d->modemNumbers[1] = b;
    d->owner = this;
    if (d->AttachServer(kModemServerClass, 0, 0, 0, ImageStart(), ImageEnd()) != 0) return 2;
    if (d->Connect(port, baudCode) != 0) return 3;
    // These requests run only after a successful connect, and their answers are not checked; the
    // device joins the list last.
    requests::StreamBaudCode(*d, baudCode);
    requests::BatchBaudCode(*d, baudCode);
    requests::ModemOn(*d);
    requests::PhoneNumber(*d, phoneNumber);
    AddDevice(std::move(d));
    return 0;
}

void CORVVirtualECU::AddRealtimeConsumer(RealtimeConsumer* consumer) {
    std::lock_guard lock(m_consumersMutex);
    if (std::find(m_consumers.begin(), m_consumers.end(), consumer) == m_consumers.end())
        m_consumers.push_back(consumer);
}

void CORVVirtualECU::RemoveRealtimeConsumer(RealtimeConsumer* consumer) {
    std::lock_guard lock(m_consumersMutex);
    std::erase(m_consumers, consumer);
}

// Copies the list under the lock and calls the consumers outside it, so a consumer may add or
// remove consumers from its callback; one removed during delivery can still be called this round.
// Every consumer takes the sample before any is told to finish.
void CORVVirtualECU::DistributeRealtime(CORVData_Device& device, std::uint32_t tick) {
    std::vector<RealtimeConsumer*> consumers;
    {
        std::lock_guard lock(m_consumersMutex);
        consumers = m_consumers;
    }
    const RealtimeStamp stamp = StampRealtimeTick(tick);
    for (RealtimeConsumer* c : consumers) c->TakeRealtimeAt(device, stamp);
    for (RealtimeConsumer* c : consumers) c->FinishRealtimeAt(device, stamp);
}

RealtimeStamp StampRealtimeTick(std::uint32_t tick) {
    // The ticks come from the system clock's 32-bit millisecond count (comms/Timing.h).
    using namespace std::chrono;
    const std::int64_t now =
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Unsigned subtraction wraps, so the age stays right across the 32-bit rollover: a low word of
    // now of 5 and a tick of 0xFFFFFFFE give an age of 7, and the stamp's time is now minus 7.
    const std::uint32_t age = static_cast<std::uint32_t>(now) - tick;
    return RealtimeStamp{tick, now - static_cast<std::int64_t>(age)};
}

}  // namespace calvora
