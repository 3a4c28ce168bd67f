/*
 * Exercises the virtual ECU's pool of device buffers through PoolDevice, a fake device that keeps
 * each record binding it accepts and writes every create, activate, release and delete to a shared
 * log. The tests check several things: identical shared requests get the same buffer with a use
 * count; refused or impossible requests yield null; sizes and bindings reach the device intact;
 * activation failures map to return codes; and detaching a device or moving a buffer behaves as
 * shown. The Stamp fixture adds a reserved field and a manual clock to check the stamp buffer that
 * a send to an ECU creates and later releases.
 */
#include <gtest/gtest.h>

#include <map>

#include "devices/VirtualECU.h"
#include "devices/BufferPool.h"
#include "devices/Device.h"
#include "platform/Clock.h"

using namespace calvora;

namespace {

// A device that keeps the records it is given and logs every record operation.
class PoolDevice : public CORVData_Device {
  public:
    // isEcu defaults to true, so the stamp tests treat A and B as ECUs; passing false makes a
    // device that gets no stamp.
    PoolDevice(std::string name, std::vector<std::string>* log, bool ecu = true) : m_log(log) {
        displayName = std::move(name);
        isEcu = ecu;
    }
    // Stores the binding only when createResult is zero, so a refusal set by a test leaves no
    // record behind, while the call is still logged.
    int CreateRecord(std::uint32_t key, const CommsRecordBinding& b) override {
        note("create " + std::to_string(key));
        if (createResult == 0) records[key] = b;
        return createResult;
    }
    // Logs all six arguments, so tests can compare the exact cell range, direction, priority and
    // mode that a buffer activation passed down.
    int ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last, int direction,
                       std::uint8_t priority, std::uint8_t mode) override {
        note("activate " + std::to_string(key) + " " + std::to_string(first) + "-" +
             std::to_string(last) + " dir " + std::to_string(direction) + " prio " +
             std::to_string(priority) + " mode " + std::to_string(mode));
        return activateResult;
    }
    int ReleaseRecord(std::uint32_t key, std::uint8_t priority) override {
        note("release " + std::to_string(key) + " prio " + std::to_string(priority));
        return 0;
    }
    // Returns 1 for a key it never stored, so a second delete of the same record shows up as a
    // failure.
    int DeleteRecord(std::uint32_t key) override {
        note("delete " + std::to_string(key));
        return records.erase(key) ? 0 : 1;
    }

    // Keyed by record key, which the tests read back through the blob's deviceRecord.
    std::map<std::uint32_t, CommsRecordBinding> records;
    int createResult = 0;
    int activateResult = 0;

  private:
    void note(const std::string& s) { m_log->push_back(displayName + " " + s); }
    std::vector<std::string>* m_log;
};

struct Pool : ::testing::Test {
    Pool() {
        // AddDevice hands back a base pointer to the stored device, and the cast is to the
        // PoolDevice that was just moved in.
        a = static_cast<PoolDevice*>(ecu.AddDevice(std::make_unique<PoolDevice>("A", &log)));
        b = static_cast<PoolDevice*>(ecu.AddDevice(std::make_unique<PoolDevice>("B", &log)));
        // One two-byte cell at 0x1000 is the parameter the pool tests create buffers for.
        speed.name = "RT_SPEED";
        speed.address = 0x1000;
        speed.numberOfCells = 1;
        speed.bytesPerCell = 2;
        speed.addressWidth = 2;
    }
    // Gives the device record key in decimal, as it appears in the log lines.
    std::string Key(const CSharedBuffer* buffer) {
        return std::to_string(buffer->blob->deviceRecord);
    }

    std::vector<std::string> log;
    CORVVirtualECU ecu;
    PoolDevice* a = nullptr;
    PoolDevice* b = nullptr;
    CORVData_Parameter speed{&ecu};
};

}  // namespace

