/*
 * Serves a chipfile device by answering comms-service operations against a file on disk. Each
 * operation that touches the data clears the image, loads or allocates it, reads or writes it,
 * saves it when needed and clears it again, so the image never carries data from one call to the
 * next. TransferData turns every active transfer record into a cell blob and an address range
 * list, then either writes it into the image or reads it back into the caller's buffer. The PIN
 * requests read and write a four-byte field at the stored offset, and the image limits must be set
 * before a transfer can size the image.
 */
#include "devices/ChipfileServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "config/Parameter.h"
#include "comms/AddressRangeList.h"
#include "devices/ChipfileAreas.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

// Length of the file at path; 0 when it cannot be opened.
std::uint64_t fileLength(const std::string& path) {
    // Yields 0 both when the file cannot be opened and when fstat fails or reports a size of zero
    // or less, so callers treat an empty file like a missing one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0;
    ::close(fd);
    return ok ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint16_t decimal16(const std::string& value) {
    // The parsed value is cast to 16 bits, so only its low 16 bits are kept.
    return static_cast<std::uint16_t>(ParseLeadingInt32(value));
}

// The caller's lock of a record, when it has one.
std::unique_lock<std::mutex> lockData(const CommsRecordBinding& binding) {
    // Without a lock pointer the result is an empty unique_lock that owns nothing, so callers can
    // hold it the same way whether or not the record is shared.
    return binding.lock ? std::unique_lock(*binding.lock) : std::unique_lock<std::mutex>();
}

// A record's cells and its address range list, ready for a transfer.
struct PreparedRecord {
    CORVData_RawBlob blob;
    CIOAddressRangeList ranges;
};

// Builds the cells and ranges of an active transfer record: the whole of the caller's data as
// cells (copied in for a send) and the span of the active elements, in the sector the record's
// location names. False for a record that cannot take part.
bool prepareRecord(const CCommsDataRecord& record, PreparedRecord& out) {
    const CommsRecordBinding& b = record.binding;
    if (b.data == nullptr || b.elementSize == nullptr || b.address == nullptr ||
        b.location == nullptr) {
        return false;
    }
    std::unique_lock<std::mutex> lock = lockData(b);
    const std::size_t size = b.data->size();
    const std::uint16_t elementSize = *b.elementSize;
    if (size == 0 || size > UINT32_MAX || elementSize == 0 || size % elementSize != 0) {
        return false;
    }
    const std::size_t elements = size / elementSize;
    if (record.first > record.last || record.last >= elements) return false;

    // Example: location 0x0203, address 0x100, first 2, last 5 and element size 2 give data class
    // 2 and sector 3. The start is 3*0x10000+0x100+4 = 0x30104, which is segment 3 and offset
    // 0x0104, and the length is (5-2+1)*2 = 8.
    const auto dataClass = static_cast<std::uint8_t>(*b.location >> 8);
    const std::uint64_t sector = *b.location & 0xFF;
    const std::uint64_t start =
        sector * 0x10000 + *b.address + std::uint64_t{record.first} * elementSize;
    const std::uint64_t length = std::uint64_t{record.last - record.first + 1} * elementSize;
    // These bounds ensure the segment, offset and length casts below lose no bits.
    if (*b.address > 0xFFFFFFFFull || start / 0x10000 > 0xFFFF || length > UINT32_MAX) return false;
    if (!out.ranges.AddSpan(dataClass, static_cast<std::uint16_t>(start / 0x10000),
                            static_cast<std::uint16_t>(start % 0x10000),
                            static_cast<std::uint32_t>(length))) {
        return false;
    }
    out.blob.size = static_cast<std::uint32_t>(size);
    out.blob.bytesPerCell = elementSize;
    // The caller's whole buffer is taken while its lock is held, so the blob is consistent even if
    // the caller changes the data later.
    out.blob.data = *b.data;
    return true;
}

// Copies the active elements of a loaded record back into the caller's data. The caller's data
// may have changed size since the record was prepared: only what still fits is copied.
void copyLoaded(const CCommsDataRecord& record, const CORVData_RawBlob& loaded) {
    const std::size_t elementSize = loaded.bytesPerCell;
    const std::size_t from = std::size_t{record.first} * elementSize;
    const std::size_t to = (std::size_t{record.last} + 1) * elementSize;
    std::unique_lock<std::mutex> lock = lockData(record.binding);
    std::vector<std::uint8_t>& out = *record.binding.data;
    // Example: first 2, last 5 and element size 2 give bytes 4..12. If the caller's buffer has
    // shrunk to 10 bytes, only bytes 4..10 are copied, and nothing is copied when it is 4 bytes or
    // fewer.
    const std::size_t end = std::min({to, out.size(), loaded.data.size()});
    if (from >= end) return;
    std::copy(loaded.data.begin() + from, loaded.data.begin() + end, out.begin() + from);
}

}  // namespace

CChipfileServices::CChipfileServices(Prompts* prompts) : CCommsServices(nullptr, prompts) {}

CChipfileServices::~CChipfileServices() = default;

