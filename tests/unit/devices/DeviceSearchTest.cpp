// The device search: model devices from the port settings, the serial and USB search with its
// lost and recovered interfaces, CAN pairs on USB-CAN interfaces, the reaction to a found ECU,
// and the serial port test's texts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "DeviceSearchFakes.h"
#include "app/Session.h"
#include "comms/USBLink.h"
#include "devices/VirtualECU.h"
#include "devices/DeviceSearch.h"
#include "devices/DeviceSearchPortTest.h"
#include "app/DeviceSearchReaction.h"
#include "devices/DeviceSearchRunner.h"
#include "platform/InstanceLock.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using test::FakeCanPort;
using test::FakeModelDevice;
using test::FakeUsbInterface;
using test::InterfaceAnswers;

// Exact match of a whole line among a step's report lines.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A search whose one USB class lists every socket file of a temporary bus folder, unfiltered,
// so that the bus's own vendor filter is what keeps or drops a path.
class DeviceSearchTest : public ::testing::Test {
  protected:
    // The model keeps its instance markers in the run subfolder; the USB test looks there for the
    // held "calvora-usb" lock.
    DeviceSearchTest() {
        ::mkdir(m_locks.file("run").c_str(), 0700);
        const std::string bus = m_bus.path();
        // For each of the four fixed names, lists the sim: path of its socket only while the file
        // exists. An interface whose socket is gone therefore drops out of the next enumeration.
        std::vector<SearchBusClass> classes{{kUsbMakerInterfaceClass, [bus] {
                                                 std::vector<std::string> paths;
                                                 for (const char* name : kNames) {
                                                     struct stat st {};
                                                     const std::string f = bus + "/" + name;
                                                     if (::stat(f.c_str(), &st) == 0)
                                                         paths.push_back("sim:" + f);
                                                 }
                                                 return paths;
                                             }}};
        m_model =
            std::make_unique<CDeviceSearchModel>(&m_can, std::move(classes), m_locks.file("run"));
    }

    // Starts a fake interface listening on the bus under the given name. Tests unplug it by
    // destroying the returned object.
    std::unique_ptr<FakeUsbInterface> plug(const char* name, InterfaceAnswers answers = {}) {
        return std::make_unique<FakeUsbInterface>(m_bus.path(), name, std::move(answers));
    }
    // The fixture owns the fake devices and gives the model a raw pointer with the kind, slot
    // index and port text. The returned reference lets the test script the device's answers.
    FakeModelDevice& addDevice(SearchKind kind, std::uint16_t index, std::string port = "") {
        m_devices.push_back(std::make_unique<FakeModelDevice>());
        SearchModelDevice d;
        d.device = m_devices.back().get();
        d.kind = kind;
        d.index = index;
        d.portText = std::move(port);
        m_model->AddModelDevice(d);
        return *m_devices.back();
    }
    // Dereferences the lookup without a null check, so the device must already have been added.
    const SearchModelDevice& model(const FakeModelDevice& d) { return *m_model->Find(&d); }

    // In the USB test, the VID_1234 name is the one the vendor filter drops; the other three are
    // kept.
    static constexpr const char* kNames[] = {"VID_FEFE&PID_0001#1", "VID_1234&PID_0001#2",
                                             "plain-interface", "VID_FEFE&PID_0002#3"};
    test::TempDir m_bus;
    test::TempDir m_locks;
    FakeCanPort m_can;
    std::vector<std::unique_ptr<FakeModelDevice>> m_devices;
    // Declared last, so it is destroyed before the port and the folders it points into.
    std::unique_ptr<CDeviceSearchModel> m_model;
};

