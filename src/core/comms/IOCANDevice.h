#pragma once
// One CAN ECU behind a USB-CAN interface: a pair of CAN identifiers (requests out, replies in)
// and the two interface message slots set up for them. The ECU is reached through single-frame
// transactions that the interface runs for it, through the interface's own buffer for bulk
// data, and through completion messages the ECU sends by itself when a long job ends.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "comms/IODevice.h"
#include "comms/IOResult.h"
#include "comms/IOUSBDevice.h"

namespace calvora {

// Channel n (1-7) of the device search: requests go out on 0x0CBE1001 + 0x100 n, replies come
// in on 0x0CBE0110 + n.
inline constexpr std::uint32_t CANChannelTransmitBase = 0x0CBE1001;
inline constexpr std::uint32_t CANChannelReceiveBase = 0x0CBE0110;
inline constexpr std::uint32_t CANChannelTransmitId(unsigned channel) {
    return CANChannelTransmitBase + 0x100 * channel;
}
inline constexpr std::uint32_t CANChannelReceiveId(unsigned channel) {
    return CANChannelReceiveBase + channel;
}

// The most address low bytes one realtime request carries.
inline constexpr std::size_t CANMaxRealtimeBytes = 47;

// What a connection string names: the interface's path and mode and the identifier pair.
struct CIOCANConnection {
    std::string path;
    bool specialMode = false;
    std::uint32_t transmitIdentifier = 0;
    std::uint32_t receiveIdentifier = 0;
};

// "<path>+ORVCAN,0,1,<tx>,0,2,<rx>" (or EZUSB for a special-mode interface). False for a
// string without a "+" inside it, with other than seven fields, an unknown kind, or fields that
// are not numbers.
bool ParseCANConnectionString(const std::string& text, CIOCANConnection& out);
// The connection string that names it, in the same form.
std::string BuildCANConnectionString(const CIOCANConnection& connection);

// Progress of a wait for a completion message: stage, total and done (ms).
using CIOCANProgress = std::function<void(std::uint8_t stage, float total, float done)>;

class CIOCANDevice : public CIODevice {
  public:
    CIOCANDevice() = default;
    ~CIOCANDevice() override;

    // Back to the defaults; the identifier pair is kept.
    void Clear() override;
    // Opens the interface and sets up both message slots; false without an interface or when
    // either step fails.
    bool Open() override;
    void Close() override;
    std::uint32_t GetDeviceType() const override { return 16; }
    // "CAN<n>" for the search channels, else "CAN-Tx(<tx>)Rx(<rx>)".
    std::string GetPortName() const override;

    void SetInterface(CIOUSBDevice* usb) { m_interface = usb; }
    CIOUSBDevice* GetInterface() const { return m_interface; }
    // Bus, message slots and identifiers as the interface assigned them.
    void SetSlot(const CIOUSBCanSlot& slot);
    void SetIdentifiers(std::uint32_t transmitId, std::uint32_t receiveId);
    std::uint8_t GetBus() const { return m_bus; }
    std::uint8_t GetTransmitMessage() const { return m_transmitMessage; }
    std::uint8_t GetReceiveMessage() const { return m_receiveMessage; }
    std::uint32_t GetTransmitIdentifier() const { return m_transmitIdentifier; }
    std::uint32_t GetReceiveIdentifier() const { return m_receiveIdentifier; }
    std::uint8_t GetLinkA() const { return m_linkA; }
    std::uint16_t GetLinkB() const { return m_linkB; }

    std::string GetConnectionString() const;