TEST_F(Pool, IdenticalBuffersAreSharedAndLiveUntilTheLastRelease) {
    // A shared request; the identical request below returns this same buffer with its use count
    // raised, not a second device record.
    CSharedBuffer* first = ecu.CreateSharedBuffer(speed, "A", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ecu.CreateSharedBuffer(speed, "A", true), first);
    EXPECT_EQ(first->useCount, 2u);
    EXPECT_EQ(first->blob->name, "A");
    EXPECT_EQ(a->records.size(), 1u);  // one device record however many holders

    // A private buffer, and the same cells on another device, are buffers of their own; a
    // private buffer is never handed to a second holder.
    CSharedBuffer* own = ecu.CreateSharedBuffer(speed, "A", false);
    CSharedBuffer* other = ecu.CreateSharedBuffer(speed, "B", true);
    EXPECT_NE(own, first);
    EXPECT_NE(other, first);
    EXPECT_TRUE(own->isPrivate);
    // A third shared request still finds first rather than own, which brings first to three
    // holders and the pool to three buffers.
    EXPECT_NE(ecu.CreateSharedBuffer(speed, "A", true), own);
    EXPECT_EQ(first->useCount, 3u);
    EXPECT_EQ(ecu.bufferPool.Count(), 3u);

    // Each release drops one holder; only the third and last deletes the device record, and a
    // fourth release finds nothing in the pool.
    EXPECT_EQ(ecu.ReleaseBuffer(first), ReleaseResult::StillHeld);
    EXPECT_EQ(ecu.ReleaseBuffer(first), ReleaseResult::StillHeld);
    const std::string key = Key(first);
    // Clearing the log here leaves only what the final release does.
    log.clear();
    EXPECT_EQ(ecu.ReleaseBuffer(first), ReleaseResult::Deleted);
    EXPECT_EQ(log, std::vector<std::string>{"A delete " + key});
    EXPECT_EQ(ecu.ReleaseBuffer(first), ReleaseResult::NotInPool);
    EXPECT_EQ(ecu.bufferPool.Count(), 2u);
}

TEST_F(Pool, RefusalsGiveNoBuffer) {
    // The first two refusals name a device that does not exist.
    EXPECT_EQ(ecu.CreateSharedBuffer(speed, "C", true), nullptr);  // no such device
    EXPECT_EQ(ecu.CreateBufferAt(0, 0, 0x10, 1, 1, 1, "C", false, false, true), nullptr);
    a->createResult = -1;  // a device that does not keep the record would never fill it
    EXPECT_EQ(ecu.CreateSharedBuffer(speed, "A", true), nullptr);
    // With zero bytes per cell, CreateSharedBuffer refuses even on a working device, although
    // CreateBufferAt accepts a zero-sized buffer in the next test.
    speed.bytesPerCell = 0;
    EXPECT_EQ(ecu.CreateSharedBuffer(speed, "B", true), nullptr);
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
}

TEST_F(Pool, BuffersGetTheirFullSize) {
    struct Case {
        std::uint64_t cells;
        std::uint16_t bytesPerCell;
        std::size_t bytes;
    };
    // Sizes beyond 16 bits are allocated in full: the device fills `size` bytes.
    for (const Case& c :
         {Case{0, 0, 0}, Case{2, 2, 4}, Case{0x8000, 2, 0x10000}, Case{0x9000, 2, 0x12000}}) {
        // Page 1, location 0x0100 and address 0x8000 reach the binding as given; the size is cells
        // times bytes per cell, e.g. 0x9000 × 2 = 0x12000, and the mark vector is the same length
        // and zeroed.
        CSharedBuffer* buffer = ecu.CreateBufferAt(1, 0x0100, 0x8000, 2, c.cells, c.bytesPerCell,
                                                   "A", false, true, true);
        ASSERT_NE(buffer, nullptr) << c.bytes;
        EXPECT_EQ(buffer->blob->size, c.bytes);
        EXPECT_EQ(buffer->blob->data.size(), c.bytes);
        EXPECT_EQ(buffer->blob->marks, std::vector<std::uint8_t>(c.bytes, 0));
        const CommsRecordBinding& binding = a->records.at(buffer->blob->deviceRecord);
        EXPECT_EQ(binding.data->size(), c.bytes);
        EXPECT_EQ(*binding.page, 1);
        EXPECT_EQ(*binding.location, 0x0100);
        EXPECT_EQ(*binding.address, 0x8000u);
        EXPECT_EQ(*binding.elementSize, c.bytesPerCell);
        // The binding carries pointers to the buffer's own lock and tick, so the device works on
        // the live buffer state.
        EXPECT_EQ(binding.lock, &buffer->Lock());
        EXPECT_EQ(binding.tick, &buffer->Tick());
    }
    // A size that does not fit the buffer's size field is refused.
    EXPECT_EQ(ecu.CreateBufferAt(0, 0, 0, 2, 0x100000000ull, 2, "A", false, false, true), nullptr);
}

