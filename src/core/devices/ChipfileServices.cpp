#include "devices/ChipfileServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "config/Parameter.h"
#include "devices/AddressRangeList.h"
#include "devices/ChipfileAreas.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

// Length of the file at path; 0 when it cannot be opened.
std::uint64_t fileLength(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0;
    ::close(fd);
    return ok ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint16_t decimal16(std::string_view value) {
    return static_cast<std::uint16_t>(ParseLeadingInt32(value));
}

// A record's cells and its address range list, ready for a transfer.
struct PreparedRecord {
    CORVData_RawBlob blob;
    CIOAddressRangeList ranges;
};

// Builds the cells and ranges of an active transfer record: the whole of the caller's data as
// cells (copied in for a send) and the span of the active elements, in the sector the record's
// location names. False for a record that cannot take part.
bool prepareRecord(const DataRecord& record, PreparedRecord& out) {
    const DataRecordBindings& b = record.bindings;
    if (b.size == nullptr || b.data == nullptr || b.elementSize == nullptr ||
        b.address == nullptr || b.location == nullptr) {
        return false;
    }
    const std::uint32_t size = *b.size;
    const std::uint16_t elementSize = *b.elementSize;
    if (size == 0 || elementSize == 0 || size % elementSize != 0 || b.data->size() < size) {
        return false;
    }
    const std::uint32_t elements = size / elementSize;
    if (record.first > record.last || record.last >= elements) return false;

    const auto dataClass = static_cast<std::uint8_t>(*b.location >> 8);
    const std::uint64_t sector = *b.location & 0xFF;
    const std::uint64_t start =
        sector * 0x10000 + *b.address + std::uint64_t{record.first} * elementSize;
    const std::uint64_t length = std::uint64_t{record.last - record.first + 1} * elementSize;
    if (*b.address > 0xFFFFFFFFull || start / 0x10000 > 0xFFFF || length > UINT32_MAX) return false;
    if (!out.ranges.AddSpan(dataClass, static_cast<std::uint16_t>(start / 0x10000),
                            static_cast<std::uint16_t>(start % 0x10000),
                            static_cast<std::uint32_t>(length))) {
        return false;
    }
    out.blob.size = size;
    out.blob.bytesPerCell = elementSize;
    out.blob.data.assign(b.data->begin(), b.data->begin() + size);
    return true;
}

}  // namespace

int CChipfileServices::DoRequest(std::string_view name, std::string_view value,
                                 std::int16_t& result) {
    result = 0;
    if (name == "erase start") {
        result = eraseFile();
    } else if (name == "set pin code") {
        m_pinEnabled = true;
        m_pinCode = decimal16(value);
        result = 1;
    } else if (name == "release pin code") {
        m_pinEnabled = false;
        m_pinCode = kNoPinCode;
        result = 1;
    } else if (name == "save pin state") {
        m_savedPinEnabled = m_pinEnabled;
        m_savedPinCode = m_pinCode;
        m_savedPinOffset = m_pinOffset;
        result = 1;
    } else if (name == "restore pin state") {
        m_pinEnabled = m_savedPinEnabled;
        m_pinCode = m_savedPinCode;
        m_pinOffset = m_savedPinOffset;
        result = 1;
    } else if (name == "pin code offset") {
        m_pinOffset = static_cast<std::uint32_t>(ParseLeadingInt32(value));
        result = 1;
    } else if (name == "recognise pin") {
        m_recognisePin = true;
        result = 1;
    } else if (name == "dont recognise pin") {
        m_recognisePin = false;
        result = 1;
    } else if (name == "fetch pin code") {
        result = fetchPinCode();
    } else if (name == "send pin code") {
        result = sendPinCode(decimal16(value));
    }
    return 0;
}

std::int16_t CChipfileServices::eraseFile() {
    const std::uint64_t length = fileLength(m_path);
    std::int16_t result = 0;
    if (length != 0 && length <= kMaxChipfileImageBytes &&
        m_image.AllocateImage(static_cast<std::uint32_t>(length)) && m_image.SaveFile(m_path)) {
        result = 1;
    }
    m_image.ClearImage();
    return result;
}

std::int16_t CChipfileServices::fetchPinCode() {
    std::int16_t result = 0;
    std::array<std::uint8_t, 4> field{};
    if (m_image.LoadFile(m_path, true) &&
        m_image.ReadImageBytes(m_pinOffset, field.size(), field.data())) {
        std::uint16_t pin = kNoPinCode;
        if (!DecodePinField(field, pin)) pin = kNoPinCode;
        result = static_cast<std::int16_t>(pin);
    }
    m_image.ClearImage();
    return result;
}

std::int16_t CChipfileServices::sendPinCode(std::uint16_t pin) {
    std::int16_t result = 0;
    const std::array<std::uint8_t, 4> field = EncodePinField(pin);
    if (m_image.LoadFile(m_path, true) &&
        m_image.WriteImageBytes(m_pinOffset, field.size(), field.data()) &&
        m_image.SaveFile(m_path)) {
        result = 1;
    }
    m_image.ClearImage();
    return result;
}

