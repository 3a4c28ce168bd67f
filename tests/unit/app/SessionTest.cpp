/*
 * Tests the document's session start and its settings handling against a working directory that
 * RunFirstRun seeds in each fixture's SetUp. RecordingHooks stands in for the user interface. It
 * records the directory pages load from, device-search starts, close requests and production-code
 * downloads. ScriptedPrompts supplies button answers and records each message shown. The cases
 * cover a start without an ECU, the bypass unlock code, a missing configuration, a boot-mode ECU
 * on a scripted serial peer, keeping the run's port out of the settings file, and the
 * single-instance lock.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/FirstRun.h"
#include "app/Session.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "platform/AtomicFile.h"
#include "platform/InstanceLock.h"
#include "platform/SettingsStore.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "unit/comms/SerialECUPeer.h"

namespace calvora {
namespace {

// Records each hook call. pagesLoad decides what LoadOpenPages reports, so a test can make page
// loading fail and reach the NoOpenPages result.
class RecordingHooks : public SessionHooks {
  public:
    // The second argument is ignored; only the directory is kept, for the check against the seeded
    // working directory.
    bool LoadOpenPages(const std::string& dir, const std::string&) override {
        pagesFrom = dir;
        return pagesLoad;
    }
    void RequestClose() override { ++closeRequests; }
    void StartDeviceSearch() override { ++searches; }
    void RunProductionCodeDownload(const std::string& id) override { downloads.push_back(id); }
    bool pagesLoad = true;
    std::string pagesFrom;
    int closeRequests = 0;
    int searches = 0;
    std::vector<std::string> downloads;
};

// Each test gets a fresh temporary directory holding settings.ini and a work directory seeded by
// the first-run step; first keeps that result for the first-run test.
class SessionFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        cwd = buf;
        work = dir.path() + "/work";
        // Seeds from the source tree's resources; the assertion stops every test of the fixture if
        // seeding fails.
        first = RunFirstRun(store, CALVORA_SOURCE_DIR "/resources", work);
        ASSERT_TRUE(first.ok);
    }
    // Restores the directory saved in SetUp in case a session changed the process's current
    // directory, so later tests resolve relative paths as before.
    void TearDown() override { ASSERT_EQ(::chdir(cwd.c_str()), 0); }

    test::TempDir dir;
    std::string cwd;
    std::string work;
    SettingsStore store{dir.path() + "/settings.ini"};
    FirstRunResult first;
    test::ScriptedPrompts prompts;
    RecordingHooks hooks;
};

TEST_F(SessionFixture, FirstRunSeedsWorkingDirectoryAndSettings) {
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.configuration, work + "/510dm01a.ec2");
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(work + "/510dm01a.ec2", bytes));
    EXPECT_TRUE(ReadWholeFile(work + "/control.txt", bytes));
    Settings s;
    ASSERT_TRUE(LoadSettings(store, s));
    EXPECT_EQ(s.workingDirectory, work);
    EXPECT_TRUE(s.autoConfigure);
    EXPECT_EQ(s.currentEC2, first.configuration);
    EXPECT_EQ(s.commPorts, 0u);  // no port is enabled behind the person's back
    // A second start finds the settings and changes nothing.
    FirstRunResult again = RunFirstRun(store, CALVORA_SOURCE_DIR "/resources", work);
    // A second RunFirstRun on a store that already holds settings reports ran as false.
    EXPECT_FALSE(again.ran);
}

TEST_F(SessionFixture, WithoutAnEcuTheSessionStartsWithTheConfigurationOfTheSettings) {
    CCalvora5Doc doc(store, &prompts, &hooks);
    ASSERT_EQ(doc.StartSession(false), SessionResult::Started);
    EXPECT_TRUE(doc.Configured());
    EXPECT_EQ(doc.CurrentDevice(), nullptr);
    EXPECT_EQ(doc.DeviceStatusText(), "No Device");
    EXPECT_EQ(doc.ConfigurationName(), "510dm01a.ec2");
    EXPECT_TRUE(doc.IsEC2());
    EXPECT_EQ(doc.ConfigurationDirectory(), work);
    EXPECT_EQ(hooks.pagesFrom, work);
    // With no ECU answering at the start, the device search is started exactly once.
    EXPECT_EQ(hooks.searches, 1);
    EXPECT_FALSE(doc.ControlStates().empty());
    ASSERT_NE(doc.ecu(), nullptr);
    EXPECT_NE(doc.ecu()->FindParameter("RT_ENGINESPEED"), nullptr);
    EXPECT_EQ(doc.Languages(), (std::vector<std::string>{"English", "Deutsch"}));
    EXPECT_TRUE(prompts.messages.empty());
    doc.EndSession();
    EXPECT_EQ(doc.ecu(), nullptr);
    EXPECT_FALSE(doc.Configured());
}

// Bypass holds keys separated by semicolons, and the first key, KEY1, becomes the ECU's unlock
// code. A second StartSession on the same document, with page loading made to fail, gives
// NoOpenPages and one message. That message is StartupErrorText(6, "") and starts with "Error
// (0006):" and a blank line.
TEST_F(SessionFixture, BypassGivesTheUnlockCodeAndOpenPagesFailureGivesFour) {
    store.SetText(kSettingsKeyPath, "Bypass", "KEY1;KEY2");
    ASSERT_TRUE(store.Save());
    CCalvora5Doc doc(store, &prompts, &hooks);
    ASSERT_EQ(doc.StartSession(false), SessionResult::Started);
    EXPECT_EQ(doc.ecu()->comms.unlockCode, "KEY1");
    hooks.pagesLoad = false;
    EXPECT_EQ(doc.StartSession(false), SessionResult::NoOpenPages);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, StartupErrorText(6, ""));
    EXPECT_EQ(prompts.messages[0].text.rfind("Error (0006):\n\n", 0), 0u);
}

// CurrentEC2 names a file that does not exist, so the start ends with NoConfiguration. The
// scripted Cancel answers the prompt, and the document stays unconfigured.
TEST_F(SessionFixture, NoConfigurationGivesThree) {
    store.SetText(kSettingsKeyPath, "CurrentEC2", work + "/missing.ec2");
    ASSERT_TRUE(store.Save());
    prompts.answers = {MessageAnswer::Cancel};  // "E&xit Program"
    CCalvora5Doc doc(store, &prompts, &hooks);
    EXPECT_EQ(doc.StartSession(false), SessionResult::NoConfiguration);
    EXPECT_FALSE(doc.Configured());
}

// An ECU left in boot mode answers identify with "#8...": the start ends with 255 whichever
// button is pressed, and the device search is not started.
TEST_F(SessionFixture, BootModeEcuEndsTheStartWith255) {
    for (MessageAnswer answer : {MessageAnswer::Cancel, MessageAnswer::Ok}) {
        SCOPED_TRACE(answer == MessageAnswer::Ok ? "Proceed" : "Cancel");
        test::ScriptedEcu peer;
        ASSERT_TRUE(peer.Ok());
        // Until told to stop, the peer answers each lone carriage return it reads with the
        // boot-mode identifier.
        peer.Run([](test::ScriptedEcu& e) {
            while (!e.Stopping()) {
                std::string b = e.Read(1, 50);
                if (b == "\x0D") e.Send("#810dm01a\r");
            }
        });
        test::ScriptedPrompts p;
        p.answers = {answer};
        RecordingHooks h;
        CCalvora5Doc doc(store, &p, &h);
        doc.SetRunPort(0, peer.Path());
        // Either answer gives Closing. The device is still set with the boot identifier, the first
        // message carries the boot-mode caption, and no search begins.
        EXPECT_EQ(doc.StartSession(false), SessionResult::Closing);
        ASSERT_NE(doc.CurrentDevice(), nullptr);
        EXPECT_EQ(doc.CurrentDevice()->identifier, "#810dm01a");
        ASSERT_FALSE(p.messages.empty());
        EXPECT_EQ(p.messages[0].caption, kBootModeCaption);
        EXPECT_EQ(h.searches, 0);
        // Ok runs the production-code download for that identifier, shows the restart notice last
        // and requests one close. Cancel does none of these.
        if (answer == MessageAnswer::Ok) {
            EXPECT_EQ(h.downloads, std::vector<std::string>{"#810dm01a"});
            EXPECT_EQ(p.messages.back().text, kRestartToCheckText);
            EXPECT_EQ(h.closeRequests, 1);
        } else {
            EXPECT_TRUE(h.downloads.empty());
            EXPECT_EQ(h.closeRequests, 0);
        }
        // The session is ended and the peer joined before the next answer, so each iteration uses
        // a fresh peer and document.
        doc.EndSession();
        peer.Join();
    }
    // The port of the run never reaches the settings file.
    SettingsStore reread(store.path());
    // Reads the file again through a new store so that only what reached disk is checked.
    ASSERT_TRUE(reread.Load());
    Settings s;
    ASSERT_TRUE(LoadSettings(reread, s));
    EXPECT_EQ(s.commPorts, 0u);
    EXPECT_EQ(s.comPortPaths[0], "/dev/ttyS0");
}

// Saving the settings (more than once, then the backup path at session end) keeps the stored
// port: the run's port lives in memory only.
TEST_F(SessionFixture, RepeatedSavesKeepTheRunPortOutOfTheFile) {
    {
        // SetRunPort comes before LoadSettings. The loaded settings then show the run's path at
        // index 0 with bit 0 of commPorts set, in memory only.
        CCalvora5Doc doc(store, &prompts, &hooks);
        doc.SetRunPort(0, dir.path() + "/ecu");
        doc.LoadSettings();
        EXPECT_EQ(doc.settings().comPortPaths[0], dir.path() + "/ecu");
        // Two saves and the backup-path save must all leave the in-memory run port in place.
        doc.SaveSettings();
        doc.SaveSettings();
        doc.SaveBackupPath();
        EXPECT_EQ(doc.settings().comPortPaths[0], dir.path() + "/ecu");
        EXPECT_EQ(doc.settings().commPorts & 1u, 1u);
    }
    // The file still holds the default /dev/ttyS0 path and no enabled port.
    SettingsStore reread(store.path());
    ASSERT_TRUE(reread.Load());
    Settings s;
    ASSERT_TRUE(LoadSettings(reread, s));
    EXPECT_EQ(s.commPorts, 0u);
    EXPECT_EQ(s.comPortPaths[0], "/dev/ttyS0");
}

// The first lock holder passes without a prompt. A second holder is asked the Yes/No question, and
// No refuses it. While another holder has the exclusive USB lock, a third copy gets only the
// USB-in-use message and is refused. The USB lock cannot be taken again until it is released.
TEST(InstanceLockTest, SecondCopyIsAskedAndUsbInUseRefusesOutright) {
    test::TempDir dir;
    InstanceLock firstCopy(dir.path());
    test::ScriptedPrompts p;
    ASSERT_TRUE(CheckSingleInstance(firstCopy, &p));
    EXPECT_TRUE(p.messages.empty());

    InstanceLock secondCopy(dir.path());
    p.answers = {MessageAnswer::No};
    EXPECT_FALSE(CheckSingleInstance(secondCopy, &p));
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].text, kAnotherCopyText);
    EXPECT_EQ(p.messages[0].buttons, MessageButtons::YesNo);

    InstanceLock usb(dir.path());
    ASSERT_TRUE(usb.AcquireExclusive(kUsbLockName));
    InstanceLock thirdCopy(dir.path());
    EXPECT_FALSE(CheckSingleInstance(thirdCopy, &p));
    ASSERT_EQ(p.messages.size(), 2u);
    EXPECT_EQ(p.messages[1].text, kUsbInUseText);  // and never the Yes/No question
    InstanceLock usbAgain(dir.path());
    EXPECT_FALSE(usbAgain.AcquireExclusive(kUsbLockName));
    usb.Release();
    EXPECT_TRUE(usbAgain.AcquireExclusive(kUsbLockName));
}

}  // namespace
}  // namespace calvora
