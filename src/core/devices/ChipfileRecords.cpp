/*
 * Keeps area records by key, each with bindings to a blob's fields and a count of uses per
 * priority. Create adds a record, Activate sets its range, direction and mode and counts a use,
 * Release drops a use and returns the record to idle, and Delete removes it once no uses remain.
 * Return codes are 0 for success, 1 for an unknown key and 2 for a record still in use.
 */
#include "devices/ChipfileRecords.h"

#include <algorithm>

#include "config/Parameter.h"

namespace calvora {

namespace {

void recomputeLowest(DataRecord& record) {
    // With no uses left, the lowest priority is 0.
    record.lowestPriority = 0;
    if (record.uses.empty()) return;
    record.lowestPriority =
        std::min_element(record.uses.begin(), record.uses.end(), [](const auto& a, const auto& b) {
            return a.priority < b.priority;
        })->priority;
}

}  // namespace

DataRecordBindings BindDataRecord(CORVData_RawBlob& blob) {
    DataRecordBindings bindings;
    // The bindings hold pointers into blob, so blob has to outlive every record that uses them.
    bindings.size = &blob.size;
    bindings.data = &blob.data;
    bindings.page = &blob.page;
    bindings.location = &blob.location;
    bindings.address = &blob.address;
    bindings.elementSize = &blob.bytesPerCell;
    bindings.addressWidth = &blob.addressWidth;
    return bindings;
}

std::uint64_t DataRecord::Users() const {
    std::uint64_t total = 0;
    // Example: uses {priority 1: 2, priority 3: 1} give 3 users.
    for (const auto& use : uses) total += use.count;
    return total;
}

std::int16_t DataRecordList::Create(std::uint32_t key, const DataRecordBindings& bindings) {
    auto record = std::make_unique<DataRecord>();
    record->key = key;
    record->bindings = bindings;
    // Keys are not checked; Find returns the earliest record with a given key.
    m_records.push_back(std::move(record));
    return 0;
}

std::int16_t DataRecordList::Activate(std::uint32_t key, std::uint32_t first, std::uint32_t last,
                                      std::uint16_t direction, std::uint8_t priority,
                                      std::uint16_t mode) {
    DataRecord* record = Find(key);
    if (record == nullptr) return 1;
    record->mode = mode;
    record->send = direction == RecordDirection::Send;
    record->first = first;
    record->last = last;
    auto use = std::find_if(record->uses.begin(), record->uses.end(),
                            [&](const DataRecordUse& u) { return u.priority == priority; });
    if (use == record->uses.end()) {
        // Example: activating at priority 1 twice and at 3 once gives uses {1: 2, 3: 1} and lowest
        // priority 1.
        record->uses.push_back({priority, 1});
    } else {
        ++use->count;
    }
    recomputeLowest(*record);
    // The bound tick, when there is one, restarts from 0 on each activation.
    if (record->bindings.tick != nullptr) *record->bindings.tick = 0;
    return 0;
}

std::int16_t DataRecordList::Release(std::uint32_t key, std::uint8_t priority) {
    DataRecord* record = Find(key);
    if (record == nullptr) return 1;
    auto use = std::find_if(record->uses.begin(), record->uses.end(),
                            [&](const DataRecordUse& u) { return u.priority == priority; });
    // An entry is removed when its count reaches 0; a priority with no entry leaves the uses
    // unchanged, yet mode still turns idle.
    if (use != record->uses.end() && --use->count == 0) record->uses.erase(use);
    recomputeLowest(*record);
    record->mode = RecordMode::Idle;
    return 0;
}

std::int16_t DataRecordList::Delete(std::uint32_t key) {
    auto it = std::find_if(m_records.begin(), m_records.end(),
                           [&](const auto& r) { return r->key == key; });
    if (it == m_records.end()) return 1;
    // A record with any remaining use is kept and 2 is returned.
    if ((*it)->Users() != 0) return 2;
    m_records.erase(it);
    return 0;
}

DataRecord* DataRecordList::Find(std::uint32_t key) const {
    for (const auto& record : m_records) {
        if (record->key == key) return record.get();
    }
    return nullptr;
}

}  // namespace calvora
