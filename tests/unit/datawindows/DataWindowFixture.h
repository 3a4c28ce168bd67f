/*
 * Sets up shared state for data window tests. SetUp loads the demo configuration and writes two
 * chipfiles, one with known boost, rpm and throttle cells and one all zero. It opens both and adds
 * a fake ECU device. FakeHost answers each host question from fields a test sets beforehand and
 * records what was asked. Each FakeView it creates appends the commands and state texts it
 * receives to the host's log, so one log shows the order of everything. Session hands a window the
 * fixture's control states, which include a stray command.
 */
#pragma once
// The demo configuration with two chipfiles of known bytes and a fake ECU, and a scripted host
// whose views record every command a data window sends to its plug-in.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowHost.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/DataWindowTexts.h"
#include "devices/VirtualECU.h"
#include "support/TempDir.h"
#include "unit/tools/FakeEcuDevice.h"

namespace calvora::test {

// The demo image: 0x8000 bytes from linear 0x8000.
inline constexpr std::uint32_t kImageBase = 0x8000;
// Linear addresses run from 0x8000 to 0xFFFF, and an image offset is the linear address minus
// kImageBase.
inline constexpr std::uint32_t kImageLength = 0x8000;
// 16 x 16 x 2 = 512 bytes, so the map ends at 0x8C00, exactly where the throttle axis starts.
inline constexpr std::uint32_t kBoostMap = 0x8A00;     // 16 x 16 cells of 2 bytes, 0.01 kPa
inline constexpr std::uint32_t kRpmAxis = 0x8200;      // 16 cells of 2 bytes, rpm
inline constexpr std::uint32_t kThrottleAxis = 0x8C00; // 16 cells of 1 byte, 0..100 %

// Writes commands and state changes into a log it does not own, so the log must outlive the view.
// The other calls just store their argument for tests to read.
class FakeView : public IDataWindowView {
  public:
    explicit FakeView(std::vector<std::string>& log) : m_log(log) {}
    bool ExecuteCommand(const std::string& command, const std::string& argument) override {
        // A command with an argument is logged as command=argument.
        m_log.push_back(argument.empty() ? command : command + "=" + argument);
        return true;
    }
    std::string GetStateText() const override { return state; }
    void SetStateText(const std::string& s) override {
        m_log.push_back("state:" + s);
        state = s;
    }
    void SetTitle(const std::string& t) override { title = t; }
    void EnableCommands(std::uint32_t mask) override { capabilities = mask; }
    void SetAlwaysOnTop(bool on) override { onTop = on; }
    void SetWindowList(const std::vector<std::string>& titles) override { windowList = titles; }
    void Show() override { m_log.push_back("show"); }
    void BringToFront() override { m_log.push_back("front"); }
    void Minimise() override { minimised = true; }
    void ShowNormal() override { minimised = false; }
    std::optional<WindowRect> PreferredRect() const override { return std::nullopt; }
    void MoveTo(const WindowRect& r) override { rect = r; }
    WindowRect Geometry() const override { return rect; }
    void Repaint() override {}

    std::string state = "default";
    std::string title;
    std::uint32_t capabilities = 0;
    bool onTop = false;
    bool minimised = false;
    std::vector<std::string> windowList;
    WindowRect rect{0, 0, 300, 200};

