#pragma once
// Data records: blocks of a caller's data (a parameter buffer) bound to device memory, which a
// transfer loads or sends while they are active. The record bookkeeping is the same for every
// kind of device services; the chipfile services keep theirs in this list.

#include <cstdint>
#include <memory>
#include <vector>

namespace calvora {

class CORVData_RawBlob;

// Where a record finds the caller's data. The pointers stay owned by the caller and must outlive
// the record.
struct DataRecordBindings {
    const std::uint32_t* size = nullptr;        // bytes of data
    std::vector<std::uint8_t>* data = nullptr;  // the cells, most significant byte first
    const std::uint16_t* page = nullptr;
    const std::uint16_t* location = nullptr;  // data class in the high byte, sector in the low byte
    const std::uint64_t* address = nullptr;   // first address within the sector
    const std::uint16_t* elementSize = nullptr;  // bytes per cell
    const std::uint16_t* addressWidth = nullptr;
    std::uint32_t* tick = nullptr;  // tick of the last realtime update; cleared on activation
};

// The bindings of a parameter buffer.
DataRecordBindings BindDataRecord(CORVData_RawBlob& blob);

namespace RecordMode {
constexpr std::uint16_t Idle = 0;
constexpr std::uint16_t Realtime = 1;
constexpr std::uint16_t Transfer = 4;
constexpr std::uint16_t MappingKnob = 8;
}  // namespace RecordMode

// Direction argument of an activation: 1 sends, anything else loads.
namespace RecordDirection {
constexpr std::uint16_t Load = 0;
constexpr std::uint16_t Send = 1;
}  // namespace RecordDirection

struct DataRecordUse {
    std::uint8_t priority = 0;
    std::uint32_t count = 0;
};

struct DataRecord {
    std::uint32_t key = 0;
    DataRecordBindings bindings;
    bool send = false;
    std::uint16_t mode = RecordMode::Idle;
    std::uint32_t first = 0;  // active elements first..last
    std::uint32_t last = 0;
    std::uint8_t lowestPriority = 0;
    std::vector<DataRecordUse> uses;  // one entry per priority key in use

    std::uint64_t Users() const;
};

class DataRecordList {
  public:
    // Appends a record (result 0).
    std::int16_t Create(std::uint32_t key, const DataRecordBindings& bindings);
    // Sets mode, direction and active elements, adds a use under the priority key and clears the
    // caller's tick word. 1 when there is no such record, else 0.
    std::int16_t Activate(std::uint32_t key, std::uint32_t first, std::uint32_t last,
                          std::uint16_t direction, std::uint8_t priority, std::uint16_t mode);
    // Removes one use of the priority key and makes the record idle. 1 when there is no such
    // record, else 0.
    std::int16_t Release(std::uint32_t key, std::uint8_t priority);
    // Deletes an unused record: 0; 1 when there is no such record; 2 while it is in use (kept).
    std::int16_t Delete(std::uint32_t key);

    DataRecord* Find(std::uint32_t key) const;
    const std::vector<std::unique_ptr<DataRecord>>& Records() const { return m_records; }
    void Clear() { m_records.clear(); }

  private:
    std::vector<std::unique_ptr<DataRecord>> m_records;
};

}  // namespace calvora
