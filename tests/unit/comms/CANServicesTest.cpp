// The CAN comms services against the simulated USB-CAN interface (calvora-ecusim usbcan),
// started for each test in a bus folder of its own with a control socket.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServicesFixture.h"
#include "comms/CANServices.h"
#include "comms/IntelHexLine.h"
#include "devices/LinkDevices.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using test::TestBuffer;

// The connection string of channel 1 on the interface at path.
std::string Channel1(const std::string& path) {
    return path + "+ORVCAN,0,1,0CBE1101,0,2,0CBE0111";
}

class CANServicesTest : public test::ServicesFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::SimulatorBuilt(test::SimulatorProgram())) << "build calvora-ecusim first";
    }
    void TearDown() override { services.Disconnect(); }

    // The simulator with the known image and the options given.
    void startSim(std::vector<std::string> options = {}) {
        std::vector<std::string> all = test::SimImageOptions(bus);
        all.insert(all.end(), options.begin(), options.end());
        sim = std::make_unique<test::SimBusEcu>(test::SimulatorProgram(), "usbcan", bus.path(), all,
                                                true);
        ASSERT_TRUE(sim->started());
        ASSERT_EQ(services.Connect(Channel1(sim->path()), 0), 0);
    }
    static std::uint8_t imageByte(std::uint32_t linear) { return test::SimImageByte(linear); }
    static Bytes imageBytes(std::uint32_t linear, std::size_t count) {
        Bytes out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(imageByte(static_cast<std::uint32_t>(linear + i)));
        return out;
    }

    CCommsServices& records() override { return services; }

    // Loads count bytes at address through a record of its own (released afterwards).
    Bytes load(std::uint64_t address, std::size_t count) {
        const std::uint32_t key = nextKey++;
        TestBuffer& b =
            addRecord(key, address, count, 1, 0, static_cast<std::uint32_t>(count - 1), 0);
        const int r = services.TransferData(0, 0);
        EXPECT_EQ(r, 0);
        services.ReleaseRecord(key, 1);
        return r == 0 ? b.data : Bytes{};
    }

    test::TempDir bus;
    test::TempDir syslog;
    std::unique_ptr<test::SimBusEcu> sim;
    CCANServices services{&owner, &prompts, syslog.path()};
    std::uint32_t nextKey = 100;
};

