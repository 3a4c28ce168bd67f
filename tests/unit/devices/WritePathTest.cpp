/*
 * Tests the write path that carries edits of a map parameter to a fake ECU device. A fixture
 * builds a virtual ECU holding a four-cell map and a one-cell live value, then seeds the fake
 * device's memory. Tests load the cells into the writer and stage edits, which send nothing. A
 * commit then sends only what changed, and the tests check its change records, the fake's transfer
 * count and its memory. Direct writes, undo, refused edits and failed sends are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "config/Scales.h"
#include "devices/VirtualECU.h"
#include "devices/WritePath.h"
#include "unit/tools/FakeEcuDevice.h"

namespace calvora {
namespace {

using test::FakeEcuDevice;

// The key is the page above the low 16 bits plus the address, so 0x10000 + 0x8010; cell i sits at
// kBase + i.
constexpr std::uint64_t kBase = 0x18010;  // page 1, address 0x8010

// A map of four one-byte cells whose scale maps raw counts one to one (0 … 255), and a live
// value, on a fake ECU whose memory holds the cells 1, 2, 3, 4.
class WritePathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scale.scaleMinimum = 0;
        scale.scaleMaximum = 255;
        // The map's scale points at the fixture's own scale member, which lives as long as the
        // test.
        auto p = std::make_unique<CORVData_Parameter>(&ecu);
        p->name = "MAP";
        p->layoutCode = 0x0804;
        p->page = 1;
        p->location = 0x0001;
        p->address = 0x8010;
        p->numberOfCells = 4;
        p->bytesPerCell = 1;
        p->numericScale = &scale;
        map = ecu.AppendParameter(std::move(p));
        auto l = std::make_unique<CORVData_Parameter>(&ecu);
        l->name = "RT_SPEED";
        l->page = 1;
        l->address = 0x8000;
        l->bytesPerCell = 1;
        l->numberOfCells = 1;
        // The live value gets no layout code and no scale; staging an edit on it is refused as
        // LiveValue.
        live = ecu.AppendParameter(std::move(l));
        auto device = std::make_unique<FakeEcuDevice>("ECU");
        // The fake pointer is copied before the device moves into ecu, because the moved-from
        // device can no longer be read.
        fake = device->fake;
        ecu.AddDevice(std::move(device));
        SetCells({1, 2, 3, 4});
    }

    void SetCells(const std::vector<std::uint8_t>& cells) {
        // Writes only as many cells as are given, starting at cell 0.
        for (std::size_t i = 0; i < cells.size(); ++i) fake->memory[kBase + i] = cells[i];
    }
    std::vector<std::uint8_t> Cells() const {
        std::vector<std::uint8_t> out;
        // Reads the four map cells back from the fake's memory as they now stand on the ECU.
        for (std::size_t i = 0; i < 4; ++i) out.push_back(fake->memory.at(kBase + i));
        return out;
    }

    CORVData_ScaleInfo scale;
    CORVVirtualECU ecu;
    CORVData_Parameter* map = nullptr;
    CORVData_Parameter* live = nullptr;
    test::FakeEcuServices* fake = nullptr;
};

TEST_F(WritePathTest, SendsOnlyTheSpanThatChangedAndRecordsItsBytes) {
    CWritePath writer(ecu, "ECU");
    const CORVData_Parameter* params[] = {map};
    // Loading reads the map from the device, which costs the first transfer.
    ASSERT_EQ(writer.Load(params), WriteResult::Done);
    ASSERT_EQ(fake->transfers, 1);
    bool clamped = true;
    // The text "+7" is parsed as the value 7, not added to the cell: cell 2 ends as 7, not 3 + 7.
    EXPECT_EQ(writer.Stage({map, CellSpan{2, 2}, std::string("+7")}, &clamped), WriteResult::Done);
    EXPECT_FALSE(clamped);
    EXPECT_EQ(writer.Stage({map, CellSpan{1, 1}, std::uint64_t{9}}), WriteResult::Done);
    // Staging sends nothing; cells 0 and 3 change on the ECU meanwhile and must survive the send.
    EXPECT_EQ(fake->transfers, 1);
    SetCells({100, 2, 3, 200});

    // Both staged cells fall into one record covering cells 1 through 2, and its old bytes come
    // from the loaded buffer.
    const std::vector<ChangeRecord> records = writer.Commit();
    ASSERT_EQ(records.size(), 1u);
    const ChangeRecord& r = records[0];
    EXPECT_EQ(r.result, WriteResult::Done);
    EXPECT_EQ(r.parameter, map);
    EXPECT_EQ(r.device, "ECU");
    EXPECT_EQ(r.firstCell, 1u);
    EXPECT_EQ(r.lastCell, 2u);
    EXPECT_EQ(r.oldBytes, (std::vector<std::uint8_t>{2, 3}));
    EXPECT_EQ(r.newBytes, (std::vector<std::uint8_t>{9, 7}));
    EXPECT_EQ(fake->transfers, 2);
    // The 100 and 200 written behind the writer's back survive, because only cells 1 and 2 went
    // out.
    EXPECT_EQ(Cells(), (std::vector<std::uint8_t>{100, 9, 7, 200}));

    // Nothing staged since: a second commit sends nothing.
    EXPECT_EQ(writer.Commit()[0].result, WriteResult::Unchanged);
    EXPECT_EQ(fake->transfers, 2);
}

TEST_F(WritePathTest, ClampsAndUndoesThroughTheSamePath) {
    CWritePath writer(ecu, "ECU");
    // With no span the edit covers all four cells, and 700 above the scale maximum of 255 is
    // clamped to 255 in each.
    const ChangeRecord r = writer.Write({map, std::nullopt, 700.0});
    EXPECT_EQ(r.result, WriteResult::Done);
    EXPECT_TRUE(r.clamped);
    EXPECT_EQ(r.firstCell, 0u);
    EXPECT_EQ(r.lastCell, 3u);
    EXPECT_EQ(Cells(), (std::vector<std::uint8_t>{255, 255, 255, 255}));

    // Undo sends the record's old bytes back through the same path, so the new record mirrors the
    // first one.
    const ChangeRecord undo = writer.Undo(r);
    EXPECT_EQ(undo.result, WriteResult::Done);
    EXPECT_EQ(undo.oldBytes, r.newBytes);
    EXPECT_EQ(undo.newBytes, r.oldBytes);
    EXPECT_EQ(Cells(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(WritePathTest, RefusedEditsSendNothing) {
    struct Case {
        const char* what;
        ValueEdit edit;
        WriteResult want;
    };
    // Each case is refused when staged, so the commit that follows has nothing to send.
    const Case cases[] = {
        {"not a number", {map, std::nullopt, std::string("12a")}, WriteResult::NotAValue},
        {"decimal comma", {map, std::nullopt, std::string("1,5")}, WriteResult::NotAValue},
        {"not a number at all", {map, std::nullopt, std::nan("")}, WriteResult::NotAValue},
        {"cell beyond the map", {map, CellSpan{4, 4}, std::string("1")}, WriteResult::CellOutside},
        {"span backwards", {map, CellSpan{2, 1}, std::string("1")}, WriteResult::CellOutside},
        {"live value", {live, std::nullopt, std::string("1")}, WriteResult::LiveValue},
    };
    for (const Case& c : cases) {
        CWritePath writer(ecu, "ECU");
        const CORVData_Parameter* params[] = {map, live};
        ASSERT_EQ(writer.Load(params), WriteResult::Done) << c.what;
        // Transfers after the load are the baseline; a refused edit must add none.
        const int loads = fake->transfers;
        EXPECT_EQ(writer.Stage(c.edit), c.want) << c.what;
        EXPECT_EQ(writer.Commit()[0].result, WriteResult::Unchanged) << c.what;
        EXPECT_EQ(fake->transfers, loads) << c.what;
    }
    EXPECT_EQ(Cells(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // A value equal to the cells is no change either.
    CWritePath writer(ecu, "ECU");
    // Cell 3 already holds 4, so writing "4" is reported as Unchanged.
    EXPECT_EQ(writer.Write({map, CellSpan{3, 3}, std::string("4")}).result,
              WriteResult::Unchanged);
    // No device is registered as "nobody", so the write stops with NoDevice.
    EXPECT_EQ(CWritePath(ecu, "nobody").Write({map, std::nullopt, 1.0}).result,
              WriteResult::NoDevice);
}

TEST_F(WritePathTest, AFailedSendKeepsTheOldCells) {
    // The profile refuses writing to ECUs: nothing reaches the line.
    ecu.featureCheck = [](std::string_view set) { return set != "SET_DATATRANSFERTOECU"; };
    CWritePath refused(ecu, "ECU");
    const ChangeRecord r = refused.Write({map, CellSpan{0, 0}, std::string("5")});
    EXPECT_EQ(r.result, WriteResult::FeatureDisabled);
    ASSERT_NE(refused.Cells(*map), nullptr);
    // Reading the map was still allowed, so the writer's buffer holds the ECU's cells although the
    // send was refused.
    EXPECT_EQ(refused.Cells(*map)->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));

    // The device fails the send: the record says so and the buffer still mirrors the ECU.
    ecu.featureCheck = nullptr;
    CWritePath writer(ecu, "ECU");
    const CORVData_Parameter* params[] = {map};
    ASSERT_EQ(writer.Load(params), WriteResult::Done);
    // The fake now reports 5 for every transfer, which the commit treats as a failed send.
    fake->transferResult = 5;
    ASSERT_EQ(writer.Stage({map, CellSpan{3, 3}, std::string("8")}), WriteResult::Done);
    const ChangeRecord failed = writer.Commit()[0];
    EXPECT_EQ(failed.result, WriteResult::SendFailed);
    // The record still describes the intended change even though it never reached the ECU.
    EXPECT_TRUE(failed.Changed());
    EXPECT_EQ(writer.Cells(*map)->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Cells(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace calvora
