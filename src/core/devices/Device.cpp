#include "devices/Device.h"

#include <map>
#include <mutex>

#include "devices/VirtualECU.h"
#include "platform/Numbers.h"
#include "platform/Prompts.h"

namespace calvora {

namespace {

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
        factory = it->second;
    }
    std::unique_ptr<IORVDataServer> server = factory ? factory() : nullptr;
    if (!server) return 3;
    m_server = std::move(server);
    // The server hears of its sink first, then of the image limits, in this order.
    m_server->SetServerSink(this);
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

#define CALVORA_FORWARD(call) return m_server ? m_server->call : -1

int CORVData_Device::DoRequest(const std::string& n, const std::string& v) {
    CALVORA_FORWARD(DoRequest(n, v));
}
int CORVData_Device::DoQuery(std::string& t) {
    CALVORA_FORWARD(DoQuery(t));
}
int CORVData_Device::ReadRaw(std::size_t n, std::uint8_t* b) {
    CALVORA_FORWARD(ReadRaw(n, b));
}
int CORVData_Device::WriteRaw(std::size_t n, const std::uint8_t* b) {
    CALVORA_FORWARD(WriteRaw(n, b));
}
int CORVData_Device::GetEcuIdentifier(std::string& o) {
    CALVORA_FORWARD(GetEcuIdentifier(o));
}
int CORVData_Device::SetImageEnd(std::uint16_t s, std::uint16_t a) {
    CALVORA_FORWARD(SetImageEnd(s, a));
}
int CORVData_Device::SetImageStart(std::uint16_t s, std::uint16_t a) {
    CALVORA_FORWARD(SetImageStart(s, a));
}
int CORVData_Device::StopRealtimeData() {
    CALVORA_FORWARD(StopRealtimeData());
}
int CORVData_Device::TransferData(std::uint16_t t, std::uint16_t p) {
    CALVORA_FORWARD(TransferData(t, p));
}
int CORVData_Device::StartRecordModeTwo(std::uint16_t a, std::uint16_t b) {
    CALVORA_FORWARD(StartRecordModeTwo(a, b));
}
int CORVData_Device::StartRealtimeData() {
    CALVORA_FORWARD(StartRealtimeData());
}
int CORVData_Device::ReleaseRecord(std::uint32_t k, std::uint8_t p) {
    CALVORA_FORWARD(ReleaseRecord(k, p));
}
int CORVData_Device::ActivateRecord(std::uint32_t k, std::uint32_t f, std::uint32_t l, int d,
                                    std::uint8_t p, std::uint8_t m) {
    CALVORA_FORWARD(ActivateRecord(k, f, l, d, p, m));
}
int CORVData_Device::DeleteRecord(std::uint32_t k) {
    CALVORA_FORWARD(DeleteRecord(k));
}
int CORVData_Device::CreateRecord(std::uint32_t k, const CommsRecordBinding& b) {
    CALVORA_FORWARD(CreateRecord(k, b));
}
int CORVData_Device::Disconnect() {
    CALVORA_FORWARD(Disconnect());
}
int CORVData_Device::Connect(const std::string& n, int b) {
    CALVORA_FORWARD(Connect(n, b));
}

#undef CALVORA_FORWARD

void CORVData_Device::OnRealtimeUpdate(std::uint32_t tick) {
    if (owner) owner->DistributeRealtime(*this, tick);
}

void CORVData_Device::OnRealtimeError(IOSystemResult result) {
    if (owner && owner->deviceEvents) owner->deviceEvents->OnRealtimeError(*this, result);
}

void CORVData_Device::OnConnectionLost() {
    connected = false;
    if (owner && owner->deviceEvents) owner->deviceEvents->OnConnectionLost(*this);
}

void CORVData_Device::OnPinRequired() {
    Prompts* prompts = owner ? owner->prompts() : nullptr;
    if (!prompts) return;
    std::optional<std::string> pin = prompts->enterText("PIN Code Protected ECU", true);
    if (!pin) return;
    DoRequest("set pin code", *pin);
}

CServicesDevice::~CServicesDevice() {
    // The services may still hold a worker that reports to this device: stop it first.
    if (m_services) m_services->Disconnect();
}

#define CALVORA_SERVICES(call) return m_services ? m_services->call : -1

int CServicesDevice::DoRequest(const std::string& n, const std::string& v) {
    CALVORA_SERVICES(DoRequest(n, v));
}
int CServicesDevice::DoQuery(std::string& t) {
    CALVORA_SERVICES(DoQuery(t));
}
int CServicesDevice::ReadRaw(std::size_t n, std::uint8_t* b) {
    CALVORA_SERVICES(ReadRaw(n, b));
}
int CServicesDevice::WriteRaw(std::size_t n, const std::uint8_t* b) {
    CALVORA_SERVICES(WriteRaw(n, b));
}
int CServicesDevice::GetEcuIdentifier(std::string& o) {
    CALVORA_SERVICES(GetEcuIdentifier(o));
}
int CServicesDevice::SetImageEnd(std::uint16_t s, std::uint16_t a) {
    CALVORA_SERVICES(SetImageEnd(s, a));
}
int CServicesDevice::SetImageStart(std::uint16_t s, std::uint16_t a) {
    CALVORA_SERVICES(SetImageStart(s, a));
}
int CServicesDevice::StopRealtimeData() {
    CALVORA_SERVICES(StopRealtimeData());
}
int CServicesDevice::TransferData(std::uint16_t t, std::uint16_t p) {
    CALVORA_SERVICES(TransferData(t, p));
}
int CServicesDevice::StartRecordModeTwo(std::uint16_t a, std::uint16_t b) {
    CALVORA_SERVICES(StartRecordModeTwo(a, b));
}
int CServicesDevice::StartRealtimeData() {
    CALVORA_SERVICES(StartRealtimeData());
}
int CServicesDevice::ReleaseRecord(std::uint32_t k, std::uint8_t p) {
    CALVORA_SERVICES(ReleaseRecord(k, p));
}
int CServicesDevice::ActivateRecord(std::uint32_t k, std::uint32_t f, std::uint32_t l, int d,
                                    std::uint8_t p, std::uint8_t m) {
    CALVORA_SERVICES(ActivateRecord(k, f, l, d, p, m));
}
int CServicesDevice::DeleteRecord(std::uint32_t k) {
    CALVORA_SERVICES(DeleteRecord(k));
}
int CServicesDevice::CreateRecord(std::uint32_t k, const CommsRecordBinding& b) {
    CALVORA_SERVICES(CreateRecord(k, b));
}
int CServicesDevice::Disconnect() {
    CALVORA_SERVICES(Disconnect());
}
int CServicesDevice::Connect(const std::string& n, int b) {
    CALVORA_SERVICES(Connect(n, b));
}

#undef CALVORA_SERVICES

}  // namespace calvora
