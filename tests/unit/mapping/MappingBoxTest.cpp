// The mapping box: connections, the dialog's edits, shared modes, and the setup read from and
// written to a device with only the mode bits of a mode cell changed.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "config/Parameter.h"
#include "config/Sections.h"
#include "devices/VirtualECU.h"
#include "mapping/MappingBox.h"
#include "unit/tools/FakeEcuDevice.h"

namespace calvora::test {
namespace {

// ECU memory as the comms layer sees it: records span whole cells (elements), and a cell of
// several bytes lies in memory least significant byte first.
class CellEcuServices : public FakeEcuServices {
  public:
    // Counts every call, then returns a non-zero transferResult before any record moves.
    // Otherwise, for each in-use record in Transfer mode, byte k of element e in the record's data
    // goes to base + e*size + (size-1-k). The data buffer therefore holds each cell most
    // significant byte first, while memory holds it least significant first. Example: a two-byte
    // cell at 0x40 with memory 0x40 = 0x42 and 0x41 = 0x01 reads into data as {0x01, 0x42}, which
    // is 0x0142.
    int TransferData(std::uint16_t, std::uint16_t) override {
        ++transfers;
        if (transferResult != 0) return transferResult;
        for (const auto& r : Records()) {
            if (r->mode != RecordMode::Transfer || !r->InUse()) continue;
            const CommsRecordBinding& b = r->binding;
            // A record without a page uses page 0, so the base is just its address.
            const std::uint64_t base = std::uint64_t{b.page ? *b.page : 0u} * 0x10000 + *b.address;
            const std::size_t size = r->ElementSize();
            // first and last are both inclusive element indices, and bytes that would fall past
            // the end of the data buffer are skipped.
            for (std::uint32_t e = r->first; e <= r->last; ++e)
                for (std::size_t k = 0; k < size && (e * size + k) < b.data->size(); ++k) {
                    const std::uint64_t at = base + e * size + (size - 1 - k);
                    std::uint8_t& cell = (*b.data)[e * size + k];
                    // Send copies the PC byte into memory; anything else receives, and an address
                    // never written reads back as 0xFF.
                    if (r->direction == RecordDirection::Send)
                        memory[at] = cell;
                    else
                        cell = memory.count(at) ? memory[at] : 0xFF;
                }
        }
        return 0;
    }
};

class CellEcuDevice : public CServicesDevice {
  public:
    // The raw pointer is taken before the move, because the unique_ptr is empty once SetServices
    // has it. The display name is what ReadMappingBoxSetup and WriteMappingBoxSetup look the
    // device up by.
    explicit CellEcuDevice(std::string name) {
        auto services = std::make_unique<CellEcuServices>();
        fake = services.get();
        SetServices(std::move(services));
        displayName = std::move(name);
        isEcu = true;
        connected = true;
    }
    CellEcuServices* fake = nullptr;
};

// Every test starts with the one connected ECU device, named "ECU", already added. Vectors and
// pots are appended in call order, so the order of the helper calls is the configuration order.
class MappingBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto device = std::make_unique<CellEcuDevice>("ECU");
        // Captured before the device is moved into the ECU, as the local unique_ptr is empty
        // afterwards.
        fake = device->fake;
        ecu.AddDevice(std::move(device));
    }
    CORVData_Vector* Vector(const std::string& name, std::uint64_t address, std::uint16_t bytes,
                            std::uint64_t defaultValue) {
        auto v = std::make_unique<CORVData_Vector>();
        v->name = name;
        v->address = address;
        v->numberOfBytes = bytes;
        v->defaultValue = defaultValue;
        // The current value starts at the default, so a vector that was never connected already
        // holds its default value.
        v->currentValue = defaultValue;
        ecu.mappingVectors.push_back(std::move(v));
        return ecu.mappingVectors.back().get();
    }
    // The mode cell is one byte. Modes keep the given order, and SetMode takes an index into that
    // list: index 2 of {Off, Live, Hold} selects the value of Hold.
    void Modes(CORVData_Vector* v, std::uint64_t modeAddress, std::uint64_t defaultMode,
               std::vector<std::pair<std::string, std::uint32_t>> modes) {
        v->modeNumberOfBytes = 1;
        v->modeAddress = modeAddress;
        v->defaultModeValue = defaultMode;
        v->currentMode = defaultMode;
        for (auto& [name, value] : modes) v->modes.push_back({name, value});
    }
    CORVData_MappingControl* Pot(const std::string& name, std::uint64_t address,
                                 CORVData_Vector* defaultVector = nullptr) {
        auto c = std::make_unique<CORVData_MappingControl>();
        c->name = name;
        c->address = address;
        c->defaultVector = defaultVector;
        ecu.mappingControls.push_back(std::move(c));
        return ecu.mappingControls.back().get();
    }
    // Writes straight into the fake's memory without a transfer, so the transfer count stays the
    // same.
    void Memory(std::uint64_t address, std::uint8_t value) { fake->memory[address] = value; }

