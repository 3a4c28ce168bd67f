#pragma once
// What the comms services of the USB-connected and the CAN ECUs share: both own a USB interface
// device and an ECU system driven through it, take the same protocol settings as named
// requests, and run transfers, code downloads, special functions and queries the same way. A
// small table (LinkServicesKind) holds where they differ; each adds its own connect, data erase
// and realtime steps.
//
// Threads: every call comes from one (the user-interface) thread. During an operation that
// thread waits inside the system's run operation; the worker reports progress through the
// transaction watcher side, and realtime updates through the realtime watcher side.

#include <cstdint>
#include <memory>
#include <string>

#include "comms/CommsServices.h"
#include "comms/IOLinkECUSystem.h"
#include "comms/IOUSBDevice.h"

namespace calvora {

// Results of the named requests and queries of the USB and CAN services.
namespace LinkRequestResult {
inline constexpr int Unknown = -1;
inline constexpr int Taken = 1;
inline constexpr int Failed = 2;  // erase, special function: failure or busy
}  // namespace LinkRequestResult

namespace LinkCodeDownloadResult {
inline constexpr int Done = 1;
inline constexpr int Busy = 2;    // no device, or the system is not idle
inline constexpr int NoFile = 3;  // the code file could not be read or has no valid line
inline constexpr int EraseFailed = 7;
inline constexpr int NoResponse = 16;  // NORESPONSE or TIMEOUT (wins over a checksum failure)
inline constexpr int Checksum = 17;
inline constexpr int MemoryAccess = 18;
inline constexpr int BadResponse = 19;  // wins over every other cause
inline constexpr int OtherFailure = 0;
}  // namespace LinkCodeDownloadResult

namespace LinkQueryResult {
inline constexpr int Answered = 1;
inline constexpr int Failed = 2;  // the ECU did not answer, or the question is not known
inline constexpr int Busy = 3;    // no device, or the system is not idle
}  // namespace LinkQueryResult

// The CPU mask a code file asks for, read from its file name (upper-cased, parts separated by
// '_'): 2 when its first part starts with the dual-processor model code or its third part is
// the dual-processor board code, else 0xFF (every processor).
std::uint8_t CodeFileCPUMask(const std::string& path);

// The result of a failed code send on USB and CAN: the later causes win over the earlier ones.
int LinkCodeSendResult(IOSystemResult result);

// The result of a data download on USB and CAN (the data class carried by the data download of
// the protocol) that did not succeed: an ECU that stopped answering, a chunk of the data that
// did not go, or (allSent) the end of the download.
int LinkDataDownloadResult(IOSystemResult result, bool allSent);

// The protocol settings the USB and CAN services both take as named requests.
struct LinkSettings {
    std::string codeSource;
    std::uint16_t specialSendCode = 0;
    std::string specialSendString;
    std::string securityKey;
    bool duplexStream = false;

    // Back to the defaults; the key's characters are overwritten first.
    void Reset();
};

// Where the USB and the CAN services differ in the steps they share.
struct LinkServicesKind {
    bool can = false;                     // transfer failures are reported with the CAN messages
    std::uint32_t pauseAfterEraseMs = 0;  // between code erase and code send
    bool unlockBeforeCodeErase = false;   // the code erase unlocks the ECU first
    const char* transferLog = nullptr;
    const char* codeLog = nullptr;
    const char* functionLog = nullptr;
    const char* dataDownloadLog = nullptr;
};

class CLinkServices : public CCommsServices {
  public:
    ~CLinkServices() override;

    // The setting requests ("set unlock", "release unlock", "code download source file", "code
    // download transfer speed", "special send code", "special send string", "duplex stream")
    // and "code download start", "erase start", "special function start".
    int DoRequest(const std::string& name, const std::string& value) override;
    // "boot id?" and "serial?": the answer replaces the text.
    int DoQuery(std::string& text) override;
    // 0 with the identifier, 1 no device or busy, 2 the ECU did not answer.
    int GetEcuIdentifier(std::string& out) override;
    // Load/send of the active transfer records with the user messages; the result codes of
    // TransferResultCode, 2 without device or system, 1 when busy.
    int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize) override;
    int Disconnect() override;

    // The core transfer without messages: IGNORED when there was nothing to do.
    IOSystemResult Transfer();

    CIOUSBDevice* PortDevice() const { return m_port.get(); }
    const std::string& CodeSourceFile() const { return m_settings.codeSource; }
    std::uint16_t SpecialSendCode() const { return m_settings.specialSendCode; }
    const std::string& SpecialSendString() const { return m_settings.specialSendString; }
    bool HasSecurityKey() const { return !m_settings.securityKey.empty(); }
    bool IsDuplexStream() const { return m_settings.duplexStream; }

  protected:
    CLinkServices(CIORealtimeWatcher* owner, Prompts* prompts, std::string syslogFolder,
                  const LinkServicesKind& kind);

    void ResetServices() override;

    bool ready() const { return m_system && m_port; }
    bool idle() const { return ready() && m_system->GetState() == SystemState::Idle; }
    CIOLinkECUSystem* linkSystem() const { return m_system.get(); }
    const std::string& connection() const { return m_connection; }
    const LinkSettings& settings() const { return m_settings; }

    // Takes a new connection named name: the system (driving a device of port) is given the
    // security key and the wait pump.
    void adopt(const std::string& name, std::unique_ptr<CIOUSBDevice> port,
               std::unique_ptr<CIOLinkECUSystem> system);
    // Stops and lets go of the connection; the system goes before the interface.
    void dropConnection();

    // "erase start": Taken or Failed.
    virtual int eraseData() = 0;
    // One system operation in its own frame with the progress window: Taken or Failed.
    int runOperation(IOSystemResult (CIOSystem::*run)(), const std::string& title,
                     const std::string& text, const char* logFile);
    // The send-command operation with command and text, with the function window, logged as
    // logFile: Taken, or Failed (also when busy).
    int sendCommand(std::uint16_t command, const std::string& text, const char* logFile);

  private:
    int settingRequest(const std::string& name, const std::string& value);
    int codeDownload();
    int dataDownload();

    LinkServicesKind m_kind;
    std::unique_ptr<CIOUSBDevice> m_port;
    std::unique_ptr<CIOLinkECUSystem> m_system;  // drives a device of m_port: goes first

    // Protocol settings.
    std::string m_connection;
    LinkSettings m_settings;
};

}  // namespace calvora