int CChipfileServices::DoQuery(std::string& /*text*/, std::int16_t& result) {
    result = -1;
    return 0;
}

int CChipfileServices::ReadRaw(std::uint32_t, std::uint8_t*, std::uint32_t, std::int16_t& result) {
    result = -1;
    return 0;
}

int CChipfileServices::WriteRaw(std::uint32_t, const std::uint8_t*, std::uint32_t,
                                std::int16_t& result) {
    result = -1;
    return 0;
}

int CChipfileServices::GetEcuIdentifier(std::string& text, std::int16_t& result) {
    text = m_path;
    result = 0;
    return 0;
}

int CChipfileServices::SetImageEnd(std::uint16_t segment, std::uint16_t address,
                                   std::int16_t& result) {
    m_imageEndSegment = segment;
    m_imageEndAddress = address;
    result = 0;
    return 0;
}

int CChipfileServices::SetImageStart(std::uint16_t segment, std::uint16_t address,
                                     std::int16_t& result) {
    m_imageStartSegment = segment;
    m_imageStartAddress = address;
    result = 0;
    return 0;
}

int CChipfileServices::SetServerSink(const void*, std::int16_t& result) {
    result = -1;
    return 0;
}

int CChipfileServices::StopRealtimeData(std::int16_t& result) {
    result = 0;
    return 0;
}

std::uint64_t CChipfileServices::imageSize() const {
    const std::int64_t start = std::int64_t{m_imageStartSegment} * 0x10000 + m_imageStartAddress;
    const std::int64_t end = std::int64_t{m_imageEndSegment} * 0x10000 + m_imageEndAddress;
    return end < start ? 0 : static_cast<std::uint64_t>(end - start + 1);
}

int CChipfileServices::TransferData(std::uint16_t, std::uint16_t, std::uint16_t,
                                    std::int16_t& result) {
    m_image.ClearImage();
    const std::uint64_t size = imageSize();
    if (size == 0 || size > kMaxChipfileImageBytes ||
        !m_image.AllocateImage(static_cast<std::uint32_t>(size)) ||
        !m_image.LoadFile(m_path, false)) {
        m_image.ClearImage();
        result = ChipfileTransfer::CannotLoad;
        return 0;
    }
    m_image.SetImageBase(static_cast<std::uint8_t>(m_imageStartSegment & 0xFF),
                         m_imageStartAddress);

    bool sent = false;
    bool failed = false;
    for (const auto& record : m_records.Records()) {
        if (record->mode != RecordMode::Transfer || record->Users() == 0) continue;
        PreparedRecord prepared;
        if (!prepareRecord(*record, prepared)) continue;

        if (record->send) {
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
        const std::size_t elementSize = prepared.blob.bytesPerCell;
        const std::size_t from = std::size_t{record->first} * elementSize;
        const std::size_t to = (std::size_t{record->last} + 1) * elementSize;
        std::copy(prepared.blob.data.begin() + from, prepared.blob.data.begin() + to,
                  record->bindings.data->begin() + from);
    }

    if (sent && !failed && !m_image.SaveFile(m_path)) failed = true;
    m_image.ClearImage();
    result = failed ? ChipfileTransfer::Failed : ChipfileTransfer::Done;
    return 0;
}

int CChipfileServices::StartRecordModeTwo(std::uint16_t, std::uint16_t, std::int16_t& result) {
    result = -1;
    return 0;
}

int CChipfileServices::StartRealtimeData(std::uint16_t, std::uint16_t, std::int16_t& result) {
    result = 0;
    return 0;
}

int CChipfileServices::ReleaseRecord(std::uint32_t key, std::uint8_t priority,
                                     std::int16_t& result) {
    result = m_records.Release(key, priority);
    return 0;
}

int CChipfileServices::ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last,
                                      std::uint16_t direction, std::uint8_t priority,
                                      std::uint16_t mode, std::int16_t& result) {
    result = m_records.Activate(key, first, last, direction, priority, mode);
    return 0;
}

int CChipfileServices::DeleteRecord(std::uint32_t key, std::int16_t& result) {
    result = m_records.Delete(key);
    return 0;
}

int CChipfileServices::CreateRecord(std::uint32_t key, const DataRecordBindings& bindings,
                                    std::int16_t& result) {
    result = m_records.Create(key, bindings);
    return 0;
}

int CChipfileServices::Disconnect(std::int16_t& result) {
    m_image.ClearImage();
    result = 0;
    return 0;
}

int CChipfileServices::Connect(const std::string& path, std::uint16_t, std::int16_t& result) {
    m_image.ClearImage();
    m_path = path;
    struct stat st {};
    result = ::stat(path.c_str(), &st) == 0 ? 0 : 1;
    return 0;
}

}  // namespace calvora
