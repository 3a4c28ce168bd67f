#pragma once
// An ordered list of owned address ranges: the load and send lists of the ECU systems, the
// ranges of a data record, the pieces of a chipfile transfer. Besides collecting (and, when
// asked, merging and sorting) ranges it copies bytes between its ranges and cell buffers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comms/AddressRange.h"

namespace calvora {

// Flags of CIOAddressRangeList::Add.
namespace AddFlags {
constexpr unsigned WithData = 0x01;          // give the copy (and a range absorbing it) data
constexpr unsigned Merge = 0x02;             // merge with a range already present
constexpr unsigned Sorted = 0x04;            // keep the list in order
constexpr unsigned WordAlign = 0x08;         // word-align the copy first
constexpr unsigned MergeCoveredOnly = 0x10;  // with Merge: only equal or covered ranges
}  // namespace AddFlags

class CIOAddressRangeList {
  public:
    CIOAddressRangeList() = default;
    CIOAddressRangeList(const CIOAddressRangeList& other);
    CIOAddressRangeList& operator=(const CIOAddressRangeList& other);
    virtual ~CIOAddressRangeList() = default;

    // Cuts the span at every segment boundary and adds each piece without flags; true when a
    // piece was added. A span that would run past the last segment is refused as a whole.
    virtual bool AddSpan(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
                         std::uint32_t count);
    // Adds a copy of range as the flags say (AddFlags); false only without a range.
    virtual bool Add(const CIOAddressRange* range, unsigned flags);
    // Adds every range of list with the same flags.
    virtual bool AddList(const CIOAddressRangeList* list, unsigned flags);
    // The range at position, advancing position; null at the end. Start at position 0.
    virtual CIOAddressRange* GetNext(std::size_t& position) const;

    // Deletes every range and clears the overlap flag.
    void RemoveAll();
    // Sum of the ranges' lengths.
    std::uint64_t TotalBytes() const;
    // Deep copy of other (ranges, their data and the overlap flag).
    bool CopyFrom(const CIOAddressRangeList* other);
    // True when the list holds every byte of range (word-aligned first when asked), in one
    // range or spread over several.
    bool Covers(const CIOAddressRange* range, bool wordAligned) const;
    // True when every range of list is covered.
    bool CoversList(const CIOAddressRangeList* list) const;

    // Copies the bytes of this list's ranges into cells. The source list gives the order: its
    // ranges take consecutive cells from firstCell on, each range a whole number of cells.
    // cells holds bufferBytes bytes; a range whose cells would run past them stops the copy with
    // false. With reverseBytes each cell's bytes are reversed on the way. True when every byte of
    // every source range was found in a range of this list that has data.
    bool CopyToCells(const CIOAddressRangeList& source, std::uint8_t* cells,
                     std::size_t bufferBytes, std::size_t cellSize, std::size_t firstCell,
                     bool reverseBytes) const;
    // The same in the other direction: cells into the data of this list's ranges.
    bool CopyFromCells(const CIOAddressRangeList& source, const std::uint8_t* cells,
                       std::size_t bufferBytes, std::size_t cellSize, std::size_t firstCell,
                       bool reverseBytes);

    // The dumps of every range, one after the other.
    std::string Dump(bool toConsole, bool toDebugger, bool withBytes) const;

    std::size_t GetCount() const { return m_ranges.size(); }
    bool IsEmpty() const { return m_ranges.empty(); }
    CIOAddressRange* GetAt(std::size_t index) const;
    // Set when a range was added that overlaps one already present.
    bool HasOverlap() const { return m_overlap; }

  private:
    bool overlapsAny(const CIOAddressRange& range) const;
    void insertAt(std::size_t index, std::unique_ptr<CIOAddressRange> range);
    template <typename CopyByte>
    bool copyCells(const CIOAddressRangeList& source, std::size_t bufferBytes, std::size_t cellSize,
                   std::size_t firstCell, bool reverseBytes, CopyByte copyByte) const;

    std::vector<std::unique_ptr<CIOAddressRange>> m_ranges;
    bool m_overlap = false;
};

}  // namespace calvora
