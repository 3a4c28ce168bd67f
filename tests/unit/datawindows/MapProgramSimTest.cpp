// A map program on the simulated USB ECU: maps read from and written to the ECU's memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MapProgramFixture.h"
#include "devices/Device.h"
#include "devices/DeviceIdentify.h"
#include "support/SimProcess.h"

namespace calvora {
namespace {

using test::Stage;

// Both maps lie inside the simulator image. The program never names OTHER, which lets the test
// show that a neighbouring map's bytes survive the run.
constexpr std::uint32_t kMap = 0x8010;  // two maps of four one-byte cells in the image
constexpr std::uint32_t kOther = 0x8020;

// Sends the simulator's control channel a request for 4 bytes at the address and returns its reply
// text, which is OK followed by the bytes in hex.
std::string Dump(const test::SimBusEcu& sim, std::uint32_t address) {
    char line[32];
    std::snprintf(line, sizeof line, "dump %X 4", address);
    return sim.control(line);
}

TEST(MapProgramSim, RaisesAMapInTheEcuByTenPercent) {
    // The simulator program must already be built; otherwise the test stops here with a message.
    ASSERT_TRUE(test::SimulatorBuilt()) << "build calvora-ecusim first";
    test::TempDir bus;
    test::SimBusEcu sim(test::SimulatorProgram(), "usb", bus.path(), test::SimImageOptions(bus),
                        true);
    ASSERT_TRUE(sim.started());

    CORVVirtualECU ecu;
    // The chip window is set to the simulator image so the parameters' addresses fall inside it.
    ecu.properties.chipStart = test::kSimImageStart;
    ecu.properties.chipLength = test::kSimImageLength;
    CORVData_ScaleInfo counts;
    counts.scaleMaximum = 255;
    for (auto [name, address] : {std::pair{"MAP", kMap}, std::pair{"OTHER", kOther}}) {
        auto p = std::make_unique<CORVData_Parameter>(&ecu);
        p->name = name;
        p->layoutCode = 0x0804;
        p->numberOfDimensions = 1;
        p->location = 0x0100;
        p->address = address;
        p->numberOfCells = 4;
        p->numericScale = &counts;
        ecu.AppendParameter(std::move(p));
    }
    ASSERT_EQ(ecu.AddUsbDevice("ECU", sim.path(), 0), 0);
    // The device must be connected and identified before the program can read or write through it.
    ASSERT_EQ(ConnectAndIdentify(*ecu.FindDevice("ECU"), sim.path(), 0),
              IdentifyResult::Identified);

    // Small cells, so that 110 % of each still fits a byte.
    const std::vector<std::uint8_t> cells = {10, 20, 100, 200};
    char set[64];
    std::snprintf(set, sizeof set, "set %X %02X%02X%02X%02X", kMap, cells[0], cells[1], cells[2],
                  cells[3]);
    // The reply begins with OK when the four bytes were set.
    ASSERT_EQ(sim.control(set).substr(0, 2), "OK");
    const std::string other = Dump(sim, kOther);

    test::RecordingMapHost host;
    host.realtimeRunning = true;
    CORVData_ProcessFunction program;
    program.stages = {Stage("x equals", {"MAP"}), Stage("multiply x by value", {"1.1"}),
                      Stage("store x as", {"MAP"}), Stage("upload map and shade", {"MAP"})};
    EXPECT_EQ(RunMapProgram(ecu, program, "ECU", host),
              (std::vector<StageResult>(4, StageResult::Done)));
    // 10, 20, 100, 200 times 1.1 are 11, 22, 110, 220, which are 0B 16 6E DC in hex.
    EXPECT_EQ(Dump(sim, kMap), "OK 0B166EDC");
    EXPECT_EQ(Dump(sim, kOther), other);
    // Realtime was running when the run began, so it is restarted exactly once afterwards.
    EXPECT_EQ(host.restarts, 1);
    // Multiplying by a value sets no change flags.
    ASSERT_EQ(host.windows.size(), 1u);
    EXPECT_EQ(host.windows[0].flags, (std::vector<std::uint16_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace calvora
