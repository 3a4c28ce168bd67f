#pragma once
// The configuration object's pool of shared data buffers. Every buffer is registered as one data
// record with the device it belongs to; identical buffers are handed to several holders, so a
// value shown in several places is read from the ECU once.
//
// The pool is used on the user-interface thread. The comms worker writes a buffer's data under
// the buffer's lock and then its tick word; readers on other threads hold the lock too. A
// released buffer stays alive while a realtime snapshot still refers to it (shared ownership).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/Parameter.h"

namespace calvora {

class Clock;
struct CommsRecordBinding;
class CORVData_Device;
class CORVVirtualECU;

// One pooled buffer: the parameter data buffer and what the pool keeps beside it.
class CSharedBuffer {
  public:
    std::unique_ptr<CORVData_RawBlob> blob;  // never null; blob->name is the device name
    std::uint32_t useCount = 0;              // number of holders
    bool isPrivate = false;                  // never handed to a second holder
    std::uint32_t flags = 0;                 // second flag word, handed to plug-ins
    // The tick of the last realtime value and the lock that guards the cells against the comms
    // worker are the blob's own.
    std::atomic<std::uint32_t>& Tick() { return blob->tick; }
    std::mutex& Lock() const { return blob->lock; }

    // A copy of the cells taken under the lock.
    std::vector<std::uint8_t> Snapshot() const {
        std::lock_guard guard(blob->lock);
        return blob->data;
    }
};

// Results of ReleaseBuffer.
namespace ReleaseResult {
inline constexpr int StillHeld = 0;
inline constexpr int Deleted = 1;
inline constexpr int NotInPool = 2;
inline constexpr int DeviceGone = 3;
}  // namespace ReleaseResult

// Results of ActivateBuffer and DeactivateBuffer.
namespace BufferResult {
inline constexpr int Done = 0;
inline constexpr int NotInPool = 1;
inline constexpr int NoDevice = 2;
inline constexpr int Refused = 3;
}  // namespace BufferResult

// The number of significant bytes of an address: 8 minus its leading zero bytes (0 for 0).
inline std::uint16_t SignificantBytes(std::uint64_t address) {
    std::uint16_t n = 0;
    while (address != 0) {
        ++n;
        address >>= 8;
    }
    return n;
}

// The largest buffer the pool allocates (its size is held in 32 bits).
inline constexpr std::uint64_t kMaxPooledBytes = 0xFFFFFFFFull;

class CBufferPool {
  public:
    explicit CBufferPool(CORVVirtualECU& owner) : m_owner(owner) {}
    CBufferPool(const CBufferPool&) = delete;
    CBufferPool& operator=(const CBufferPool&) = delete;

    // A buffer for the parameter's cells on the named device, or null (no such device, the
    // parameter cannot have a buffer, or the device refused the record).
    CSharedBuffer* CreateSharedBuffer(const CORVData_Parameter& parameter, std::string_view device,
                                      bool share);
    // The same from explicit fields; the data (and, with marks, a zero marks image) has the full
    // size of numberOfCells × bytesPerCell.
    CSharedBuffer* CreateBufferAt(std::uint16_t page, std::uint16_t location, std::uint64_t address,
                                  std::uint16_t addressWidth, std::uint64_t numberOfCells,
                                  std::uint16_t bytesPerCell, std::string_view device,
                                  bool isSigned, bool withMarks, bool share);
    // ReleaseResult codes.
    int ReleaseBuffer(CSharedBuffer* buffer);
    // Detaches the buffer from the device named in it (when that still exists) and attaches it
    // to newDevice (when given).
    void MoveBuffer(CSharedBuffer* buffer, CORVData_Device* newDevice);
    // BufferResult codes.
    int ActivateBuffer(CSharedBuffer* buffer, std::uint64_t first, std::uint64_t last, bool send,
                       std::uint8_t priority, std::uint8_t mode);
    int DeactivateBuffer(CSharedBuffer* buffer, std::uint8_t priority);

    std::size_t Count() const { return m_buffers.size(); }
    const std::vector<std::shared_ptr<CSharedBuffer>>& Buffers() const { return m_buffers; }
    bool Contains(const CSharedBuffer* buffer) const { return Find(buffer) != nullptr; }
    // The pooled buffer owning this blob, or null.
    CSharedBuffer* FindByBlob(const CORVData_RawBlob* blob) const;
    // Shared ownership of a pooled buffer, for realtime snapshots.
    std::shared_ptr<CSharedBuffer> Share(const CSharedBuffer* buffer) const;

    // The modification stamp of the reserved field: begun when groups are activated to send a
    // transfer to an ECU (the stamp rides along as one more send record), completed when they
    // are deactivated. Begin and complete nest per device.
    void BeginModStamp(std::string_view device);
    void CompleteModStamp(std::string_view device);

    // The clock for the stamp's local time (the system clock when none is set).
    void SetClock(Clock* clock) { m_clock = clock; }

    // Guards groups and pool against a realtime delivery that runs on the comms worker (groups
    // without a poster). Taken by every group and pool operation; recursive so that operations
    // may call each other. The worker only ever tries it and never waits.
    std::recursive_mutex& StructureLock() const { return m_structure; }

  private:
    const std::shared_ptr<CSharedBuffer>* Find(const CSharedBuffer* buffer) const;
    CSharedBuffer* AddBuffer(std::unique_ptr<CORVData_RawBlob> blob, std::string_view device,
                             bool share);
    bool Attach(CSharedBuffer& buffer, CORVData_Device& device);

    struct ModStamp {
        CSharedBuffer* buffer = nullptr;
        std::uint32_t holds = 0;
    };

    CORVVirtualECU& m_owner;
    std::vector<std::shared_ptr<CSharedBuffer>> m_buffers;
    std::uint32_t m_nextKey = 1;
    std::map<std::string, ModStamp, std::less<>> m_stamps;
    Clock* m_clock = nullptr;
    mutable std::recursive_mutex m_structure;
};

}  // namespace calvora