TEST_F(Pool, ActivationResultsAndArguments) {
    CSharedBuffer* buffer = ecu.CreateBufferAt(0, 0, 0x1000, 2, 4, 2, "A", false, false, true);
    ASSERT_NE(buffer, nullptr);
    const std::string key = Key(buffer);
    log.clear();
    // The log shows true passed as direction 1 and RecordMode::Transfer as mode 4, with the first
    // and last cells unchanged.
    EXPECT_EQ(ecu.ActivateBuffer(buffer, 0, 3, true, 7, RecordMode::Transfer), 0);
    EXPECT_EQ(ecu.DeactivateBuffer(buffer, 7), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"A activate " + key + " 0-3 dir 1 prio 7 mode 4",
                                             "A release " + key + " prio 7"}));
    a->activateResult = 1;
    // A device refusal comes back as 3, a buffer the pool does not know as 1, and a detached
    // device as 2; the device's own result of 1 is not passed through.
    EXPECT_EQ(ecu.ActivateBuffer(buffer, 0, 3, false, 7, RecordMode::Realtime), 3);
    CSharedBuffer stranger;
    EXPECT_EQ(ecu.ActivateBuffer(&stranger, 0, 0, false, 1, 1), 1);
    EXPECT_EQ(ecu.DeactivateBuffer(&stranger, 1), 1);
    ecu.DetachDevice(a, nullptr);  // the device is gone (and deleted)
    EXPECT_EQ(ecu.ActivateBuffer(buffer, 0, 3, false, 7, RecordMode::Realtime), 2);
    EXPECT_EQ(ecu.DeactivateBuffer(buffer, 7), 2);
}

TEST_F(Pool, BufferWhoseDeviceWentAwayStaysAndIsNotSharedAgain) {
    CSharedBuffer* buffer = ecu.CreateSharedBuffer(speed, "A", true);
    ecu.DetachDevice(a, nullptr);
    // The release reports DeviceGone and leaves the buffer in the pool, since no device remains to
    // delete its record.
    EXPECT_EQ(ecu.ReleaseBuffer(buffer), ReleaseResult::DeviceGone);
    EXPECT_EQ(ecu.bufferPool.Count(), 1u);
    // A new device of the same name never gets the orphan, whose record died with the old one.
    auto* again = static_cast<PoolDevice*>(ecu.AddDevice(std::make_unique<PoolDevice>("A", &log)));
    // The pool builds a fresh buffer whose record lives on the new device, instead of reusing the
    // orphan.
    CSharedBuffer* fresh = ecu.CreateSharedBuffer(speed, "A", true);
    EXPECT_NE(fresh, buffer);
    EXPECT_EQ(again->records.count(fresh->blob->deviceRecord), 1u);
}

TEST_F(Pool, MoveBufferChangesItsDevice) {
    CSharedBuffer* buffer = ecu.CreateSharedBuffer(speed, "A", true);
    const std::string oldKey = Key(buffer);
    log.clear();
    // Moving deletes the record on A before creating one on B under a new key, and the blob's
    // device name follows.
    ecu.MoveBuffer(buffer, b);
    const std::string newKey = Key(buffer);
    EXPECT_EQ(log, (std::vector<std::string>{"A delete " + oldKey, "B create " + newKey}));
    EXPECT_EQ(buffer->blob->name, "B");
    EXPECT_TRUE(a->records.empty());
    EXPECT_EQ(b->records.count(buffer->blob->deviceRecord), 1u);
    log.clear();
    // After the move, the final release goes to B only.
    EXPECT_EQ(ecu.ReleaseBuffer(buffer), ReleaseResult::Deleted);
    EXPECT_EQ(log, std::vector<std::string>{"B delete " + newKey});
}

namespace {

// Adds a 32-byte reserved field at offset 0x7F00 whose format starts with MOD, plus a manual clock
// whose local time the pool reads to build the stamp text.
struct Stamp : Pool {
    Stamp() {
        ecu.properties.reservedFieldFormat = {"MOD", "DATE"};
        ecu.properties.reservedFieldStart = 0x7F00;
        ecu.properties.reservedFieldLength = 32;
        // std::tm counts months from zero and years from 1900; these fields fix the digits that
        // appear in the stamp.
        std::tm t{};
        t.tm_mday = 7;
        t.tm_mon = 2;
        t.tm_year = 124;
        t.tm_hour = 14;
        t.tm_min = 5;
        t.tm_sec = 9;
        clock.setLocalTime(t);
        ecu.bufferPool.SetClock(&clock);
        // An empty group is enough, since the stamp comes from the send activation and not from
        // the group's members.
        group = ecu.CreateParameterGroup();
    }
    ManualClock clock;
    CORVData_ParameterGroup* group = nullptr;
};

}  // namespace

