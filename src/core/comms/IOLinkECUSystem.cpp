#include "comms/IOLinkECUSystem.h"

namespace calvora {

void CIOLinkECUSystem::ResetSystem() {
    StopThread();
    if (GetState() != SystemState::Idle) return;  // called from inside a wait further up
    resetOwnFields();
    CIOSystem::ResetSystem();
}

void CIOLinkECUSystem::resetOwnFields() {
    m_cpuMask = 0xFF;
    m_commandSet = false;
    m_command = 0;
    m_commandText.clear();
}

bool CIOLinkECUSystem::SetCommand(std::uint16_t command, const std::string& text) {
    if (!isIdle()) return false;
    m_command = command;
    m_commandText = text;
    m_commandSet = true;
    return true;
}

void CIOLinkECUSystem::log(std::uint8_t category, std::uint8_t level, std::string_view text) {
    if (auto* l = GetLog()) l->AddEvent(category, level, text);
}

void CIOLinkECUSystem::deliverFrame(CIORealtimeData& frame, const std::vector<std::uint8_t>& bytes,
                                    std::uint32_t requestTick, std::uint32_t passTick,
                                    bool& changed) {
    if (!frame.Deliver(bytes.data(), bytes.size())) return;
    changed = true;
    frame.DeliverToClients(IsNotifyPerFrame() ? requestTick : passTick);
}

}  // namespace calvora