int CChipfileServices::DoRequest(const std::string& name, const std::string& value) {
    // Requests that only change settings touch member state and not the file. Only erase, fetch
    // and send open it.
    if (name == "erase start") return eraseFile();
    if (name == "set pin code") {
        m_pinEnabled = true;
        m_pinCode = decimal16(value);
        return 1;
    }
    if (name == "release pin code") {
        m_pinEnabled = false;
        m_pinCode = kNoPinCode;
        return 1;
    }
    if (name == "save pin state") {
        // Holds one level of saved state: a second save overwrites the first.
        m_savedPinEnabled = m_pinEnabled;
        m_savedPinCode = m_pinCode;
        m_savedPinOffset = m_pinOffset;
        return 1;
    }
    if (name == "restore pin state") {
        m_pinEnabled = m_savedPinEnabled;
        m_pinCode = m_savedPinCode;
        m_pinOffset = m_savedPinOffset;
        return 1;
    }
    if (name == "pin code offset") {
        m_pinOffset = static_cast<std::uint32_t>(ParseLeadingInt32(value));
        return 1;
    }
    if (name == "recognise pin") {
        m_recognisePin = true;
        return 1;
    }
    if (name == "dont recognise pin") {
        m_recognisePin = false;
        return 1;
    }
    if (name == "fetch pin code") return fetchPinCode();
    if (name == "send pin code") return sendPinCode(decimal16(value));
    return 0;
}

int CChipfileServices::eraseFile() {
    const std::uint64_t length = fileLength(m_path);
    int result = 0;
    // The file's current length sizes the new image, so the saved file keeps its length and its
    // contents become those of the freshly allocated image.
    if (length != 0 && length <= kMaxChipfileImageBytes &&
        m_image.AllocateImage(static_cast<std::uint32_t>(length)) && m_image.SaveFile(m_path)) {
        result = 1;
    }
    m_image.ClearImage();
    return result;
}

int CChipfileServices::fetchPinCode() {
    int result = 0;
    std::array<std::uint8_t, 4> field{};
    if (m_image.LoadFile(m_path, true) &&
        m_image.ReadImageBytes(m_pinOffset, field.size(), field.data())) {
        std::uint16_t pin = kNoPinCode;
        if (!DecodePinField(field, pin)) pin = kNoPinCode;
        // No PIN is -1, as every device answers it; a PIN is its 16-bit value.
        result = pin == kNoPinCode ? -1 : int{pin};
    }
    m_image.ClearImage();
    return result;
}

int CChipfileServices::sendPinCode(std::uint16_t pin) {
    int result = 0;
    const std::array<std::uint8_t, 4> field = EncodePinField(pin);
    // The other bytes of the file survive because the whole file is loaded, four bytes are patched
    // at the offset and the whole file is saved back.
    if (m_image.LoadFile(m_path, true) &&
        m_image.WriteImageBytes(m_pinOffset, field.size(), field.data()) &&
        m_image.SaveFile(m_path)) {
        result = 1;
    }
    m_image.ClearImage();
    return result;
}

int CChipfileServices::GetEcuIdentifier(std::string& out) {
    out = m_path;
    return 0;
}

int CChipfileServices::SetImageEnd(std::uint16_t segment, std::uint16_t address) {
    m_imageEndSegment = segment;
    m_imageEndAddress = address;
    return 0;
}

int CChipfileServices::SetImageStart(std::uint16_t segment, std::uint16_t address) {
    m_imageStartSegment = segment;
    m_imageStartAddress = address;
    return 0;
}

int CChipfileServices::StopRealtimeData() {
    return 0;
}

int CChipfileServices::StartRealtimeData() {
    return 0;
}

std::uint64_t CChipfileServices::imageSize() const {
    // Example: start segment 1, address 0 and end segment 1, address 0xFFFF give 0x10000 and
    // 0x1FFFF, a size of 0x10000. An end before the start gives 0.
    const std::int64_t start = std::int64_t{m_imageStartSegment} * 0x10000 + m_imageStartAddress;
    const std::int64_t end = std::int64_t{m_imageEndSegment} * 0x10000 + m_imageEndAddress;
    return end < start ? 0 : static_cast<std::uint64_t>(end - start + 1);
}

// The timeout and packet-size arguments have no effect on a file.
int CChipfileServices::TransferData(std::uint16_t, std::uint16_t) {
    m_image.ClearImage();
    const std::uint64_t size = imageSize();
    if (size == 0 || size > kMaxChipfileImageBytes ||
        !m_image.AllocateImage(static_cast<std::uint32_t>(size)) ||
        !m_image.LoadFile(m_path, false)) {
        m_image.ClearImage();
        return ChipfileTransfer::CannotLoad;
    }
    // Only the low byte of the start segment is passed as the image base.
    m_image.SetImageBase(static_cast<std::uint8_t>(m_imageStartSegment & 0xFF),
                         m_imageStartAddress);

    bool sent = false;
    bool failed = false;
    for (const auto& record : m_records) {
        if (record->mode != RecordMode::Transfer || !record->InUse()) continue;
        PreparedRecord prepared;
        // A record that cannot be prepared is skipped without marking the transfer as failed.
        if (!prepareRecord(*record, prepared)) continue;

        if (record->direction == RecordDirection::Send) {
            if (m_image.WriteRanges(&prepared.blob, &prepared.ranges, record->first)) {
                sent = true;
            } else {
                failed = true;
            }
            continue;
        }
        if (!m_image.ReadRanges(&prepared.blob, &prepared.ranges, record->first)) {
            failed = true;
            continue;
        }
        // Loaded data reaches the caller at once, so earlier loads stand even if a later record
        // fails.
        copyLoaded(*record, prepared.blob);
    }

    // Sends are written to disk only here, in a single save, and only when nothing failed. A
    // failed send therefore discards every send in this call.
    if (sent && !failed && !m_image.SaveFile(m_path)) failed = true;
    m_image.ClearImage();
    return failed ? ChipfileTransfer::Failed : ChipfileTransfer::Done;
}

int CChipfileServices::Disconnect() {
    m_image.ClearImage();
    return 0;
}

int CChipfileServices::Connect(const std::string& path, int) {
    m_image.ClearImage();
    m_path = path;
    struct stat st {};
    // The path is stored even when stat fails, so a later operation still aims at it.
    return ::stat(path.c_str(), &st) == 0 ? 0 : 1;
}

}  // namespace calvora