TEST_F(CANServicesTest, RequestsAndConnectionFailures) {
    struct Case {
        const char* name;
        const char* value;
        int result;
    };
    // The serial-only settings are not known here.
    const Case cases[] = {
        {"set unlock", "510", 1},
        {"code download source file", "a.h86", 1},
        {"code download transfer speed", "9", 1},
        {"special send code", "21", 1},
        {"special send string", "RF", 1},
        {"duplex stream", "enable", 1},
        {"batch baud code", "3", -1},
        {"set pin code", "1234", -1},
        {"special timeout", "10", -1},
        {"Set Unlock", "x", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(services.DoRequest(c.name, c.value), c.result) << c.name;
    EXPECT_TRUE(services.HasSecurityKey());
    EXPECT_EQ(services.CodeSourceFile(), "a.h86");
    EXPECT_EQ(services.SpecialSendCode(), 21);
    EXPECT_EQ(services.SpecialSendString(), "RF");
    EXPECT_TRUE(services.IsDuplexStream());
    EXPECT_EQ(services.DoRequest("release unlock", ""), 1);
    EXPECT_FALSE(services.HasSecurityKey());

    // Without a connection every operation answers its no-device result.
    std::string text = "serial?";
    EXPECT_EQ(services.DoQuery(text), LinkQueryResult::Busy);
    EXPECT_EQ(services.GetEcuIdentifier(text), 1);
    EXPECT_EQ(services.TransferData(0, 0), 2);
    EXPECT_EQ(services.StartRealtimeData(), 2);
    EXPECT_EQ(services.DoRequest("erase start", ""), LinkRequestResult::Failed);
    EXPECT_EQ(services.DoRequest("special function start", ""), LinkRequestResult::Failed);
    EXPECT_EQ(services.DoRequest("code download start", ""), LinkCodeDownloadResult::Busy);

    // A malformed string answers 2, an interface that is not there 1.
    const std::string absent = "sim:" + bus.file("absent");
    const std::pair<std::string, int> connects[] = {
        {absent + "+ORVCAN,0,1,0CBE1101,0,2", 2},
        {absent + "+CAN,0,1,0CBE1101,0,2,0CBE0111", 2},
        {"+ORVCAN,0,1,0CBE1101,0,2,0CBE0111", 2},
        {Channel1(absent), 1},
    };
    for (const auto& [name, result] : connects)
        EXPECT_EQ(services.Connect(name, 0), result) << name;
    EXPECT_EQ(services.System(), nullptr);
}

TEST_F(CANServicesTest, IdentifierAndQueries) {
    startSim({"--serial", "4660", "--channels", "1,3"});
    EXPECT_EQ(services.CANDevice()->GetPortName(), "CAN1");
    std::string id;
    EXPECT_EQ(services.GetEcuIdentifier(id), 0);
    EXPECT_EQ(id, "#510dm01a");
    std::string text = "serial?";
    EXPECT_EQ(services.DoQuery(text), LinkQueryResult::Answered);
    EXPECT_EQ(text, "00004660");
    // A CAN ECU gives no boot block identifier.
    text = "boot id?";
    EXPECT_EQ(services.DoQuery(text), LinkQueryResult::Failed);
    text = "version?";
    EXPECT_EQ(services.DoQuery(text), LinkQueryResult::Failed);
    EXPECT_EQ(text, "");

    // Channel 5 has no ECU on this interface: it does not answer.
    CCANServices other(nullptr, nullptr);
    ASSERT_EQ(other.Connect(sim->path() + "+ORVCAN,0,1,0CBE1501,0,2,0CBE0115", 0), 0);
    EXPECT_EQ(other.GetEcuIdentifier(id), 2);
}

TEST_F(CANServicesTest, LoadAndSendThroughTheInterfaceBuffer) {
    startSim();
    // Two-byte cells 2..4 of a six-cell map at 0x8100, addressed by the sector (0), not the page.
    TestBuffer& map = addRecord(1, 0x8100, 12, 2, 2, 4, 0);
    map.page = 1;
    EXPECT_EQ(services.TransferData(0, 0), 0);
    Bytes want(12, 0xEE);
    for (std::uint32_t cell = 2; cell <= 4; ++cell) {
        // The ECU holds cells least significant byte first, the buffer most significant first.
        want[cell * 2] = imageByte(0x8100 + cell * 2 + 1);
        want[cell * 2 + 1] = imageByte(0x8100 + cell * 2);
    }
    EXPECT_EQ(map.data, want);
    EXPECT_TRUE(windowShown());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(std::filesystem::exists(syslog.file("can[mapt].log")));

    // 600 bytes go out in sections of the 256-byte interface buffer and come back the same.
    ASSERT_EQ(services.ReleaseRecord(1, 1), 0);
    TestBuffer& big = addRecord(2, 0x9000, 600, 1, 0, 599, 1);
    for (std::size_t i = 0; i < big.data.size(); ++i)
        big.data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    ASSERT_EQ(services.ReleaseRecord(2, 1), 0);
    EXPECT_EQ(load(0x9000, 600), big.data);
    EXPECT_EQ(load(0x8FFF, 1), imageBytes(0x8FFF, 1));

    // Nothing to move: no window, no message, 0.
    prompts.progress.clear();
    EXPECT_EQ(services.Transfer(), SystemResult::Ignored);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    EXPECT_FALSE(windowShown());
}

TEST_F(CANServicesTest, FailedTransfersShowTheCanMessages) {
    startSim({"--locked"});
    struct Case {
        const char* fault;  // empty: none (the ECU is locked)
        int direction;
        int result;
        const char* message;
    };
    const Case cases[] = {
        // The interface reports the ECU's refusal with its error byte.
        {"", 0, 7, "AN ERROR OCCURED BETWEEN THE PC AND THE USB-CAN INTERFACE\n\n"},
        // A wrong completion message of the data download's end.
        {"wrong-reply=02.09", 1, 8, "THE ECU RETURNED AN ERROR.\n\n"},
        {"no-reply=06.02@*", 0, 6, "ECU FAILED TO RESPOND\n\n"},
    };
    std::uint32_t key = 1;
    for (const Case& c : cases) {
        if (*c.fault) {
            ASSERT_EQ(services.DoRequest("set unlock", "510"), 1);
            ASSERT_EQ(sim->control(std::string("fault ") + c.fault), "OK");
        }
        prompts.messages.clear();
        TestBuffer& b = addRecord(key, 0x8000, 4, 1, 0, 3, c.direction);
        EXPECT_EQ(services.TransferData(0, 0), c.result) << c.fault;
        ASSERT_EQ(prompts.messages.size(), 1u) << c.fault;
        EXPECT_EQ(prompts.messages[0].text.rfind(c.message, 0), 0u) << prompts.messages[0].text;
        if (c.direction == 0) {
            EXPECT_EQ(b.data, Bytes(4, 0xEE)) << c.fault;
        }
        services.ReleaseRecord(key++, 1);
        ASSERT_EQ(sim->control("fault clear"), "OK");
    }
    // The send went into memory before its end was refused.
    EXPECT_EQ(load(0x7FFF, 6), (Bytes{0, 0xEE, 0xEE, 0xEE, 0xEE, imageByte(0x8004)}));
}

TEST_F(CANServicesTest, InterfaceUnpluggedMidSendIsAFailure) {
    startSim();
    // The second piece written into the interface buffer pulls the plug.
    ASSERT_EQ(sim->control("fault disconnect=03.04@2"), "OK");
    TestBuffer& b = addRecord(1, 0x8000, 200, 1, 0, 199, 1);
    b.data.assign(200, 0x5A);
    const int result = services.TransferData(0, 0);
    EXPECT_NE(result, 0);
    EXPECT_EQ(prompts.messages.size(), 1u);
    // Gone for good until plugged in again.
    EXPECT_NE(services.Transfer(), SystemResult::Success);
}

TEST_F(CANServicesTest, CodeDownloadPausesAfterTheErase) {
    startSim({"--code-erase-ms", "50"});
    const std::string empty = bus.write("empty.h86", "not intel hex\r\n");
    ASSERT_EQ(services.DoRequest("code download source file", empty), 1);
    EXPECT_EQ(services.DoRequest("code download start", ""), LinkCodeDownloadResult::NoFile);
    EXPECT_FALSE(windowShown());

    const std::uint8_t data[] = {0x11, 0x22, 0x33};
    const std::string code =
        ":020000020000FC\r\n" + FormatHexRecord(0x8200, data) + std::string(kHexEndRecord);
    const std::string path = bus.write("m510_v2_dcu.h86", code);
    ASSERT_EQ(services.DoRequest("code download source file", path), 1);
    const auto started = Clock::now();
    EXPECT_EQ(services.DoRequest("code download start", ""), LinkCodeDownloadResult::Done);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(CANPauseAfterEraseMs));
    EXPECT_EQ(services.System()->GetCPUMask(), 2);
    EXPECT_TRUE(services.System()->CodeLines().empty());
    EXPECT_TRUE(std::filesystem::exists(syslog.file("can[code].log")));
    // The erase emptied the image; the code is in it.
    EXPECT_EQ(load(0x81FF, 5), (Bytes{0xFF, 0x11, 0x22, 0x33, 0xFF}));
}

TEST_F(CANServicesTest, EraseIsACommandAndSpecialFunctionsRun) {
    startSim({"--data-erase-ms", "50"});
    EXPECT_EQ(services.DoRequest("erase start", ""), LinkRequestResult::Taken);
    EXPECT_TRUE(windowShown());
    EXPECT_TRUE(std::filesystem::exists(syslog.file("can[erad].log")));
    EXPECT_EQ(load(0x8000, 2), (Bytes{0xFF, 0xFF}));

    ASSERT_EQ(services.DoRequest("special send code", "21"), 1);
    ASSERT_EQ(services.DoRequest("special send string", "RF"), 1);
    EXPECT_EQ(services.DoRequest("special function start", ""), LinkRequestResult::Taken);
    EXPECT_TRUE(std::filesystem::exists(syslog.file("can[func].log")));
    // A completion message that does not match is a failure.
    ASSERT_EQ(sim->control("fault wrong-reply=02.09"), "OK");
    EXPECT_EQ(services.DoRequest("special function start", ""), LinkRequestResult::Failed);
}

TEST_F(CANServicesTest, RealtimeValuesAcrossAPageBoundary) {
    startSim();
    // Known bytes around the page boundary at 0200h of RAM, written by a send.
    TestBuffer& seed = addRecord(1, 0x01FD, 6, 1, 0, 5, 1);
    seed.data = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    ASSERT_EQ(services.TransferData(0, 0), 0);
    ASSERT_EQ(services.ReleaseRecord(1, 1), 0);

    TestBuffer& across = addRecord(2, 0x01FE, 4, 1, 0, 3, 0, RecordMode::Realtime);
    TestBuffer& pattern = addRecord(3, 0x48, 4, 1, 0, 3, 0, RecordMode::Realtime);
    TestBuffer& knob = addRecord(4, 0x50, 3, 1, 0, 2, 0, RecordMode::Knob);
    knob.data = {0, 0x00, 0x90};
    ASSERT_EQ(services.DoRequest("duplex stream", "enable"), 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(services.StartRealtimeData(), 0);
    const std::string debug = testing::internal::GetCapturedStderr();
    EXPECT_EQ(debug.rfind("CAN object ", 0), 0u) << debug;
    // "duplex stream" has no effect on CAN.
    EXPECT_FALSE(services.System()->IsMappingKnobActive());

    std::string text = "serial?";
    EXPECT_EQ(services.DoQuery(text), LinkQueryResult::Busy);
    EXPECT_EQ(services.TransferData(0, 0), 1);
    EXPECT_EQ(services.StartRealtimeData(), 1);

    const auto limit = Clock::now() + 3s;
    while ((across.tick.load() == 0 || pattern.tick.load() == 0) && Clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    // A realtime record is one value: its buffer holds it most significant byte first.
    EXPECT_EQ(across.Snapshot(), (Bytes{0xE5, 0xD4, 0xC3, 0xB2}));
    EXPECT_EQ(pattern.Snapshot(), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_GT(owner.updates.load(), 0);
    EXPECT_EQ(services.StopRealtimeData(), 0);
    EXPECT_EQ(owner.error.load(), 0u);
    // The realtime loop of a CAN ECU keeps no log.
    EXPECT_FALSE(std::filesystem::exists(syslog.file("can[rt].log")));
    std::string id;
    EXPECT_EQ(services.GetEcuIdentifier(id), 0);
}

TEST_F(CANServicesTest, CanDeviceForwardsToItsServices) {
    startSim();
    services.Disconnect();
    CCANDevice device(&prompts);
    ASSERT_EQ(device.Connect(Channel1(sim->path()), 0), 0);
    EXPECT_EQ(device.CAN().ConnectionString(), Channel1(sim->path()));
    std::string id;
    EXPECT_EQ(device.GetEcuIdentifier(id), 0);
    EXPECT_EQ(id, "#510dm01a");
    EXPECT_TRUE(device.can && device.isEcu);
    EXPECT_EQ(device.DoRequest("batch baud code", "1"), -1);
    EXPECT_EQ(device.Disconnect(), 0);
    EXPECT_EQ(device.GetEcuIdentifier(id), 1);
}

}  // namespace
}  // namespace calvora
