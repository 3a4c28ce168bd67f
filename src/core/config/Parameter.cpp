/*
 * Builds the cell format that every conversion wrapper on a parameter uses, finds equal scales in
 * the owning configuration, and reads and writes fixed-width, most-significant-first cells in a
 * blob's data or marks image. CreateDataBuffer sizes a zeroed buffer from the parameter's cell
 * count and width, adds a marks image for maps, and copies the addressing fields the device side
 * needs.
 */
#include "config/Parameter.h"

#include "config/Configuration.h"

namespace calvora {

// A fresh copy is built on each call, so each conversion wrapper sees the parameter's current
// fields and scales.
CellFormat CORVData_Parameter::Format() const {
    CellFormat f;
    f.bytesPerCell = bytesPerCell;
    f.isSigned = isSigned;
    f.prescaled = prescaled;
    f.prescaleMinimum = prescaleMinimum;
    f.prescaleMaximum = prescaleMaximum;
    f.numeric = numericScale;
    f.string = stringScale;
    return f;
}

const CORVData_ScaleInfo* CORVData_Parameter::FindEqualScale(const CORVData_ScaleInfo& s) const {
    // Without an owning configuration there are no scales to compare, so the result is null.
    return configuration ? calvora::FindEqualScale(configuration->numericScales, s) : nullptr;
}

const CORVData_StringStateInfo* CORVData_Parameter::FindEqualScale(
    const CORVData_StringStateInfo& s) const {
    return configuration ? calvora::FindEqualScale(configuration->stringScales, s) : nullptr;
}

namespace {

bool ReadCell(const std::vector<std::uint8_t>& bytes, std::uint16_t n, std::uint64_t index,
              std::uint64_t& value) {
    if (bytes.empty() || n == 0 || n > 8) return false;
    // Only whole cells count: 10 bytes with 4-byte cells hold cells 0 and 1, so index 2 is
    // refused.
    if (index >= bytes.size() / n) return false;
    const std::size_t at = static_cast<std::size_t>(index) * n;
    std::uint64_t v = 0;
    // Most significant byte first: bytes 0x01, 0x02 with n = 2 give 0x0102.
    for (std::uint16_t i = 0; i < n; ++i) v = (v << 8) | bytes[at + i];
    value = v;
    return true;
}

bool WriteCell(std::vector<std::uint8_t>& bytes, std::uint16_t n, std::uint64_t index,
               std::uint64_t value) {
    if (bytes.empty() || n == 0 || n > 8) return false;
    if (index >= bytes.size() / n) return false;
    const std::size_t at = static_cast<std::size_t>(index) * n;
    // Fills from the last byte backwards; value bits above n bytes are dropped.
    for (int i = n - 1; i >= 0; --i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return true;
}

}  // namespace

bool CORVData_RawBlob::GetCell(std::uint64_t index, std::uint64_t& value) const {
    return ReadCell(data, bytesPerCell, index, value);
}

bool CORVData_RawBlob::SetCell(std::uint64_t index, std::uint64_t value) {
    return WriteCell(data, bytesPerCell, index, value);
}

bool CORVData_RawBlob::GetMark(std::uint64_t index, std::uint64_t& value) const {
    return ReadCell(marks, bytesPerCell, index, value);
}

bool CORVData_RawBlob::SetMark(std::uint64_t index, std::uint64_t value) {
    return WriteCell(marks, bytesPerCell, index, value);
}

std::unique_ptr<CORVData_RawBlob> CreateDataBuffer(const CORVData_Parameter& p) {
    // The loader refuses parameters that do not fit; this guards hand-built ones too, so a
    // buffer is never smaller than the cells it claims to hold.
    if (p.bytesPerCell == 0 || p.bytesPerCell > kMaxBytesPerCell) return nullptr;
    // The product is taken at 128 bits so it cannot wrap before the limit check, and a size within
    // the limit fits the 32-bit field.
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(p.numberOfCells) * p.bytesPerCell;
    if (bytes > kMaxParameterBytes) return nullptr;
    auto blob = std::make_unique<CORVData_RawBlob>();
    blob->size = static_cast<std::uint32_t>(bytes);
    blob->data.assign(blob->size, 0);
    // Marks match the data size, so GetMark and SetMark take the same cell indices as the data.
    if (p.isMap) blob->marks.assign(blob->size, 0);
    blob->addressWidth = p.addressWidth;
    blob->bytesPerCell = p.bytesPerCell;
    blob->address = p.address;
    blob->page = p.page;
    blob->location = p.location;
    blob->isSigned = p.isSigned;
    return blob;
}

}  // namespace calvora