    CORVVirtualECU ecu;
    FakeEcuServices* fake = nullptr;
};

TEST_F(MappingBoxTest, ConnectionsFollowTheSourceValues) {
    CORVData_Vector* fuel = Vector("FUEL", 0x30, 1, 0x80);
    CORVData_Vector* spark = Vector("SPARK", 0x34, 1, 0x80);
    CORVData_Vector* wide = Vector("WIDE", 0x38, 2, 0xFFFF);
    CORVData_MappingControl* pot1 = Pot("POT1", 0x0132);
    CORVData_MappingControl* pot2 = Pot("POT2", 0x0133);
    // Two vectors on one pot: the last in configuration order drives it.
    fuel->currentValue = 0x32;
    spark->currentValue = 0x32;
    // A two-byte source compares high and low byte.
    wide->currentValue = 0x0133;
    RecomputeConnections(ecu);
    EXPECT_EQ(pot1->drivenVector, spark);
    EXPECT_EQ(spark->connectedControl, pot1);
    EXPECT_EQ(fuel->connectedControl, nullptr);
    EXPECT_EQ(pot2->drivenVector, wide);
    EXPECT_EQ(PotSummaryText(ecu), "Pot [POT1]: SPARK\nPot [POT2]: WIDE\n");

    // Pot 2's list offers what no other pot drives.
    const std::vector<CORVData_Vector*> choices = ControlChoices(ecu, *pot2);
    EXPECT_EQ(choices, (std::vector<CORVData_Vector*>{fuel, wide}));
}

TEST_F(MappingBoxTest, MovingAVectorAndTheDefaults) {
    CORVData_Vector* fuel = Vector("FUEL", 0x30, 1, 0x80);
    CORVData_Vector* spark = Vector("SPARK", 0x34, 1, 0x80);
    CORVData_MappingControl* pot1 = Pot("POT1", 0x32, fuel);
    CORVData_MappingControl* pot2 = Pot("POT2", 0x33);
    ConnectPot(ecu, *pot1, fuel);
    EXPECT_EQ(pot1->drivenVector, fuel);
    // Connecting the vector to pot 2 takes it off pot 1.
    ConnectPot(ecu, *pot2, fuel);
    EXPECT_EQ(pot2->drivenVector, fuel);
    EXPECT_EQ(pot1->drivenVector, nullptr);
    // Another choice for pot 2 sends the vector it drove back to its default.
    ConnectPot(ecu, *pot2, spark);
    EXPECT_EQ(fuel->currentValue, 0x80u);
    EXPECT_EQ(spark->currentValue, 0x33u);
    // Disconnecting the pot puts SPARK back to its default of 0x80.
    ConnectPot(ecu, *pot2, nullptr);
    EXPECT_EQ(spark->currentValue, 0x80u);
    EXPECT_EQ(PotSummaryText(ecu), "Pot [POT1]: <DISCONNECTED>\nPot [POT2]: <DISCONNECTED>\n");

    // Each pot goes back to its configured defaultVector. POT2 was created without one, so it ends
    // up disconnected.
    DefaultSetup(ecu);
    EXPECT_EQ(pot1->drivenVector, fuel);
    EXPECT_EQ(pot2->drivenVector, nullptr);
}

