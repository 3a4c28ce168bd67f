#pragma once
// The comms services of an ECU on an RS232 port. They own the serial port device and the RS232
// ECU system of the connection, keep the protocol settings the configuration sends as named
// requests, and run loads, sends, code downloads, erases, special functions and realtime data
// for the device model.
//
// Threads: every call comes from one (the user-interface) thread. During an operation that
// thread waits inside the system's run operation; the worker reports progress through the
// transaction watcher side, and realtime updates through the realtime watcher side.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comms/CommsServices.h"
#include "comms/IOSerialECUDevice.h"
#include "comms/IOSerialECUSystem.h"
#include "comms/IOWatcher.h"

namespace calvora {


// One ECU family of the transfer speed table: the first four characters of the identifier.
struct SerialEcuFamily {
    const char* code;
    std::uint8_t speedMode;  // 1 or 2
    std::uint32_t loadLimit;
    std::uint32_t sendLimit;
    bool singleSession;  // false: every range is sent in a download session of its own
};

// The family of an identifier, or null when it is not in the table.
const SerialEcuFamily* FindSerialEcuFamily(const std::string& identifier);

// Load/send speed of a "batch baud code" or base baud of a connect baud code: 1-5 give 9600,
// 19200, 38400, 57600, 128000; anything else 4800.
std::uint32_t SerialBaudFromCode(int code);

// Results of the named requests and operations.
namespace SerialRequestResult {
inline constexpr int Unknown = -1;
inline constexpr int Taken = 1;
inline constexpr int Failed = 2;  // erase, special function, ecu unlock/lock: failure or busy
}  // namespace SerialRequestResult

namespace CodeDownloadResult {
inline constexpr int Done = 1;
inline constexpr int Busy = 2;    // no device, or the system is not idle
inline constexpr int NoFile = 3;  // the code file could not be read or has no valid line
inline constexpr int CommandFailed = 6;     // the erase request was not written: ECU untouched
inline constexpr int EraseFailed = 7;       // the ECU gave no permission to erase
inline constexpr int EraseUnconfirmed = 8;  // the ECU did not confirm the erase
inline constexpr int NoResponse = 16;  // NORESPONSE or TIMEOUT (wins over a checksum failure)
inline constexpr int Checksum = 17;
inline constexpr int OtherFailure = 0;
}  // namespace CodeDownloadResult

// The result of a code send that did not succeed, from the system's result and the ECU's last
// handshake character (0 when none came). The handshakes of a checksum failure ('C') and of no
// answer give 17 and 16; the boot loader's own status characters ('1'..'9', 0xFF) and any other
// printable character are passed on as they are, for the message table to name them.
int SerialCodeSendResult(IOSystemResult result, std::uint8_t handshake);

// The result of a code erase that did not succeed, from how far it came.
int SerialCodeEraseResult(CodeEraseStage stage);

// A data download through the RS232 boot loader is sent like code: a segment address record
// (the page command) before the data of each 64 KB segment, then data records of 32 bytes, the
// last one shorter when the data does not fill it, then the end record.
enum class DataLineKind : std::uint8_t { Page, Data, Remainder };
struct SerialDataLines {
    std::vector<std::string> lines;  // each ending in CR LF
    std::vector<DataLineKind> kinds;
};
// Empty when the data is empty or runs past the 20-bit address space of segment records.
SerialDataLines MakeSerialDataLines(std::uint64_t start, std::span<const std::uint8_t> data);
// The results of a data download whose erase or send did not succeed. linesSent is where the
// send stopped (the line count when only the end record was left).
int SerialDataEraseResult(CodeEraseStage stage);
int SerialDataSendResult(IOSystemResult result, std::uint8_t handshake,
                         const std::vector<DataLineKind>& kinds, std::size_t linesSent);

namespace SerialQueryResult {
inline constexpr int Answered = 1;
inline constexpr int Failed = 5;
}  // namespace SerialQueryResult

class CSerialServices : public CCommsServices {
  public:
    // portResolver turns "COMn" port names into device paths (empty: COMn is /dev/ttyS<n-1>);
    // syslogFolder is where the communications logs are written after each operation (empty:
    // none written).
    CSerialServices(CIORealtimeWatcher* owner, Prompts* prompts,
                    CIOSerialDevice::PortResolver portResolver = {}, std::string syslogFolder = {});
    ~CSerialServices() override;

