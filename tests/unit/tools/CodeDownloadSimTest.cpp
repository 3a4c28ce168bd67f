// Code downloads to the simulated ECUs on every link kind: the flash (or memory) afterwards holds
// what the file says, a bad file reaches no ECU, and an ECU left in its boot loader by a failed
// download is recovered by the next one.

#include <gtest/gtest.h>

#include <map>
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

// Four 16-byte records in segment 1 (linear 0x10000), in the text of a code file.
std::string CodeText(std::uint8_t seed) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = ":020000021000EC\r\n";
    for (unsigned record = 0; record < 4; ++record) {
        std::vector<std::uint8_t> bytes = {16, 0, static_cast<std::uint8_t>(record * 16), 0};
        for (unsigned i = 0; i < 16; ++i)
            bytes.push_back(static_cast<std::uint8_t>((record * 16 + i) * 13 + seed));
        std::uint8_t sum = 0;
        for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
        bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
        text += ':';
        for (std::uint8_t b : bytes) {
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
        }
        text += "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// The bytes a code text puts at linear 0x10000 onwards, read with a parser of the test's own:
// "(segment record) then data records" is all these files hold.
std::string ExpectedHex(const std::string& text) {
    std::map<std::uint32_t, std::string> bytes;
    std::uint32_t upper = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
        const unsigned address = std::stoul(line.substr(3, 4), nullptr, 16);
        const unsigned type = std::stoul(line.substr(7, 2), nullptr, 16);
        if (type == 2) upper = std::stoul(line.substr(9, 4), nullptr, 16) << 4;
        if (type != 0) continue;
        for (unsigned i = 0; i < count; ++i) bytes[upper + address + i] = line.substr(9 + 2 * i, 2);
    }
    std::string hex;
    for (const auto& [address, digits] : bytes) hex += digits;
    return hex;
}

class CodeDownloadSimTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::SimulatorBuilt()) GTEST_SKIP() << "simulator not built";
        hooks.chooseTransfer = [this](const CodeTransferSetup&) { return choice; };
    }

    CodeDownloadRun Download(const std::string& text, const std::string& bootId = "") {
        choice = CodeTransferChoice{dir.write("910dm01a.h86", text), 57600, false, ""};
        prompts.messages.clear();
        return DownloadCode(ecu, ecu.FindDevice(kEcuName), bootId, false, &prompts, hooks,
                            settings);
    }

    TempDir dir;
    ScriptedPrompts prompts;
    CORVVirtualECU ecu{&prompts};
    CodeDownloadHooks hooks;
    CodeDownloadSettings settings;
    std::optional<CodeTransferChoice> choice;
};

TEST_F(CodeDownloadSimTest, SerialDownloadFailureAndRecovery) {
    const std::string link = dir.file("ecu"), control = dir.file("ecu.ctl");
    test::SimProcess sim(test::SimulatorProgram(),
                         {"serial", "--link", link, "--control", control, "--quiet",
                          "--code-erase-ms", "200"},
                         {link, control}, control);
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(AddSerialDevice(ecu, kEcuName, link, 0, nullptr, ""), 0);
    ASSERT_EQ(ecu.ReadIdentifier(kEcuName), 0);
    CORVData_Device& device = *ecu.FindDevice(kEcuName);
    EXPECT_EQ(device.identifier, "#510dm01a");

    const std::string first = CodeText(1);
    CodeDownloadRun run = Download(first);
    EXPECT_EQ(run.result, 1) << run.message;
    EXPECT_TRUE(run.verified);
    EXPECT_EQ(device.identifier, "#510dm01a");
    EXPECT_EQ(sim.control("flash 10000 64"), "OK " + ExpectedHex(first));

    // A file with a bad record: refused before the ECU is asked to erase its flash.
    std::string corrupt = CodeText(2);
    corrupt[20] = corrupt[20] == '0' ? '1' : '0';
    run = Download(corrupt);
    EXPECT_EQ(run.result, 5);
    EXPECT_EQ(sim.control("flash 10000 64"), "OK " + ExpectedHex(first));
    EXPECT_NE(sim.control("status").find("mode=normal"), std::string::npos);

    // The ECU reports a checksum failure on the third line, then a bad command, then its erase
    // confirmation (the 12th byte it sends, after the boot id answer and 'F') is garbled: each
    // result has its own message, and the ECU stays in its boot loader.
    const std::string second = CodeText(3);
    for (auto [fault, result] :
         {std::pair{"code-handshake=3:C", 17}, std::pair{"code-handshake=2:0xFF", 0xFF},
          std::pair{"corrupt=12", 8}}) {
        SCOPED_TRACE(fault);
        ASSERT_EQ(sim.control(std::string("fault ") + fault).substr(0, 2), "OK");
        run = Download(second);
        EXPECT_EQ(run.result, result);
        EXPECT_EQ(run.message, CodeDownloadMessage(result, true));
        ASSERT_EQ(sim.control("fault clear").substr(0, 2), "OK");
        ASSERT_EQ(ecu.ReadIdentifier(kEcuName), 0);
        EXPECT_EQ(device.identifier, "#810dm01a");
    }

    // The download offered at start-up for the boot-mode ECU recovers it.
    run = Download(second, device.identifier);
    EXPECT_EQ(run.result, 1) << run.message;
    EXPECT_TRUE(run.verified);
    EXPECT_EQ(device.identifier, "#510dm01a");
    EXPECT_EQ(sim.control("flash 10000 64"), "OK " + ExpectedHex(second));
}

