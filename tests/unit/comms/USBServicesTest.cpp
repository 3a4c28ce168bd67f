// The USB comms services against the simulated USB ECU (calvora-ecusim usb), and against a
// scripted interface on the same socket bus where an ECU answer the simulator never gives is
// needed (PIN coded, a failing code write).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ServicesFixture.h"
#include "comms/IntelHexLine.h"
#include "comms/USBServices.h"
#include "devices/LinkDevices.h"
#include "support/ScriptedUsbInterface.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The scripted interface creates its socket under this name in the bus folder.
constexpr const char* kName = test::kSimUsbEcuName;

// An interface on the socket bus whose answers come from a function of the request packet
// (class, function, payload) -> (status, reply).
class ScriptedInterface : public test::ScriptedUsbInterface {
  public:
    // Requests shorter than two bytes get no answer at all. Every answer function can therefore
    // read the class byte request[0] and the function byte request[1] without a bounds check.
    ScriptedInterface(const test::TempDir& bus, std::function<Bytes(const Bytes&)> answer)
        : ScriptedUsbInterface(
              bus.file(kName),
              [answer = std::move(answer)](const Bytes& r) -> std::optional<Bytes> {
                  if (r.size() < 2) return std::nullopt;
                  return answer(r);
              }) {}
};

// The answer of a Read Data request with status 0: count bytes of fill.
Bytes ReadDataAnswer(const Bytes& request, std::uint8_t fill) {
    // The status byte 0 is followed by as many fill bytes as byte 7 of the request gives. For
    // example, request[7] = 2 yields {0, fill, fill}. at() throws if the request is shorter than
    // eight bytes.
    Bytes answer{0};
    answer.resize(1 + request.at(7), fill);
    return answer;
}

using test::TestBuffer;

class USBServicesTest : public test::ServicesFixture {
  protected:
    // Only checks that the simulator exists. Each test then connects to the simulator through
    // startSim or to a scripted interface of its own.
    void SetUp() override {
        ASSERT_TRUE(test::SimulatorBuilt(test::SimulatorProgram())) << "build calvora-ecusim first";
    }
    // Disconnecting after every test frees the bus whatever the test left connected.
    void TearDown() override { services.Disconnect(); }

    // The simulator with the known image and the options given.
    void startSim(std::vector<std::string> options = {}) {
        // The options for the known image come first and the test's own options after them.
        std::vector<std::string> all = test::SimImageOptions(bus);
        all.insert(all.end(), options.begin(), options.end());
        sim = std::make_unique<test::SimBusEcu>(test::SimulatorProgram(), "usb", bus.path(), all);
        // Connect returns 0 on success.
        ASSERT_EQ(services.Connect(sim->path(), 0), 0);
    }
    // The byte the known image holds at a linear address, used to build expected buffers.
    static std::uint8_t imageByte(std::uint32_t linear) { return test::SimImageByte(linear); }

    CCommsServices& records() override { return services; }

    test::TempDir bus;
    test::TempDir syslog;
    std::unique_ptr<test::SimBusEcu> sim;
    // Members are initialised in declaration order, so syslog and its path exist before services
    // is built with them.
    CUSBServices services{&owner, &prompts, syslog.path()};
};

