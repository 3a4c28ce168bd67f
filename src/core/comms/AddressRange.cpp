/*
 * Implements ranges of ECU memory held as an inclusive 16-bit start and end inside one 64 KB
 * segment, with an optional byte buffer that, when present, holds exactly GetLength() bytes and
 * starts filled with 0xFF. Offset-based accessors index from m_start, while address-based ones
 * subtract m_start first. Compare classifies another range against this one, and Merge, Intersect,
 * IntersectOffsets and CompareWith all build on its codes. Set and SetByLength clear the range
 * before checking their arguments, so a rejected call leaves an empty range with device 0.
 */
#include "comms/AddressRange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comms/AddressRangeList.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// SetByLength rejects a run whose last byte would pass 0xFFFF: start 0xFFF0 with length 0x11 sums
// to 0x10001, which exceeds this.
constexpr std::uint32_t kSegmentSize = 0x10000;

// True when [offset, offset + count) lies inside a run of length bytes and count is not 0.
bool fitsIn(std::uint32_t length, std::uint32_t offset, std::uint32_t count) {
    // A zero count is reported as failure, not as a copy that did nothing.
    if (count == 0) return false;
    // The sum is widened so it cannot wrap: in 32 bits, offset 0xFFFFFFFF plus count 2 would give
    // 1 and pass.
    return std::uint64_t{offset} + count <= length;
}

}  // namespace

const char* DataClassName(std::uint8_t dataClass) {
    static const char* const kNames[] = {
        "RAM",       "CHIPFILE",     "2NDRAM",     "2NDCHIPFILE",     "LOGGER",
        "PROTECTED", "HARDWAREDESC", "INTRACYCLE", "ERASEINTRACYCLE", "EEPROM"};
    // Values 10 to 255 fall outside the table.
    if (dataClass >= std::size(kNames)) return "unknown";
    return kNames[dataClass];
}

// All six fields are copied directly, including the byte buffer.
CIOAddressRange::CIOAddressRange(const CIOAddressRange& other)
    : m_device(other.m_device),
      m_dataClass(other.m_dataClass),
      m_segment(other.m_segment),
      m_start(other.m_start),
      m_end(other.m_end),
      m_data(other.m_data) {}

// Self-assignment is harmless because CopyFrom returns early when source is this.
CIOAddressRange& CIOAddressRange::operator=(const CIOAddressRange& other) {
    CopyFrom(&other);
    return *this;
}

void CIOAddressRange::Clear() {
    m_device = 0;
    m_dataClass = 0;
    m_segment = 0;
    m_start = 0;
    m_end = 0;
    m_data.clear();
    // This asks the vector to release its capacity as well as its contents.
    m_data.shrink_to_fit();
}

bool CIOAddressRange::CopyTo(CIOAddressRange* target) const {
    if (target == nullptr) return false;
    return target->CopyFrom(this);
}

bool CIOAddressRange::CopyFrom(const CIOAddressRange* source) {
    if (source == nullptr) return false;
    if (source == this) return true;
    m_device = source->m_device;
    m_dataClass = source->m_dataClass;
    m_segment = source->m_segment;
    m_start = source->m_start;
    m_end = source->m_end;
    m_data = source->m_data;
    return true;
}

bool CIOAddressRange::SetByte(std::uint32_t offset, std::uint8_t value) {
    // An offset equal to GetLength() is the first byte past the end.
    if (!HasData() || offset >= GetLength()) return false;
    m_data[offset] = value;
    return true;
}

bool CIOAddressRange::GetBytesAt(std::uint32_t offset, std::uint32_t count,
                                 std::uint8_t* destination) const {
    if (!HasData() || destination == nullptr || !fitsIn(GetLength(), offset, count)) return false;
    std::memcpy(destination, m_data.data() + offset, count);
    return true;
}

std::uint8_t CIOAddressRange::GetByte(std::uint32_t offset, bool* ok) const {
    // Pass ok to tell a real 0 byte from a miss, because both return 0.
    const bool inside = HasData() && offset < GetLength();
    if (ok != nullptr) *ok = inside;
    return inside ? m_data[offset] : 0;
}

bool CIOAddressRange::SetBytes(std::uint32_t address, std::uint32_t count,
                               const std::uint8_t* source) {
    // address is checked against m_start before subtracting, so the unsigned offset cannot wrap.
    if (!HasData() || source == nullptr || address < m_start) return false;
    // For example, start 0x8000 and address 0x8010 give offset 0x10.
    const std::uint32_t offset = address - m_start;
    if (!fitsIn(GetLength(), offset, count)) return false;
    std::memcpy(m_data.data() + offset, source, count);
    return true;
}

