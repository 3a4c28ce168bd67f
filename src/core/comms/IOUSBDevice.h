#pragma once
// One USB interface of the family: a USB ECU, or a USB-CAN interface carrying up to four CAN
// ECUs. Every request names a command class and a function; every answer starts with a status
// byte. Each command holds the device lock for its one transaction; the shared link's own
// mutex keeps the transaction whole against other devices opened on the same path.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comms/IODevice.h"
#include "comms/IOResult.h"
#include "comms/USBLink.h"

namespace calvora {

class CIOCANDevice;

// Kind flags derived from the class map.
namespace USBKind {
inline constexpr std::uint8_t Ecu = 1;
inline constexpr std::uint8_t CanInterface = 2;
inline constexpr std::uint8_t CanExtra = 4;
}  // namespace USBKind

// The three key bytes of the protocol switch commands.
inline constexpr std::array<std::uint8_t, 3> USBSwitchKey = {0x5A, 0xA5, 0x3C};

inline constexpr std::uint8_t USBMaxCanDevices = 4;

// The message slots and identifiers given to one CAN device on the interface.
struct CIOUSBCanSlot {
    std::uint8_t bus = 0;
    std::uint8_t transmitMessage = 0;
    std::uint8_t receiveMessage = 0;
    std::uint32_t transmitIdentifier = 0;
    std::uint32_t receiveIdentifier = 0;
};

struct CIOUSBLoggerProperties {
    std::uint8_t byte0 = 0;
    std::uint32_t number = 0;
    std::uint8_t byte5 = 0, byte6 = 0, byte7 = 0, byte8 = 0;
    std::uint16_t word = 0;
};

// Fields of the buffered transfer commands (classes 05h and 06h).
struct CIOUSBBufferedRequest {
    std::uint8_t transmitBus = 0, transmitMessage = 0, receiveBus = 0, receiveMessage = 0;
    std::uint8_t linkA = 0;
    std::uint16_t linkB = 0;
    std::uint16_t count = 0;
    std::uint16_t address = 0;
    std::uint8_t segment = 0;
    std::uint8_t maskOrDataClass = 0;  // code mask (05h), data class (06h)
};

struct CIOUSBSingleFrameRequest {
    std::uint8_t transmitBus = 0, transmitMessage = 0;
    std::uint8_t linkA = 0;
    std::uint8_t receiveBus = 0, receiveMessage = 0;
    std::uint8_t expectedLength = 0;
    std::uint16_t linkB = 0;
    std::vector<std::uint8_t> bytes;
};

class CIOUSBDevice : public CIODevice {
  public:
    CIOUSBDevice() = default;
    ~CIOUSBDevice() override;

    void Clear() override;
    bool Open() override;
    void Close() override;
    std::uint32_t GetDeviceType() const override { return 8; }
    std::string GetPortName() const override { return "USB"; }

    void SetPath(std::string path) { m_path = std::move(path); }
    const std::string& GetPath() const { return m_path; }
    void SetSpecialMode(bool on) { m_specialMode = on ? 1 : 0; }
    bool IsSpecialMode() const { return m_specialMode != 0; }
    void SetInterfaceClass(std::string guid) { m_interfaceClass = std::move(guid); }
    const std::string& GetInterfaceClass() const { return m_interfaceClass; }
    bool IsOpen() const;
    // Why the last Open failed (None after a good one).
    USBOpenError LastOpenError() const { return m_openError; }

    const std::array<std::uint8_t, 32>& GetClassMap() const { return m_classMap; }
    std::uint8_t GetKindFlags() const { return m_kindFlags; }
    std::uint8_t GetUSBDeviceType() const { return m_deviceType; }
    std::uint16_t GetBufferSize() const { return m_bufferSize; }
    std::uint8_t GetCanDeviceCount() const { return m_canCount; }
    const std::vector<CIOUSBCanSlot>& GetCanSlots() const { return m_canSlots; }