TEST_F(USBServicesTest, NamedRequestsOfAUsbEcu) {
    struct Case {
        const char* name;
        const char* value;
        int result;
    };
    // The serial-only settings are not known here.
    const Case cases[] = {
        {"set unlock", "GRP510", 1},
        {"code download source file", "a.h86", 1},
        {"code download transfer speed", "9", 1},
        {"special send code", "4660", 1},
        {"special send string", "RF", 1},
        {"duplex stream", "enable", 1},
        {"batch baud code", "3", -1},
        {"set pin code", "1234", -1},
        {"boot block id", "bb", -1},
        {"special timeout", "10", -1},
        {"ecu unlock", "510", -1},
        {"Set Unlock", "x", -1},
    };
    // A result of 1 means the name was taken and -1 means it is not known. "Set Unlock" gives -1,
    // so names are matched case by case.
    for (const Case& c : cases) EXPECT_EQ(services.DoRequest(c.name, c.value), c.result) << c.name;
    EXPECT_TRUE(services.HasSecurityKey());
    EXPECT_EQ(services.CodeSourceFile(), "a.h86");
    // The value "4660" is read as decimal: 4660 = 0x1234.
    EXPECT_EQ(services.SpecialSendCode(), 0x1234);
    EXPECT_EQ(services.SpecialSendString(), "RF");
    EXPECT_TRUE(services.IsDuplexStream());
    EXPECT_EQ(services.DoRequest("duplex stream", "Enable"), 1);
    // The value is matched exactly: "Enable" is taken but turns duplex off.
    EXPECT_FALSE(services.IsDuplexStream());
    EXPECT_EQ(services.DoRequest("release unlock", ""), 1);
    EXPECT_FALSE(services.HasSecurityKey());

    // Without a connection every operation answers its no-device result.
    std::string text = "boot id?";
    EXPECT_EQ(services.DoQuery(text), USBQueryResult::Busy);
    EXPECT_EQ(services.GetEcuIdentifier(text), 1);
    EXPECT_EQ(services.TransferData(0, 0), 2);
    EXPECT_EQ(services.StartRealtimeData(), 2);
    EXPECT_EQ(services.DoRequest("erase start", ""), USBRequestResult::Failed);
    EXPECT_EQ(services.DoRequest("code download start", ""), USBCodeDownloadResult::Busy);
    // An absent socket path fails with 1, with or without the "sim:" prefix.
    EXPECT_EQ(services.Connect(bus.file("absent"), 0), 1);
    EXPECT_EQ(services.Connect("sim:" + bus.file("absent"), 0), 1);
    EXPECT_EQ(services.System(), nullptr);
}

TEST_F(USBServicesTest, IdentifierAndQueries) {
    startSim({"--serial", "00777001", "--boot-block-id", "BB999X01"});
    std::string id;
    EXPECT_EQ(services.GetEcuIdentifier(id), 0);
    EXPECT_EQ(id, "#510dm01a");
    std::string text = "boot id?";
    EXPECT_EQ(services.DoQuery(text), USBQueryResult::Answered);
    EXPECT_EQ(text, "BB999X01");
    text = "serial?";
    EXPECT_EQ(services.DoQuery(text), USBQueryResult::Answered);
    EXPECT_EQ(text, "00777001");
    text = "version?";
    EXPECT_EQ(services.DoQuery(text), USBQueryResult::Failed);
    EXPECT_EQ(text, "");
}

TEST_F(USBServicesTest, LoadAndSendAddressTheSectorNotThePage) {
    startSim();
    // Two-byte cells 2..4 of a six-cell map at 0x8100. The page would put it at 0x18100,
    // outside the ECU's memory; a USB ECU is addressed by the sector (0) instead.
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
    // A data transfer writes its log into the syslog folder.
    EXPECT_TRUE(std::filesystem::exists(syslog.file("usb[mapt].log")));

    // A send of the whole map, read back through a second record.
    ASSERT_EQ(services.ReleaseRecord(1, 1), 0);
    for (std::size_t i = 0; i < map.data.size(); ++i) map.data[i] = static_cast<std::uint8_t>(i);
    // Cells 0 to 5 are sent, which covers the whole map.
    ASSERT_EQ(services.ActivateRecord(1, 0, 5, 1, 1, RecordMode::Transfer), 0);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    ASSERT_EQ(services.ReleaseRecord(1, 1), 0);
    TestBuffer& back = addRecord(2, 0x8100, 12, 1, 0, 11, 0);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    // The second record reads one-byte cells, so each sent pair comes back swapped. For example,
    // the sent bytes {0, 1} of cell 0 appear as {1, 0} in ECU order.
    EXPECT_EQ(back.data, (Bytes{1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10}));

    // A sector outside the ECU's memory fails with the unspecified-reason message.
    ASSERT_EQ(services.ReleaseRecord(2, 1), 0);
    TestBuffer& far = addRecord(3, 0x8100, 4, 1, 0, 3, 0);
    far.location = 0x0105;  // data class 1, sector 5
    prompts.messages.clear();
    // The failure gives result 7 and exactly one message, and the buffer keeps its 0xEE fill.
    EXPECT_EQ(services.TransferData(0, 0), 7);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(
        prompts.messages[0].text.rfind("DATA TRANSFER FAILED (unspecified reason, code 0020h)", 0),
        0u);
    EXPECT_EQ(far.data, Bytes(4, 0xEE));
}

