#pragma once
// One contiguous run of ECU memory: a device, a data class, a 64 KB segment and an inclusive
// 16-bit address span, optionally carrying the bytes themselves. Every load, send and realtime
// request is built from these.

#include <cstdint>
#include <string>
#include <vector>

namespace calvora {

class CIOAddressRangeList;

// The memory spaces of an ECU (8-bit data class numbers).
namespace DataClass {
constexpr std::uint8_t Ram = 0;
constexpr std::uint8_t Chipfile = 1;
constexpr std::uint8_t SecondRam = 2;
constexpr std::uint8_t SecondChipfile = 3;
constexpr std::uint8_t Logger = 4;
constexpr std::uint8_t Protected = 5;
constexpr std::uint8_t HardwareDesc = 6;
constexpr std::uint8_t IntraCycle = 7;
constexpr std::uint8_t EraseIntraCycle = 8;
constexpr std::uint8_t Eeprom = 9;
}  // namespace DataClass

// Name of a data class as it appears in dumps; "unknown" for any other value.
const char* DataClassName(std::uint8_t dataClass);

// Relation of another range B to this range A, as answered by CIOAddressRange::Compare.
namespace RangeRelation {
constexpr int Absent = 0;         // B is missing
constexpr int OtherDevice = 1;    // different device
constexpr int OtherClass = 2;     // different data class
constexpr int Equal = 3;          // same segment, start and end
constexpr int Below = 4;          // lower segment, or below A with a gap
constexpr int Above = 5;          // higher segment, or above A with a gap
constexpr int OverlapsEnd = 6;    // B starts inside A and ends beyond A's end
constexpr int OverlapsStart = 7;  // B starts before A and ends inside A
constexpr int AdjacentBelow = 8;  // B ends at A.start - 1
constexpr int AdjacentAbove = 9;  // B starts at A.end + 1
constexpr int CoversThis = 10;    // B covers A
constexpr int InsideThis = 11;    // A covers B, not equal
}  // namespace RangeRelation

class CIOAddressRange {
  public:
    CIOAddressRange() = default;
    CIOAddressRange(const CIOAddressRange& other);
    CIOAddressRange& operator=(const CIOAddressRange& other);
    virtual ~CIOAddressRange() = default;

    // Frees the data and sets every field to 0.
    virtual void Clear();
    // Makes target a copy of this range (fields, device and data).
    virtual bool CopyTo(CIOAddressRange* target) const;
    // Makes this range a copy of source.
    virtual bool CopyFrom(const CIOAddressRange* source);
    // One byte at an offset from start; false without data or past the end.
    virtual bool SetByte(std::uint32_t offset, std::uint8_t value);
    // count bytes from an offset into destination; false when they would pass the end.
    virtual bool GetBytesAt(std::uint32_t offset, std::uint32_t count,
                            std::uint8_t* destination) const;
    // One byte at an offset from start; 0 (and *ok false) outside or without data.
    virtual std::uint8_t GetByte(std::uint32_t offset, bool* ok = nullptr) const;
    // count bytes at an address inside the range; false when address < start or the bytes
    // would pass the end.
    virtual bool SetBytes(std::uint32_t address, std::uint32_t count, const std::uint8_t* source);
    virtual bool GetBytes(std::uint32_t address, std::uint32_t count,
                          std::uint8_t* destination) const;
    // Becomes a copy of source; true when anything (a field or a byte) differed.
    virtual bool Update(const CIOAddressRange* source);
    // Replaces this range by its union with an overlapping or adjacent range (relations 6-10);
    // the union's bytes are this range's, then other's over them. Other relations: false.
    virtual bool Merge(const CIOAddressRange* other);
    // Empties list, then appends consecutive pieces of length bytes (the last one holds the
    // remainder). False when length is 0 or longer than the range.
    virtual bool Split(std::uint32_t length, CIOAddressRangeList* list) const;
    // The one-line text dump, with every byte when asked; also written to stdout (console)
    // and/or stderr (debugger output) when asked.
    virtual std::string Dump(bool toConsole, bool toDebugger, bool withBytes) const;

    // Clears the range, then sets it; false when end < start.
    bool Set(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start, std::uint16_t end,
             bool withData);
    // Clears the range, then sets it; false when length is 0 or the run passes the segment.
    bool SetByLength(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
                     std::uint32_t length, bool withData);
    // Relation code of other (B) to this range (A); see RangeRelation.
    int Compare(const CIOAddressRange* other) const;
    // First and last address of the common part.
    bool Intersect(const CIOAddressRange* other, std::uint16_t& first, std::uint16_t& last) const;
    // The common part as offsets into this range and into other, and its length.
    bool IntersectOffsets(const CIOAddressRange* other, std::uint32_t& offsetThis,
                          std::uint32_t& offsetOther, std::uint32_t& length) const;
    // New data filled with 0xFF, replacing any.
    void AllocateData();
    // Lowers an odd start and raises an even end by one; bytes keep their addresses and the
    // new ones are 0xFF.
    void WordAlign();
    // Relation code of a temporary range (device 0) built from the arguments; 0 when they
    // do not make a valid range.
    int CompareWith(std::uint8_t dataClass, std::uint16_t segment, std::uint16_t start,
                    std::uint32_t length) const;

    std::uint16_t GetDevice() const { return m_device; }
    void SetDevice(std::uint16_t device) { m_device = device; }
    std::uint8_t GetDataClass() const { return m_dataClass; }
    std::uint16_t GetSegment() const { return m_segment; }
    std::uint16_t GetStart() const { return m_start; }
    std::uint16_t GetEnd() const { return m_end; }
    // end - start + 1; up to 65536.
    std::uint32_t GetLength() const { return std::uint32_t{m_end} - m_start + 1; }
    bool HasData() const { return !m_data.empty(); }
    // The range's bytes (GetLength() of them), or null without data.
    std::uint8_t* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    const std::uint8_t* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }

  private:
    std::uint16_t m_device = 0;
    std::uint8_t m_dataClass = 0;
    std::uint16_t m_segment = 0;
    std::uint16_t m_start = 0;
    std::uint16_t m_end = 0;
    std::vector<std::uint8_t> m_data;  // empty: no data; otherwise GetLength() bytes
};

}  // namespace calvora
