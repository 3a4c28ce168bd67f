/*
 * Implements the device side of the data path. A process-wide registry maps class identifiers to
 * factories for external data servers. The base device attaches one server and forwards each
 * communication operation to it, answering -1 when none is attached. CServicesDevice forwards the
 * same operations to its owned services object instead. Reports coming back from a server or
 * services are passed to the owning virtual ECU and its event sink.
 */
#include "devices/Device.h"

#include <map>
#include <mutex>

#include "devices/VirtualECU.h"
#include "platform/Numbers.h"
#include "platform/Prompts.h"
#include "devices/DeviceRequests.h"

namespace calvora {

namespace {

// Function-local statics are built on first use, which avoids static-initialisation order problems
// for servers registered from other translation units.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, DataServerFactory>& Registry() {
    static std::map<std::string, DataServerFactory> r;
    return r;
}

}  // namespace

void RegisterDataServer(const std::string& classId, DataServerFactory factory) {
    std::lock_guard lock(RegistryMutex());
    // Registering an identifier that already exists replaces its factory.
    Registry()[classId] = std::move(factory);
}

void UnregisterDataServer(const std::string& classId) {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(classId);
}

CORVData_Device::~CORVData_Device() = default;

int CORVData_Device::AttachServer(const std::string& classId, std::uint32_t a, std::uint32_t b,
                                  std::uint32_t c, std::uint64_t imageStart,
                                  std::uint64_t imageEnd) {
    DataServerFactory factory;
    {
        std::lock_guard lock(RegistryMutex());
        auto it = Registry().find(classId);
        if (it == Registry().end()) return 2;
        // The factory is copied out so the registry lock is released before the server is
        // constructed. A factory that registers or unregisters would otherwise deadlock on the
        // non-recursive mutex.
        factory = it->second;
    }
    std::unique_ptr<IORVDataServer> server = factory ? factory() : nullptr;
    // An empty factory or a null result returns 3 and leaves any server already attached in place.
    if (!server) return 3;
    m_server = std::move(server);
    // The server hears of its sink first, then of the image limits, in this order.
    m_server->SetServerSink(this);
    // The 32-bit image addresses are split into a segment from bits 16..31 and an address from
    // bits 0..15, and higher bits are dropped. Example: 0x00030104 becomes segment 3, address
    // 0x0104. The server's answers to these calls do not affect the result.
    m_server->SetImageStart(static_cast<std::uint16_t>(imageStart >> 16),
                            static_cast<std::uint16_t>(imageStart & 0xFFFF));
    m_server->SetImageEnd(static_cast<std::uint16_t>(imageEnd >> 16),
                          static_cast<std::uint16_t>(imageEnd & 0xFFFF));
    serverClass = classId;
    serverArgs[0] = a;
    serverArgs[1] = b;
    serverArgs[2] = c;
    return 0;
}

void CORVData_Device::ReleaseServer() {
    m_server.reset();
}


int CORVData_Device::DoRequest(const std::string& n, const std::string& v) {
    // Each forwarder returns -1 without a server, so callers can tell an unattached device from
    // any answer the server gives.
    return m_server ? m_server->DoRequest(n, v) : -1;
}
int CORVData_Device::DoQuery(std::string& t) {
    return m_server ? m_server->DoQuery(t) : -1;
}
int CORVData_Device::ReadRaw(std::size_t n, std::uint8_t* b) {
    return m_server ? m_server->ReadRaw(n, b) : -1;
}
int CORVData_Device::WriteRaw(std::size_t n, const std::uint8_t* b) {
    return m_server ? m_server->WriteRaw(n, b) : -1;
}
int CORVData_Device::GetEcuIdentifier(std::string& o) {
    return m_server ? m_server->GetEcuIdentifier(o) : -1;
}
int CORVData_Device::SetImageEnd(std::uint16_t s, std::uint16_t a) {
    return m_server ? m_server->SetImageEnd(s, a) : -1;
}
int CORVData_Device::SetImageStart(std::uint16_t s, std::uint16_t a) {
    return m_server ? m_server->SetImageStart(s, a) : -1;
}
int CORVData_Device::StopRealtimeData() {
    return m_server ? m_server->StopRealtimeData() : -1;
}
int CORVData_Device::TransferData(std::uint16_t t, std::uint16_t p) {
    return m_server ? m_server->TransferData(t, p) : -1;
}
int CORVData_Device::StartRecordModeTwo(std::uint16_t a, std::uint16_t b) {
    return m_server ? m_server->StartRecordModeTwo(a, b) : -1;
}
int CORVData_Device::StartRealtimeData() {
    return m_server ? m_server->StartRealtimeData() : -1;
}
int CORVData_Device::ReleaseRecord(std::uint32_t k, std::uint8_t p) {
    return m_server ? m_server->ReleaseRecord(k, p) : -1;
}
int CORVData_Device::ActivateRecord(std::uint32_t k, std::uint32_t f, std::uint32_t l, int d,
                                    std::uint8_t p, std::uint8_t m) {
    return m_server ? m_server->ActivateRecord(k, f, l, d, p, m) : -1;
}
int CORVData_Device::DeleteRecord(std::uint32_t k) {
    return m_server ? m_server->DeleteRecord(k) : -1;
}
int CORVData_Device::CreateRecord(std::uint32_t k, const CommsRecordBinding& b) {
    return m_server ? m_server->CreateRecord(k, b) : -1;
}
int CORVData_Device::Disconnect() {
    return m_server ? m_server->Disconnect() : -1;
}
int CORVData_Device::Connect(const std::string& n, int b) {
    return m_server ? m_server->Connect(n, b) : -1;
}


