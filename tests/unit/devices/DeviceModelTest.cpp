/*
 * Unit tests for the device model. RecordingServer logs every call a data server receives, in
 * order, so a test can compare the exact sequence a CORVData_Device or CORVVirtualECU forwards.
 * RegisterDataServer binds a class name to a factory that builds a RecordingServer writing into
 * the test's log, and devices attached under that name route their calls through it. Consumer logs
 * realtime callbacks to show how the virtual ECU fans one update out to its consumers. The tests
 * cover a device with no server, creation of modem, USB and CAN devices, realtime distribution,
 * and transfers gated by a feature check.
 */
#include <gtest/gtest.h>

#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "support/ScriptedPrompts.h"

using namespace calvora;

namespace {

// Records the calls a data server receives, in order.
class RecordingServer : public IORVDataServer {
  public:
    // The log is borrowed, not owned, and must outlive the server. connectResult is what every
    // Connect returns, so a test can make the connection fail; the modem test uses 5.
    explicit RecordingServer(std::vector<std::string>* log, int connectResult = 0)
        : m_log(log), m_connect(connectResult) {}
    // Logs the name and the second argument, e.g. "Connect /dev/ttyS0 3", then returns the
    // configured result.
    int Connect(const std::string& n, int b) override {
        m_log->push_back("Connect " + n + " " + std::to_string(b));
        return m_connect;
    }
    int Disconnect() override { return note("Disconnect"); }
    int CreateRecord(std::uint32_t, const CommsRecordBinding&) override { return note("Create"); }
    int DeleteRecord(std::uint32_t) override { return note("Delete"); }
    int ActivateRecord(std::uint32_t, std::uint32_t, std::uint32_t, int, std::uint8_t,
                       std::uint8_t) override {
        return note("Activate");
    }
    int ReleaseRecord(std::uint32_t, std::uint8_t) override { return note("Release"); }
    int StartRealtimeData() override { return note("StartRealtime"); }
    int StartRecordModeTwo(std::uint16_t, std::uint16_t) override { return note("ModeTwo"); }
    int TransferData(std::uint16_t, std::uint16_t) override { return note("Transfer"); }
    int StopRealtimeData() override { return note("StopRealtime"); }
    // Logs only whether a sink pointer was given, so the log shows that attaching installs a sink.
    int SetServerSink(CORVData_Device* sink) override { return note(sink ? "Sink" : "Sink null"); }
    // Logs the segment and the address as "Start s:a".
    int SetImageStart(std::uint16_t s, std::uint16_t a) override {
        return note("Start " + std::to_string(s) + ":" + std::to_string(a));
    }
    int SetImageEnd(std::uint16_t s, std::uint16_t a) override {
        return note("End " + std::to_string(s) + ":" + std::to_string(a));
    }
    // Always fills in a fixed identifier and succeeds, so ReadIdentifier has something to copy
    // into the device.
    int GetEcuIdentifier(std::string& out) override {
        out = "#510dm01a";
        return note("Identify");
    }
    int WriteRaw(std::size_t, const std::uint8_t*) override { return note("WriteRaw"); }
    int ReadRaw(std::size_t, std::uint8_t*) override { return note("ReadRaw"); }
    // Overwrites the query text with a fixed answer, which QueryDevice hands back to its caller.
    int DoQuery(std::string& t) override {
        t = "answer";
        return note("Query");
    }
    // Unlike the other calls, this returns 1. The modem setup still logs all four of its requests
    // and returns 0, so this result does not stop that sequence.
    int DoRequest(const std::string& n, const std::string& v) override {
        m_log->push_back("Request " + n + "=" + v);
        return 1;
    }

  private:
    // Shared by the plain calls: logs the label and reports success.
    int note(const std::string& s) {
        m_log->push_back(s);
        return 0;
    }
    std::vector<std::string>* m_log;
    int m_connect;
};

// Tags each callback with its own name and the tick, so the order across several consumers shows
// in one log.
class Consumer : public RealtimeConsumer {
  public:
    Consumer(std::vector<std::string>* log, std::string name) : m_log(log), m_name(name) {}
    void TakeRealtime(CORVData_Device&, std::uint32_t tick) override {
        m_log->push_back("take " + m_name + " " + std::to_string(tick));
    }
    void FinishRealtime(CORVData_Device&, std::uint32_t tick) override {
        m_log->push_back("finish " + m_name + " " + std::to_string(tick));
    }

