/*
 * Keeps an ordered list of owned address ranges and moves bytes between them and flat cell
 * buffers. Every range enters through Add, which copies it and then, by its flags, appends it,
 * merges it into a range already present, or inserts it before the first range it sorts below;
 * AddSpan and AddList both feed Add. Each insertion goes through insertAt, which sets the overlap
 * flag that only RemoveAll clears. Covers checks byte by byte whether the list holds a range.
 * copyCells drives both CopyToCells and CopyFromCells, walking the source list's ranges into
 * consecutive cells.
 */
#include "comms/AddressRangeList.h"

#include <algorithm>
#include <cstdio>

namespace calvora {

namespace {

constexpr std::uint64_t kSegmentSize = 0x10000;
constexpr std::uint64_t kAddressSpace = kSegmentSize * 0x10000;  // 65536 segments

// The five relations counted as overlap when insertAt sets the overlap flag; every other relation,
// adjacency included, is not.
bool isOverlap(int relation) {
    using namespace RangeRelation;
    return relation == Equal || relation == OverlapsEnd || relation == OverlapsStart ||
           relation == CoversThis || relation == InsideThis;
}

}  // namespace

// Each range is copied into a new owned range through CopyFrom, so the two lists share no range
// objects.
CIOAddressRangeList::CIOAddressRangeList(const CIOAddressRangeList& other) {
    CopyFrom(&other);
}

CIOAddressRangeList& CIOAddressRangeList::operator=(const CIOAddressRangeList& other) {
    // Self-assignment changes nothing, because CopyFrom returns early when other is this.
    CopyFrom(&other);
    return *this;
}

bool CIOAddressRangeList::AddSpan(std::uint8_t dataClass, std::uint16_t segment,
                                  std::uint16_t start, std::uint32_t count) {
    // Works on the linear address so a span can be cut wherever it crosses a 64 KiB segment
    // boundary. Example: segment 1, start 0xFFF0, count 0x30 gives linear 0x1FFF0 and two pieces,
    // segment 1 from 0xFFF0 for 0x10 bytes and segment 2 from 0 for 0x20 bytes.
    std::uint64_t linear = std::uint64_t{segment} * kSegmentSize + start;
    // A zero count, or a span ending past kAddressSpace, is refused before any piece is added, so
    // the list never holds part of such a span.
    if (count == 0 || linear + count > kAddressSpace) return false;

    bool added = false;
    std::uint64_t left = count;
    while (left > 0) {
        const auto pieceSegment = static_cast<std::uint16_t>(linear / kSegmentSize);
        const auto pieceStart = static_cast<std::uint16_t>(linear % kSegmentSize);
        // A piece runs to the end of its segment or to the end of the span, whichever comes first.
        const std::uint64_t pieceLength = std::min(left, kSegmentSize - pieceStart);
        CIOAddressRange piece;
        // A piece that SetByLength or Add refuses is skipped and the loop goes on with the next
        // one, so the result is true when at least one piece went in.
        if (piece.SetByLength(dataClass, pieceSegment, pieceStart,
                              static_cast<std::uint32_t>(pieceLength), false) &&
            Add(&piece, 0)) {
            added = true;
        }
        linear += pieceLength;
        left -= pieceLength;
    }
    return added;
}

bool CIOAddressRangeList::Add(const CIOAddressRange* range, unsigned flags) {
    using namespace RangeRelation;
    if (range == nullptr) return false;

    // The list owns its own copy, and WordAlign and AllocateData apply only to that copy; the
    // caller's range is left untouched.
    auto copy = std::make_unique<CIOAddressRange>(*range);
    if (flags & AddFlags::WordAlign) copy->WordAlign();
    const bool withData = (flags & AddFlags::WithData) != 0;
    if (withData && !copy->HasData()) copy->AllocateData();

    const bool merging = (flags & AddFlags::Merge) != 0;
    const bool sorting = (flags & AddFlags::Sorted) != 0;
    // MergeCoveredOnly keeps merging for Equal, InsideThis and CoversThis but turns it off for
    // overlapping or adjacent ranges.
    const bool mergeOverlapping = merging && (flags & AddFlags::MergeCoveredOnly) == 0;
    // Without Merge or Sorted the copy is appended with no comparison at all.
    if (!merging && !sorting) {
        insertAt(m_ranges.size(), std::move(copy));
        return true;
    }

    // Scans in list order and acts at the first range whose relation calls for it. A relation that
    // does nothing under the given flags lets the scan go on, and a copy that nothing claims is
    // appended at the end.
    for (std::size_t i = 0; i < m_ranges.size(); ++i) {
        CIOAddressRange& existing = *m_ranges[i];
        const int relation = existing.Compare(copy.get());
        switch (relation) {
            case Absent:
                // Absent from Compare makes Add give up with false and leave the list unchanged.
                return false;
            case OtherDevice:
                // With Sorted, ranges are ordered by device, then data class, then address: the
                // copy goes before the first range of a higher device or class.
                if (sorting && copy->GetDevice() < existing.GetDevice()) {
                    insertAt(i, std::move(copy));
                    return true;
                }
                break;
            case OtherClass:
                if (sorting && copy->GetDataClass() < existing.GetDataClass()) {
                    insertAt(i, std::move(copy));
                    return true;
                }
                break;
            case Equal:
            case InsideThis:
                // The copy adds no bytes, so it is dropped; only the WithData request is carried
                // over to the range that already holds its bytes.
                if (merging) {
                    if (withData && !existing.HasData()) existing.AllocateData();
                    return true;
                }
                break;
            case OverlapsEnd:
            case AdjacentAbove:
                if (mergeOverlapping) {
                    // Merge widens the existing range in place, so the count stays the same;
                    // insertAt is not reached and the overlap flag does not change.
                    existing.Merge(copy.get());
                    return true;
                }
                break;
            case OverlapsStart:
            case AdjacentBelow:
                if (mergeOverlapping) {
                    existing.Merge(copy.get());
                    return true;
                }
                // Without merging, a copy that starts below the existing range goes in front of it
                // when sorting.
                if (sorting) {
                    insertAt(i, std::move(copy));
                    return true;
                }
                break;
            case Below:
                if (sorting) {
                    insertAt(i, std::move(copy));
                    return true;
                }
                break;
            case CoversThis:
                // A copy that covers an existing range is merged into it under any Merge flag,
                // MergeCoveredOnly included. Without Merge it is inserted before that range
                // whether or not Sorted is set.
                if (merging) {
                    existing.Merge(copy.get());
                } else {
                    insertAt(i, std::move(copy));
                }
                return true;
            default:
                break;
        }
    }
    insertAt(m_ranges.size(), std::move(copy));
    return true;
}

bool CIOAddressRangeList::AddList(const CIOAddressRangeList* list, unsigned flags) {
    if (list == nullptr) return false;
    // Adding a list to itself works from a copy, because Add inserts into m_ranges, which would
    // otherwise change under the loop.
    if (list == this) {
        const CIOAddressRangeList snapshot(*list);
        return AddList(&snapshot, flags);
    }
    bool allAdded = true;
    // Add is called before the && so every range is tried even after one fails; the result is
    // false when any of them failed.
    for (const auto& range : list->m_ranges) allAdded = Add(range.get(), flags) && allAdded;
    return allAdded;
}

CIOAddressRange* CIOAddressRangeList::GetNext(std::size_t& position) const {
    if (position >= m_ranges.size()) return nullptr;
    // Post-increment leaves position one past the range returned, ready for the next call.
    return m_ranges[position++].get();
}

void CIOAddressRangeList::RemoveAll() {
    m_ranges.clear();
    m_overlap = false;
}

std::uint64_t CIOAddressRangeList::TotalBytes() const {
    std::uint64_t total = 0;
    for (const auto& range : m_ranges) total += range->GetLength();
    return total;
}

bool CIOAddressRangeList::CopyFrom(const CIOAddressRangeList* other) {
    if (other == nullptr) return false;
    if (other == this) return true;
    // The copies are built in a separate vector and moved in at the end, so a throw while copying
    // leaves this list as it was.
    std::vector<std::unique_ptr<CIOAddressRange>> ranges;
    ranges.reserve(other->m_ranges.size());
    for (const auto& range : other->m_ranges) {
        ranges.push_back(std::make_unique<CIOAddressRange>(*range));
    }
    m_ranges = std::move(ranges);
    m_overlap = other->m_overlap;
    return true;
}

bool CIOAddressRangeList::Covers(const CIOAddressRange* range, bool wordAligned) const {
    if (range == nullptr) return false;
    // Works on a copy, so word alignment never changes the caller's range.
    CIOAddressRange wanted(*range);
    if (wordAligned) wanted.WordAlign();

    // Parts held by several ranges are marked byte by byte, so overlapping pieces are not
    // counted twice and a range spread over any number of entries is still found.
    std::vector<bool> held;
    std::uint32_t heldCount = 0;
    for (const auto& candidate : m_ranges) {
        const int relation = candidate->Compare(&wanted);
        // A single range holding all of wanted answers at once, without building the bitmap.
        if (relation == RangeRelation::Equal || relation == RangeRelation::InsideThis) return true;
        std::uint32_t offsetCandidate = 0;
        std::uint32_t offsetWanted = 0;
        std::uint32_t length = 0;
        if (!candidate->IntersectOffsets(&wanted, offsetCandidate, offsetWanted, length)) continue;
        // The bitmap is allocated at the first partial intersection, one flag per byte of wanted.
        // Example: wanted is 16 bytes at 0x100 and the candidates hold 0x100 to 0x107 and 0x104 to
        // 0x10F. The first marks 8 bytes, the second marks 8 new ones (its first 4 are already
        // set), and heldCount reaches 16.
        if (held.empty()) held.assign(wanted.GetLength(), false);
        for (std::uint32_t k = 0; k < length; ++k) {
            if (!held[offsetWanted + k]) {
                held[offsetWanted + k] = true;
                ++heldCount;
            }
        }
        if (heldCount == wanted.GetLength()) return true;
    }
    return false;
}

bool CIOAddressRangeList::CoversList(const CIOAddressRangeList* list) const {
    if (list == nullptr) return false;
    for (const auto& range : list->m_ranges) {
        if (!Covers(range.get(), false)) return false;
    }
    return true;
}

// Shared walk behind CopyToCells and CopyFromCells. copyByte moves one byte between a held range's
// data and a buffer index, in whichever direction its caller needs.
template <typename CopyByte>
bool CIOAddressRangeList::copyCells(const CIOAddressRangeList& source, std::size_t bufferBytes,
                                    std::size_t cellSize, std::size_t firstCell, bool reverseBytes,
                                    CopyByte copyByte) const {
    // A zero cell size would divide by zero below, so it is refused first.
    if (cellSize == 0) return false;
    const std::size_t cellsInBuffer = bufferBytes / cellSize;
    std::size_t cell = firstCell;
    bool allCovered = true;

    for (const auto& wanted : source.m_ranges) {
        const std::uint32_t length = wanted->GetLength();
        // A source range that is not a whole number of cells stops the copy with false; ranges
        // copied before it stay copied.
        if (length % cellSize != 0) return false;
        const std::size_t cellCount = length / cellSize;
        // Written as a subtraction so that cell plus cellCount cannot overflow.
        if (cell > cellsInBuffer || cellCount > cellsInBuffer - cell) return false;

        const std::size_t base = cell * cellSize;  // first buffer byte of this range
        std::vector<bool> done(length, false);
        std::uint32_t doneCount = 0;
        for (const auto& held : m_ranges) {
            if (!held->HasData()) continue;
            std::uint32_t offsetHeld = 0;
            std::uint32_t offsetWanted = 0;
            std::uint32_t common = 0;
            if (!held->IntersectOffsets(wanted.get(), offsetHeld, offsetWanted, common)) continue;
            // Only intersections that begin on a cell boundary of the source range are copied; the
            // others are skipped and their bytes count as missing.
            if (offsetWanted % cellSize != 0) continue;
            for (std::uint32_t k = 0; k < common; ++k) {
                const std::size_t at = offsetWanted + k;
                const std::size_t inCell = at % cellSize;
                // Example: with cellSize 4 and a range starting at cell 2 (base 8), byte 5 of the
                // range sits at position 1 of its second cell. It goes to buffer byte 8 + 4 + 1 =
                // 13, or with reverseBytes to 8 + 4 + 2 = 14.
                const std::size_t buffer =
                    base + (at - inCell) + (reverseBytes ? cellSize - 1 - inCell : inCell);
                // Where several held ranges carry the same byte, each is copied in turn and the
                // last one in list order wins; done still counts that byte once.
                copyByte(*held, offsetHeld + k, buffer);
                if (!done[at]) {
                    done[at] = true;
                    ++doneCount;
                }
            }
        }
        if (doneCount != length) allCovered = false;
        // The next source range starts right after this one's cells, whether or not all of this
        // range's bytes were found.
        cell += cellCount;
    }
    return allCovered;
}

bool CIOAddressRangeList::CopyToCells(const CIOAddressRangeList& source, std::uint8_t* cells,
                                      std::size_t bufferBytes, std::size_t cellSize,
                                      std::size_t firstCell, bool reverseBytes) const {
    if (cells == nullptr) return false;
    return copyCells(source, bufferBytes, cellSize, firstCell, reverseBytes,
                     [cells](const CIOAddressRange& held, std::uint32_t offset,
                             std::size_t buffer) { cells[buffer] = held.GetData()[offset]; });
}

bool CIOAddressRangeList::CopyFromCells(const CIOAddressRangeList& source,
                                        const std::uint8_t* cells, std::size_t bufferBytes,
                                        std::size_t cellSize, std::size_t firstCell,
                                        bool reverseBytes) {
    if (cells == nullptr) return false;
    return copyCells(source, bufferBytes, cellSize, firstCell, reverseBytes,
                     [cells](CIOAddressRange& held, std::uint32_t offset, std::size_t buffer) {
                         // Writes into the held ranges' data even though copyCells is const: the
                         // list is const, but the ranges its pointers reach are not.
                         held.GetData()[offset] = cells[buffer];
                     });
}

std::string CIOAddressRangeList::Dump(bool toConsole, bool toDebugger, bool withBytes) const {
    std::string text;
    for (const auto& range : m_ranges) text += range->Dump(toConsole, toDebugger, withBytes);
    return text;
}

CIOAddressRange* CIOAddressRangeList::GetAt(std::size_t index) const {
    // Gives null for an index past the end rather than failing.
    return index < m_ranges.size() ? m_ranges[index].get() : nullptr;
}

bool CIOAddressRangeList::overlapsAny(const CIOAddressRange& range) const {
    for (const auto& present : m_ranges) {
        if (isOverlap(present->Compare(&range))) return true;
    }
    return false;
}

void CIOAddressRangeList::insertAt(std::size_t index, std::unique_ptr<CIOAddressRange> range) {
    // Checked before the insert, so the new range is not compared with itself; once set, the flag
    // stays until RemoveAll.
    if (overlapsAny(*range)) m_overlap = true;
    m_ranges.insert(m_ranges.begin() + static_cast<std::ptrdiff_t>(index), std::move(range));
}

}  // namespace calvora