void CORVData_Device::OnRealtimeUpdate(std::uint32_t tick) {
    // Without an owner, realtime updates are dropped.
    if (owner) owner->DistributeRealtime(*this, tick);
}

void CORVData_Device::OnRealtimeError(IOSystemResult result) {
    if (owner && owner->deviceEvents) owner->deviceEvents->OnRealtimeError(*this, result);
}

void CORVData_Device::OnConnectionLost() {
    // Cleared before the event is raised, so the handler already sees the device as disconnected.
    connected = false;
    if (owner && owner->deviceEvents) owner->deviceEvents->OnConnectionLost(*this);
}

void CORVData_Device::OnPinRequired() {
    Prompts* prompts = owner ? owner->prompts() : nullptr;
    // The prompt is skipped entirely when there is no owner or no prompts object. A cancelled
    // prompt leaves the PIN unchanged.
    if (!prompts) return;
    std::optional<std::string> pin = prompts->enterText("PIN Code Protected ECU", true);
    if (!pin) return;
    requests::SetPinCode(*this, *pin);
}

CServicesDevice::~CServicesDevice() {
    // The services may still hold a worker that reports to this device: stop it first.
    if (m_services) m_services->Disconnect();
}


int CServicesDevice::DoRequest(const std::string& n, const std::string& v) {
    // As in the base, each forwarder returns -1 when SetServices has not yet supplied a services
    // object.
    return m_services ? m_services->DoRequest(n, v) : -1;
}
int CServicesDevice::DoQuery(std::string& t) {
    return m_services ? m_services->DoQuery(t) : -1;
}
int CServicesDevice::ReadRaw(std::size_t n, std::uint8_t* b) {
    return m_services ? m_services->ReadRaw(n, b) : -1;
}
int CServicesDevice::WriteRaw(std::size_t n, const std::uint8_t* b) {
    return m_services ? m_services->WriteRaw(n, b) : -1;
}
int CServicesDevice::GetEcuIdentifier(std::string& o) {
    return m_services ? m_services->GetEcuIdentifier(o) : -1;
}
int CServicesDevice::SetImageEnd(std::uint16_t s, std::uint16_t a) {
    return m_services ? m_services->SetImageEnd(s, a) : -1;
}
int CServicesDevice::SetImageStart(std::uint16_t s, std::uint16_t a) {
    return m_services ? m_services->SetImageStart(s, a) : -1;
}
int CServicesDevice::StopRealtimeData() {
    return m_services ? m_services->StopRealtimeData() : -1;
}
int CServicesDevice::TransferData(std::uint16_t t, std::uint16_t p) {
    return m_services ? m_services->TransferData(t, p) : -1;
}
int CServicesDevice::StartRecordModeTwo(std::uint16_t a, std::uint16_t b) {
    return m_services ? m_services->StartRecordModeTwo(a, b) : -1;
}
int CServicesDevice::StartRealtimeData() {
    return m_services ? m_services->StartRealtimeData() : -1;
}
int CServicesDevice::ReleaseRecord(std::uint32_t k, std::uint8_t p) {
    return m_services ? m_services->ReleaseRecord(k, p) : -1;
}
int CServicesDevice::ActivateRecord(std::uint32_t k, std::uint32_t f, std::uint32_t l, int d,
                                    std::uint8_t p, std::uint8_t m) {
    return m_services ? m_services->ActivateRecord(k, f, l, d, p, m) : -1;
}
int CServicesDevice::DeleteRecord(std::uint32_t k) {
    return m_services ? m_services->DeleteRecord(k) : -1;
}
int CServicesDevice::CreateRecord(std::uint32_t k, const CommsRecordBinding& b) {
    return m_services ? m_services->CreateRecord(k, b) : -1;
}
int CServicesDevice::Disconnect() {
    return m_services ? m_services->Disconnect() : -1;
}
int CServicesDevice::Connect(const std::string& n, int b) {
    return m_services ? m_services->Connect(n, b) : -1;
}


}  // namespace calvora
