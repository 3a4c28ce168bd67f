#pragma once
// A port device: the program's handle on one channel to an ECU (a serial port, the USB bus, one
// USB interface, one CAN address pair). Carries the ECU's identity, the connection state kept by
// the device search, a lock for commands that must not interleave, the devices found behind it,
// and a non-owning pointer to the communications log of the running operation.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comms/IOCommsLogger.h"

namespace calvora {

// Connection states kept by the device search.
namespace DeviceState {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t New = 1;
inline constexpr std::uint8_t Ready = 3;
inline constexpr std::uint8_t BootMode = 8;
inline constexpr std::uint8_t Lost = 9;
}  // namespace DeviceState

class CIODevice {
  public:
    CIODevice() = default;
    virtual ~CIODevice();
    CIODevice(const CIODevice&) = delete;
    CIODevice& operator=(const CIODevice&) = delete;

    // Deletes all children and empties the strings, states, flags and log pointer.
    virtual void Clear();
    virtual bool Open() { return false; }
    virtual void Close() {}
    // 1 serial, 3 serial ECU, 4 USB bus, 8 USB interface, 16 CAN.
    virtual std::uint32_t GetDeviceType() const = 0;
    virtual std::string GetPortName() const { return {}; }

    // Remembers the previous state and the was-connected flag on a change.
    void SetState(std::uint8_t state);
    void SetChildrenState(std::uint8_t state);
    std::uint8_t GetState() const { return m_state.load(); }
    std::uint8_t GetPreviousState() const { return m_previousState.load(); }
    bool WasConnected() const { return m_wasConnected.load(); }
    void SetWasConnected(bool value) { m_wasConnected = value; }
    bool Answered() const { return m_answered.load() != 0; }
    void SetAnswered(bool value) { m_answered = value ? 1 : 0; }

    // Brackets one command that must not interleave with another thread's. UnlockCommand is
    // safe to call twice and from a thread that does not hold the lock (it does nothing then).
    void LockCommand();
    void UnlockCommand();

    void SetLog(CIOCommsLogger* log) { m_log = log; }
    CIOCommsLogger* GetLog() const { return m_log; }
    void Log(std::uint8_t category, std::uint8_t level, std::string_view text);

    const std::string& GetIdentifier() const { return m_identifier; }
    void SetIdentifier(std::string value) { m_identifier = std::move(value); }
    const std::string& GetBootBlockIdentifier() const { return m_bootBlockIdentifier; }
    void SetBootBlockIdentifier(std::string value) { m_bootBlockIdentifier = std::move(value); }
    const std::string& GetSerialNumber() const { return m_serialNumber; }
    void SetSerialNumber(std::string value) { m_serialNumber = std::move(value); }

    std::vector<std::unique_ptr<CIODevice>>& Children() { return m_children; }
    const std::vector<std::unique_ptr<CIODevice>>& Children() const { return m_children; }

  protected:
    // Sets the bulk flag for its lifetime, restoring the earlier value after.
    class BulkScope {
      public:
        explicit BulkScope(CIODevice& d) : m_device(d), m_saved(d.m_bulk) { d.m_bulk = 1; }
        ~BulkScope() { m_device.m_bulk = m_saved; }
        BulkScope(const BulkScope&) = delete;
        BulkScope& operator=(const BulkScope&) = delete;

      private:
        CIODevice& m_device;
        std::uint8_t m_saved;
    };

    bool IsBulk() const { return m_bulk != 0; }
    // True when per-byte lines would be kept: a logger at "BY" and no bulk operation running.
    bool WantsByteLines() const { return m_log && m_log->IsByteLogging() && m_bulk == 0; }
    bool WantsSummaryLines() const { return m_log && m_log->IsByteLogging(); }
    bool IsSecret() const { return m_log && m_log->IsSecret(); }

  private:
    std::mutex m_commandMutex;
    std::atomic<std::thread::id> m_commandOwner{};
    std::atomic<std::uint8_t> m_state{0};
    std::atomic<std::uint8_t> m_previousState{0};
    std::atomic<bool> m_wasConnected{false};
    std::atomic<std::uint32_t> m_answered{0};
    std::string m_identifier;
    std::string m_bootBlockIdentifier;
    std::string m_serialNumber;
    CIOCommsLogger* m_log = nullptr;
    std::uint8_t m_bulk = 0;
    std::vector<std::unique_ptr<CIODevice>> m_children;
};

}  // namespace calvora