TEST_F(USBServicesTest, NothingOrOneByteShowsNoWindow) {
    startSim();
    // With no record there is nothing to transfer, so Transfer is ignored and no window or message
    // appears.
    EXPECT_EQ(services.Transfer(), SystemResult::Ignored);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    EXPECT_FALSE(windowShown());
    EXPECT_TRUE(prompts.messages.empty());

    TestBuffer& one = addRecord(1, 0x8005, 1, 1, 0, 0, 0);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    // A single byte is read without any swap and still shows no window.
    EXPECT_EQ(one.data, Bytes{imageByte(0x8005)});
    EXPECT_FALSE(windowShown());
}

TEST_F(USBServicesTest, LockedEcuNeedsTheGroupCode) {
    startSim({"--locked"});
    TestBuffer& b = addRecord(1, 0x8000, 4, 1, 0, 3, 0);
    // Without a group code the locked ECU fails the transfer with result 1 and the protected-ECU
    // message.
    EXPECT_EQ(services.TransferData(0, 0), 1);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text.rfind("THIS IS A PROTECTED ECU", 0), 0u);
    EXPECT_EQ(b.data, Bytes(4, 0xEE));

    // Once "510" is set as the unlock code, the same record transfers.
    ASSERT_EQ(services.DoRequest("set unlock", "510"), 1);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    EXPECT_EQ(b.data,
              (Bytes{imageByte(0x8000), imageByte(0x8001), imageByte(0x8002), imageByte(0x8003)}));
}

TEST_F(USBServicesTest, PinCodedTransferIsRetriedAfterTheDialog) {
    std::atomic<int> refusals{2};
    ScriptedInterface usb(bus, [&](const Bytes& request) -> Bytes {
        if (request[0] == 0x00 && request[1] == 0x00)
            return {0, '#', '5', '1', '0', 'x', 'x', '0', '1', 'a'};
        if (request[0] == 0x08 && request[1] == 0x01) {
            // Post-decrement compares the old count. The first two Read Data requests get status
            // 10, and from the third on the read is answered with 0x42 fill.
            if (refusals-- > 0) return {10};  // PIN coded
            return ReadDataAnswer(request, 0x42);
        }
        return {2};
    });
    ASSERT_EQ(services.Connect(usb.Path(), 0), 0);
    TestBuffer& b = addRecord(1, 0x8000, 2, 1, 0, 1, 0);

    // The user gives up at the first dialog: the PIN message.
    prompts.texts = {std::nullopt};
    // The first transfer uses one refusal (2 to 1), then the dialog is cancelled, so the result is
    // 2.
    EXPECT_EQ(services.TransferData(0, 0), 2);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text.rfind("THIS ECU IS LOCKED WITH A PIN CODE", 0), 0u);

    // The user confirms (a bad entry is asked again): the transfer is repeated and succeeds.
    prompts.messages.clear();
    prompts.textPrompts.clear();
    prompts.texts = {std::string("12a"), std::string("4321")};
    // The second transfer uses the last refusal (1 to 0). "12a" is rejected and asked again,
    // "4321" is accepted, and the repeated read succeeds.
    EXPECT_EQ(services.TransferData(0, 0), 0);
    EXPECT_EQ(prompts.textPrompts.size(), 2u);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(b.data, (Bytes{0x42, 0x42}));
}

