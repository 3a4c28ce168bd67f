#pragma once
// The ECU system of an ECU connected directly by USB: the framework's operations built from the
// USB command set. Data moves in chunks of at most 56 bytes addressed by data class, segment
// and 16-bit address; code goes record by record; realtime values are read as 16-bit words.
//
// Threads: the settings are written by the controlling thread while no worker runs (SetCommand
// refuses otherwise) and read by the worker. The realtime loop reads the frames of the
// framework and hands the values to the callers' containers on the worker thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "comms/IOLinkECUSystem.h"
#include "comms/IOUSBDevice.h"

namespace calvora {

class CIOAddressRange;

class CIOUSBECUSystem : public CIOLinkECUSystem {
  public:
    CIOUSBECUSystem();
    ~CIOUSBECUSystem() override;

    bool PrepareRealtime() override { return BuildRealtimeFrames(1); }
    std::uint32_t GetSystemKind() const override { return 3; }

    IOSystemResult ReadIdentifier(std::string& out) override;
    IOSystemResult ReadSerialNumber(std::string& out) override;
    IOSystemResult ReadBootBlockIdentifier(std::string& out) override;
    // The command byte goes as a 16-bit command word; expected reply and confirmation are not
    // used by USB ECUs.
    IOSystemResult SendImmediateCommand(std::uint8_t command, std::uint8_t expectedReply,
                                        const std::string& text, std::uint8_t confirmation,
                                        std::uint32_t timeoutMs) override;
    IOSystemResult SetSecurityCode(const std::string& code) override;
    IOSystemResult ReadSecurityCode(std::string& out) override;
    IOSystemResult LockDown(const std::string& code) override;
    IOSystemResult ReadWord(std::uint32_t address, std::uint16_t& out) override;

    // The on-board logger (IOUSBECUSystemLogger.cpp). Each is an immediate operation that
    // closes the device afterwards. The setup image lives in data class 4 from address 0; the
    // logged records are uploaded through the interface buffer, data class 4 from offset 0.
    IOSystemResult ReadLoggerProperties(CIOUSBLoggerProperties& out);
    IOSystemResult ReadLoggerStatus(std::uint8_t& status, std::uint32_t& usedBytes);
    IOSystemResult StartLogger();
    IOSystemResult StopLogger();
    // Erase Data naming the logger's memory (4), then the memory status until the erase ends.
    IOSystemResult EraseLoggerMemory();
    IOSystemResult WriteLoggerSetup(std::span<const std::uint8_t> image);
    IOSystemResult ReadLoggerSetup(std::size_t size, std::vector<std::uint8_t>& image);
    // count bytes of logged records into out; progress (done, total) is told after each
    // buffer and may answer false to cancel (result IGNORED).
    using LoggerProgress = std::function<bool(std::uint32_t done, std::uint32_t total)>;
    IOSystemResult UploadLoggerMemory(std::uint32_t count, const LoggerProgress& progress,
                                      std::vector<std::uint8_t>& out);

    // The longest wait for the end of a data erase (ms); refused (false) unless idle.
    bool SetDataEraseTimeout(std::uint32_t ms);
    std::uint32_t GetDataEraseTimeout() const { return m_dataEraseTimeout; }

  protected:
    IOSystemResult DoLoadData() override;
    IOSystemResult DoSendData() override;
    IOSystemResult DoRealtimeLoop() override;
    IOSystemResult DoEraseCode() override;
    IOSystemResult DoSendCode() override;
    IOSystemResult DoSendCommand() override;
    IOSystemResult DoEraseData() override;

  private:
    // The request being gathered by the realtime loop: one word address per position, the frame
    // each position belongs to, and where each frame's words begin.
    struct RealtimeRequest {
        std::vector<std::uint16_t> addresses;
        std::vector<CIORealtimeData*> frames;
        std::vector<bool> starts;
        void clear() {
            addresses.clear();
            frames.clear();
            starts.clear();
        }
    };

    CIOUSBDevice* usb() const;
    void resetOwnFields() override;
    // Opens the device for a thread body; null (failText logged) when it would not open.
    CIOUSBDevice* openDevice(const char* failText);
    // The immediate-operation frame: open, run, and close always or only after success.
    IOSystemResult runImmediateCommand(const std::function<IOPortResult(CIOUSBDevice&)>& command,
                                       bool closeAlways);

    // Unlocks the group security when a key is set; on a failure the device is closed.
    IOSystemResult unlockIfKeySet(CIOUSBDevice& device);
    // A load or send block that can be moved; the fault logged otherwise.
    bool usableBlock(const CIOAddressRange* range);
    IOSystemResult loadBlock(CIOUSBDevice& device, CIOAddressRange* range, std::uint64_t total,
                             std::uint64_t& done);
    IOSystemResult sendBlock(CIOUSBDevice& device, const CIOAddressRange* range,
                             std::uint64_t total, std::uint64_t& done);
    IOSystemResult finishDataWrite(CIOUSBDevice& device);
    // Appends the frame's words; false when they do not fit.
    static bool addFrameToRequest(CIORealtimeData& frame, RealtimeRequest& request);
    IOSystemResult sendRealtimeRequest(CIOUSBDevice& device, const RealtimeRequest& request,
                                       std::uint32_t passTick, bool& changed);
    // A frame too large for one request, read over several and delivered once.
    IOSystemResult readLargeFrame(CIOUSBDevice& device, CIORealtimeData& frame,
                                  std::uint32_t passTick, bool& changed);

    std::uint32_t m_dataEraseTimeout = 8000;
};

}  // namespace calvora
