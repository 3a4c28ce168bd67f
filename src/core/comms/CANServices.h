#pragma once
// The comms services of a CAN ECU behind a USB-CAN interface. They own the interface's USB
// device; the CAN device of the connection hangs on the interface (which owns it), and the CAN
// ECU system drives it. The connection string names the interface and the identifier pair.
//
// Threads: every call comes from one (the user-interface) thread. During an operation that
// thread waits inside the system's run operation; the worker reports progress through the
// transaction watcher side, and realtime updates through the realtime watcher side.

#include <cstdint>
#include <memory>
#include <string>

#include "comms/CommsServices.h"
#include "comms/IOCANDevice.h"
#include "comms/IOCANECUSystem.h"
#include "comms/IOUSBDevice.h"

namespace calvora {

// The data erase of a CAN ECU is a command: 11 with the text "G".
inline constexpr std::uint16_t CANEraseDataCommand = 11;
inline constexpr const char* CANEraseDataText = "G";
// The pause after a code erase before the code is sent (the ECU restarts into its loader).
inline constexpr std::uint32_t CANPauseAfterEraseMs = 3000;

class CCANServices : public CCommsServices {
  public:
    // syslogFolder is where the communications logs are written after each operation (empty:
    // none written).
    CCANServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder = {});
    ~CCANServices() override;

    int DoRequest(const std::string& name, const std::string& value) override;
    // "boot id?" and "serial?": the answer replaces the text (a CAN ECU has no boot block
    // identifier to give: that question fails).
    int DoQuery(std::string& text) override;
    // 0 with the identifier, 1 no device or busy, 2 the ECU did not answer.
    int GetEcuIdentifier(std::string& out) override;
    int StopRealtimeData() override;
    // 0 started, 1 busy, 2 no device or system, or the realtime data could not be set up.
    int StartRealtimeData() override;
    // Load/send of the active transfer records with the user messages; the result codes of
    // TransferResultCode (with the two CAN messages), 2 without device or system, 1 when busy.
    int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize) override;
    int Disconnect() override;
    // name is the connection string ("<interface path>+ORVCAN,0,1,<tx>,0,2,<rx>"); the baud
    // code is not used. 0 connected; 2 the string is malformed or the CAN device could not be
    // attached; 1 the interface could not be opened.
    int Connect(const std::string& name, int baudCode) override;

    // The core transfer without messages: IGNORED when there was nothing to do.
    IOSystemResult Transfer();

    CIOCANECUSystem* System() const { return m_system.get(); }
    CIOUSBDevice* PortDevice() const { return m_interface.get(); }
    CIOCANDevice* CANDevice() const { return m_can; }
    const std::string& ConnectionString() const { return m_connection; }
    const std::string& CodeSourceFile() const { return m_settings.codeSource; }
    std::uint16_t SpecialSendCode() const { return m_settings.specialSendCode; }
    const std::string& SpecialSendString() const { return m_settings.specialSendString; }
    bool HasSecurityKey() const { return !m_settings.securityKey.empty(); }
    bool IsDuplexStream() const { return m_settings.duplexStream; }

  protected:
    void ResetServices() override;

  private:
    bool ready() const { return m_system && m_interface && m_can; }
    bool idle() const { return ready() && m_system->GetState() == SystemState::Idle; }
    void dropConnection();

    int codeDownload();
    int eraseData();
    int specialFunction();

    std::unique_ptr<CIOUSBDevice> m_interface;
    CIOCANDevice* m_can = nullptr;  // owned by the interface
    std::unique_ptr<CIOCANECUSystem> m_system;

    // Protocol settings.
    std::string m_connection;
    LinkSettings m_settings;
};

}  // namespace calvora