// Bit n of the mask names COM(n+1), so 0x5 gives COM1 and COM3. Bits 12 to 31 would be COM13 and
// above, and give nothing.
TEST(DeviceSearchSettings, PortMasksNameOnlyTheirChannels) {
    EXPECT_EQ(CommPortNames(0x5), (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_TRUE(CommPortNames(0xFFFFF000u).empty());  // COM13 and above are never searched
    EXPECT_EQ(CanTransmitId(1), 0x0CBE1101u);
    EXPECT_EQ(CanReceiveId(7), 0x0CBE0117u);
    EXPECT_EQ(SearchBatchBaudCode(38400), 3);
    EXPECT_EQ(SearchBatchBaudCode(115200), 0);
}

// Bit 31 of the CAN mask turns on CAN devices, and the low bits then pick the channels, so
// 0x80000005 gives CAN1 and CAN3. In both cases the model holds at least kUsbModelDevices USB
// devices named from USB0, and the serial port that fails to open leaves no serial device.
TEST(DeviceSearchSettings, ModelDevicesFollowTheSettings) {
    struct Case {
        std::uint32_t canPorts;
        std::vector<std::string> can;
    };
    const Case cases[] = {
        {0x00000005u, {}},  // channel bits without bit 31: no CAN devices
        {0x80000005u, {"ECU Device [CAN1:]", "ECU Device [CAN3:]"}},
    };
    test::TempDir locks;
    for (const Case& c : cases) {
        CORVVirtualECU ecu;
        CDeviceSearchModel model(nullptr, {}, locks.path());
        // A port that does not open is dropped.
        model.CreateModelDevices(ecu, {locks.file("no-such-port")}, c.canPorts, 19200, nullptr, {});
        std::vector<std::string> names, can;
        for (const SearchModelDevice& d : model.Devices()) {
            names.push_back(d.device->displayName);
            if (d.kind == SearchKind::Can) can.push_back(d.device->displayName);
            EXPECT_NE(d.kind, SearchKind::Serial);
        }
        EXPECT_EQ(can, c.can) << c.canPorts;
        ASSERT_GE(names.size(), kUsbModelDevices);
        EXPECT_EQ(names[0], "ECU Device [USB0:]");
        EXPECT_EQ(names[6], "ECU Device [USB6:]");
        // Every model device is also added to the virtual ECU.
        EXPECT_EQ(ecu.devices.size(), names.size());
        // Building again takes the same devices over.
        model.CreateModelDevices(ecu, {}, c.canPorts, 19200, nullptr, {});
        EXPECT_EQ(model.Devices().size(), names.size());
    }
}

// Serial devices are asked in the order added, and the first whose identifier read returns 0 is
// returned. COM1 is asked and fails, COM2 answers, and COM3 is never asked.
TEST_F(DeviceSearchTest, SerialSearchStopsAtTheFirstEcuThatAnswers) {
    FakeModelDevice& silent = addDevice(SearchKind::Serial, 0, "COM1");
    FakeModelDevice& ecu = addDevice(SearchKind::Serial, 0, "COM2");
    FakeModelDevice& later = addDevice(SearchKind::Serial, 0, "COM3");
    ecu.result = 0;
    ecu.answer = "#510dm01a";
    later.result = 0;
    later.answer = "#923xy07b";
    FakeModelDevice& usb = addDevice(SearchKind::Usb, 0);

    EXPECT_EQ(m_model->SearchDevices(), &ecu);
    EXPECT_EQ(silent.asked, 1);
    EXPECT_EQ(later.asked, 0);
    EXPECT_TRUE(model(ecu).found);
    EXPECT_FALSE(model(silent).found);
    EXPECT_EQ(ecu.identifier, "#510dm01a");
    // No interface on the bus: the USB device is not connected, and no marker is held.
    EXPECT_TRUE(usb.connects.empty());
    EXPECT_FALSE(m_model->UsbCanPresent());
    EXPECT_FALSE(m_model->HoldsInterfaceLock());

    // An identifier read with a failure result does not count.
    ecu.result = 2;
    EXPECT_EQ(m_model->SearchDevices(), &later);
    EXPECT_FALSE(model(ecu).found);
}

// Interfaces in Ready or BootMode state go to the USB slots in bus order. slot0 takes the ready
// one and slot1 the boot-mode one. slot2 gets nothing and is disconnected instead.
TEST_F(DeviceSearchTest, UsbInterfacesAreFilteredIdentifiedAndGivenToTheSlotsInOrder) {
    auto family = plug(kNames[0], {"#510dm01a"});
    auto foreign = plug(kNames[1], {"#111aa01a"});
    auto plain = plug(kNames[2], {"#810dm01a"});  // boot mode
    auto shortId = plug(kNames[3], {"#5107"});    // too short: stays new
    FakeModelDevice& slot0 = addDevice(SearchKind::Usb, 0);
    FakeModelDevice& slot1 = addDevice(SearchKind::Usb, 1);
    FakeModelDevice& slot2 = addDevice(SearchKind::Usb, 2);
    slot0.connectResult = -1;  // services that cannot connect on their link yet

    // A Connect result of -1 still counts as a connection, so slot0 is returned as found.
    EXPECT_EQ(m_model->SearchDevices(), &slot0);
    const CIOUSBBusDevice& bus = m_model->Bus(0);
    ASSERT_EQ(bus.InterfaceCount(), 3u);  // the foreign vendor is ignored
    EXPECT_EQ(foreign->Requests(0, 0), 0);
    EXPECT_EQ(bus.Interface(0).GetState(), DeviceState::Ready);
    EXPECT_EQ(bus.Interface(1).GetState(), DeviceState::BootMode);
    EXPECT_EQ(bus.Interface(2).GetState(), DeviceState::New);
    EXPECT_EQ(shortId->Requests(0, 0), 2);  // both passes tried it

    EXPECT_EQ(slot0.connects, std::vector<std::string>{family->Path()});
    EXPECT_EQ(model(slot0).identifier, "#510dm01a");
    EXPECT_EQ(slot1.connects, std::vector<std::string>{plain->Path()});
    EXPECT_EQ(slot1.identifier, "#810dm01a");
    EXPECT_TRUE(model(slot1).found);
    EXPECT_TRUE(slot2.connects.empty());
    EXPECT_EQ(slot2.disconnects, 1);
    EXPECT_TRUE(m_model->UsbCanPresent());
    EXPECT_TRUE(m_model->HoldsInterfaceLock());
    // The interface marker is a "calvora-usb" instance lock in the run folder, which a second
    // InstanceLock sees as held elsewhere.
    EXPECT_TRUE(InstanceLock(m_locks.file("run")).IsHeldElsewhere("calvora-usb"));

    // Identified interfaces are not asked again; the short one is retried at every step.
    m_model->SearchDevices();
    // Counts after two steps: 1 for the identified interface, 4 (two per step) for the one still
    // New.
    EXPECT_EQ(family->Requests(0, 0), 1);
    EXPECT_EQ(shortId->Requests(0, 0), 4);

    // A connection the services refuse does not count as found.
    slot0.connectResult = 1;
    m_model->SearchDevices();
    EXPECT_FALSE(model(slot0).found);
}

// Unplugged, then plugged in again: lost once, recovered in its old place, and the steps run on
// the worker with their results drained on this thread.
TEST_F(DeviceSearchTest, UnpluggedInterfaceIsLostThenRecoveredAndListedOnce) {
    // Tick must accept each step, and exactly one result must be drained. An empty drain yields a
    // default result, so the later checks fail instead of crashing.
    FakeModelDevice& slot0 = addDevice(SearchKind::Usb, 0);
    CDeviceSearchRunner runner(*m_model);
    auto step = [&runner] {
        EXPECT_TRUE(runner.Tick());
        EXPECT_TRUE(runner.WaitForResult(std::chrono::seconds(10)));
        std::vector<SearchStepResult> results = runner.Drain();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? SearchStepResult{} : std::move(results.front());
    };

    auto ecu = plug(kNames[0], {"#510dm01a"});
    const std::string path = ecu->Path();
    SearchStepResult first = step();
    EXPECT_EQ(first.found, &slot0);
    EXPECT_EQ(first.identifier, "#510dm01a");
    EXPECT_TRUE(HasLine(first.lines, "New USB device found. Path " + path));
    EXPECT_TRUE(HasLine(first.lines, "Found USB ECU, #510dm01a on " + path));

    // Destroying the fake unplugs it. The interface stays listed as Lost, the lock is released,
    // and the loss line gives the last identifier.
    ecu.reset();
    SearchStepResult lost = step();
    EXPECT_EQ(lost.found, nullptr);
    EXPECT_EQ(lost.lines,
              std::vector<std::string>{"Lost USB device. Path " + path + "; Last id #510dm01a"});
    ASSERT_EQ(lost.interfaces.size(), 1u);
    EXPECT_EQ(lost.interfaces[0].state, DeviceState::Lost);
    EXPECT_FALSE(lost.usbCanPresent);
    EXPECT_FALSE(m_model->HoldsInterfaceLock());
    EXPECT_TRUE(step().lines.empty());  // reported once

    // Plugged in again under the same name: the old entry is recovered in place, with no
    // new-device line and no second entry.
    ecu = plug(kNames[0], {"#510dm01a"});
    SearchStepResult recovered = step();
    EXPECT_TRUE(HasLine(recovered.lines, "Recovered lost USB device. Path " + path));
    EXPECT_FALSE(HasLine(recovered.lines, "New USB device found. Path " + path));
    ASSERT_EQ(recovered.interfaces.size(), 1u);
    EXPECT_EQ(recovered.interfaces[0].state, DeviceState::Ready);
    EXPECT_EQ(recovered.found, &slot0);
}

// No CAN pair is searched until the search bit is set. The interface identified before that is
// reset to New so that it is identified again with CAN on. Then each CAN model device's
// transmit/receive pair is searched once, in the order the devices were added.
TEST_F(DeviceSearchTest, CanPairsAreSearchedOnTheUsbCanInterfaceAndFoundWhenTheyAnswer) {
    InterfaceAnswers canInterface{"#000can01", false, kUsbCanInterfaceType};
    auto iface = plug(kNames[0], canInterface);
    FakeModelDevice& can1 = addDevice(SearchKind::Can, 1);
    FakeModelDevice& can3 = addDevice(SearchKind::Can, 3);
    FakeModelDevice& usb0 = addDevice(SearchKind::Usb, 0);
    // At first only channel 1's transmit id answers; the fake port marks such a pair Ready with
    // this identifier.
    m_can.answering[CanTransmitId(1)] = "#620ab03c";

    // Without the search bit no pair is searched.
    EXPECT_EQ(m_model->SearchDevices(), nullptr);
    EXPECT_TRUE(m_can.searched.empty());
    // Baseline, so the check below counts only the disconnect from the CAN step.
    const int disconnects = can3.disconnects;

    m_model->SetCanSearch(true);
    m_model->Bus(0).Interface(0).SetState(DeviceState::New);  // identified again, now for CAN
    EXPECT_EQ(m_model->SearchDevices(), &can1);
    const std::vector<std::pair<std::string, std::uint32_t>> searched{
        {iface->Path(), CanTransmitId(1)}, {iface->Path(), CanTransmitId(3)}};
    EXPECT_EQ(m_can.searched, searched);
    EXPECT_TRUE(model(can1).found);
    EXPECT_EQ(can1.identifier, "#620ab03c");
    // The found device connects to the name the fake port gave the pair: "CAN:" plus the decimal
    // transmit id.
    EXPECT_EQ(can1.connects, std::vector<std::string>{"CAN:" + std::to_string(CanTransmitId(1))});
    EXPECT_FALSE(model(can3).found);  // attached but silent
    EXPECT_EQ(can3.disconnects, disconnects + 1);
    EXPECT_TRUE(usb0.connects.empty());  // a CAN interface is no USB ECU

    // The silent one is asked again at the next step; the pairs are not searched again.
    m_can.answering[CanTransmitId(3)] = "#620ab03d";
    // can1 is still returned first; can3 is now found as well, and no pair was searched a second
    // time.
    EXPECT_EQ(m_model->SearchDevices(), &can1);
    EXPECT_TRUE(model(can3).found);
    EXPECT_EQ(m_can.searched.size(), 2u);
}

// The port reports kUsbCanSearchLimit devices already on the interface, so no new pair is
// searched.
TEST_F(DeviceSearchTest, FullUsbCanInterfaceGetsNoSearch) {
    auto iface = plug(kNames[0], {"#000can01", false, kUsbCanInterfaceType});
    addDevice(SearchKind::Can, 1);
    m_model->SetCanSearch(true);
    m_can.extraCount = kUsbCanSearchLimit;
    m_model->SearchDevices();
    EXPECT_TRUE(m_can.searched.empty());
}

// The reaction to a step, with the hooks and prompts it uses.
class RecordingHooks : public DiscoveryHooks {
  public:
    // Logs each hook call as text so the whole sequence can be compared; the pane number and text
    // are joined as "paneN:text".
    void ShowStatus(int pane, const std::string& text) override {
        calls.push_back("pane" + std::to_string(pane) + ":" + text);
    }
    void StartSearchTimer() override { calls.push_back("start"); }
    void StopSearchTimer() override { calls.push_back("stop"); }
    void ReconnectDevice(CORVData_Device&) override { calls.push_back("reconnect"); }
    void OpenProjectFor(CORVData_Device&) override { calls.push_back("open"); }
    void RunProductionCodeDownload(const std::string& id) override {
        calls.push_back("download:" + id);
    }
    std::vector<std::string> calls;
};

// Each case starts a search, which logs "start", then reacts to one step. It checks the outcome,
// the hook calls, whether searching continues and the caption of the one message shown. A found
// ECU stops the timer and shows its id in pane 1. The identifier seen before reconnects with no
// message, and a new or different one opens a project after a message. The boot-mode case asks
// first: Ok downloads and Cancel restarts the timer.
TEST(DeviceSearchReaction, OutcomesOfAStep) {
    struct Case {
        const char* name;
        std::string previous;  // identifier of the current device when the search started
        bool found;
        std::string identifier;
        bool present;
        MessageAnswer answer;
        DiscoveryOutcome outcome;
        std::vector<std::string> calls;  // after "start"
        std::string message;             // caption of the message shown, empty: none
        bool searching;
    };
    const Case cases[] = {
        {"nothing",
         "",
         false,
         "",
         false,
         MessageAnswer::Ok,
         DiscoveryOutcome::NotFound,
         {"pane2:No Device"},
         "",
         true},
        {"interface only",
         "",
         false,
         "",
         true,
         MessageAnswer::Ok,
         DiscoveryOutcome::NotFound,
         {"pane2:USB-CAN interface"},
         "",
         true},
        {"new ECU",
         "",
         true,
         "#510dm01a",
         false,
         MessageAnswer::Ok,
         DiscoveryOutcome::NewEcu,
         {"stop", "pane1:ECU #510dm01a", "open"},
         "Calvora",
         false},
        {"other ECU",
         "#923xy07b",
         true,
         "#510dm01a",
         false,
         MessageAnswer::Ok,
         DiscoveryOutcome::NewEcu,
         {"stop", "pane1:ECU #510dm01a", "open"},
         "Calvora",
         false},
        {"same ECU",
         "#510dm01a",
         true,
         "#510dm01a",
         false,
         MessageAnswer::Ok,
         DiscoveryOutcome::Reconnected,
         {"stop", "pane1:ECU #510dm01a", "reconnect"},
         "",
         false},
        {"boot mode, proceed",
         "#510dm01a",
         true,
         "#810dm01a",
         false,
         MessageAnswer::Ok,
         DiscoveryOutcome::BootModeProceed,
         {"stop", "pane1:ECU #810dm01a", "download:#810dm01a"},
         kBootModeCaption,
         false},
        {"boot mode, cancel",
         "",
         true,
         "#810dm01a",
         false,
         MessageAnswer::Cancel,
         DiscoveryOutcome::BootModeCancel,
         {"stop", "pane1:ECU #810dm01a", "start"},
         kBootModeCaption,
         true},
    };
    test::TempDir locks;
    CDeviceSearchModel model(nullptr, {}, locks.path());
    CDeviceSearchRunner runner(model);
    // Prompts and hooks are fresh for each case, but all cases share one model and runner.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedPrompts prompts;
        prompts.answers.push_back(c.answer);
        RecordingHooks hooks;
        CDeviceDiscovery discovery(runner, &prompts, &hooks);
        FakeModelDevice current, found;
        current.identifier = c.previous;
        current.connected = true;
        // Starting with a current device disconnects it; a second start while searching is
        // refused.
        ASSERT_TRUE(discovery.StartSearch(c.previous.empty() ? nullptr : &current));
        EXPECT_FALSE(discovery.StartSearch(nullptr));  // refused while searching
        if (!c.previous.empty()) {
            EXPECT_FALSE(current.connected);
        }

        SearchStepResult step;
        step.found = c.found ? &found : nullptr;
        step.identifier = c.identifier;
        step.usbCanPresent = c.present;
        EXPECT_EQ(discovery.React(step), c.outcome);
        // StartSearch itself logs "start", so each expected list is prefixed with it.
        std::vector<std::string> calls{"start"};
        calls.insert(calls.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(hooks.calls, calls);
        EXPECT_EQ(discovery.Searching(), c.searching);
        if (c.message.empty()) {
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].caption, c.message);
        }
    }
}

