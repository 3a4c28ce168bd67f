/*
 * Checks the record bookkeeping of CCommsServices on its own, with no port or system. Records are
 * created, activated, released and deleted by key. A realtime tick copies blob bytes into the
 * bound buffers, and IOSystemResult bits map to transfer codes and user messages. Owner keeps
 * every tick the services pass on to it.
 */
#include <gtest/gtest.h>

#include "comms/CommsServices.h"

using namespace calvora;

namespace {

class Owner : public CIORealtimeWatcher {
  public:
    void OnRealtimeUpdate(std::uint32_t tick) override { ticks.push_back(tick); }
    std::vector<std::uint32_t> ticks;
};

}  // namespace

TEST(ServicesRecords, ActivateReleaseDelete) {
    CCommsServices s(nullptr, nullptr);
    std::vector<std::uint8_t> data(4);
    std::atomic<std::uint32_t> tick{99};
    CommsRecordBinding b;
    b.data = &data;
    b.tick = &tick;
    EXPECT_EQ(s.CreateRecord(7, b), RecordResult::Done);
    EXPECT_EQ(s.ActivateRecord(8, 0, 1, 0, 1, RecordMode::Transfer), RecordResult::NoRecord);
    EXPECT_EQ(s.ActivateRecord(7, 0, 3, 1, 5, RecordMode::Transfer), RecordResult::Done);
    // A second activation adds a user, and lowestPriority keeps the smaller of 5 and 2.
    EXPECT_EQ(s.ActivateRecord(7, 0, 3, 1, 2, RecordMode::Transfer), RecordResult::Done);
    const CCommsDataRecord* r = s.FindRecord(7);
    // The binding's tick, set to 99 before, reads 0 after activation.
    EXPECT_EQ(tick.load(), 0u);
    EXPECT_EQ(r->direction, RecordDirection::Send);
    EXPECT_EQ(r->lowestPriority, 2);
    EXPECT_EQ(r->users, 2u);
    // Delete is refused while any user holds the record.
    EXPECT_EQ(s.DeleteRecord(7), RecordResult::InUse);
    // Releasing the priority-2 user raises lowestPriority back to 5, and the mode reads Idle
    // although one user remains.
    EXPECT_EQ(s.ReleaseRecord(7, 2), RecordResult::Done);
    EXPECT_EQ(r->lowestPriority, 5);
    EXPECT_EQ(r->mode, RecordMode::Idle);
    EXPECT_EQ(s.ReleaseRecord(7, 5), RecordResult::Done);
    EXPECT_EQ(s.DeleteRecord(7), RecordResult::Done);
    EXPECT_EQ(s.DeleteRecord(7), RecordResult::NoRecord);
    std::string text;
    // Built with null arguments, the services answer both requests with -1.
    EXPECT_EQ(s.DoRequest("anything", ""), -1);
    EXPECT_EQ(s.GetEcuIdentifier(text), -1);
}

TEST(ServicesRecords, RealtimeUpdateCopiesOnlyTheMatchingTick) {
    Owner owner;
    CCommsServices s(&owner, nullptr);
    std::vector<std::uint8_t> a(2), b(2);
    std::atomic<std::uint32_t> ta{0}, tb{0};
    std::mutex lock;
    CommsRecordBinding ba{&a, nullptr, nullptr, nullptr, nullptr, &ta, &lock};
    CommsRecordBinding bb{&b, nullptr, nullptr, nullptr, nullptr, &tb, nullptr};
    s.CreateRecord(1, ba);
    s.CreateRecord(2, bb);
    s.ActivateRecord(1, 0, 1, 0, 1, RecordMode::Realtime);
    s.ActivateRecord(2, 0, 1, 0, 1, RecordMode::Realtime);
    // Both blobs get 2 bytes. Record 1's are stamped with tick 10 and record 2's with tick 9.
    s.FindRecord(1)->blob.Resize(2);
    s.FindRecord(2)->blob.Resize(2);
    const std::uint8_t bytes[] = {0x34, 0x12};
    s.FindRecord(1)->blob.Update(0, bytes, 2, 10);
    s.FindRecord(2)->blob.Update(0, bytes, 2, 9);
    // Only blobs carrying tick 10 are copied, and that binding's tick takes the value. Record 1's
    // binding holds a lock and record 2's holds none.
    s.OnRealtimeUpdate(10);
    EXPECT_EQ(a, (std::vector<std::uint8_t>{0x34, 0x12}));
    EXPECT_EQ(ta.load(), 10u);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0, 0}));
    // The owner is told once, with the tick that copied something.
    EXPECT_EQ(owner.ticks, std::vector<std::uint32_t>{10});
    s.OnRealtimeUpdate(11);  // nothing of that tick: the owner is not told
    EXPECT_EQ(owner.ticks.size(), 1u);
}

TEST(ServicesRecords, TransferMessagesByFirstMatchingBit) {
    struct Case {
        IOSystemResult result;
        bool serial, can;
        int code;
        const char* starts;
    } cases[] = {
        {0, true, false, 0, ""},
        {0x200000, true, false, 0, ""},
        {0x180, true, false, 1, "THIS IS A PROTECTED ECU"},
        {0x100, false, true, 2, "THIS ECU IS LOCKED WITH A PIN CODE"},
        {0x10000, true, false, 3, "CHECKSUM MISMATCH"},
        {0x10000 | 0x40, false, false, 4, "THE ECU TIMED-OUT"},
        {0x20000, true, false, 5, "ECU IS BUSY"},
        {0x8, false, false, 6, "ECU FAILED TO RESPOND"},
        {0x400000, false, true, 7, "AN ERROR OCCURED BETWEEN"},
        {0x800000, false, true, 8, "THE ECU RETURNED AN ERROR."},
        {0x800000, true, false, 7, "DATA TRANSFER FAILED (unspecified reason, code 800000h)"},
        {0x400, true, false, 7, "DATA TRANSFER FAILED (unspecified reason, code 0400h)"},
    };
    for (const auto& c : cases) {
        // Bits are tested in a fixed order and the first match wins. 0x180 gives 1, not the PIN
        // code of 0x100, and 0x10000|0x40 gives the time-out code 4, not 3. 0x200000 alone counts
        // as success. Other bits give 7 with the value in hex, padded to four digits (0400h).
        // 0x800000 has its own code 8 only with CAN.
        EXPECT_EQ(TransferResultCode(c.result, c.serial, c.can), c.code) << std::hex << c.result;
        EXPECT_EQ(TransferResultMessage(c.result, c.serial, c.can).rfind(c.starts, 0), 0u)
            << std::hex << c.result;
    }
}