TEST_F(MappingBoxTest, SharedModesChangeTogether) {
    CORVData_Vector* a = Vector("A", 0x30, 1, 0x80);
    CORVData_Vector* b = Vector("B", 0x34, 1, 0x80);
    CORVData_Vector* c = Vector("C", 0x38, 1, 0x80);
    // A and B use the same cell and the same mode values. C uses the same cell at 0x31 but a
    // different bit.
    Modes(a, 0x31, 0x00, {{"Off", 0x00}, {"Live", 0x10}, {"Hold", 0x20}});
    Modes(b, 0x31, 0x00, {{"Off", 0x00}, {"Live", 0x10}, {"Hold", 0x20}});
    Modes(c, 0x31, 0x00, {{"Off", 0x0}, {"On", 0x1}});  // other bits of the same cell
    // The mask covers the bits the mode values use: 0x10 and 0x20 give 0x30, while 0x0 and 0x1
    // give 0x01.
    EXPECT_EQ(ModeFieldOf(*a).mask, 0x30u);
    EXPECT_EQ(ModeFieldOf(*c).mask, 0x01u);
    // Sharing needs the same cell and the same mask, so A and C, which differ only in mask, do not
    // share.
    EXPECT_TRUE(SharesMode(*a, *b));
    EXPECT_FALSE(SharesMode(*a, *c));
    // The list holds the other sharing vectors and never the vector asked about.
    EXPECT_EQ(VectorsSharingMode(ecu, *a), std::vector<CORVData_Vector*>{b});
    // Index 2 is Hold, which is 0x20. B follows because it shares the mode with A, and C keeps
    // 0x00.
    SetMode(ecu, *a, 2);
    EXPECT_EQ(a->currentMode, 0x20u);
    EXPECT_EQ(b->currentMode, 0x20u);
    EXPECT_EQ(c->currentMode, 0x00u);
    EXPECT_EQ(CurrentModeIndex(*b), 2);
    Pot("POT1", 0x32);
    a->currentValue = 0x32;
    RecomputeConnections(ecu);
    // A vector with modes is listed together with the name of its current mode.
    EXPECT_EQ(PotSummaryText(ecu), "Pot [POT1]: A, Hold\n");
}

TEST_F(MappingBoxTest, ReadAndWriteTouchOnlyTheModeBits) {
    CORVData_Vector* fuel = Vector("FUEL", 0x30, 1, 0x80);
    Modes(fuel, 0x31, 0x00, {{"Off", 0x00}, {"Live", 0x01}, {"Hold", 0x02}});
    CORVData_Vector* wide = Vector("WIDE", 0x40, 2, 0xFFFF);
    CORVData_MappingControl* pot1 = Pot("POT1", 0x32, fuel);
    Pot("POT2", 0x0142);
    Memory(0x30, 0x32);
    // The mode mask is 0x03, so the read mode is 0xF1 & 0x03 = 0x01, which is Live.
    Memory(0x31, 0xF1);  // mode Live, and four bits that belong to something else
    Memory(0x40, 0x42);  // two bytes, least significant first
    Memory(0x41, 0x01);
    ASSERT_EQ(ReadMappingBoxSetup(ecu, "ECU"), MappingBoxResult::Done);
    EXPECT_EQ(fuel->currentValue, 0x32u);
    EXPECT_EQ(fuel->currentMode, 0x01u);
    EXPECT_EQ(wide->currentValue, 0x0142u);
    EXPECT_EQ(pot1->drivenVector, fuel);
    EXPECT_EQ(PotSummaryText(ecu), "Pot [POT1]: FUEL, Live\nPot [POT2]: WIDE\n");

    SetMode(ecu, *fuel, 2);
    // Disconnecting POT2 sends WIDE back to its default 0xFFFF, which is then written to both of
    // its bytes.
    ConnectPot(ecu, *ecu.mappingControls[1], nullptr);
    ASSERT_EQ(WriteMappingBoxSetup(ecu, "ECU"), MappingBoxResult::Done);
    // Only the mode bits change: 0xF1 keeps its upper 0xF0 and takes Hold's 0x02, giving 0xF2.
    EXPECT_EQ(fake->memory[0x31], 0xF2);
    EXPECT_EQ(fake->memory[0x30], 0x32);
    EXPECT_EQ(fake->memory[0x40], 0xFF);
    EXPECT_EQ(fake->memory[0x41], 0xFF);

    EXPECT_EQ(ReadMappingBoxSetup(ecu, "Nowhere"), MappingBoxResult::NoDevice);
    // Any non-zero result from the transfer is reported as TransferFailed.
    fake->transferResult = 7;
    EXPECT_EQ(WriteMappingBoxSetup(ecu, "ECU"), MappingBoxResult::TransferFailed);
}