// EcuDetectedText puts the identifier in front of "ECU detected" only when one is given.
TEST(DeviceSearchReaction, DetectedMessageAndSerialNumber) {
    EXPECT_EQ(EcuDetectedText("#510dm01a"),
              "#510dm01a ECU detected.\n\nThe software will now close current project files and "
              "locate the files for this ECU.\nYou will be prompted to save changes for any "
              "modified documents.");
    EXPECT_EQ(EcuDetectedText(""),
              "ECU detected.\n\nThe software will now close current project files and locate "
              "the files for this ECU.\nYou will be prompted to save changes for any modified "
              "documents.");

    test::TempDir locks;
    CDeviceSearchModel model(nullptr, {}, locks.path());
    CDeviceSearchRunner runner(model);
    test::ScriptedPrompts prompts;
    // React is driven here with no hooks at all.
    CDeviceDiscovery discovery(runner, &prompts, nullptr);
    FakeModelDevice found;
    found.serial = "00777001";
    discovery.StartSearch(nullptr);
    SearchStepResult step;
    step.found = &found;
    step.identifier = "#510dm01a";
    // A new ECU becomes the current device and stays connected. Its serial number comes from the
    // device's DoQuery.
    ASSERT_EQ(discovery.React(step), DiscoveryOutcome::NewEcu);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, EcuDetectedText("#510dm01a"));
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(discovery.SerialNumber(), "00777001");
    EXPECT_EQ(discovery.Current(), &found);
    EXPECT_TRUE(found.connected);
    // A step that ends after the search stopped changes nothing.
    EXPECT_EQ(discovery.React(step), DiscoveryOutcome::Idle);
    EXPECT_EQ(prompts.messages.size(), 1u);
}

