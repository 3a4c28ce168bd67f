#pragma once
// A device holds ECU memory the program can read or write: an ECU on a port, a remote ECU behind
// an external data server, or a chipfile. A device does no communication itself: it forwards
// every operation to its services object or, for the base class, to an attached data server.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comms/CommsServices.h"
#include "comms/IOWatcher.h"

namespace calvora {

class CORVVirtualECU;
class CORVData_Device;

// What an external data server answers: the same operations as the comms services.
class IORVDataServer {
  public:
    virtual ~IORVDataServer() = default;
    virtual int Connect(const std::string& name, int baudCode) = 0;
    virtual int Disconnect() = 0;
    virtual int CreateRecord(std::uint32_t key, const CommsRecordBinding& binding) = 0;
    virtual int DeleteRecord(std::uint32_t key) = 0;
    virtual int ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last,
                               int direction, std::uint8_t priority, std::uint8_t mode) = 0;
    virtual int ReleaseRecord(std::uint32_t key, std::uint8_t priority) = 0;
    virtual int StartRealtimeData() = 0;
    virtual int StartRecordModeTwo(std::uint16_t a, std::uint16_t b) = 0;
    virtual int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize) = 0;
    virtual int StopRealtimeData() = 0;
    // The sink through which the server reports back; given once, before the image limits.
    virtual int SetServerSink(CORVData_Device* sink) = 0;
    virtual int SetImageStart(std::uint16_t segment, std::uint16_t address) = 0;
    virtual int SetImageEnd(std::uint16_t segment, std::uint16_t address) = 0;
    virtual int GetEcuIdentifier(std::string& out) = 0;
    virtual int WriteRaw(std::size_t count, const std::uint8_t* buffer) = 0;
    virtual int ReadRaw(std::size_t count, std::uint8_t* buffer) = 0;
    virtual int DoQuery(std::string& text) = 0;
    virtual int DoRequest(const std::string& name, const std::string& value) = 0;
};

// Data servers are created in-process by class identifier.
using DataServerFactory = std::function<std::unique_ptr<IORVDataServer>()>;
void RegisterDataServer(const std::string& classId, DataServerFactory factory);
void UnregisterDataServer(const std::string& classId);

class CORVData_Device {
  public:
    CORVData_Device() = default;
    virtual ~CORVData_Device();
    CORVData_Device(const CORVData_Device&) = delete;
    CORVData_Device& operator=(const CORVData_Device&) = delete;

    std::string displayName;
    std::string path;        // chipfile path, or the port path found for an ECU
    std::string connection;  // USB device path or CAN connection string
    std::string identifier;  // the ECU's software identifier
    CORVVirtualECU* owner = nullptr;
    std::string serverClass;
    std::uint32_t serverArgs[3] = {0, 0, 0};
    bool isEcu = false;
    std::atomic<bool> connected{false};
    bool modem = false;
    bool can = false, usb = false;
    std::uint16_t modemNumbers[2] = {0, 0};
    std::uint16_t canNode = 0, usbIndex = 0;

    virtual bool IsSerial() const { return false; }
    // 0 attached; 2 no such server class; 3 it could not be created.
    virtual int AttachServer(const std::string& classId, std::uint32_t a, std::uint32_t b,
                             std::uint32_t c, std::uint64_t imageStart, std::uint64_t imageEnd);
    virtual void ReleaseServer();
    virtual bool HasServer() const { return m_server != nullptr; }

    // Communication operations: the server's answer, or -1 without one.
    virtual int DoRequest(const std::string& name, const std::string& value);
    virtual int DoQuery(std::string& text);
    virtual int ReadRaw(std::size_t count, std::uint8_t* buffer);
    virtual int WriteRaw(std::size_t count, const std::uint8_t* buffer);
    virtual int GetEcuIdentifier(std::string& out);
    virtual int SetImageEnd(std::uint16_t segment, std::uint16_t address);
    virtual int SetImageStart(std::uint16_t segment, std::uint16_t address);
    virtual int StopRealtimeData();
    virtual int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize);
    virtual int StartRecordModeTwo(std::uint16_t a, std::uint16_t b);
    virtual int StartRealtimeData();
    virtual int ReleaseRecord(std::uint32_t key, std::uint8_t priority);
    virtual int ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last,
                               int direction, std::uint8_t priority, std::uint8_t mode);
    virtual int DeleteRecord(std::uint32_t key);
    virtual int CreateRecord(std::uint32_t key, const CommsRecordBinding& binding);
    virtual int Disconnect();
    virtual int Connect(const std::string& name, int baudCode);

    // Reports from the device's services or server (any thread).
    void OnRealtimeUpdate(std::uint32_t tick);
    void OnRealtimeError(IOSystemResult result);
    void OnConnectionLost();
    // Asks for the PIN and, when given, sends "set pin code" to this device.
    void OnPinRequired();

  private:
    std::unique_ptr<IORVDataServer> m_server;
};

// A device whose operations go to a services object it owns.
class CServicesDevice : public CORVData_Device, public CIORealtimeWatcher {
  public:
    CServicesDevice() = default;
    ~CServicesDevice() override;

    int AttachServer(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                     std::uint64_t) override {
        return 0;
    }
    void ReleaseServer() override {}
    bool HasServer() const override { return true; }

    int DoRequest(const std::string& name, const std::string& value) override;
    int DoQuery(std::string& text) override;
    int ReadRaw(std::size_t count, std::uint8_t* buffer) override;
    int WriteRaw(std::size_t count, const std::uint8_t* buffer) override;
    int GetEcuIdentifier(std::string& out) override;
    int SetImageEnd(std::uint16_t segment, std::uint16_t address) override;
    int SetImageStart(std::uint16_t segment, std::uint16_t address) override;
    int StopRealtimeData() override;
    int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize) override;
    int StartRecordModeTwo(std::uint16_t a, std::uint16_t b) override;
    int StartRealtimeData() override;
    int ReleaseRecord(std::uint32_t key, std::uint8_t priority) override;
    int ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last, int direction,
                       std::uint8_t priority, std::uint8_t mode) override;
    int DeleteRecord(std::uint32_t key) override;
    int CreateRecord(std::uint32_t key, const CommsRecordBinding& binding) override;
    int Disconnect() override;
    int Connect(const std::string& name, int baudCode) override;

    // The device's realtime watcher: the services report here.
    void OnRealtimeUpdate(std::uint32_t tick) override { CORVData_Device::OnRealtimeUpdate(tick); }
    void OnRealtimeError(IOSystemResult r) override { CORVData_Device::OnRealtimeError(r); }

    CCommsServices* Services() const { return m_services.get(); }

  protected:
    void SetServices(std::unique_ptr<CCommsServices> services) { m_services = std::move(services); }

  private:
    std::unique_ptr<CCommsServices> m_services;
};

}  // namespace calvora