    // ECU requests (single-frame transactions). Each fails with NOPORT without an open
    // interface; an interface error byte gives SECONDARY, a reply other than the expected one
    // TERTIARY, fewer bytes than expected SHORTRESPONSE.
    IOPortResult CanIdentify(std::string& identifier);
    IOPortResult CanReadSerialNumber(std::string& serialNumber);
    IOPortResult CanUnlock(const std::string& key);
    // 1 to 47 address low bytes in one page of segment 0; values gets one byte per address.
    IOPortResult CanReadRealtime(std::uint8_t page, std::span<const std::uint8_t> lows,
                                 std::vector<std::uint8_t>& values);
    // Starts the erase and waits for its completion message within the time the ECU gave.
    IOPortResult CanEraseCode(std::uint8_t cpuMask, const CIOCANProgress& progress,
                              std::uint8_t stage);
    IOPortResult CanEndCodeDownload();
    IOPortResult TerminateDataDownload();
    IOPortResult CanSendCommand(std::uint16_t command, const std::string& text,
                                const CIOCANProgress& progress, std::uint8_t stage);

    // The interface's buffer size (asked for when not yet known); 0 when there is none.
    std::uint16_t GetInterfaceBufferSize();
    // 1 to buffer-size bytes into the interface buffer from its start, in 61-byte pieces.
    IOPortResult WriteDataToInterfaceBuffer(std::span<const std::uint8_t> bytes);
    IOPortResult ReadDataFromInterfaceBuffer(std::uint16_t count, std::vector<std::uint8_t>& bytes);
    // Buffered jobs run by the interface, polled until done or timeoutMs after the first poll.
    IOPortResult DownloadCodeBuffer(std::uint8_t mask, std::uint8_t segment, std::uint16_t count,
                                    std::uint16_t address, std::uint32_t timeoutMs);
    IOPortResult UploadDataBuffer(std::uint8_t dataClass, std::uint8_t segment, std::uint16_t count,
                                  std::uint16_t address, std::uint32_t timeoutMs);
    IOPortResult DownloadDataBuffer(std::uint8_t dataClass, std::uint8_t segment,
                                    std::uint16_t count, std::uint16_t address,
                                    std::uint32_t timeoutMs);
    // Waits for a message on the receive slot; bytes gets its first count data bytes.
    IOPortResult WaitCanMessage(std::uint32_t timeoutMs, std::size_t count,
                                std::vector<std::uint8_t>& bytes, const CIOCANProgress& progress,
                                std::uint8_t stage);

  private:
    bool interfaceOpen() const;
    // One request and its reply: start, wait, read (again while the interface is busy, up to
    // busyLimitMs after the first read). reply holds what came; minimum is the length needed.
    IOPortResult singleFrame(const std::vector<std::uint8_t>& request, std::uint8_t expected,
                             std::size_t minimum, std::uint32_t waitMs, std::uint32_t busyLimitMs,
                             std::vector<std::uint8_t>& reply);
    // A word reply (C0 + first request byte, value) followed by the completion message.
    IOPortResult wordJob(const std::vector<std::uint8_t>& request, bool longForm,
                         const std::vector<std::uint8_t>& completion,
                         const CIOCANProgress& progress, std::uint8_t stage);
    IOPortResult pollProgress(bool code, std::uint32_t firstWaitMs, std::uint32_t timeoutMs);
    // Starts a buffered job on the interface, then waits for its end (pollProgress).
    IOPortResult bufferedJob(IOPortResult (CIOUSBDevice::*start)(const CIOUSBBufferedRequest&),
                             const CIOUSBBufferedRequest& request, bool code,
                             std::uint32_t firstWaitMs, std::uint32_t timeoutMs);
    CIOUSBBufferedRequest bufferedRequest(std::uint16_t count, std::uint16_t address,
                                          std::uint8_t segment, std::uint8_t maskOrClass) const;

    CIOUSBDevice* m_interface = nullptr;
    std::uint8_t m_bus = 0;
    std::uint8_t m_transmitMessage = 0;
    std::uint8_t m_receiveMessage = 0;
    std::uint32_t m_transmitIdentifier = 0;
    std::uint32_t m_receiveIdentifier = 0;
    std::uint8_t m_linkA = 3;
    std::uint16_t m_linkB = 100;
};

}  // namespace calvora
