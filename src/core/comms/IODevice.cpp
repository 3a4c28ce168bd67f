/*
 * Holds a device's child devices, identifiers, state bytes, log pointer and a command mutex that
 * records which thread owns it, so only that thread can release it.
 */
#include "comms/IODevice.h"

namespace calvora {

// Releases the command lock only when the destroying thread holds it; otherwise the call does
// nothing.
CIODevice::~CIODevice() {
    UnlockCommand();
}

void CIODevice::Clear() {
    for (auto& child : m_children) {
        if (child) child->Clear();
    }
    m_children.clear();
    m_identifier.clear();
    m_bootBlockIdentifier.clear();
    m_serialNumber.clear();
    m_state = 0;
    m_previousState = 0;
    m_wasConnected = false;
    m_answered = 0;
    m_bulk = 0;
    m_log = nullptr;
}

void CIODevice::SetState(std::uint8_t state) {
    const std::uint8_t current = m_state.load();
    if (state == current) return;
    m_previousState = current;
    // Set once the state moves away from a non-zero value and kept until Clear.
    if (current != 0) m_wasConnected = true;
    m_state = state;
}

void CIODevice::SetChildrenState(std::uint8_t state) {
    for (auto& child : m_children) {
        if (child) child->SetState(state);
    }
}

void CIODevice::LockCommand() {
    m_commandMutex.lock();
    m_commandOwner = std::this_thread::get_id();
}

void CIODevice::UnlockCommand() {
    // An unlock from a thread other than the owner is ignored, so it never releases a mutex that
    // another thread holds.
    if (m_commandOwner.load() != std::this_thread::get_id()) return;
    m_commandOwner = std::thread::id{};
    m_commandMutex.unlock();
}

void CIODevice::Log(std::uint8_t category, std::uint8_t level, std::string_view text) {
    if (m_log) m_log->AddEvent(category, level, text);
}

}  // namespace calvora
