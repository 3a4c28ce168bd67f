// Shortcuts and hot keys opening data windows: which device is used, when the user is asked,
// and that live values always run again afterwards.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "pages/HotKeys.h"
#include "pages/PageRecords.h"
#include "pages/UseTargets.h"

namespace calvora {
namespace {

// The device display names used below. SetUp adds kEcu as a connected ECU, and the two chipfile
// devices as not ECUs and not connected.
constexpr const char* kEcu = "ECU #510dm01a";
constexpr const char* kChip = "ChipFile Device [tune.ecc]";
constexpr const char* kOpened = "ChipFile Device [other.ecc]";

// Records each window request as group|title|device|viewType, with "|grouped" added when set, and
// answers the dialogs from queued values. A window opened while running is true fails the test,
// which checks that live values are stopped first.
class RecordingOpener : public DataWindowOpener {
  public:
    bool OpenDataWindow(const std::string& group, const std::string& title,
                        const std::string& device, const std::string& viewType,
                        bool grouped) override {
        opened.push_back(group + "|" + title + "|" + device + "|" + viewType +
                         (grouped ? "|grouped" : ""));
        EXPECT_FALSE(running) << "a window opened while live values ran";
        return openResult;
    }
    std::optional<std::string> OpenChipfileDevice() override {
        ++chipfileDialogs;
        return chipfile;
    }
    DeviceAnswer ChooseDevice() override {
        ++chooserDialogs;
        // When the queue is empty, a default answer is returned, and the tests treat it as a
        // cancelled chooser.
        if (answers.empty()) return {};
        DeviceAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool RealtimeRunning() override { return running; }
    void StopRealtime() override { running = false; }
    // starts counts the restarts, so a test can check that live values ran again exactly once.
    void StartRealtime() override {
        running = true;
        ++starts;
    }

    std::vector<std::string> opened;
    bool openResult = true;
    std::optional<std::string> chipfile;
    std::deque<DeviceAnswer> answers;
    int chipfileDialogs = 0, chooserDialogs = 0, starts = 0;
    // Live values start out running, so each use has to stop them before it opens a window.
    bool running = true;
};

class UseTargetsTest : public ::testing::Test {
  protected:
    // MAP_FUEL gets both a parameter and a prototype. The prototype's group and title are the
    // first two fields in every Opened record.
    void SetUp() override {
        auto p = std::make_unique<CORVData_Parameter>(&ecu);
        p->name = "MAP_FUEL";
        ecu.AppendParameter(std::move(p));
        auto proto = std::make_unique<CORVData_Prototype>();
        proto->name = "MAP_FUEL";
        proto->group = "Fuel";
        proto->title = "Fuel Map";
        ecu.AppendPrototype(std::move(proto));
        AddDevice(kEcu, true, true);
        AddDevice(kChip, false, false);
        AddDevice(kOpened, false, false);
    }
    void AddDevice(const char* name, bool isEcu, bool connected) {
        auto d = std::make_unique<CORVData_Device>();
        d->displayName = name;
        d->isEcu = isEcu;
        d->connected = connected;
        ecu.AddDevice(std::move(d));
    }
    CORVData_ShortCut Shortcut(const std::string& device, const std::string& tag = "MAP_FUEL") {
        CORVData_ShortCut s;
        s.tag = tag;
        s.device = device;
        s.display = "Spreadsheet and Graph Interface";
        return s;
    }
    CORVData_HotKey Key(const std::string& name, const std::string& device,
                        const std::string& tag = "MAP_FUEL") {
        CORVData_HotKey k;
        k.name = name;
        k.tag = tag;
        k.device = device;
        k.control = "Spreadsheet and Graph Interface";
        return k;
    }
    // The record expected for a window on MAP_FUEL that is not grouped.
    static std::string Opened(const std::string& device) {
        return "Fuel|Fuel Map|" + device + "|Spreadsheet and Graph Interface";
    }