// Only the Success and PortStreaming texts include the identifier, so the other cases pass an
// empty one.
TEST(DeviceSearchPortTest, StatusTexts) {
    const std::string id = "#510dm01a";
    struct Case {
        bool opened;
        IOPortResult result;
        std::string status;
    };
    const Case cases[] = {
        {false, PortResult::NoPort,
         "Port failed to open. It does not exist or is in use by another application."},
        {true, PortResult::Success, "Port opened and ECU found! ECU id is #510dm01a"},
        {true, PortResult::NoPort, "Underlying port error - could not open."},
        {true, PortResult::NoResponse, "Port opened OK. No ECU found."},
        {true, PortResult::PortBusy,
         "Port opened but is busy. Is ECU in data-streaming mode? Try connecting mapping box."},
        {true, PortResult::ShortResponse,
         "Port opened OK but incomplete response read. Maybe ECU with comms problems. Check "
         "cabling and power."},
        {true, PortResult::InvalidResponse,
         "Port opened OK but invalid response read. Maybe ECU with comms problems or not an "
         "ECU. Check cabling and power."},
        {true, PortResult::Timeout,
         "Port opened and loop-back (echo) detected. Modem or similar device suspected."},
        {true, PortResult::PortStreaming,
         "Port opened OK, ECU id #510dm01a returned but followed by unrecoginised traffic."},
    };
    for (const Case& c : cases) {
        const bool withId =
            c.result == PortResult::Success || c.result == PortResult::PortStreaming;
        EXPECT_EQ(SerialPortTestStatus(c.opened, c.result, withId ? id : ""), c.status)
            << PortResultText(c.result);
    }
}