TEST_F(USBServicesTest, CodeDownloadResults) {
    // A file without a valid line starts nothing.
    const std::string empty = bus.write("empty.h86", "not intel hex\r\n");
    // The source file can be named before any connection exists.
    ASSERT_EQ(services.DoRequest("code download source file", empty), 1);
    startSim();
    ASSERT_EQ(services.DoRequest("code download source file", empty), 1);
    EXPECT_EQ(services.DoRequest("code download start", ""), USBCodeDownloadResult::NoFile);
    EXPECT_FALSE(windowShown());

    const std::uint8_t data[] = {0x11, 0x22, 0x33};
    const std::string code =
        ":020000020000FC\r\n" + FormatHexRecord(0x8200, data) + std::string(kHexEndRecord);
    const std::string path = bus.write("DC51_main.h86", code);
    ASSERT_EQ(services.DoRequest("code download source file", path), 1);
    EXPECT_EQ(services.DoRequest("code download start", ""), USBCodeDownloadResult::Done);
    // The file name beginning with DC51 gives CPU mask 2, matching the cases in
    // ModelCodesInTheFileName.
    EXPECT_EQ(services.System()->GetCPUMask(), 2);
    // After the download the loaded code lines are empty.
    EXPECT_TRUE(services.System()->CodeLines().empty());
    EXPECT_TRUE(std::filesystem::exists(syslog.file("usb[code].log")));
    TestBuffer& b = addRecord(1, 0x8200, 3, 1, 0, 2, 0);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    EXPECT_EQ(b.data, (Bytes{0x11, 0x22, 0x33}));
}

TEST_F(USBServicesTest, FailedCodeWritesMapToTheirResults) {
    const std::uint8_t data[] = {0x11};
    const std::string path =
        bus.write("code.h86", FormatHexRecord(0x8200, data) + std::string(kHexEndRecord));
    struct Case {
        std::uint8_t eraseStatus, writeStatus;
        int result;
    };
    const Case cases[] = {
        {0, 7, USBCodeDownloadResult::NoResponse},      // time-out
        {0, 8, USBCodeDownloadResult::MemoryAccess},    // busy
        {0, 0x55, USBCodeDownloadResult::BadResponse},  // a status the protocol does not have
        {0, 9, USBCodeDownloadResult::OtherFailure},    // security locked
        {8, 0, USBCodeDownloadResult::EraseFailed},
    };
    for (const Case& c : cases) {
        ScriptedInterface usb(bus, [&](const Bytes& request) -> Bytes {
            // Erase requests answer with the case's status followed by two zero bytes. Write
            // requests answer with the write status alone, and every other request with status 0.
            if (request[0] == 0x09 && request[1] == 0x00) return {c.eraseStatus, 0, 0};
            if (request[0] == 0x09 && request[1] == 0x02) return {c.writeStatus};
            return {0};
        });
        // Each case builds a fresh interface on the same socket name and disconnects at the end of
        // the loop.
        ASSERT_EQ(services.Connect(usb.Path(), 0), 0);
        ASSERT_EQ(services.DoRequest("code download source file", path), 1);
        EXPECT_EQ(services.DoRequest("code download start", ""), c.result)
            << int{c.eraseStatus} << "/" << int{c.writeStatus};
        // "code.h86" holds no model code, so the mask stays 0xFF in every case.
        EXPECT_EQ(services.System()->GetCPUMask(), 0xFF);
        services.Disconnect();
    }
}

TEST(USBCodeFileCPUMask, ModelCodesInTheFileName) {
    const std::pair<const char*, int> cases[] = {
        {"/x/dc51a_v2.h86", 2},     {"DC51.H86", 2},           {"m510_v2_dcu.h86", 2},
        {"m510_v2_dcux.h86", 0xFF}, {"dcu_v2_m510.h86", 0xFF}, {"/dc51/m510.h86", 0xFF},
        {"XDC51.h86", 0xFF},
    };
    // These cases show that case does not matter, that only the file name counts and not the
    // folder, and that "dc51" must start the name and "_dcu" must end it.
    for (const auto& [name, mask] : cases) EXPECT_EQ(USBCodeFileCPUMask(name), mask) << name;
}