    // One request and its answer. status is the answer's first byte; reply the rest (at most
    // capacity bytes are accepted in normal mode; a longer answer is invalid).
    IOPortResult Transact(std::uint8_t cls, std::uint8_t fun, std::span<const std::uint8_t> request,
                          std::size_t capacity, std::uint8_t& status,
                          std::vector<std::uint8_t>& reply);
    // The status byte's meaning.
    static IOPortResult StatusToResult(std::uint8_t status);

    // Class 00h.
    IOPortResult ReadIdentifier(std::string& identifier);
    IOPortResult ReadBootBlockIdentifier(std::string& identifier);
    IOPortResult ReadSerialNumber(std::string& serialNumber);
    IOPortResult ReadSupportedClasses(std::array<std::uint64_t, 4>& classes);
    // Class 01h.
    IOPortResult ReadDeviceType(std::uint8_t& type);
    // Class 02h. direction: 0 transmit, 4 receive.
    IOPortResult SetupCanMessage(std::uint8_t bus, std::uint8_t message, std::uint32_t identifier,
                                 std::uint8_t direction);
    IOPortResult ReceiveCanMessage(std::uint8_t bus, std::uint8_t message,
                                   std::array<std::uint8_t, 9>& data);
    // Class 03h: the interface's own buffer.
    IOPortResult ReadBufferSize(std::uint16_t& size);
    IOPortResult SetBufferPointer(std::uint16_t offset);
    // At most 61 bytes are asked for; bytes gets what was given.
    IOPortResult ReadDataFromBuffer(std::uint8_t count, std::vector<std::uint8_t>& bytes);
    // 1 to 61 bytes, else refused without a transfer.
    IOPortResult WriteDataToBuffer(std::span<const std::uint8_t> bytes, std::uint8_t& answer);
    // Class 04h.
    IOPortResult StartSingleFrameTransaction(const CIOUSBSingleFrameRequest& request);
    IOPortResult ReadSingleFrameTransaction(std::uint8_t& interfaceError,
                                            std::vector<std::uint8_t>& bytes);
    // Classes 05h and 06h.
    IOPortResult StartBufferedCodeDownload(const CIOUSBBufferedRequest& request);
    IOPortResult GetCodeDownloadProgress(std::uint8_t& error, std::uint16_t& progress);
    IOPortResult StartBufferedDataUpload(const CIOUSBBufferedRequest& request);
    IOPortResult StartBufferedDataDownload(const CIOUSBBufferedRequest& request);
    IOPortResult GetDataTransferProgress(std::uint8_t& error, std::uint16_t& progress);
    // Class 07h.
    IOPortResult GetDataLoggerProperties(CIOUSBLoggerProperties& properties);
    IOPortResult GetLoggingSystemStatus(std::uint8_t& status, std::uint32_t& number);
    IOPortResult StartLogging();
    IOPortResult StopLogging();
    // Class 08h. Write Data takes 1 to 56 bytes (else refused); Read Data asks for at most 56.
    IOPortResult WriteData(std::uint8_t dataClass, std::uint8_t segment, std::uint16_t address,
                           std::span<const std::uint8_t> bytes);
    IOPortResult ReadData(std::uint8_t dataClass, std::uint8_t segment, std::uint16_t address,
                          std::uint32_t count, std::vector<std::uint8_t>& bytes);
    IOPortResult TerminateDataWrite();
    IOPortResult GetMemoryStatus(std::uint8_t& status);
    // At most 30 addresses are read; values gets one word per address read.
    IOPortResult ReadRealtime16(std::span<const std::uint16_t> addresses,
                                std::vector<std::uint16_t>& values);
    IOPortResult EraseData(std::uint8_t value);
    // Class 09h.
    IOPortResult EraseCode(std::uint16_t& eraseMs);
    IOPortResult WriteCode(std::uint8_t segment, std::uint16_t address,
                           std::span<const std::uint8_t> bytes);
    IOPortResult TerminateCodeWrite();
    // Class 0Ah. The text may hold at most 57 characters (one packet).
    IOPortResult SendLegacyCommand(std::uint16_t command, std::uint16_t timeoutMs,
                                   const std::string& text);
    IOPortResult SendVirtualMappingKnob(std::uint16_t value);
    // Class 0Bh.
    IOPortResult SwitchToDefaultProtocol();
    // Class 0Ch. Codes are 1 to 61 characters, else refused without a transfer.
    IOPortResult LockDown();
    IOPortResult GetGroupSecurityCode(std::string& code);
    IOPortResult SetGroupSecurityCode(const std::string& code);
    IOPortResult UnlockGroupSecurity(const std::string& code);
    // The protocol switch of special-mode interfaces; any answer counts.
    IOPortResult SwitchSpecialToORV();