  private:
    std::vector<std::string>& m_log;
};

class FakeHost : public IDataWindowHost {
  public:
    // Knows three plug-ins by name, and any other name finds none. Only the map editor lists set
    // graph back colour, which is the command the fixture's first control state gives it.
    std::optional<DataWindowPlugIn> FindPlugIn(std::string_view name) const override {
        if (name == kMapEditorName)
            return DataWindowPlugIn{"ORVAXMapEditor", std::string(name), 511,
                                    {"set graph back colour"}};
        if (name == kMatrixEditorName)
            return DataWindowPlugIn{"ORVAXMatrixEditor", std::string(name), 55, {}};
        if (name == "Alphanumeric Display")
            return DataWindowPlugIn{"ORVAXBasicDisplay", std::string(name), 3, {}};
        return std::nullopt;
    }
    // Ownership of the view passes to the caller, while views keeps plain pointers that are valid
    // only as long as the caller holds the view. When failView is set, creation fails with a
    // message.
    std::unique_ptr<IDataWindowView> CreateView(CORVDataWindow&, std::string& failure) override {
        if (failView) {
            failure = "Couldn't create control.";
            return nullptr;
        }
        auto view = std::make_unique<FakeView>(log);
        views.push_back(view.get());
        return view;
    }
    bool AskOpenAnotherCopy() override {
        log.push_back("ask copy");
        return openCopy;
    }
    // Answers come from saveAnswers in order, and once it is empty every answer is No.
    SaveChangesAnswer AskSendChanges() override {
        log.push_back("ask send changes");
        if (saveAnswers.empty()) return SaveChangesAnswer::No;
        const SaveChangesAnswer a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    // Both questions record the affected list they were shown and answer with sendType.
    std::optional<int> AskIndexingChanged(const std::vector<std::string>& affected) override {
        log.push_back("ask indexing");
        affectedShown = affected;
        return sendType;
    }
    std::optional<int> AskReformatted(const std::vector<std::string>& affected) override {
        log.push_back("ask reformat");
        affectedShown = affected;
        return sendType;
    }
    // Returns targets when a test has set them, otherwise just the preselected device.
    std::vector<std::string> ChooseDevices(const DataWindowDeviceChoice& choice) override {
        lastChoice = choice;
        if (targets) return *targets;
        return {choice.preselected};
    }
    void OfferBackup(const std::string& device) override { log.push_back("backup " + device); }
    void Message(const std::string& text) override { messages.push_back(text); }
    void PauseRealtime() override { ++pauses; }
    void ResumeRealtime() override { ++resumes; }
    WindowRect PageViewRect() const override { return {0, 100, 900, 600}; }
    WindowRect DesktopRect() const override { return {0, 0, 1000, 700}; }
    void SaveControlStates() override { ++stateSaves; }

    std::vector<std::string> log;
    std::vector<FakeView*> views;
    std::vector<std::string> messages;
    std::deque<SaveChangesAnswer> saveAnswers;
    std::optional<int> sendType = 0;
    std::optional<std::vector<std::string>> targets;
    std::optional<DataWindowDeviceChoice> lastChoice;
    std::vector<std::string> affectedShown;
    bool openCopy = true;
    bool failView = false;
    int pauses = 0, resumes = 0, stateSaves = 0;
};

// The demo configuration, chipfiles "Tune A" and "Tune B" and a fake ECU "ECU".
class DataWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ecu.LoadConfiguration(CALVORA_SOURCE_DIR "/resources/demo/510dm01a.ec2",
                                          "English"));
        // The image covers all 0x8000 bytes and starts zeroed, so anything not written below reads
        // as 0. Row 2, column 5 of the boost map holds 10000 + 200 + 5 = 10205.
        image.assign(kImageLength, 0);
        // Boost cells 100.00 + row + column/100 kPa; rpm axis 500 .. 8000; throttle 0 .. 100 %.
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                PutCell(kBoostMap + 2 * (row * 16 + column), 10000 + row * 100 + column, 2);
        // rpm runs from 500 to 8000 in steps of 500, and the throttle raw bytes run from 0 to 255
        // in steps of 17.
        for (int i = 0; i < 16; ++i) {
            PutCell(kRpmAxis + 2 * i, 500 + 500 * i, 2);
            PutCell(kThrottleAxis + i, 17 * i, 1);
        }
        chipA = dir.write("a.ecc", std::string(image.begin(), image.end()));
        chipB = dir.write("b.ecc", std::string(kImageLength, '\0'));
        ASSERT_EQ(ecu.OpenChipfileDevice("Tune A", chipA), 0);
        ASSERT_EQ(ecu.OpenChipfileDevice("Tune B", chipB), 0);
        auto device = std::make_unique<FakeEcuDevice>("ECU");
        // The services pointer is taken before the device is moved into the ECU, after which
        // device is empty.
        fake = device->fake;
        ecu.AddDevice(std::move(device));
        boost = ecu.FindParameter("MAP_BOOST");
        ASSERT_NE(boost, nullptr);
        // The states stored for the map editor hold one listed command and one command that is not
        // listed.
        states.push_back({"ORVAXMapEditor", "set graph back colour", "16777215", false});
        // A stray command in control.txt: it must never reach the plug-in.
        states.push_back({"ORVAXMapEditor", "import data", "/tmp/x.log", false});
    }

    // Stores the value least significant byte first: 10205 = 0x27DD is stored as DD, then 27.
    void PutCell(std::uint32_t linear, std::uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b)
            image[linear - kImageBase + static_cast<std::uint32_t>(b)] =
                static_cast<std::uint8_t>(value >> (8 * b));
    }
    // A cell of a chipfile on disk, least significant byte first.
    std::uint32_t FileCell(const std::string& path, std::uint32_t linear, int bytes) const {
        // With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as
        // the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        const std::string text = dir.read(name);
        std::uint32_t v = 0;
        // Reads the bytes from the highest offset down and shifts each one in, which rebuilds a
        // value stored least significant byte first.
        for (int b = bytes - 1; b >= 0; --b)
            v = (v << 8) | static_cast<std::uint8_t>(text.at(linear - kImageBase +
                                                              static_cast<std::uint32_t>(b)));
        return v;
    }
    // The session points at states, so it must not outlive the fixture.
    DataWindowSession Session(std::uint32_t properties = 0) {
        DataWindowSession s;
        s.properties = properties;
        s.controlStates = &states;
        return s;
    }

    TempDir dir;
    CORVVirtualECU ecu;
    std::vector<std::uint8_t> image;
    std::string chipA, chipB;
    FakeEcuServices* fake = nullptr;
    const CORVData_Parameter* boost = nullptr;
    std::vector<CORVData_ControlState> states;
};

}  // namespace calvora::test
