#pragma once
// The ECU system of a CAN ECU behind a USB-CAN interface: the framework's operations built from
// single-frame requests, buffered transfers through the interface's buffer and the completion
// messages of long ECU jobs. Interface-side failures come back as LAYER1, ECU-side ones (a
// wrong reply or completion message) as LAYER2.
//
// Threads: the settings are written by the controlling thread while no worker runs (the
// setters refuse otherwise) and read by the worker. The realtime loop reads the frames of the
// framework and hands the values to the callers' containers on the worker thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comms/IOCANDevice.h"
#include "comms/IOLinkECUSystem.h"

namespace calvora {

class CIOAddressRange;

class CIOCANECUSystem : public CIOLinkECUSystem {
  public:
    CIOCANECUSystem();
    ~CIOCANECUSystem() override;

    std::uint32_t GetSystemKind() const override { return 2; }

    // The CAN device driven; refused (false) unless idle.
    bool SetDevice(CIOCANDevice* device) { return CIOSystem::SetDevice(device); }
    CIOCANDevice* GetCANDevice() const;

    IOSystemResult ReadIdentifier(std::string& out) override;
    IOSystemResult ReadSerialNumber(std::string& out) override;

    // The services erase data as the send-command operation's command 11 with the text "G".
    void SetCodeMask(std::uint8_t mask) { m_codeMask = mask; }
    std::uint8_t GetCodeMask() const { return m_codeMask.load(); }
    // Time-out of a buffered upload per byte (ms); refused (false) unless idle.
    bool SetUploadTimePerByte(std::uint32_t ms);
    std::uint32_t GetUploadTimePerByte() const { return m_uploadTimePerByte; }

  protected:
    IOSystemResult DoLoadData() override;
    IOSystemResult DoSendData() override;
    IOSystemResult DoRealtimeLoop() override;
    IOSystemResult DoEraseCode() override;
    IOSystemResult DoSendCode() override;
    IOSystemResult DoSendCommand() override;

  private:
    // The request being gathered by the realtime loop: one page, one address low byte per
    // position, the frame each position belongs to and where each frame's bytes begin.
    struct RealtimeRequest {
        bool hasPage = false;
        std::uint8_t page = 0;
        std::vector<std::uint8_t> lows;
        std::vector<CIORealtimeData*> frames;
        std::vector<bool> starts;
        bool empty() const { return lows.empty(); }
        void clear() {
            hasPage = false;
            lows.clear();
            frames.clear();
            starts.clear();
        }
    };
    // A run of code bytes gathered from consecutive data records.
    struct CodeRun {
        std::vector<std::uint8_t> bytes;
        std::uint16_t start = 0;
        std::uint16_t next = 0;
    };

    void resetOwnFields() override;
    CIOCANProgress progress();
    IOSystemResult runImmediateCommand(const std::function<IOPortResult(CIOCANDevice&)>& command);
    // Opens the device, logging the failure; null when it would not open.
    CIOCANDevice* openDevice();
    // Opens the device for a buffered operation (unlocked first when asked): NOPORT when it
    // would not open, INVALIDPARAMETERS (device closed) when the interface has no buffer.
    IOSystemResult openBuffered(bool unlock, CIOCANDevice*& device, std::uint16_t& buffer);
    // The bytes of a load or send list, logged; 0 (the failure logged) when there are none.
    std::uint64_t bytesToMove(const CIOAddressRangeList& list, const char* verb);
    // Logs the failed step of a buffered section and answers its result.
    IOSystemResult sectionFailed(const char* what, IOPortResult r, std::uint16_t section,
                                 std::uint8_t dataClass, std::uint8_t segment, std::uint16_t at);
    void unlockStep(CIOCANDevice& device);

    IOSystemResult loadRange(CIOCANDevice& device, CIOAddressRange& range, std::uint16_t buffer,
                             std::uint64_t total, std::uint64_t& done);
    IOSystemResult sendRange(CIOCANDevice& device, const CIOAddressRange& range,
                             std::uint16_t buffer, std::uint64_t total, std::uint64_t& done);
    IOSystemResult flushRun(CIOCANDevice& device, CodeRun& run, std::uint8_t segment);

    // A frame that no single request can hold (more than 47 bytes, or bytes in two pages).
    static bool needsSplit(CIORealtimeData& frame);
    // Appends the frame's low bytes; false when they do not fit.
    static bool addFrameToRequest(CIORealtimeData& frame, RealtimeRequest& request);
    IOSystemResult sendRealtimeRequest(CIOCANDevice& device, const RealtimeRequest& request,
                                       std::uint32_t passTick, bool& changed);
    // Reads a split frame page by page in requests of at most 47 bytes, delivered once.
    IOSystemResult readSplitFrame(CIOCANDevice& device, CIORealtimeData& frame,
                                  std::uint32_t passTick, bool& changed);
    // Runs a realtime read once more after a failure; the second failure is the result.
    IOSystemResult withRetry(const std::function<IOSystemResult()>& read);

    std::uint32_t m_uploadTimePerByte = 2;
    std::atomic<std::uint8_t> m_codeMask{0};
};

}  // namespace calvora