  private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

}  // namespace

// A bare device has no server to forward to, so each forwarded call returns -1. Attaching a class
// name that nobody registered returns 2.
TEST(DeviceModel, BaseDeviceWithoutServerAnswersMinusOne) {
    CORVData_Device d;
    std::string s;
    EXPECT_EQ(d.DoRequest("set unlock", "abc"), -1);
    EXPECT_EQ(d.GetEcuIdentifier(s), -1);
    EXPECT_EQ(d.TransferData(50, 4096), -1);
    EXPECT_EQ(d.CreateRecord(1, {}), -1);
    EXPECT_FALSE(d.HasServer());
    EXPECT_EQ(d.AttachServer("no.such.class", 0, 0, 0, 0, 0), 2);
}

// Registering the same class name again replaces its factory. The second registration below uses
// this to make the next modem device's Connect fail.
TEST(DeviceModel, ModemDeviceAttachesInOrderAndConfigures) {
    std::vector<std::string> log;
    RegisterDataServer("calvora.modem-data-server",
                       [&] { return std::make_unique<RecordingServer>(&log); });
    CORVVirtualECU ecu;
    ecu.properties.chipStart = 0x10000;
    ecu.properties.chipLength = 0x8000;
    // A second add under the same display name returns 1 and adds nothing. The log shows the setup
    // order: sink, image range, connect, then the four configuration requests.
    EXPECT_EQ(ecu.AddModemDevice("Remote", "/dev/ttyS0", 3, "0123", 7, 9), 0);
    EXPECT_EQ(ecu.AddModemDevice("Remote", "/dev/ttyS0", 3, "0123", 7, 9), 1);
    // chipStart 0x10000 with chipLength 0x8000 ends at 0x17FFF, which is logged as segment 1 with
    // addresses 0 and 32767.
    EXPECT_EQ(log,
              (std::vector<std::string>{"Sink", "Start 1:0", "End 1:32767", "Connect /dev/ttyS0 3",
                                        "Request stream baud code=3", "Request batch baud code=3",
                                        "Request modem on=", "Request phone number=0123"}));
    ASSERT_EQ(ecu.devices.size(), 1u);
    EXPECT_TRUE(ecu.devices[0]->modem);
    // ReadIdentifier stores the server's answer in the device. An unknown name gives 1 here but 10
    // from QueryDevice.
    EXPECT_EQ(ecu.ReadIdentifier("Remote"), 0);
    EXPECT_EQ(ecu.devices[0]->identifier, "#510dm01a");
    std::string text;
    EXPECT_EQ(ecu.QueryDevice("Remote", text), 0);
    EXPECT_EQ(text, "answer");
    EXPECT_EQ(ecu.QueryDevice("Nobody", text), 10);
    EXPECT_EQ(ecu.ReadIdentifier("Nobody"), 1);

    RegisterDataServer("calvora.modem-data-server",
                       [&] { return std::make_unique<RecordingServer>(&log, 5); });
    // A Connect result of 5 makes AddModemDevice return 3, and once the class is unregistered it
    // returns 2. Neither failure adds a device.
    EXPECT_EQ(ecu.AddModemDevice("Other", "/dev/ttyS1", 1, "", 0, 0), 3);
    UnregisterDataServer("calvora.modem-data-server");
    EXPECT_EQ(ecu.AddModemDevice("Third", "/dev/ttyS1", 1, "", 0, 0), 2);
    EXPECT_EQ(ecu.devices.size(), 1u);

    // DetachDevice hands back ownership of the removed device and clears its owner link.
    auto detached = ecu.DetachDevice(ecu.devices[0].get(), nullptr);
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(ecu.devices.empty());
    EXPECT_EQ(detached->owner, nullptr);
}

// Adding a consumer twice registers it once. For each tick, every consumer's TakeRealtime runs
// before any FinishRealtime.
TEST(DeviceModel, RealtimeDistributionTakesEverywhereBeforeFinishing) {
    std::vector<std::string> log;
    CORVVirtualECU ecu;
    auto d = std::make_unique<CORVData_Device>();
    d->displayName = "ECU";
    CORVData_Device* device = ecu.AddDevice(std::move(d));
    Consumer a(&log, "a"), b(&log, "b");
    ecu.AddRealtimeConsumer(&a);
    ecu.AddRealtimeConsumer(&b);
    ecu.AddRealtimeConsumer(&a);
    device->OnRealtimeUpdate(42);
    EXPECT_EQ(log,
              (std::vector<std::string>{"take a 42", "take b 42", "finish a 42", "finish b 42"}));
    // A removed consumer gets neither callback for later ticks.
    ecu.RemoveRealtimeConsumer(&a);
    log.clear();
    device->OnRealtimeUpdate(43);
    EXPECT_EQ(log, (std::vector<std::string>{"take b 43", "finish b 43"}));
}

// USB and CAN devices are recorded but not connected, and a duplicate name returns 1. The CAN
// device answers with 1, not the bare device's -1.
TEST(DeviceModel, UsbAndCanDevicesJoinTheListUnconnected) {
    CORVVirtualECU ecu;
    EXPECT_EQ(ecu.AddUsbDevice("USB ECU", "usb:0001", 2), 0);
    EXPECT_EQ(ecu.AddUsbDevice("USB ECU", "usb:0002", 3), 1);
    EXPECT_EQ(ecu.AddCanDevice("CAN ECU", "7E0:7E8:1", 1), 0);
    ASSERT_EQ(ecu.devices.size(), 2u);
    CORVData_Device& usb = *ecu.devices[0];
    EXPECT_TRUE(usb.isEcu && usb.usb && !usb.can && !usb.connected);
    EXPECT_EQ(usb.usbIndex, 2);
    EXPECT_EQ(usb.connection, "usb:0001");
    CORVData_Device& can = *ecu.devices[1];
    EXPECT_TRUE(can.isEcu && can.can && !can.IsSerial());
    EXPECT_EQ(can.canNode, 1);
    std::string id;
    EXPECT_EQ(can.GetEcuIdentifier(id), 1);  // CAN services, not connected
    EXPECT_EQ(can.DoRequest("set unlock", "abc"), 1);
}

// A transfer the profile refuses reaches nothing on the device, not even the unlock key.
TEST(DeviceTransfer, RefusedFeatureSendsNothing) {
    std::vector<std::string> log;
    RegisterDataServer("test.recording", [&] { return std::make_unique<RecordingServer>(&log); });
    CORVVirtualECU ecu;
    auto d = std::make_unique<CORVData_Device>();
    d->displayName = "ECU";
    d->isEcu = true;
    d->identifier = "#510dm01a";
    ASSERT_EQ(d->AttachServer("test.recording", 0, 0, 0, 0, 0), 0);
    ecu.AddDevice(std::move(d));
    std::vector<std::string> asked;
    // The check receives one feature name per transfer direction. Refusing the send feature must
    // stop the transfer before any request reaches the server.
    ecu.featureCheck = [&](std::string_view set) {
        asked.emplace_back(set);
        return set != "SET_DATATRANSFERTOECU";
    };
    log.clear();
    EXPECT_EQ(ecu.RunDeviceTransfer("ECU", GroupFlags::Send), DeviceTransferResult::FeatureDisabled);
    EXPECT_TRUE(log.empty());
    // The allowed Load sends the unlock request first and then the transfer. Send asked for
    // SET_DATATRANSFERTOECU and Load for SET_DATATRANSFERFROMECU, in that order.
    EXPECT_EQ(ecu.RunDeviceTransfer("ECU", GroupFlags::Load), DeviceTransferResult::Done);
    EXPECT_EQ(log, (std::vector<std::string>{"Request set unlock=510", "Transfer"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"SET_DATATRANSFERTOECU", "SET_DATATRANSFERFROMECU"}));
    // An unknown device name gives NoDevice.
    EXPECT_EQ(ecu.RunDeviceTransfer("nobody", GroupFlags::Load), DeviceTransferResult::NoDevice);
    UnregisterDataServer("test.recording");
}