    CORVVirtualECU ecu;
    RecordingOpener opener;
};

TEST_F(UseTargetsTest, ShortcutOnAConnectedEcuOpensAtOnce) {
    // The device is a connected ECU, so no dialog is needed.
    EXPECT_TRUE(UseShortcut(ecu, ecu, Shortcut(kEcu), opener));
    EXPECT_EQ(opener.opened, std::vector<std::string>{Opened(kEcu)});
    EXPECT_EQ(opener.chooserDialogs + opener.chipfileDialogs, 0);
    EXPECT_TRUE(opener.running);
}

TEST_F(UseTargetsTest, ShortcutAsksWhenItsDeviceIsNotAConnectedEcu) {
    // A chipfile is never connected: the chooser is asked, and its answer is used.
    opener.answers = {{DeviceAnswer::Device, kEcu}};
    // Not being a connected ECU is what sends this use to the chooser; the ECU it returns is used.
    EXPECT_TRUE(UseShortcut(ecu, ecu, Shortcut(kChip), opener));
    EXPECT_EQ(opener.opened, std::vector<std::string>{Opened(kEcu)});

    // Cancelled: the shortcut's own device stays.
    opener.opened.clear();
    // The queue is now empty, so the chooser cancels.
    EXPECT_TRUE(UseShortcut(ecu, ecu, Shortcut(kChip), opener));
    EXPECT_EQ(opener.opened, std::vector<std::string>{Opened(kChip)});

    // "Other ChipFile..." opens one; a chipfile that does not open ends the use.
    opener.opened.clear();
    opener.answers = {{DeviceAnswer::OtherChipfile, {}}};
    opener.chipfile = kOpened;
    // The chooser's answer leads on to the chipfile dialog, which returns kOpened.
    EXPECT_TRUE(UseShortcut(ecu, ecu, Shortcut(kShortcutAskDevice), opener));
    EXPECT_EQ(opener.opened, std::vector<std::string>{Opened(kOpened)});
    opener.opened.clear();
    opener.answers = {{DeviceAnswer::OtherChipfile, {}}};
    opener.chipfile.reset();
    // The dialog returns no file, so nothing opens and the use fails.
    EXPECT_FALSE(UseShortcut(ecu, ecu, Shortcut(kShortcutAskDevice), opener));
    EXPECT_TRUE(opener.opened.empty());

    // "Ask for chipfile" goes straight to the file dialog.
    const int choosers = opener.chooserDialogs;
    opener.chipfile = kOpened;
    EXPECT_TRUE(UseShortcut(ecu, ecu, Shortcut(kShortcutAskChipfile), opener));
    EXPECT_EQ(opener.chooserDialogs, choosers);
    EXPECT_TRUE(opener.running);
}

TEST_F(UseTargetsTest, ShortcutWithoutParameterOrDeviceDoesNothing) {
    // MAP_GONE is not a parameter, so the use stops before any device question.
    EXPECT_FALSE(UseShortcut(ecu, ecu, Shortcut(kEcu, "MAP_GONE"), opener));
    EXPECT_EQ(opener.chooserDialogs, 0);
    // Cancelled with a device text that names no device.
    EXPECT_FALSE(UseShortcut(ecu, ecu, Shortcut("ECU #gone"), opener));
    EXPECT_TRUE(opener.opened.empty());
    // Live values are still running after both failed uses.
    EXPECT_TRUE(opener.running);
}

TEST_F(UseTargetsTest, HotKeyUsesTheFirstBindingWhoseParameterExists) {
    // For "12", the first binding is skipped because its parameter is missing, and "1" is a
    // different number. The chipfile binding is then chosen before the later ECU one.
    const std::vector<CORVData_HotKey> keys = {Key("12", kEcu, "MAP_GONE"), Key("1", kEcu),
                                               Key("12", kChip), Key("12", kEcu)};
    EXPECT_TRUE(UseHotKey(ecu, ecu, keys, "12", opener));
    // A named chipfile is used at once, unlike a shortcut's.
    EXPECT_EQ(opener.opened, std::vector<std::string>{Opened(kChip) + "|grouped"});
    EXPECT_EQ(opener.chooserDialogs, 0);
    // Live values were stopped once and started again once.
    EXPECT_EQ(opener.starts, 1);
}

TEST_F(UseTargetsTest, HotKeyAsksForAskAndChipfileBindings) {
    std::vector<CORVData_HotKey> keys = {Key("3", kHotKeyAsk), Key("4", kHotKeyChipfile)};
    opener.answers = {{DeviceAnswer::Device, kEcu}};
    // The ask binding always shows the chooser, and its answer, the ECU, is used.
    EXPECT_TRUE(UseHotKey(ecu, ecu, keys, "3", opener));
    EXPECT_EQ(opener.chooserDialogs, 1);
    // A cancelled chooser, and a chosen name that names no device, open nothing.
    EXPECT_FALSE(UseHotKey(ecu, ecu, keys, "3", opener));
    opener.answers = {{DeviceAnswer::Device, "ECU #gone"}};
    // The chosen text matches no device, so nothing opens.
    EXPECT_FALSE(UseHotKey(ecu, ecu, keys, "3", opener));
    opener.chipfile = kOpened;
    // The chipfile binding goes to the file dialog. The two windows opened so far come from "3"
    // and from "4".
    EXPECT_TRUE(UseHotKey(ecu, ecu, keys, "4", opener));
    EXPECT_EQ(opener.chipfileDialogs, 1);
    EXPECT_EQ(opener.opened.size(), 2u);
    // A missing parameter or number leaves live values running.
    keys.push_back(Key("5", kEcu, "MAP_GONE"));
    // "5" has no parameter and "99" has no binding; both fail.
    EXPECT_FALSE(UseHotKey(ecu, ecu, keys, "5", opener));
    EXPECT_FALSE(UseHotKey(ecu, ecu, keys, "99", opener));
    EXPECT_TRUE(opener.running);
}

}  // namespace
}  // namespace calvora
