// The shared buffer pool and the configuration object's buffer operations.

#include "devices/BufferPool.h"

#include "devices/RecordBinding.h"

#include <algorithm>
#include <new>

#include "comms/CommsServices.h"
#include "config/ReservedField.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "platform/Clock.h"

namespace calvora {


// Matches by identity against the pool's owning pointers. Returning the element's address lets
// ReleaseBuffer compute its index, and that address is valid only until m_buffers changes.
const std::shared_ptr<CSharedBuffer>* CBufferPool::Find(const CSharedBuffer* buffer) const {
    if (!buffer) return nullptr;
    for (const auto& b : m_buffers)
        if (b.get() == buffer) return &b;
    return nullptr;
}

// Linear search over every pooled buffer, comparing the blob pointer.
CSharedBuffer* CBufferPool::FindByBlob(const CORVData_RawBlob* blob) const {
    if (!blob) return nullptr;
    for (const auto& b : m_buffers)
        if (b->blob.get() == blob) return b.get();
    return nullptr;
}

// Null for a buffer not in the pool; otherwise one more owner, which keeps the buffer alive after
// ReleaseBuffer erases it from the pool.
std::shared_ptr<CSharedBuffer> CBufferPool::Share(const CSharedBuffer* buffer) const {
    const auto* found = Find(buffer);
    return found ? *found : nullptr;
}

bool CBufferPool::Attach(CSharedBuffer& buffer, CORVData_Device& device) {
    // Keys come from a per-pool counter that skips 0 on wraparound, so a key is never 0; after
    // 0xFFFFFFFF is handed out, the next key is 1.
    const std::uint32_t key = m_nextKey++;
    if (m_nextKey == 0) m_nextKey = 1;
    // Key and device name are stored in the blob, so release, move and activate later find the
    // device and the record from the blob alone.
    buffer.blob->deviceRecord = key;
    buffer.blob->name = device.displayName;
    return device.CreateRecord(key, BindRecord(*buffer.blob)) == 0;
}

namespace {

// Cells count as identical only when every location field, size, cell width, sign and device name
// agree; neither the data nor the marks image is compared.
bool SameCells(const CORVData_RawBlob& a, const CORVData_RawBlob& b) {
    return a.page == b.page && a.address == b.address && a.location == b.location &&
           a.addressWidth == b.addressWidth && a.size == b.size &&
           a.bytesPerCell == b.bytesPerCell && a.name == b.name && a.isSigned == b.isSigned;
}

}  // namespace

CSharedBuffer* CBufferPool::AddBuffer(std::unique_ptr<CORVData_RawBlob> blob,
                                      std::string_view deviceName, bool share) {
    CORVData_Device* device = m_owner.FindDevice(deviceName);
    if (!device || !blob) return nullptr;
    // The name is set before the search, which makes it part of SameCells, so a buffer is shared
    // only within one device.
    blob->name = device->displayName;
    // With share, an existing shareable buffer of the same cells gains a holder and the new blob
    // is dropped. Private buffers are never matched, and a private request never searches.
    if (share) {
        for (const auto& b : m_buffers) {
            // A buffer nobody holds any more (its device went away) is never handed out again.
            if (b->isPrivate || b->useCount == 0 || !SameCells(*b->blob, *blob)) continue;
            ++b->useCount;
            return b.get();
        }
    }
    auto buffer = std::make_shared<CSharedBuffer>();
    buffer->blob = std::move(blob);
    buffer->isPrivate = !share;
    buffer->useCount = 1;
    // A device that refuses the record would never fill the buffer: no buffer.
    if (!Attach(*buffer, *device)) return nullptr;
    m_buffers.push_back(std::move(buffer));
    return m_buffers.back().get();
}

CSharedBuffer* CBufferPool::CreateSharedBuffer(const CORVData_Parameter& parameter,
                                               std::string_view device, bool share) {
    // The recursive structure lock lets AddBuffer run under it. The device check returns before
    // the parameter's buffer is built.
    std::lock_guard guard(m_structure);
    if (!m_owner.FindDevice(device)) return nullptr;
    return AddBuffer(CreateDataBuffer(parameter), device, share);
}

CSharedBuffer* CBufferPool::CreateBufferAt(std::uint16_t page, std::uint16_t location,
                                           std::uint64_t address, std::uint16_t addressWidth,
                                           std::uint64_t numberOfCells, std::uint16_t bytesPerCell,
                                           std::string_view device, bool isSigned, bool withMarks,
                                           bool share) {
    std::lock_guard guard(m_structure);
    if (!m_owner.FindDevice(device)) return nullptr;
    // The size is computed wide and the data gets all of it, so a device filling `size` bytes
    // never writes past the end.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(numberOfCells) * bytesPerCell;
    if (bytes > kMaxPooledBytes) return nullptr;
    auto blob = std::make_unique<CORVData_RawBlob>();
    blob->size = static_cast<std::uint32_t>(bytes);
    // An allocation failure yields null instead of an exception to the caller.
    try {
        blob->data.assign(blob->size, 0);
        if (withMarks) blob->marks.assign(blob->size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    blob->page = page;
    blob->location = location;
    blob->address = address;
    blob->addressWidth = addressWidth;
    blob->bytesPerCell = bytesPerCell;
    blob->isSigned = isSigned;
    // The blob's name is still empty here; AddBuffer sets it to the device's display name.
    return AddBuffer(std::move(blob), device, share);
}

// Find runs before any use of buffer, so a pointer not in the pool is never dereferenced.
int CBufferPool::ReleaseBuffer(CSharedBuffer* buffer) {
    std::lock_guard guard(m_structure);
    const auto* found = Find(buffer);
    if (!found) return ReleaseResult::NotInPool;
    // A buffer with more than one holder only loses a holder; its record and its pool entry stay.
    if (buffer->useCount > 1) {
        --buffer->useCount;
        return ReleaseResult::StillHeld;
    }
    // The count drops to 0 before the device lookup. A buffer whose device is gone therefore stays
    // in the pool but is never shared again, because AddBuffer skips useCount 0, and releasing it
    // again returns DeviceGone again.
    buffer->useCount = 0;
    CORVData_Device* device = m_owner.FindDevice(buffer->blob->name);
    if (!device) return ReleaseResult::DeviceGone;
    device->DeleteRecord(static_cast<std::uint32_t>(buffer->blob->deviceRecord));
    // found points into m_buffers, so its offset from data() is the index to erase. The erase
    // drops the pool's owner; a realtime snapshot sharing the buffer keeps it alive.
    m_buffers.erase(m_buffers.begin() + (found - m_buffers.data()));
    return ReleaseResult::Deleted;
}

void CBufferPool::MoveBuffer(CSharedBuffer* buffer, CORVData_Device* newDevice) {
    std::lock_guard guard(m_structure);
    if (!Find(buffer)) return;
    // The old record is deleted using the name and key stored in the blob, before the name is
    // cleared.
    if (CORVData_Device* old = m_owner.FindDevice(buffer->blob->name))
        old->DeleteRecord(static_cast<std::uint32_t>(buffer->blob->deviceRecord));
    buffer->blob->name.clear();
    // Attach gives the buffer a fresh key and renames the blob to the new device; without a new
    // device the buffer stays pooled with an empty name.
    if (newDevice) Attach(*buffer, *newDevice);
}

int CBufferPool::ActivateBuffer(CSharedBuffer* buffer, std::uint64_t first, std::uint64_t last,
                                bool send, std::uint8_t priority, std::uint8_t mode) {
    std::lock_guard guard(m_structure);
    if (!Find(buffer)) return BufferResult::NotInPool;
    CORVData_Device* device = m_owner.FindDevice(buffer->blob->name);
    if (!device) return BufferResult::NoDevice;
    // First and last are narrowed to 32 bits for the device; direction is 1 for a send and 0 for a
    // load, and device result 0 means done.
    const int r = device->ActivateRecord(
        static_cast<std::uint32_t>(buffer->blob->deviceRecord), static_cast<std::uint32_t>(first),
        static_cast<std::uint32_t>(last), send ? 1 : 0, priority, mode);
    return r == 0 ? BufferResult::Done : BufferResult::Refused;
}

int CBufferPool::DeactivateBuffer(CSharedBuffer* buffer, std::uint8_t priority) {
    std::lock_guard guard(m_structure);
    if (!Find(buffer)) return BufferResult::NotInPool;
    CORVData_Device* device = m_owner.FindDevice(buffer->blob->name);
    if (!device) return BufferResult::NoDevice;
    const int r =
        device->ReleaseRecord(static_cast<std::uint32_t>(buffer->blob->deviceRecord), priority);
    return r == 0 ? BufferResult::Done : BufferResult::Refused;
}

namespace {

// Stamp records are activated and released at this one priority, so CompleteModStamp releases
// exactly what BeginModStamp activated.
constexpr std::uint8_t kStampPriority = 1;

}  // namespace

void CBufferPool::BeginModStamp(std::string_view deviceName) {
    std::lock_guard guard(m_structure);
    const ConfigProperties& p = m_owner.properties;
    // Only a configuration whose reserved-field format begins with "MOD" gets a stamp, and only on
    // an ECU device.
    if (p.reservedFieldFormat.empty() || p.reservedFieldFormat.front() != "MOD") return;
    CORVData_Device* device = m_owner.FindDevice(deviceName);
    if (!device || !device->isEcu) return;
    // A device with a stamp already in flight only gains a hold, so the stamp is written once per
    // outermost Begin.
    auto it = m_stamps.find(deviceName);
    if (it != m_stamps.end()) {
        ++it->second.holds;
        return;
    }
    // The stamp sits at the start of the field, whose last byte always stays zero.
    if (p.reservedFieldLength < 2) return;
    Clock& clock = m_clock ? *m_clock : SystemClock::instance();
    std::string stamp = MakeModifiedStamp(clock.localTime());
    // The stamp is cut to one byte less than the field. For example, a 20-byte stamp in a 16-byte
    // field keeps 15 bytes, and the field's last byte is not written.
    stamp.resize(std::min<std::uint64_t>(stamp.size(), p.reservedFieldLength - 1));
    // The field's offset counts from the start of the calibration image, which is where image
    // transfers put the stamps; with an image that does not start at 0, writing to the bare
    // offset would overwrite ECU memory outside the image.
    const std::uint64_t linear = p.chipStart + p.reservedFieldStart;
    if (linear + stamp.size() > 0x1000000ull) return;  // beyond 256 segments of 64 KB
    // For example, linear 0x12345 gives segment 0x1 and address 0x2345; the location word carries
    // the chip-file data class above the segment.
    const auto segment = static_cast<std::uint16_t>(linear >> 16);
    const std::uint64_t address = linear & 0xFFFF;
    const auto location = static_cast<std::uint16_t>((kDataClassChipfile << 8) | segment);
    // Private, unmarked, unsigned one-byte cells, so the stamp never merges with a buffer another
    // holder uses.
    CSharedBuffer* buffer = CreateBufferAt(segment, location, address, SignificantBytes(address),
                                           stamp.size(), 1, deviceName, false, false, false);
    if (!buffer) return;
    {
        // The stamp is copied in under the blob's lock, the same lock the comms worker writes
        // under.
        std::lock_guard data(buffer->Lock());
        std::copy(stamp.begin(), stamp.end(), buffer->blob->data.begin());
    }
    // Only a successful activation records the stamp; otherwise the buffer is released at once,
    // and a later Begin tries again.
    if (ActivateBuffer(buffer, 0, stamp.size() - 1, true, kStampPriority, RecordMode::Transfer) !=
        BufferResult::Done) {
        ReleaseBuffer(buffer);
        return;
    }
    // One hold for this first Begin.
    m_stamps.emplace(std::string(deviceName), ModStamp{buffer, 1});
}

void CBufferPool::CompleteModStamp(std::string_view deviceName) {
    std::lock_guard guard(m_structure);
    auto it = m_stamps.find(deviceName);
    if (it == m_stamps.end()) return;
    // Only the last Complete of a nesting deactivates and releases the stamp.
    if (--it->second.holds > 0) return;
    CSharedBuffer* buffer = it->second.buffer;
    // The entry is erased before the device calls, so a Begin after this point writes a new stamp.
    m_stamps.erase(it);
    DeactivateBuffer(buffer, kStampPriority);
    ReleaseBuffer(buffer);
}

// The configuration object's buffer operations.

CSharedBuffer* CORVVirtualECU::CreateSharedBuffer(const CORVData_Parameter& parameter,
                                                  std::string_view device, bool share) {
    // The configuration object's buffer operations forward to its pool, which takes the structure
    // lock itself.
    return bufferPool.CreateSharedBuffer(parameter, device, share);
}

CSharedBuffer* CORVVirtualECU::CreateBufferAt(std::uint16_t page, std::uint16_t location,
                                              std::uint64_t address, std::uint16_t addressWidth,
                                              std::uint64_t numberOfCells,
                                              std::uint16_t bytesPerCell, std::string_view device,
                                              bool isSigned, bool withMarks, bool share) {
    return bufferPool.CreateBufferAt(page, location, address, addressWidth, numberOfCells,
                                     bytesPerCell, device, isSigned, withMarks, share);
}

int CORVVirtualECU::ReleaseBuffer(CSharedBuffer* buffer) {
    return bufferPool.ReleaseBuffer(buffer);
}

void CORVVirtualECU::MoveBuffer(CSharedBuffer* buffer, CORVData_Device* newDevice) {
    bufferPool.MoveBuffer(buffer, newDevice);
}

int CORVVirtualECU::ActivateBuffer(CSharedBuffer* buffer, std::uint64_t first, std::uint64_t last,
                                   bool send, std::uint8_t priority, std::uint8_t mode) {
    return bufferPool.ActivateBuffer(buffer, first, last, send, priority, mode);
}

int CORVVirtualECU::DeactivateBuffer(CSharedBuffer* buffer, std::uint8_t priority) {
    return bufferPool.DeactivateBuffer(buffer, priority);
}

}  // namespace calvora