    // CAN devices. The caller's assign sets the device's own fields from the slot (interface,
    // bus, messages, identifiers); the device is then appended to the children. Each device
    // gets slots no other device on this interface holds.
    using CanAssign = std::function<void(CIODevice&, const CIOUSBCanSlot&)>;
    IOPortResult AttachCanDevice(std::unique_ptr<CIODevice> device, std::uint32_t transmitId,
                                 std::uint32_t receiveId, const CanAssign& assign);
    using CanFactory = std::function<std::unique_ptr<CIODevice>(const CIOUSBCanSlot&)>;
    IOPortResult SearchCanId(std::uint32_t transmitId, std::uint32_t receiveId,
                             const CanFactory& make);
    // The same for CAN devices: the device gets this interface, its slot and identifiers.
    IOPortResult AttachCanDevice(std::unique_ptr<CIOCANDevice> device, std::uint32_t transmitId,
                                 std::uint32_t receiveId);
    IOPortResult SearchCanId(std::uint32_t transmitId, std::uint32_t receiveId);
    // Asks every CAN device still in state 1 for its identifier; one that answers goes to
    // state 3 and is marked answered. The number that answered.
    int IdentifyCan();
    // The CAN device holding this identifier pair, or null.
    CIOCANDevice* FindCanDevice(std::uint32_t transmitId, std::uint32_t receiveId) const;

  private:
    // Transact under the device lock, logging the command's name first.
    IOPortResult command(const char* name, std::uint8_t cls, std::uint8_t fun,
                         std::span<const std::uint8_t> request, std::size_t capacity,
                         std::vector<std::uint8_t>& reply);
    IOPortResult exchange(std::span<const std::uint8_t> packet, std::size_t capacity, bool special,
                          std::vector<std::uint8_t>& answer);
    IOPortResult startBufferedData(const char* name, std::uint8_t fun,
                                   const CIOUSBBufferedRequest& request);
    IOPortResult progress(const char* name, std::uint8_t cls, std::uint8_t fun, std::uint8_t& error,
                          std::uint16_t& value);
    IOPortResult sendCode(const char* name, std::uint8_t fun, const std::string& code);
    // The first free pair of slots, false when four devices hold slots.
    bool freeSlot(CIOUSBCanSlot& slot) const;
    IOPortResult setupSlot(const CIOUSBCanSlot& slot);
    void logPacket(const char* lead, std::span<const std::uint8_t> bytes, std::size_t requested);

    std::uint8_t m_specialMode = 0;
    std::string m_interfaceClass;
    std::string m_path;
    USBOpenError m_openError = USBOpenError::None;
    std::shared_ptr<CIOUSBLink> m_link;
    std::array<std::uint8_t, 32> m_classMap{};
    std::uint8_t m_kindFlags = 0;
    std::uint8_t m_deviceType = 0;
    std::uint16_t m_bufferSize = 0;
    std::uint8_t m_canCount = 0;
    std::vector<CIOUSBCanSlot> m_canSlots;
};

}  // namespace calvora