TEST_F(USBServicesTest, EraseAndSpecialFunction) {
    startSim();
    EXPECT_EQ(services.DoRequest("erase start", ""), USBRequestResult::Taken);
    EXPECT_TRUE(windowShown());
    EXPECT_TRUE(std::filesystem::exists(syslog.file("usb[eradat].log")));
    TestBuffer& b = addRecord(1, 0x8000, 2, 1, 0, 1, 0);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    // After the erase, the image bytes read back as the erased value 0xFF.
    EXPECT_EQ(b.data, (Bytes{0xFF, 0xFF}));

    // "21" is decimal, that is 0x15.
    ASSERT_EQ(services.DoRequest("special send code", "21"), 1);
    ASSERT_EQ(services.DoRequest("special send string", "RF"), 1);
    EXPECT_EQ(services.DoRequest("special function start", ""), USBRequestResult::Taken);
    EXPECT_TRUE(std::filesystem::exists(syslog.file("usb[func].log")));
}

TEST_F(USBServicesTest, RealtimeWordsReachTheCallersBuffer) {
    startSim();
    // The pattern 12 34 56 78 at 0048h, as a four-byte value.
    TestBuffer& pattern = addRecord(1, 0x48, 4, 4, 0, 0, 0, RecordMode::Realtime);
    TestBuffer& knob = addRecord(2, 0x50, 3, 1, 0, 2, 0, RecordMode::Knob);
    knob.data = {0, 0x00, 0x90};
    ASSERT_EQ(services.DoRequest("duplex stream", "enable"), 1);
    ASSERT_EQ(services.StartRealtimeData(), 0);
    EXPECT_TRUE(services.System()->IsMappingKnobActive());
    // The raw knob pointer points into the caller's buffer, at its second byte.
    EXPECT_EQ(services.System()->GetMappingKnobRaw(), knob.data.data() + 1);

    // While realtime runs the other operations are refused at once.
    std::string text = "serial?";
    // Every one of these calls is refused at once with its busy result while realtime runs.
    EXPECT_EQ(services.DoQuery(text), USBQueryResult::Busy);
    EXPECT_EQ(services.GetEcuIdentifier(text), 1);
    EXPECT_EQ(services.TransferData(0, 0), 1);
    EXPECT_EQ(services.StartRealtimeData(), 1);
    EXPECT_EQ(services.DoRequest("erase start", ""), USBRequestResult::Failed);

    const auto limit = Clock::now() + 3s;
    while (pattern.tick.load() == 0 && Clock::now() < limit) std::this_thread::sleep_for(5ms);
    EXPECT_NE(pattern.tick.load(), 0u);
    {
        // The record's lock is held while reading, because the realtime thread writes the same
        // buffer.
        std::lock_guard lock(pattern.lock);
        EXPECT_EQ(pattern.data, (Bytes{0x78, 0x56, 0x34, 0x12}));
    }
    EXPECT_GT(owner.updates.load(), 0);
    EXPECT_EQ(services.StopRealtimeData(), 0);
    EXPECT_EQ(owner.error.load(), 0u);
    EXPECT_TRUE(std::filesystem::exists(syslog.file("usb[rt].log")));
    // Once realtime has stopped, the identifier can be read again.
    EXPECT_EQ(services.GetEcuIdentifier(text), 0);
}

TEST_F(USBServicesTest, UsbDeviceForwardsToItsServices) {
    startSim();
    CUSBDevice device(&prompts);
    ASSERT_EQ(device.Connect(sim->path(), 0), 0);
    EXPECT_EQ(device.USB().DevicePath(), sim->path());
    std::string id;
    EXPECT_EQ(device.GetEcuIdentifier(id), 0);
    EXPECT_EQ(id, "#510dm01a");
    EXPECT_FALSE(device.IsSerial());
    EXPECT_TRUE(device.usb && device.isEcu);
    EXPECT_EQ(device.DoRequest("batch baud code", "1"), -1);
    EXPECT_EQ(device.Disconnect(), 0);
    // After Disconnect, the device answers with its no-device result 1.
    EXPECT_EQ(device.GetEcuIdentifier(id), 1);

    // A CAN device takes a connection string, not a USB name.
    CCANDevice can;
    // "can:0" is refused with 2 by the CAN device.
    EXPECT_EQ(can.Connect("can:0", 0), 2);
    EXPECT_EQ(can.GetEcuIdentifier(id), 1);
}

}  // namespace
}  // namespace calvora