bool CIOAddressRange::GetBytes(std::uint32_t address, std::uint32_t count,
                               std::uint8_t* destination) const {
    if (address < m_start) return false;
    return GetBytesAt(address - m_start, count, destination);
}

bool CIOAddressRange::Update(const CIOAddressRange* source) {
    if (source == nullptr || source == this) return false;
    // The difference is measured before copying, because afterwards every field would compare
    // equal.
    const bool changed = m_device != source->m_device || m_dataClass != source->m_dataClass ||
                         m_segment != source->m_segment || m_start != source->m_start ||
                         m_end != source->m_end || m_data != source->m_data;
    CopyFrom(source);
    return changed;
}

bool CIOAddressRange::Merge(const CIOAddressRange* other) {
    const int relation = Compare(other);
    // This relies on the numeric order of RangeRelation: Equal (3) and InsideThis (11) fall
    // outside 6 to 10, so merging an identical or contained range fails. A null other yields
    // Absent and is never dereferenced.
    if (relation < RangeRelation::OverlapsEnd || relation > RangeRelation::CoversThis) return false;

    const std::uint16_t first = std::min(m_start, other->m_start);
    const std::uint16_t last = std::max(m_end, other->m_end);
    if (HasData() || other->HasData()) {
        // The union gets its own buffer: each side's bytes go to their own addresses, so
        // ranges of any length merge without running past either buffer.
        std::vector<std::uint8_t> merged(std::uint32_t{last} - first + 1, 0xFF);
        // This range is copied first, so other's bytes win where the two overlap.
        if (HasData()) std::copy(m_data.begin(), m_data.end(), merged.begin() + (m_start - first));
        if (other->HasData()) {
            std::copy(other->m_data.begin(), other->m_data.end(),
                      merged.begin() + (other->m_start - first));
        }
        m_data = std::move(merged);
    }
    // The bounds change only after the copies, because the copy positions use the old m_start.
    m_start = first;
    m_end = last;
    return true;
}

bool CIOAddressRange::Split(std::uint32_t length, CIOAddressRangeList* list) const {
    if (list == nullptr) return false;
    // The list is emptied even when the call then fails.
    list->RemoveAll();
    const std::uint32_t total = GetLength();
    if (length == 0 || length > total) return false;

    // With 0x8000-0x80FF and length 0x60, the pieces start at 0x8000, 0x8060 and 0x80C0, and the
    // last holds 0x40 bytes.
    for (std::uint32_t offset = 0; offset < total; offset += length) {
        const std::uint32_t pieceLength = std::min(length, total - offset);
        CIOAddressRange piece;
        // The cast cannot truncate, because start + offset stays at or below m_end. Pieces are
        // built without data so that their bytes come from the slice below, not from a 0xFF fill.
        piece.SetByLength(m_dataClass, m_segment, static_cast<std::uint16_t>(m_start + offset),
                          pieceLength, false);
        // The device is set after SetByLength because its Clear resets the device to 0.
        piece.m_device = m_device;
        if (HasData()) {
            piece.m_data.assign(m_data.begin() + offset, m_data.begin() + offset + pieceLength);
        }
        list->Add(&piece, 0);
    }
    return true;
}

std::string CIOAddressRange::Dump(bool toConsole, bool toDebugger, bool withBytes) const {
    std::string text = Format("DEV[%04Xh]", static_cast<unsigned>(m_device));
    text += " DCLASS[";
    text += DataClassName(m_dataClass);
    text += Format(",%02Xh]", static_cast<unsigned>(m_dataClass));
    text += Format(" SEG[%04Xh]", static_cast<unsigned>(m_segment));
    text += Format("   %04Xh to %04Xh (%d bytes)", static_cast<unsigned>(m_start),
                   static_cast<unsigned>(m_end), static_cast<int>(GetLength()));
    text += HasData() ? " DATA\n" : " NDAT\n";
    if (withBytes && HasData()) {
        for (std::size_t i = 0; i < m_data.size(); ++i) {
            const std::uint8_t byte = m_data[i];
            text += Format("%02X ", static_cast<unsigned>(byte));
            // Bytes below 32 show as '.', and every other byte is written raw, including those of
            // 128 and above.
            text += byte >= 32 ? static_cast<char>(byte) : '.';
            text += "  ";
            // There is a line break after every 16 bytes, so a length that is not a multiple of 16
            // ends without one.
            if ((i + 1) % 16 == 0) text += '\n';
        }
    }
    if (toConsole) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    if (toDebugger) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    return text;
}

