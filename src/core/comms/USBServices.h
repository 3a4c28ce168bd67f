#pragma once
// The comms services of an ECU connected directly by USB. They own the USB interface device and
// the USB ECU system of the connection, keep the few protocol settings a USB ECU takes as named
// requests, and run loads, sends, code downloads, data erases, special functions and realtime
// data for the device model.
//
// Threads: every call comes from one (the user-interface) thread. During an operation that
// thread waits inside the system's run operation; the worker reports progress through the
// transaction watcher side, and realtime updates through the realtime watcher side.

#include <cstdint>
#include <memory>
#include <string>

#include "comms/CommsServices.h"
#include "comms/IOUSBDevice.h"
#include "comms/IOUSBECUSystem.h"

namespace calvora {

// The result codes of the USB services are those the CAN services share.
inline std::uint8_t USBCodeFileCPUMask(const std::string& path) {
    return CodeFileCPUMask(path);
}
namespace USBRequestResult = LinkRequestResult;
namespace USBCodeDownloadResult = LinkCodeDownloadResult;
namespace USBQueryResult = LinkQueryResult;

class CUSBServices : public CCommsServices {
  public:
    // syslogFolder is where the communications logs are written after each operation (empty:
    // none written).
    CUSBServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder = {});
    ~CUSBServices() override;

    int DoRequest(const std::string& name, const std::string& value) override;
    // "boot id?" and "serial?": the answer replaces the text.
    int DoQuery(std::string& text) override;
    // 0 with the identifier, 1 no device or busy, 2 the ECU did not answer.
    int GetEcuIdentifier(std::string& out) override;
    int StopRealtimeData() override;
    // 0 started, 1 busy, 2 no device or system, or the realtime data could not be set up.
    int StartRealtimeData() override;
    // Load/send of the active transfer records with the user messages; the result codes of
    // TransferResultCode, 2 without device or system, 1 when busy.
    int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize) override;
    int Disconnect() override;
    // name is the interface's device path ("sim:..." or "usb:..."); the baud code is not used.
    // 0 connected, 1 the interface could not be opened.
    int Connect(const std::string& name, int baudCode) override;

    // The core transfer without messages: IGNORED when there was nothing to do.
    IOSystemResult Transfer();

    CIOUSBECUSystem* System() const { return m_system.get(); }
    CIOUSBDevice* PortDevice() const { return m_device.get(); }
    const std::string& DevicePath() const { return m_devicePath; }
    const std::string& CodeSourceFile() const { return m_settings.codeSource; }
    std::uint16_t SpecialSendCode() const { return m_settings.specialSendCode; }
    const std::string& SpecialSendString() const { return m_settings.specialSendString; }
    bool HasSecurityKey() const { return !m_settings.securityKey.empty(); }
    bool IsDuplexStream() const { return m_settings.duplexStream; }

  protected:
    void ResetServices() override;

  private:
    void resetSettings();
    bool ready() const { return m_system && m_device; }
    bool idle() const { return ready() && m_system->GetState() == SystemState::Idle; }
    void dropConnection();
    void detachLog();

    int codeDownload();
    int eraseData();
    int specialFunction();

    std::unique_ptr<CIOUSBDevice> m_device;
    std::unique_ptr<CIOUSBECUSystem> m_system;

    // Protocol settings.
    std::string m_devicePath;
    LinkSettings m_settings;
};

}  // namespace calvora
