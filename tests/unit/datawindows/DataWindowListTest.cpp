/*
 * These tests drive CDataWindowList against a FakeHost, which records every host call in `log` and
 * also keeps its views, messages and prompt answers, plus the fixture's ECU, chipfiles and saved
 * control `states`. Each test builds its own host and list, opens windows through the list, and
 * checks what reached the host, the chipfiles and the ECU's parameter groups. The tests cover
 * opening, copies, failures, sending, closing, reload, axis edits, reformats, window arrangement
 * and setting groups. The number passed to Session is a properties value; the tests' own comments
 * read bit 0 as turning off on-top and bit 2 as turning off kept state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datawindows/OpenDataWindow.h"
#include "unit/datawindows/DataWindowFixture.h"

namespace calvora::test {
namespace {

using DataWindowListTest = DataWindowTest;
namespace Cmd = DataWindowCommand;

// Every open with this group and title pair selects MAP_BOOST, as the "select parameter=MAP_BOOST"
// line in the first test shows.
constexpr const char* kGroup = "Boost|Maps";
constexpr const char* kTitle = "Boost Target";

TEST_F(DataWindowListTest, OpensInOrderWithOnlyThePlugInsSettingsFromControlStates) {
    // Fields are plugin, command, value and isString, in the order the state search further down
    // reads them. The state is applied after show and focus, so "state:rows=3" ends the log.
    states.push_back({"ORVAXMapEditor", "MAP_BOOST", "rows=3", true});
    // The group count is taken before any window opens, so the check after DiscardAll shows that
    // every window's parameter group was released.
    const std::size_t groups = ecu.parameterGroups.size();
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    CORVDataWindow* w = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->PlugIn().name, "ORVAXMapEditor");
    // A title is the map's title, " : ", then the device name.
    EXPECT_EQ(w->Title(), "Boost Target : Tune A");
    const std::vector<std::string> want = {"set graph back colour=16777215",
                                           "select parameter=MAP_BOOST", "show", "set focus",
                                           "state:rows=3"};
    EXPECT_EQ(host.log, want);
    EXPECT_EQ(host.views[0]->capabilities, 511u);
    // With Session() the view is on top; Session(1) in the next test turns this off.
    EXPECT_TRUE(host.views[0]->onTop);
    EXPECT_EQ(host.views[0]->windowList, std::vector<std::string>{"Boost Target : Tune A"});
    // Every pause the list asks of the host during an open is matched by a resume.
    EXPECT_EQ(host.pauses, host.resumes);

    // A setting opens in the matrix editor, a live value in the view type asked for.
    CORVDataWindow* setting = OpenDataWindow(list, {"CAL_LAUNCH_ENABLE", "Tune A", {}});
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->PlugIn().name, "ORVAXMatrixEditor");
    CORVDataWindow* live = OpenDataWindow(list, {"RT_COOLANT", "ECU", {}});
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->PlugIn().name, "ORVAXBasicDisplay");
    // An unknown tag or an unknown device gives nullptr, not a window.
    EXPECT_EQ(OpenDataWindow(list, {"NO_SUCH_TAG", "Tune A", {}}), nullptr);
    EXPECT_EQ(OpenDataWindow(list, {"MAP_BOOST", "No device", {}}), nullptr);

    // The end of a session takes every window and its data without a question.
    ASSERT_TRUE(w->Model()->SetCellText(0, 0, "1").Ok());
    host.log.clear();
    list.DiscardAll();
    EXPECT_TRUE(list.Windows().empty());
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(ecu.parameterGroups.size(), groups);
}

// With a second window on the same map and device, the host is asked first, and the copy's number
// goes into its title.
TEST_F(DataWindowListTest, ASecondCopyAsksAndCarriesItsNumber) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session(1));
    CORVDataWindow* first = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(host.views[0]->onTop);  // Properties bit 0
    host.log.clear();
    CORVDataWindow* second = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host.log.front(), "ask copy");
    EXPECT_EQ(second->Title(), "Boost Target : Tune A copy 2");

    // Refusing the copy returns the existing window, brought to the front and focused, and the
    // window count stays at 2.
    host.openCopy = false;
    host.log.clear();
    EXPECT_EQ(list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false), first);
    EXPECT_EQ(host.log, (std::vector<std::string>{"ask copy", "front", "set focus"}));
    EXPECT_EQ(list.Windows().size(), 2u);

    // A modified first copy opens another without asking.
    ASSERT_TRUE(first->Model()->SetCellText(0, 0, "1").Ok());
    EXPECT_TRUE(first->Modified());
    EXPECT_EQ(first->Title(), "Boost Target : Tune A *");
    host.log.clear();
    CORVDataWindow* third = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "ask copy"), 0);
    EXPECT_EQ(third->Title(), "Boost Target : Tune A copy 3");
}

// A nonzero transfer result makes the load fail with no message. A failed view shows "Couldn't
// create control.". In both cases no group is left behind.
TEST_F(DataWindowListTest, AFailedOpenLeavesNoWindowAndNoGroup) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    const std::size_t groups = ecu.parameterGroups.size();
    fake->transferResult = 2;
    EXPECT_EQ(list.OpenDataWindow(kGroup, kTitle, "ECU", "", false), nullptr);
    EXPECT_TRUE(list.Windows().empty());
    EXPECT_EQ(ecu.parameterGroups.size(), groups);
    EXPECT_TRUE(host.messages.empty());

    fake->transferResult = 0;
    host.failView = true;
    EXPECT_EQ(list.OpenDataWindow(kGroup, kTitle, "ECU", "", false), nullptr);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Couldn't create control."});
    EXPECT_EQ(ecu.parameterGroups.size(), groups);
}

// A plain cell edit offers several targets and other chipfiles. Cell (15, 15) of the 16-column,
// 2-byte map is cell 15*16+15 = 255, so its file offset is kBoostMap + 510. The entered text "180"
// is stored raw as 18000.
TEST_F(DataWindowListTest, SendWritesTheChipfileAndTellsThePlugIn) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    CORVDataWindow* w = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Model()->SetCellText(15, 15, "180").Ok());
    host.log.clear();
    ASSERT_TRUE(w->RunCommand(Cmd::Send));
    EXPECT_EQ(host.log, (std::vector<std::string>{"send pending", "send complete"}));
    ASSERT_TRUE(host.lastChoice);
    EXPECT_TRUE(host.lastChoice->multiple);
    EXPECT_TRUE(host.lastChoice->offerOtherChipfile);
    EXPECT_EQ(FileCell(chipA, kBoostMap + 2 * 255, 2), 18000u);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(w->Title(), "Boost Target : Tune A");

    // To two devices at once: the window stays on its own.
    ASSERT_TRUE(w->Model()->SetCellText(0, 0, "90").Ok());
    // Chipfile B also gets cell 255 (18000), which was not edited since the last send, so the
    // whole current map is written to each target.
    host.targets = std::vector<std::string>{"Tune A", "Tune B"};
    EXPECT_TRUE(w->Send());
    EXPECT_EQ(FileCell(chipA, kBoostMap, 2), 9000u);
    EXPECT_EQ(FileCell(chipB, kBoostMap, 2), 9000u);
    EXPECT_EQ(FileCell(chipB, kBoostMap + 2 * 255, 2), 18000u);
    EXPECT_EQ(w->Device(), "Tune A");
}

// Closing a modified window asks whether to send. With Yes, a transfer result of 200 fails the
// send with "Device is read only.", and Close returns false with the edit still in place.
TEST_F(DataWindowListTest, AReadOnlyDeviceFailsTheSendAndKeepsTheWindowOpen) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    CORVDataWindow* w = list.OpenDataWindow(kGroup, kTitle, "ECU", "", false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Model()->SetCellText(1, 1, "123").Ok());
    fake->transferResult = 200;
    host.saveAnswers = {SaveChangesAnswer::Yes};
    host.log.clear();
    EXPECT_FALSE(list.Close(*w));
    EXPECT_EQ(host.log, (std::vector<std::string>{"ask send changes", "send pending",
                                                  "send failed"}));
    EXPECT_EQ(host.messages, std::vector<std::string>{"Device is read only."});
    ASSERT_EQ(list.Windows().size(), 1u);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->Model()->CellText(1, 1), "123.0");

    // Cancel keeps it too; No closes it without sending.
    host.saveAnswers = {SaveChangesAnswer::Cancel};
    EXPECT_FALSE(list.Close(*w));
    host.saveAnswers = {SaveChangesAnswer::No};
    EXPECT_TRUE(list.Close(*w));
    EXPECT_TRUE(list.Windows().empty());
}

TEST_F(DataWindowListTest, ClosingKeepsTheWindowStateUnlessPropertiesSayNot) {
    {
        FakeHost host;
        CDataWindowList list(ecu, host, Session());
        CORVDataWindow* w = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
        ASSERT_NE(w, nullptr);
        host.views[0]->state = "graph=1;width=5";
        EXPECT_TRUE(w->RunCommand(Cmd::Exit));
        EXPECT_EQ(host.stateSaves, 1);
    }
    // The kept state is stored as a string under the plug-in's name, with the map's tag as its
    // command.
    const auto saved = std::find_if(states.begin(), states.end(), [](const auto& s) {
        return s.isString && s.command == "MAP_BOOST";
    });
    ASSERT_NE(saved, states.end());
    EXPECT_EQ(saved->plugin, "ORVAXMapEditor");
    EXPECT_EQ(saved->value, "graph=1;width=5");

    // With bit 2 nothing is kept: the saved state stays as it was.
    FakeHost host;
    // Session(4): closing saves no state, and the value kept by the block above is left as it was.
    CDataWindowList list(ecu, host, Session(4));
    CORVDataWindow* w = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(w, nullptr);
    host.views[0]->state = "graph=0";
    EXPECT_TRUE(list.Close(*w));
    EXPECT_EQ(host.stateSaves, 0);
    EXPECT_EQ(saved->value, "graph=1;width=5");
}

// Reload first asks whether to send. Cancel keeps the edit. No reloads the file's 100.0 and clears
// the modified flag and the undo history. Yes sends 66 (raw 6600) and then reloads that value.
TEST_F(DataWindowListTest, ReloadOffersToSendAndThenLoadsAgain) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    CORVDataWindow* w = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Model()->SetCellText(0, 0, "55").Ok());

    host.saveAnswers = {SaveChangesAnswer::Cancel};
    EXPECT_FALSE(w->Reload());
    EXPECT_EQ(w->Model()->CellText(0, 0), "55.0");

    host.saveAnswers = {SaveChangesAnswer::No};
    host.log.clear();
    EXPECT_TRUE(w->Reload());
    EXPECT_EQ(host.log, (std::vector<std::string>{"ask send changes", "reload pending",
                                                  "reload complete"}));
    EXPECT_EQ(w->Model()->CellText(0, 0), "100.0");
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->Model()->CanUndo());

    host.saveAnswers = {SaveChangesAnswer::Yes};
    ASSERT_TRUE(w->Model()->SetCellText(0, 0, "66").Ok());
    EXPECT_TRUE(w->Reload());
    EXPECT_EQ(FileCell(chipA, kBoostMap, 2), 6600u);
    EXPECT_EQ(w->Model()->CellText(0, 0), "66.0");
}

TEST_F(DataWindowListTest, IndexingChangesAskWhatToSaveAndOpenTheMapsSharingTheAxis) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    CORVDataWindow* w = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(w, nullptr);
    // Editing a break point sets IndexingChanged. The send then asks for a send type, and an empty
    // answer stands for Cancel.
    ASSERT_TRUE(w->Model()->SetAxisText(EditorAxis::Columns, 0, "600").Ok());
    EXPECT_TRUE(w->IndexingChanged());

    host.sendType = std::nullopt;  // Cancel
    EXPECT_FALSE(w->Send());
    EXPECT_TRUE(w->IndexingChanged());

    // The rpm axis is shared by the fuel, second fuel and ignition maps and is a setting itself.
    host.sendType = 1;
    // Type 1 writes the axis too and offers a single target. Each affected map named to the host
    // opens in a window, so there are five titles: the boost map plus the four shown.
    EXPECT_TRUE(w->Send());
    ASSERT_TRUE(host.lastChoice);
    EXPECT_FALSE(host.lastChoice->multiple);
    EXPECT_EQ(host.affectedShown, (std::vector<std::string>{"Fuel Map", "Ignition Map",
                                                            "Speed Break Points",
                                                            "Alternative Fuel Map"}));
    EXPECT_EQ(FileCell(chipA, kRpmAxis, 2), 600u);
    EXPECT_FALSE(w->IndexingChanged());
    std::vector<std::string> titles = list.Titles();
    EXPECT_EQ(titles.size(), 5u);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Ignition Map : Tune A"), titles.end());

    // Type 2 sends the cells only.
    ASSERT_TRUE(w->Model()->SetAxisText(EditorAxis::Columns, 0, "700").Ok());
    ASSERT_TRUE(w->Model()->SetCellText(0, 0, "99").Ok());
    // With type 2 the axis edit to 700 is not written and the file keeps 600, while the cell goes
    // out as 9900.
    host.sendType = 2;
    EXPECT_TRUE(w->Send());
    EXPECT_EQ(FileCell(chipA, kRpmAxis, 2), 600u);
    EXPECT_EQ(FileCell(chipA, kBoostMap, 2), 9900u);
}

TEST_F(DataWindowListTest, AReformattedMapGoesToChipfilesOnlyAndHandsOverTheReformat) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    std::vector<std::string> reformatted;
    // The callback records each device the reformat is handed to, after a successful send.
    list.reformatSharedAxes = [&](CORVDataWindow&, const std::string& device) {
        reformatted.push_back(device);
    };
    CORVDataWindow* w = list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false);
    ASSERT_NE(w, nullptr);
    // A reported operation marks the window modified and reformatted and adds one format
    // operation, which keeps the second argument, 3.
    w->OnReformat(1, 3, 0, 2500.0f);
    EXPECT_TRUE(w->Modified());
    ASSERT_EQ(w->FormatOperations().size(), 1u);
    EXPECT_EQ(w->FormatOperations()[0].second, 3);
    EXPECT_EQ(w->Title(), "Boost Target : Tune A *");

    // Type 0 onto the ECU: refused with the chipfile message, nothing sent, the flags stay.
    host.sendType = 0;
    host.targets = std::vector<std::string>{"ECU"};
    host.log.clear();
    EXPECT_FALSE(w->Send());
    EXPECT_EQ(host.log, std::vector<std::string>{"ask reformat"});
    ASSERT_TRUE(host.lastChoice);
    EXPECT_FALSE(host.lastChoice->offerOtherChipfile);
    EXPECT_FALSE(host.lastChoice->multiple);
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1], std::string(kReformatNeedsChipfileText));
    EXPECT_EQ(fake->transfers, 0);
    EXPECT_TRUE(w->Reformatted());

    // Onto a chipfile: the backup is offered, the data sent, the reformat handed over.
    host.targets = std::vector<std::string>{"Tune B"};
    host.log.clear();
    EXPECT_TRUE(w->Send());
    EXPECT_EQ(host.log, (std::vector<std::string>{"ask reformat", "backup Tune B", "send pending",
                                                  "send complete"}));
    EXPECT_EQ(reformatted, std::vector<std::string>{"Tune B"});
    EXPECT_EQ(FileCell(chipB, kBoostMap, 2), 10000u);
    EXPECT_FALSE(w->Reformatted());
    EXPECT_TRUE(w->FormatOperations().empty());
}

TEST_F(DataWindowListTest, TileAndCascadeAndTheWindowList) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(list.OpenDataWindow(kGroup, kTitle, "Tune A", "", false), nullptr);
    }
    // Views are laid out row by row, three to a row: view 4 is row 1, column 1, so x = 300 and y =
    // 100 + 200.
    list.Tile();
    // Five windows: three columns of 900 / 3 by 600 / 3, from the page view's corner.
    EXPECT_EQ(host.views[0]->rect, (WindowRect{0, 100, 300, 200}));
    EXPECT_EQ(host.views[2]->rect, (WindowRect{600, 100, 300, 200}));
    EXPECT_EQ(host.views[4]->rect, (WindowRect{300, 300, 300, 200}));

    for (FakeView* v : host.views) v->rect = {0, 0, 300, 620};
    // Each view is offset 20 from the one before it, starting at (10, 60), so view 1 sits at (30,
    // 80).
    list.Cascade();
    EXPECT_EQ(host.views[0]->rect, (WindowRect{10, 60, 300, 620}));
    EXPECT_EQ(host.views[1]->rect, (WindowRect{30, 80, 300, 620}));
    // 100 + 620 > 700: back to the start.
    EXPECT_EQ(host.views[2]->rect, (WindowRect{10, 60, 300, 620}));

    // Every view's window list holds all five titles, with numbered copies from the second window
    // on.
    EXPECT_EQ(host.views[4]->windowList.size(), 5u);
    EXPECT_EQ(host.views[4]->windowList[4], "Boost Target : Tune A copy 5");
    host.log.clear();
    // Window item 3 brings the fourth window to the front and focuses it. Item 5 has no window and
    // is disabled.
    EXPECT_TRUE(list.Windows()[0]->RunCommand(Cmd::FirstWindowItem + 3));
    EXPECT_EQ(host.log, (std::vector<std::string>{"front", "set focus"}));
    EXPECT_FALSE(list.Windows()[0]->CommandEnabled(Cmd::FirstWindowItem + 5));
    // Import asks for a mapping session; a host that offers none sends the editor nothing.
    EXPECT_TRUE(list.Windows()[0]->CommandEnabled(Cmd::Import));
    host.log.clear();
    EXPECT_TRUE(list.Windows()[0]->RunCommand(Cmd::Import));
    EXPECT_TRUE(host.log.empty());

    // HideAll minimises every view and ShowAll restores them. CloseAll closes the unmodified
    // windows without asking.
    list.HideAll();
    EXPECT_TRUE(host.views[3]->minimised);
    list.ShowAll();
    EXPECT_FALSE(host.views[3]->minimised);
    EXPECT_TRUE(list.CloseAll());
    EXPECT_TRUE(list.Windows().empty());
}

// Setting group 0 opens with its title and one "new row" per row before show. Send is disabled for
// it. Group 1 gives nullptr.
TEST_F(DataWindowListTest, SettingGroupsOpenTheMatrixEditorWithTheirRows) {
    FakeHost host;
    CDataWindowList list(ecu, host, Session());
    CORVDataWindow* w = list.OpenSettingGroup(0, "Tune A");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Title(), "Injector dead times : Tune A");
    const std::vector<std::string> want = {
        "set title=Injector dead times", "new row=Battery V,8,10,12,14,16",
        "new row=Dead time ms,1.60,1.20,0.95,0.80,0.70", "show", "set focus"};
    EXPECT_EQ(host.log, want);
    EXPECT_FALSE(w->CommandEnabled(Cmd::Send));
    EXPECT_EQ(list.OpenSettingGroup(1, "Tune A"), nullptr);
}

}  // namespace
}  // namespace calvora::test