bool CIOAddressRange::Set(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
                          std::uint16_t end, bool withData) {
    Clear();
    if (end < start) return false;
    m_dataClass = dataClass;
    m_segment = segment;
    m_start = start;
    m_end = end;
    if (withData) AllocateData();
    return true;
}

bool CIOAddressRange::SetByLength(std::uint8_t dataClass, std::uint16_t segment,
                                  std::uint16_t start, std::uint32_t length, bool withData) {
    Clear();
    // The sum is widened here too: start 0x8000 with length 0x8000 ends at 0xFFFF, while length
    // 0x8001 is rejected.
    if (length == 0 || std::uint64_t{start} + length > kSegmentSize) return false;
    return Set(dataClass, segment, start, static_cast<std::uint16_t>(start + length - 1), withData);
}

int CIOAddressRange::Compare(const CIOAddressRange* other) const {
    using namespace RangeRelation;
    // Device, class and segment are tested before addresses, so a range in another segment is
    // Below or Above whatever its addresses.
    if (other == nullptr) return Absent;
    if (other->m_device != m_device) return OtherDevice;
    if (other->m_dataClass != m_dataClass) return OtherClass;
    if (other->m_segment < m_segment) return Below;
    if (other->m_segment > m_segment) return Above;
    if (other->m_start == m_start && other->m_end == m_end) return Equal;
    // Adjacency is tested in wide arithmetic: 0xFFFF + 1 must not wrap round to address 0.
    if (other->m_end < m_start) {
        return std::uint32_t{other->m_end} + 1 == m_start ? AdjacentBelow : Below;
    }
    if (other->m_start > m_end) {
        return other->m_start == std::uint32_t{m_end} + 1 ? AdjacentAbove : Above;
    }
    // Equal and the gap cases are already excluded here, so what remains overlaps A and may share
    // one end with it.
    if (other->m_start <= m_start && other->m_end >= m_end) return CoversThis;
    if (m_start <= other->m_start && m_end >= other->m_end) return InsideThis;
    // For example, A 0x10-0x1F and B 0x18-0x27 give OverlapsEnd.
    if (other->m_start >= m_start) return OverlapsEnd;
    return OverlapsStart;
}

bool CIOAddressRange::Intersect(const CIOAddressRange* other, std::uint16_t& first,
                                std::uint16_t& last) const {
    using namespace RangeRelation;
    // Adjacent and gapped ranges share no address, so they fall to the default and return false.
    switch (Compare(other)) {
        case Equal:
        case CoversThis:
            first = m_start;
            last = m_end;
            return true;
        case OverlapsEnd:
            first = other->m_start;
            last = m_end;
            return true;
        case OverlapsStart:
            first = m_start;
            last = other->m_end;
            return true;
        case InsideThis:
            first = other->m_start;
            last = other->m_end;
            return true;
        default:
            return false;
    }
}

bool CIOAddressRange::IntersectOffsets(const CIOAddressRange* other, std::uint32_t& offsetThis,
                                       std::uint32_t& offsetOther, std::uint32_t& length) const {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    if (!Intersect(other, first, last)) return false;
    // For example, A 0x10-0x1F and B 0x18-0x27 give first 0x18 and last 0x1F, so offsetThis is 8,
    // offsetOther is 0 and length is 8.
    offsetThis = std::uint32_t{first} - m_start;
    offsetOther = std::uint32_t{first} - other->m_start;
    length = std::uint32_t{last} - first + 1;
    return true;
}

void CIOAddressRange::AllocateData() {
    m_data.assign(GetLength(), 0xFF);
}

void CIOAddressRange::WordAlign() {
    // For example, 0x8001-0x8010 becomes 0x8000-0x8011. An odd start is at least 1, so lowering it
    // cannot wrap.
    const bool lowerStart = (m_start & 1) != 0;
    const bool raiseEnd = (m_end & 1) == 0;  // an even end is never 0xFFFF
    if (!lowerStart && !raiseEnd) return;
    if (HasData()) {
        // The front insert shifts every byte up by one, which keeps each byte at its address once
        // m_start drops.
        if (lowerStart) m_data.insert(m_data.begin(), 0xFF);
        if (raiseEnd) m_data.push_back(0xFF);
    }
    if (lowerStart) --m_start;
    if (raiseEnd) ++m_end;
}

int CIOAddressRange::CompareWith(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
                                 std::uint32_t length) const {
    // The temporary has device 0, so comparing it with a range whose device is not 0 yields
    // OtherDevice.
    CIOAddressRange temporary;
    if (!temporary.SetByLength(dataClass, segment, start, length, false)) {
        return RangeRelation::Absent;
    }
    return Compare(&temporary);
}

}  // namespace calvora