TEST_F(Stamp, SendToAnEcuCarriesTheModifiedStamp) {
    EXPECT_EQ(ecu.ActivateGroup(group, "A", GroupFlags::Send), 0);
    ASSERT_EQ(ecu.bufferPool.Count(), 1u);
    CSharedBuffer* stamp = ecu.bufferPool.Buffers().front().get();
    const std::string key = Key(stamp);
    // Thirteen bytes: "M" followed by digits taken from the clock fields, with no terminating
    // zero. This is why the activation below covers cells 0 to 12.
    EXPECT_EQ(std::string(stamp->blob->data.begin(), stamp->blob->data.end()), "M070324140509");
    EXPECT_EQ(stamp->blob->page, 0);
    EXPECT_EQ(stamp->blob->location, 0x0100);  // CHIPFILE data class
    EXPECT_EQ(stamp->blob->address, 0x7F00u);
    EXPECT_TRUE(stamp->isPrivate);
    // The stamp is activated like a transfer: direction 1, priority 1, mode 4.
    EXPECT_EQ(log.back(), "A activate " + key + " 0-12 dir 1 prio 1 mode 4");
    // A second group activated for the same send shares the stamp.
    EXPECT_EQ(ecu.ActivateGroups("A", GroupFlags::Send), 0);
    EXPECT_EQ(ecu.bufferPool.Count(), 1u);
    EXPECT_EQ(ecu.DeactivateGroups("A", GroupFlags::Send), 0);
    EXPECT_EQ(ecu.bufferPool.Count(), 1u);
    log.clear();
    // The deactivation that matches the first activation releases the stamp and then deletes its
    // record.
    EXPECT_EQ(ecu.DeactivateGroup(group, "A", GroupFlags::Send), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"A release " + key + " prio 1", "A delete " + key}));
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
}

TEST_F(Stamp, StampLandsInTheImageWhereverTheImageStarts) {
    // The field's offset counts from the image start: segment and address follow from both.
    struct Case {
        std::uint64_t chipStart;
        std::uint64_t fieldStart;
        std::uint16_t segment;
        std::uint64_t address;
    } cases[] = {{0x8000, 0x7E00, 0, 0xFE00}, {0x10000, 0x7F00, 1, 0x7F00},
                 {0x18000, 0xFF00, 2, 0x7F00}};
    // The absolute address, Chip Start plus field offset, splits into segment and address. For
    // example, 0x10000 + 0x7F00 = 0x17F00 gives segment 1 and address 0x7F00, 0x8000 + 0x7E00 =
    // 0xFE00 stays in segment 0, and 0x18000 + 0xFF00 = 0x27F00 gives segment 2. The segment is
    // also ORed into the location.
    for (const Case& c : cases) {
        ecu.properties.chipStart = c.chipStart;
        ecu.properties.reservedFieldStart = c.fieldStart;
        ASSERT_EQ(ecu.ActivateGroup(group, "A", GroupFlags::Send), 0);
        ASSERT_EQ(ecu.bufferPool.Count(), 1u);
        const CSharedBuffer* stamp = ecu.bufferPool.Buffers().front().get();
        EXPECT_EQ(stamp->blob->page, c.segment) << std::hex << c.chipStart;
        EXPECT_EQ(stamp->blob->location, 0x0100 | c.segment);
        EXPECT_EQ(stamp->blob->address, c.address);
        // Each pass deactivates, so the next case builds a new stamp from the changed properties.
        EXPECT_EQ(ecu.DeactivateGroup(group, "A", GroupFlags::Send), 0);
        EXPECT_EQ(ecu.bufferPool.Count(), 0u);
    }
}

TEST_F(Stamp, NoStampWithoutAnEcuSendOrMod) {
    auto* chip = static_cast<PoolDevice*>(
        ecu.AddDevice(std::make_unique<PoolDevice>("ChipFile Device [x.ecc]", &log, false)));
    ecu.ActivateGroup(group, chip->displayName, GroupFlags::Send);  // a chipfile
    ecu.ActivateGroup(group, "A", GroupFlags::Load);                // a load
    ecu.ActivateGroup(group, "A", GroupFlags::Realtime);
    ecu.ActivateGroup(group, "missing", GroupFlags::Send);
    // None of these four activations makes a stamp: a non-ECU target, a load, a realtime
    // activation and an unknown device.
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
    ecu.properties.reservedFieldFormat = {"DATE", "MOD"};  // "MOD" not first
    ecu.ActivateGroup(group, "A", GroupFlags::Send);
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
    // A deactivation that was never begun changes nothing.
    ecu.DeactivateGroup(group, "A", GroupFlags::Send);
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
}

TEST_F(Stamp, StampKeepsTheFieldsLastByteZero) {
    // With an 8-byte field, the stamp is cut to 7 characters, so the field's last byte is never
    // written.
    ecu.properties.reservedFieldLength = 8;
    ecu.ActivateGroup(group, "A", GroupFlags::Send);
    ASSERT_EQ(ecu.bufferPool.Count(), 1u);
    const auto& data = ecu.bufferPool.Buffers().front()->blob->data;
    EXPECT_EQ(std::string(data.begin(), data.end()), "M070324");
}