TEST_F(MappingBoxTest, CancelAfterDisconnectAllLeavesTheDeviceAlone) {
    CORVData_Vector* fuel = Vector("FUEL", 0x30, 1, 0x80);
    Pot("POT1", 0x32, fuel);
    Memory(0x30, 0x32);
    ASSERT_EQ(ReadMappingBoxSetup(ecu, "ECU"), MappingBoxResult::Done);
    // Takes a snapshot of the PC-side setup for RestoreSetup to go back to.
    SaveSetup(ecu);
    const int transfers = fake->transfers;
    DisconnectAll(ecu);
    EXPECT_EQ(fuel->currentValue, 0x80u);
    RestoreSetup(ecu);
    EXPECT_EQ(fuel->currentValue, 0x32u);
    EXPECT_EQ(ecu.mappingControls[0]->drivenVector, fuel);
    // The transfer count and the memory are unchanged, so the disconnect and the restore only
    // touched the PC copy.
    EXPECT_EQ(fake->transfers, transfers);
    EXPECT_EQ(fake->memory[0x30], 0x32);
}

TEST_F(MappingBoxTest, LockedTransfersWriteNothing) {
    Vector("FUEL", 0x30, 1, 0x80);
    std::vector<std::string> asked;
    // Only the transfer to the ECU is locked, so the read goes through and the write is refused.
    ecu.featureCheck = [&](std::string_view set) {
        asked.emplace_back(set);
        return set != "SET_DATATRANSFERTOECU";
    };
    EXPECT_EQ(ReadMappingBoxSetup(ecu, "ECU"), MappingBoxResult::Done);
    const int transfers = fake->transfers;
    EXPECT_EQ(WriteMappingBoxSetup(ecu, "ECU"), MappingBoxResult::FeatureDisabled);
    // The refusal comes before any transfer is attempted.
    EXPECT_EQ(fake->transfers, transfers);
    // The read checks its own feature first.
    EXPECT_EQ(asked.front(), "SET_DATATRANSFERFROMECU");
}

TEST_F(MappingBoxTest, RoutingAVectorToTheKnob) {
    CORVData_Vector* fuel = Vector("FUEL", 0x30, 2, 0xFFFF);
    fuel->map = "MAP_FUEL";
    Modes(fuel, 0x32, 0x02, {{"Off", 0}, {"Live", 1}, {"Hold", 2}});
    CORVData_Vector* spark = Vector("SPARK", 0x34, 1, 0x80);
    spark->map = "MAP_IGNITION";
    Memory(0x34, 0x33);  // spark on a pot: it goes back to its default
    // MAP_FUEL exists, yet without a knob parameter the answer is NoKnob.
    EXPECT_EQ(RouteVectorToKnob(ecu, "ECU", "MAP_FUEL"), MappingBoxResult::NoKnob);

    auto knob = std::make_unique<CORVData_Parameter>(&ecu);
    knob->name = "RT_PCMAPPINGKNOB";
    knob->address = 0x0A70;
    ecu.AppendParameter(std::move(knob));
    EXPECT_EQ(RouteVectorToKnob(ecu, "ECU", "MAP_BOOST"), MappingBoxResult::NoVector);
    // The knob parameter's address 0x0A70 becomes FUEL's value, which is stored least significant
    // byte first.
    ASSERT_EQ(RouteVectorToKnob(ecu, "ECU", "MAP_FUEL"), MappingBoxResult::Done);
    EXPECT_EQ(fake->memory[0x30], 0x70);
    EXPECT_EQ(fake->memory[0x31], 0x0A);
    // Only the mode bits, mask 0x03, are checked. FUEL's default mode 0x02 is written there.
    EXPECT_EQ(fake->memory[0x32] & 0x03, 0x02);
    // SPARK's cell held 0x33 and now holds its default of 0x80.
    EXPECT_EQ(fake->memory[0x34], 0x80);
}

}  // namespace
}  // namespace calvora::test