// RunSerialPortTest tries COM1 to COM12 in order. Each name is resolved to a path in an empty
// folder, so no port opens. It pauses 750 ms after each port, and a row whose port failed records
// the resolved path.
TEST(DeviceSearchPortTest, EveryComPortGetsARowAndFailedPortsAreReported) {
    test::TempDir dir;
    // No port opens: each of COM1..COM12 says so, and the pause comes after each.
    auto resolver = [&dir](const std::string& name) { return dir.file(name); };
    int pauses = 0;
    const std::vector<SerialPortTestRow> rows =
        RunSerialPortTest(resolver, {}, [&pauses](std::uint32_t ms) {
            EXPECT_EQ(ms, 750u);
            ++pauses;
        });
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0].port, "COM1");
    EXPECT_EQ(rows[11].port, "COM12");
    EXPECT_EQ(rows[4].status, SerialPortTestStatus(false, 0, ""));
    EXPECT_EQ(rows[4].path, dir.file("COM5"));  // the failed port names its device
    EXPECT_EQ(pauses, 12);

    test::ScriptedPrompts prompts;
    // Only the ports in the mask are tried, COM1 and COM3 for 0x5. It returns the numbers of those
    // that failed to open and shows one message for each.
    EXPECT_EQ(CheckCommPorts(0x5, resolver, &prompts), (std::vector<int>{1, 3}));
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, CommPortFailedText(3));
    EXPECT_EQ(prompts.messages[1].text.substr(0, 35), "Failed to open serial port COM3.\nPo");
}

}  // namespace
}  // namespace calvora
