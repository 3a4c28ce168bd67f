/*
 * Resets this system's own settings before the framework's, stores the send-command operation's
 * command only while idle, and gives the worker three helpers for a download and for realtime.
 * Lines of the code to send are decoded as Intel hex, and address records are turned into a
 * segment number. A realtime frame is handed to its clients only when its bytes changed.
 */
#include "comms/IOLinkECUSystem.h"

#include "platform/Text.h"

namespace calvora {

void CIOLinkECUSystem::ResetSystem() {
    StopThread();
    // If the state is still not Idle after StopThread, nothing is reset, so the settings a running
    // operation reads stay as they are.
    if (GetState() != SystemState::Idle) return;  // called from inside a wait further up
    // resetOwnFields is virtual, so a subclass's override runs here and resets its own fields
    // before the framework's reset.
    resetOwnFields();
    CIOSystem::ResetSystem();
}

void CIOLinkECUSystem::resetOwnFields() {
    // This is the value the field is initialised with.
    m_cpuMask = 0xFF;
    m_commandSet = false;
    m_command = 0;
    m_commandText.clear();
}

bool CIOLinkECUSystem::SetCommand(std::uint16_t command, const std::string& text) {
    // The worker reads these fields without a lock, so they may only be written while no operation
    // runs.
    if (!isIdle()) return false;
    m_command = command;
    m_commandText = text;
    m_commandSet = true;
    return true;
}

void CIOLinkECUSystem::log(std::uint8_t category, std::uint8_t level, std::string_view text) {
    if (auto* l = GetLog()) l->AddEvent(category, level, text);
}

bool CIOLinkECUSystem::decodeCodeLine(const std::string& line, IntelHexRecord& record) {
    if (ParseIntelHexLine(line, record)) return true;
    LogError(LogTransaction, "<- Failed to decode line in intel hex buffer. Line was " +
                                 std::string(TrimControl(line)));
    return false;
}

bool CIOLinkECUSystem::takeSegmentRecord(const IntelHexRecord& record, const std::string& line,
                                         std::uint32_t& segment) {
    // Both record types give the segment in 64 KiB blocks. For a type 2 record with data 10 00,
    // the segment is 0x10 >> 4 = 1; for a type 4 record with data 00 02, it is 2.
    if (record.type == 2 && record.count >= 1) {
        segment = record.data[0] >> 4;
        return true;
    }
    if (record.type == 4 && record.count >= 2) {
        segment = record.data[1];
        return true;
    }
    LogError(LogTransaction, Format("<- Illegal intel hex line type (%02X) found in line %s.",
                                    record.type, std::string(TrimControl(line)).c_str()));
    return false;
}

void CIOLinkECUSystem::deliverFrame(CIORealtimeData& frame, const std::vector<std::uint8_t>& bytes,
                                    std::uint32_t requestTick, std::uint32_t passTick,
                                    bool& changed) {
    // A short reply or an unchanged frame stops here, and changed keeps its earlier value. changed
    // is only ever set to true, so the caller can collect it across several frames.
    if (!frame.Deliver(bytes.data(), bytes.size())) return;
    changed = true;
    frame.DeliverToClients(IsNotifyPerFrame() ? requestTick : passTick);
}

}  // namespace calvora
