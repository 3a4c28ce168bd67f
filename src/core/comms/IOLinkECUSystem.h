#pragma once
// What the ECU systems of the USB-connected and the CAN ECUs have in common: the command of the
// send-command operation, the CPU mask of a code download, the reset of their own settings and
// the hand-over of a realtime frame's values.
//
// Threads: the settings are written by the controlling thread while no worker runs (SetCommand
// refuses otherwise) and read by the worker.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comms/IOSystem.h"
#include "comms/IntelHexLine.h"

namespace calvora {

class CIOLinkECUSystem : public CIOSystem {
  public:
    // Stops the worker; when idle, the own settings and then the framework's are reset.
    void ResetSystem() override;

    // The command of the send-command operation; refused (false) unless idle. It stays until
    // ResetSystem.
    bool SetCommand(std::uint16_t command, const std::string& text);
    void SetCPUMask(std::uint8_t mask) { m_cpuMask = mask; }
    std::uint8_t GetCPUMask() const { return m_cpuMask.load(); }

  protected:
    bool isIdle() const { return GetState() == SystemState::Idle; }
    // Subclasses reset their own fields, then call this.
    virtual void resetOwnFields();
    void log(std::uint8_t category, std::uint8_t level, std::string_view text);

    bool commandSet() const { return m_commandSet; }
    std::uint16_t command() const { return m_command; }
    const std::string& commandText() const { return m_commandText; }

    // A line of the code to send decoded; false (the line logged) when it does not decode.
    bool decodeCodeLine(const std::string& line, IntelHexRecord& record);
    // An address record (type 2 or 4) taken as the segment of the data records after it;
    // false (logged) for any other record.
    bool takeSegmentRecord(const IntelHexRecord& record, const std::string& line,
                           std::uint32_t& segment);

    // Hands a frame's bytes to the frame and, when they changed, to its clients (stamped with
    // the request's tick when notified per frame, else with the walk's).
    void deliverFrame(CIORealtimeData& frame, const std::vector<std::uint8_t>& bytes,
                      std::uint32_t requestTick, std::uint32_t passTick, bool& changed);

  private:
    std::atomic<std::uint8_t> m_cpuMask{0xFF};
    bool m_commandSet = false;
    std::uint16_t m_command = 0;
    std::string m_commandText;
};

}  // namespace calvora