TEST_F(CodeDownloadSimTest, UsbAndCanDownloads) {
    struct Case {
        const char* kind;
        std::string suffix;   // of the connection
        std::string dump;     // control command reading the memory at 0x10000
        bool bootLoader;      // the ECU answers the boot id question
    };
    const Case cases[] = {
        {"usb", "", "dump 10000 64", true},
        {"usbcan", "+ORVCAN,0,1,0CBE1101,0,2,0CBE0111", "dump 1 10000 64", false},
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
        ASSERT_EQ(ecu.ReadIdentifier(kEcuName), 0);

        const std::string code = CodeText(7);
        const CodeDownloadRun run = Download(code);
        EXPECT_EQ(run.result, 1) << run.message;
        EXPECT_EQ(run.bootLoader, c.bootLoader);
        EXPECT_TRUE(run.verified);
        EXPECT_EQ(ecu.FindDevice(kEcuName)->identifier, "#510dm01a");
        EXPECT_EQ(sim.control(c.dump), "OK " + ExpectedHex(code));

        // A bad file reaches no ECU: its memory keeps the code.
        EXPECT_EQ(Download(":00000001FF\r\n").result, 4);
        EXPECT_EQ(sim.control(c.dump), "OK " + ExpectedHex(code));
        ecu.FindDevice(kEcuName)->Disconnect();
        ecu.DetachDevice(ecu.FindDevice(kEcuName), nullptr);
    }
}

TEST_F(CodeDownloadSimTest, UsbDisconnectMidwayLeavesBootModeAndIsRecovered) {
    TempDir bus;
    test::SimBusEcu sim(test::SimulatorProgram(), "usb", bus.path(), {}, true);
    ASSERT_TRUE(sim.started());
    auto owned = std::make_unique<CUSBDevice>(&prompts);
    ASSERT_EQ(owned->Connect(sim.path(), 0), 0);
    owned->displayName = kEcuName;
    CORVData_Device& device = *ecu.AddDevice(std::move(owned));

    // The interface is unplugged at the third Write Code.
    ASSERT_EQ(sim.control("fault disconnect=09.02@3").substr(0, 2), "OK");
    const std::string code = CodeText(9);
    CodeDownloadRun run = Download(code);
    EXPECT_NE(run.result, 1);
    EXPECT_FALSE(run.message.empty());
    ASSERT_EQ(sim.control("plug").substr(0, 2), "OK");
    device.Disconnect();
    ASSERT_EQ(device.Connect(sim.path(), 0), 0);
    ASSERT_EQ(ecu.ReadIdentifier(kEcuName), 0);
    EXPECT_EQ(device.identifier, "#810dm01a");

    run = Download(code, device.identifier);
    EXPECT_EQ(run.result, 1) << run.message;
    EXPECT_TRUE(run.verified);
    EXPECT_EQ(device.identifier, "#510dm01a");
    EXPECT_EQ(sim.control("dump 10000 64"), "OK " + ExpectedHex(code));
}

}  // namespace
}  // namespace calvora
