// The document's device search against the simulated ECUs: a session that starts without an ECU
// searches; the ECU found (serial, USB or CAN) is announced, the project is reopened for it and
// its device is the new session's current device; searching again finds the same ECU and only
// reconnects it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "app/FirstRun.h"
#include "app/Session.h"
#include "settings/Settings.h"
#include "comms/USBLink.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/DeviceSearch.h"
#include "app/DeviceSearchReaction.h"
#include "platform/SettingsStore.h"
#include "support/ScriptedPrompts.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using namespace std::chrono_literals;

class SearchHooks : public SessionHooks {
  public:
    void ShowDeviceStatus(const std::string& text) override { statuses.push_back(text); }
    void StartDeviceSearch() override { ++timerStarts; }
    void StopDeviceSearch() override { ++timerStops; }
    void DeviceSearchStepDone() override { ++stepsDone; }
    bool ClosePages() override {
        ++closePages;
        return true;
    }
    std::vector<std::string> statuses;
    int timerStarts = 0;
    int timerStops = 0;
    int closePages = 0;
    std::atomic<int> stepsDone{0};
};

class SessionSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::SimulatorBuilt()) GTEST_SKIP() << "calvora-ecusim is not built";
        m_running = true;
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        m_cwd = buf;
        // The interface-in-use marker of this test stays private.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime) m_runtime = runtime;
        ::setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
        ASSERT_TRUE(RunFirstRun(m_store, CALVORA_SOURCE_DIR "/resources", m_dir.file("work")).ok);
    }
    void TearDown() override {
        if (!m_running) return;
        SetUSBBusDirectory({});
        if (m_runtime)
            ::setenv("XDG_RUNTIME_DIR", m_runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        if (!m_cwd.empty()) {
            ASSERT_EQ(::chdir(m_cwd.c_str()), 0);
        }
    }

    // Timer ticks until a step finds something (at most a few).
    DiscoveryOutcome Search(CCalvora5Doc& doc) {
        DiscoveryOutcome outcome = DiscoveryOutcome::Idle;
        for (int i = 0; i < 4 && doc.Searching(); ++i) {
            doc.OnSearchTimer();
            EXPECT_TRUE(doc.WaitForSearchStep(5s));
            outcome = doc.DrainDeviceSearch();
            if (outcome != DiscoveryOutcome::NotFound) break;
        }
        return outcome;
    }

    test::TempDir m_dir;
    SettingsStore m_store{m_dir.file("settings.ini")};
    test::ScriptedPrompts m_prompts;
    SearchHooks m_hooks;
    std::string m_cwd;
    std::optional<std::string> m_runtime;
    bool m_running = false;
};

TEST_F(SessionSearchTest, SerialEcuFoundLaterOpensItsProjectAndIsReconnectedSilently) {
    // The ECU does not answer identification at the start.
    const std::string link = m_dir.file("ecu"), control = m_dir.file("ecu.ctl");
    test::SimProcess sim(
        test::SimulatorProgram(),
        {"serial", "--link", link, "--control", control, "--fault", "ignore=0D", "--quiet"},
        {link, control}, control);
    ASSERT_TRUE(sim.started());

    CCalvora5Doc doc(m_store, &m_prompts, &m_hooks);
    doc.SetRunPort(0, link);
    ASSERT_EQ(doc.StartSession(false), SessionResult::Started);
    EXPECT_EQ(doc.CurrentDevice(), nullptr);
    EXPECT_EQ(doc.DeviceStatusText(), "No Device");
    EXPECT_TRUE(doc.Searching());
    EXPECT_EQ(m_hooks.timerStarts, 1);
    EXPECT_FALSE(doc.StartSearch());  // refused while searching

    ASSERT_EQ(sim.control("fault clear").substr(0, 2), "OK");
    EXPECT_EQ(Search(doc), DiscoveryOutcome::NewEcu);
    EXPECT_GE(m_hooks.stepsDone.load(), 1);
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text, EcuDetectedText("#510dm01a"));
    EXPECT_EQ(m_hooks.closePages, 1);
    // A new session, for this ECU, on its serial device.
    EXPECT_TRUE(doc.Configured());
    EXPECT_FALSE(doc.Searching());
    EXPECT_GE(m_hooks.timerStops, 1);
    CORVData_Device* device = doc.CurrentDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->displayName, "ECU Device [COM1]");
    EXPECT_TRUE(device->connected);
    EXPECT_EQ(device->identifier, "#510dm01a");
    EXPECT_EQ(doc.DeviceStatusText(), "ECU #510dm01a");
    EXPECT_EQ(m_hooks.statuses.back(), "ECU #510dm01a");

    // Searching again: the same ECU answers, the session stays and nothing is asked.
    const CORVVirtualECU* ecu = doc.ecu();
    ASSERT_TRUE(doc.SearchForDevices());
    EXPECT_EQ(doc.CurrentDevice(), nullptr);
    EXPECT_FALSE(device->connected);
    EXPECT_EQ(Search(doc), DiscoveryOutcome::Reconnected);
    EXPECT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_hooks.closePages, 1);
    EXPECT_EQ(doc.ecu(), ecu);
    EXPECT_EQ(doc.CurrentDevice(), device);
    EXPECT_TRUE(device->connected);
    EXPECT_EQ(doc.DeviceStatusText(), "ECU #510dm01a");
    // The serial device still talks to its ECU.
    std::string id;
    EXPECT_EQ(device->GetEcuIdentifier(id), 0);
    EXPECT_EQ(id, "#510dm01a");
}