    int DoRequest(const std::string& name, const std::string& value) override;
    // "boot id?" and "serial?": the answer replaces the text. 1 answered (an unknown question
    // too, with an empty answer), 5 failed (also without a device or while busy).
    int DoQuery(std::string& text) override;
    // 0 all bytes went, 1 no device or busy, 2 the port did not open, 3 not all bytes went.
    int ReadRaw(std::size_t count, std::uint8_t* buffer) override;
    int WriteRaw(std::size_t count, const std::uint8_t* buffer) override;
    // 0 with the identifier, 1 no device or busy, 2 the ECU did not answer.
    int GetEcuIdentifier(std::string& out) override;
    int StopRealtimeData() override;
    // 0 started, 1 busy, 2 no device or system, or the realtime data could not be set up.
    int StartRealtimeData() override;
    // Load/send of the active transfer records with the user messages; the result codes of
    // TransferResultCode, 2 without device or system, 1 when busy.
    int TransferData(std::uint16_t timeOuts, std::uint16_t packetSize) override;
    int Disconnect() override;
    // 0 connected, 1 the port could not be opened.
    int Connect(const std::string& name, int baudCode) override;

    // The core transfer without messages: IGNORED when there was nothing to do.
    IOSystemResult Transfer();

    // Serial debug mode logs every byte of the operations.
    void SetSerialDebug(bool on) { m_serialDebug = on; }

    // State, for the device, tools and tests.
    CIOSerialECUSystem* System() const { return m_system.get(); }
    CIOSerialECUDevice* PortDevice() const { return m_device.get(); }
    const std::string& PortName() const { return m_portName; }
    std::uint32_t BaseBaud() const { return m_baseBaud; }
    std::uint32_t LoadSendSpeed() const { return m_loadSendSpeed; }
    bool IsPinEnabled() const { return m_pinEnabled; }
    std::uint16_t PinCode() const { return m_pin; }
    bool IsMemoryCheckEnabled() const { return m_memoryCheck; }
    std::uint8_t MemoryPage() const { return m_memoryPage; }
    std::uint8_t MemoryOffset() const { return m_memoryOffset; }
    const std::string& CodeSourceFile() const { return m_codeSource; }
    std::uint32_t CodeSpeed() const { return m_codeSpeed; }
    const std::string& BootBlockId() const { return m_bootBlockId; }
    bool IsDuplexStream() const { return m_duplexStream; }
    std::uint8_t SpecialSendCode() const { return m_specialSendCode; }
    std::uint8_t SpecialConfirmCode() const { return m_specialConfirmCode; }
    std::uint8_t SpecialReceiveCode() const { return m_specialReceiveCode; }
    const std::string& SpecialSendString() const { return m_specialSendString; }
    std::uint32_t SpecialTimeout() const { return m_specialTimeout; }
    bool HasSecurityKey() const { return !m_securityKey.empty(); }

  protected:
    void ResetServices() override;

  private:
    void resetSettings();
    bool ready() const { return m_system && m_device; }
    bool idle() const { return ready() && m_system->GetState() == SystemState::Idle; }
    void dropConnection();

    int codeDownload();
    int dataDownload();
    void useBootBlockFlashProtocol();
    int eraseData();
    int specialFunction();
    int fetchPinCode();
    int sendPinCode(const std::string& value);
    int securityRequest(bool unlock, const std::string& code);
    void setStatusBlob(const std::string& value);

    // The frame of the long operations: log, watchers, progress window, run, log file.
    void beginOperation();
    void endOperation(const char* logFile);
    IOSystemResult runWithWindow(IOSystemResult (CIOSystem::*run)(), const std::string& title,
                                 const std::string& text, bool show);

    CIOSerialDevice::PortResolver m_portResolver;
    bool m_serialDebug = false;

    std::unique_ptr<CIOSerialECUDevice> m_device;
    std::unique_ptr<CIOSerialECUSystem> m_system;

    // Protocol settings.
    std::string m_portName;
    std::uint32_t m_baseBaud = 4800;
    std::uint32_t m_loadSendSpeed = 19200;
    std::string m_securityKey;
    bool m_memoryCheck = false;
    std::uint8_t m_memoryPage = 0;
    std::uint8_t m_memoryOffset = 0;
    bool m_pinEnabled = false;
    std::uint16_t m_pin = 0;
    bool m_savedPinEnabled = false;
    std::uint16_t m_savedPin = 0;
    std::string m_codeSource;
    std::uint32_t m_codeSpeed = 57600;
    std::string m_bootBlockId;
    std::uint8_t m_specialSendCode = 0;
    std::uint8_t m_specialConfirmCode = 0;
    std::string m_specialSendString;
    std::uint8_t m_specialReceiveCode = 0;
    std::uint32_t m_specialTimeout = 10000;
    bool m_duplexStream = false;
    std::uint8_t m_transferSpeedMode = 0;
    std::uint32_t m_loadLimit = 9600;
    std::uint32_t m_sendLimit = 4800;
};

}  // namespace calvora
