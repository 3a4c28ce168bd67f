// Download ECU Data to the simulated ECUs: the first 16 KB of a chipfile reach the RS232 ECU's
// flash through its boot loader and the second calibration space of the USB and CAN ECUs
// through their data download; each failure is named by its message.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BusEcuDevice.h"
#include "devices/LinkDevices.h"
#include "devices/SerialDevice.h"
#include "devices/VirtualECU.h"
#include "support/ScriptedPrompts.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"
#include "tools/CodeDownload.h"
#include "tools/CodeDownloadMessages.h"

namespace calvora {
namespace {

using test::ScriptedPrompts;
using test::TempDir;

constexpr const char* kEcuName = "ECU Device [COM1]";
constexpr std::size_t kBlock = 0x4000;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

class DataDownloadSimTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::SimulatorBuilt()) GTEST_SKIP() << "simulator not built";
        // A source image of exactly one block, no two neighbouring bytes alike.
        ecu.properties.chipStart = 0x10000;
        ecu.properties.chipLength = kBlock;
        for (std::size_t i = 0; i < kBlock; ++i)
            image.push_back(static_cast<std::uint8_t>(i * 7 + (i >> 8) + 3));
        ASSERT_EQ(ecu.OpenChipfileDevice(
                      "chip", dir.write("source.ecc", std::string(image.begin(), image.end()))),
                  0);
        hooks.chooseSourceDevice = [this] { return std::optional<std::string>(source); };
    }

    int Download() {
        prompts.messages.clear();
        const int result = DownloadData(ecu, ecu.FindDevice(kEcuName), &prompts, hooks);
        // Every failure is shown with its own message, success with none.
        if (result == 1) {
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            EXPECT_EQ(prompts.messages.size(), 1u);
            if (!prompts.messages.empty()) {
                EXPECT_EQ(prompts.messages[0].text, DataDownloadMessage(result));
            }
        }
        return result;
    }

    TempDir dir;
    ScriptedPrompts prompts;
    CORVVirtualECU ecu{&prompts};
    CodeDownloadHooks hooks;
    std::vector<std::uint8_t> image;
    std::string source = "chip";
};

TEST_F(DataDownloadSimTest, SerialThroughTheBootLoader) {
    const std::string link = dir.file("ecu"), control = dir.file("ecu.ctl");
    test::SimProcess sim(test::SimulatorProgram(),
                         {"serial", "--link", link, "--control", control, "--quiet",
                          "--code-erase-ms", "200"},
                         {link, control}, control);
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(AddSerialDevice(ecu, kEcuName, link, 0, nullptr, ""), 0);

    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(sim.control("flash 8000 16384"), "OK " + Hex(image));
    ASSERT_EQ(ecu.ReadIdentifier(kEcuName), 0);
    EXPECT_EQ(ecu.FindDevice(kEcuName)->identifier, "#510dm01a");

    // Bytes the ECU sends count from the fault on: the boot id answer is 10 of them, then 'F'
    // and the erase confirmation.
    struct Case {
        const char* fault;
        int result;
    };
    const Case cases[] = {
        {"flash-refuse=X", 4},          // no permission: the ECU keeps its program
        {"corrupt=12", 6},              // the erase is not confirmed
        {"code-handshake=3:C", 17},     // a data record with a bad checksum
        {"code-handshake=1:0x31", 49},  // the page command: flash write protected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim.control(std::string("fault ") + c.fault), "OK");
        EXPECT_EQ(Download(), c.result);
        ASSERT_EQ(sim.control("fault clear"), "OK");
    }
    // Left in the boot loader by the failures, the ECU takes the next download.
    ASSERT_EQ(ecu.ReadIdentifier(kEcuName), 0);
    EXPECT_EQ(ecu.FindDevice(kEcuName)->identifier, "#810dm01a");
    std::fill(image.begin(), image.begin() + 64, 0x5A);
    source = "second";
    ASSERT_EQ(ecu.OpenChipfileDevice(
                  source, dir.write("second.ecc", std::string(image.begin(), image.end()))),
              0);
    EXPECT_EQ(Download(), 1);
    EXPECT_EQ(sim.control("flash 8000 16384"), "OK " + Hex(image));
}

TEST_F(DataDownloadSimTest, UsbAndCanIntoTheSecondCalibrationSpace) {
    struct Failure {
        const char* fault;
        int result;
    };
    struct Case {
        const char* kind;
        std::string suffix;  // of the connection
        std::string space;   // control command reading the second calibration space at 0x8000
        std::string ram;     // and the linear memory there
        std::vector<Failure> failures;
    };
    const Case cases[] = {
        {"usb",
         "",
         "dump2 8000 16384",
         "dump 8000 16",
         {{"no-reply=08.00@*", 16},     // the ECU stops answering
          {"status=08.00:03@3", 11},    // the third chunk is refused
          {"status=08.02:03", 13}}},    // the end of the download is refused
        {"usbcan",
         "+ORVCAN,0,1,0CBE1101,0,2,0CBE0111",
         "dump2 1 8000 16384",
         "dump 1 8000 16",
         {{"interface-error=06.02:07@2", 11},  // a section fails on the bus
          {"wrong-reply=04.01", 13}}},         // the ECU refuses the end of the download
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir bus;
        test::SimBusEcu sim(test::SimulatorProgram(), c.kind, bus.path(), {}, true);
        ASSERT_TRUE(sim.started());
        std::unique_ptr<CServicesDevice> device = test::MakeBusEcuDevice(c.kind, &prompts);
        ASSERT_EQ(device->Connect(sim.path() + c.suffix, 0), 0);
        device->displayName = kEcuName;
        ecu.AddDevice(std::move(device));
        const std::string ramBefore = sim.control(c.ram);

        EXPECT_EQ(Download(), 1);
        EXPECT_EQ(sim.control(c.space), "OK " + Hex(image));
        EXPECT_EQ(sim.control(c.ram), ramBefore);  // the class is not lost on the way

        for (const Failure& f : c.failures) {
            SCOPED_TRACE(f.fault);
            ASSERT_EQ(sim.control(std::string("fault ") + f.fault), "OK");
            EXPECT_EQ(Download(), f.result);
            ASSERT_EQ(sim.control("fault clear"), "OK");
        }
        ecu.FindDevice(kEcuName)->Disconnect();
        ecu.DetachDevice(ecu.FindDevice(kEcuName), nullptr);
    }
}

}  // namespace
}  // namespace calvora