// USB ECUs and CAN ECUs behind a USB-CAN interface are found by the search only: the session
// started for them connects their device of the new configuration object.
TEST_F(SessionSearchTest, UsbAndCanEcusBecomeTheCurrentDeviceOfTheNewSession) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        std::uint32_t canPorts;
        std::string device;      // the new session's current device; empty: nothing found
        std::string connection;  // after the interface's path
        std::string status;      // device status while nothing is found
    };
    const Case cases[] = {
        {"USB ECU", {"usb", "--name", "VID_FEFE&PID_0001#1"}, 0, "ECU Device [USB0:]", "", ""},
        {"CAN ECU",
         {"usbcan", "--name", "VID_FEFE&PID_0001#1", "--channels", "2"},
         kCanSearchBit | 0x3u,
         "ECU Device [CAN2:]",
         "+ORVCAN,0,1,0CBE1201,0,2,0CBE0112",
         ""},
        {"CAN interface without a searched ECU",
         {"usbcan", "--name", "VID_FEFE&PID_0001#1", "--channels", "4"},
         kCanSearchBit | 0x3u,
         "",
         "",
         "USB-CAN interface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir bus;
        SetUSBBusDirectory(bus.path());
        const std::string socket = bus.file("VID_FEFE&PID_0001#1");
        std::vector<std::string> args = c.sim;
        args.insert(args.end(), {"--bus", bus.path(), "--quiet"});
        test::SimProcess sim(test::SimulatorProgram(), args, {socket});
        ASSERT_TRUE(sim.started());
        Settings settings;
        ASSERT_TRUE(LoadSettings(m_store, settings));
        settings.canPorts = c.canPorts;
        SaveSettings(m_store, settings);

        test::ScriptedPrompts prompts;
        SearchHooks hooks;
        CCalvora5Doc doc(m_store, &prompts, &hooks);
        ASSERT_EQ(doc.StartSession(false), SessionResult::Started);
        ASSERT_EQ(doc.CurrentDevice(), nullptr);
        const DiscoveryOutcome outcome = Search(doc);
        if (c.device.empty()) {
            EXPECT_EQ(outcome, DiscoveryOutcome::NotFound);
            EXPECT_TRUE(doc.Searching());
            EXPECT_EQ(doc.DeviceStatusText(), c.status);
            EXPECT_TRUE(prompts.messages.empty());
            continue;
        }
        ASSERT_EQ(outcome, DiscoveryOutcome::NewEcu);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, EcuDetectedText("#510dm01a"));
        CORVData_Device* device = doc.CurrentDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->displayName, c.device);
        EXPECT_TRUE(device->connected);
        EXPECT_EQ(device->identifier, "#510dm01a");
        EXPECT_EQ(device->connection, "sim:" + socket + c.connection);
        EXPECT_EQ(doc.DeviceStatusText(), "ECU #510dm01a");
        EXPECT_EQ(doc.ConfigurationName(), "510dm01a.ec2");
        if (device->usb) {
            // Connected for real: the USB services reach the ECU.
            std::string id;
            EXPECT_EQ(device->GetEcuIdentifier(id), 0);
            EXPECT_EQ(id, "#510dm01a");
        }
    }
}

}  // namespace
}  // namespace calvora

namespace calvora {
namespace {

TEST_F(SessionSearchTest, PortThatCannotOpenIsReportedOnceAtStartUp) {
    CCalvora5Doc doc(m_store, &m_prompts, &m_hooks);
    doc.SetRunPort(2, m_dir.file("no-such-port"));  // COM3
    ASSERT_EQ(doc.StartSession(false), SessionResult::Started);
    EXPECT_TRUE(doc.Searching());  // no ECU: the search begins without asking again
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text, CommPortFailedText(3));
    doc.EndSession();
}

}  // namespace
}  // namespace calvora
