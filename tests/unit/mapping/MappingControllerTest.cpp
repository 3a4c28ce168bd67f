// The mapping run over scripted windows, host, ECU and recorder: the start checks in order (each
// refusal shows its message, changes nothing and leaves realtime running), start / hit / stop,
// the F4 quick LiveMap, the LiveMap keys, single-cell writes and knob LiveMap.

#include <gtest/gtest.h>

#include <functional>

#include "MappingFakes.h"
#include "mapping/MappingController.h"

using namespace calvora;
using namespace calvora::mapping;
using namespace calvora::mapping::test;

namespace {

// Map-window A holds the fuel map and B the ignition map. Only A starts enabled. The controller is
// built with no strategy chosen, and such a run starts in LiveMap.
struct Rig {
    FakeMap fuel{"MAP_FUEL"};
    FakeMap ignition{"MAP_IGNITION"};
    FakeWindow a{&fuel.map};
    FakeWindow b{&ignition.map};
    FakeHost host;
    FakeEcu ecu;
    FakeRecorder recorder;
    // Declared after the fakes, because members are built in declaration order and the controller
    // is given references to host and ecu.
    CMappingController run{host, ecu, &recorder};

    Rig() {
        host.windows = {&a, &b};
        a.enabled = true;
    }
};

}  // namespace

// Each case changes the rig just enough to fail one start check, relying on the rig's defaults to
// pass every check before it.
TEST(MappingControllerStart, EachRefusalShowsItsMessageAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        std::string shown;
        // Tells whether the check runs after realtime was stopped, which shows as entries in the
        // host's log.
        bool realtimeTouched;
    };
    const std::vector<Case> cases = {
        {"profile", [](Rig& r) { r.host.locked = {"SET_MAPPING"}; }, "Feature Disabled", false},
        {"no ECU", [](Rig& r) { r.ecu.connected = false; }, std::string(kNoEcuText), false},
        {"no ZazuzoZoz",
         [](Rig& r) {
             r.ecu.status = 0x02;
             // A strategy chosen in setup must survive the refusal, which the check on Strategy()
             // below confirms.
             r.run.ChooseStrategy(MappingStrategy::ZazuzoZoz);
         },
         "No ZazuzoZoz", false},
        {"no maps", [](Rig& r) { r.a.enabled = false; }, "No Maps Enabled", false},
        {"session cancelled",
         [](Rig& r) {
             r.run.ChooseStrategy(MappingStrategy::ZarIru);
             // Without a session the start is refused and no message is shown, which is why this
             // case expects an empty shown list.
             r.host.session.reset();
         },
         "", false},
        {"too many maps",
         [](Rig& r) {
             r.ecu.status = 0x03;
             r.b.enabled = true;
         },
         "Too Many Maps", true},
        {"no vector", [](Rig& r) { r.ecu.status = 0x02; }, "Cannot Live Map", true},
        {"question answered No",
         [](Rig& r) {
             r.ecu.status = 0x02;
             // A vector is found here, so the refusal comes from the user's answer to the
             // "LiveMap" question.
             r.ecu.vector = KnobVector{"FUEL_TRIM", "PERCENTAGE", -25, 25, 50};
             r.host.yes = false;
         },
         "LiveMap", true},
        {"routing fails",
         [](Rig& r) {
             r.ecu.status = 0x02;
             r.ecu.vector = KnobVector{"FUEL_TRIM", "PERCENTAGE", -25, 25, 50};
             r.ecu.routeOk = false;
         },
         "Cannot Live Map", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.setup(r);
        // Captured before Start so that a refused start can be shown to leave the strategy as it
        // was.
        const MappingStrategy strategy = r.run.Strategy();
        EXPECT_FALSE(r.run.Start());
        if (c.shown.empty())
            EXPECT_TRUE(r.host.shown.empty());
        else
            EXPECT_EQ(r.host.shown.back(), c.shown);
        EXPECT_EQ(r.run.State(), RunState::Off);
        EXPECT_FALSE(r.run.Active());
        EXPECT_FALSE(r.run.KnobActive());
        EXPECT_EQ(r.run.Strategy(), strategy);
        EXPECT_FALSE(r.a.inProgress);
        EXPECT_TRUE(r.a.commands.empty());
        // Realtime runs again after a refusal, even in the cases that stopped it first.
        EXPECT_TRUE(r.host.realtime);
        EXPECT_EQ(!r.host.log.empty(), c.realtimeTouched);
        EXPECT_TRUE(r.recorder.calls.empty());
        EXPECT_FALSE(r.ecu.streaming);
        // The duplex stream is never left on.
        EXPECT_TRUE(r.ecu.duplex.empty() || !r.ecu.duplex.back());
    }
}

TEST(MappingControllerRun, RecordingRunStartsHitsAndStops) {
    Rig r;
    r.run.ChooseStrategy(MappingStrategy::ZarIru);
    // The choice is saved through the host and shown in the status straight away, before any
    // start.
    EXPECT_EQ(r.host.saved, MappingStrategy::ZarIru);
    EXPECT_EQ(r.host.status, "ZarIru Mode OFF");
    ASSERT_TRUE(r.run.Start());
    EXPECT_EQ(r.run.State(), RunState::Running);
    EXPECT_EQ(r.host.status, "ZarIru Mode - 0 hits");
    // Only the enabled window gets commands. Its "|1" flag goes with a recording strategy, and
    // LiveMap starts send "|0".
    EXPECT_EQ(r.a.commands, (std::vector<std::string>{"start mapping|1", "set focus"}));
    EXPECT_TRUE(r.a.inProgress);
    EXPECT_FALSE(r.b.inProgress);
    EXPECT_TRUE(r.b.commands.empty());
    EXPECT_EQ(r.a.title, "    Pro Mapping - Hit Count: 0");
    EXPECT_EQ(r.b.title, "");
    EXPECT_TRUE(r.host.realtime);
    // The recorder is set up in this order: the map, the three live values, the clock, the header
    // and then begin.
    EXPECT_EQ(r.recorder.calls,
              (std::vector<std::string>{"add map Maps|MAP_FUEL", "register ECU Live|RT_RPM 4",
                                        "register ECU Live|RT_LOAD 4",
                                        "register ECU Live|RT_TRIM 4", "start time",
                                        "header CV_1.log run ZarIru 14", "begin"}));

    // One window shown: the hit does not wait; all minimised: the green pane stays 150 ms.
    r.a.commands.clear();
    r.run.Hit();
    EXPECT_EQ(r.run.Hits(), 1u);
    // Each hit shows green 0x00FF00 once and then turns the colour pane off again.
    EXPECT_EQ(r.host.colours, (std::vector<std::uint32_t>{0x00FF00}));
    EXPECT_FALSE(r.host.colour);
    EXPECT_EQ(r.host.waited, 0);
    EXPECT_EQ(r.a.commands, (std::vector<std::string>{"mapping hit|1", "flash on", "flash off"}));
    EXPECT_EQ(r.a.title, "    Pro Mapping - Hit Count: 1");
    EXPECT_EQ(r.host.status, "ZarIru Mode - 1 hits");
    r.a.minimised = r.b.minimised = true;
    // With no window shown the hit waits 150 ms, so the green pane stays visible.
    r.run.Hit();
    EXPECT_EQ(r.host.waited, 150);
    EXPECT_EQ(r.host.status, "ZarIru Mode - 2 hits");

    r.recorder.calls.clear();
    r.a.commands.clear();
    // Stop resets the hit count and undoes the recorder setup in reverse: stop and close first,
    // then drop, unregister and remove the map.
    r.run.Stop();
    EXPECT_EQ(r.run.State(), RunState::Off);
    EXPECT_EQ(r.run.Hits(), 0u);
    EXPECT_EQ(r.host.status, "ZarIru Mode OFF");
    EXPECT_EQ(r.a.commands, (std::vector<std::string>{"stop mapping|1", "set focus"}));
    EXPECT_FALSE(r.a.inProgress);
    EXPECT_EQ(r.a.title, "");
    EXPECT_EQ(r.recorder.calls,
              (std::vector<std::string>{"stop", "close", "drop records", "drop parameters",
                                        "unregister ECU Live|RT_RPM 4",
                                        "unregister ECU Live|RT_LOAD 4",
                                        "unregister ECU Live|RT_TRIM 4",
                                        "remove map Maps|MAP_FUEL"}));
    EXPECT_TRUE(r.host.realtime);
}

TEST(MappingControllerRun, HitDoesNothingOffOrInLiveMap) {
    Rig r;
    // A hit before any start is ignored.
    r.run.Hit();
    EXPECT_EQ(r.run.Hits(), 0u);
    ASSERT_TRUE(r.run.Start());  // LiveMap: no session, nothing recorded
    EXPECT_EQ(r.host.sessionAsked, 0);
    EXPECT_EQ(r.host.status, "LiveMap Mode");
    EXPECT_EQ(r.a.title, "    Live Mapping");
    // Even with the recorder marked as recording, a LiveMap hit neither counts nor shows a colour.
    r.recorder.recording = true;
    r.run.Hit();
    EXPECT_EQ(r.run.Hits(), 0u);
    EXPECT_TRUE(r.host.colours.empty());
    r.run.Stop();
    EXPECT_EQ(r.host.status, "LiveMap Mode OFF");
}

TEST(MappingControllerRun, StatusTexts) {
    EXPECT_EQ(StatusText(MappingStrategy::LiveMap, RunState::Running, 4), "LiveMap Mode");
    EXPECT_EQ(StatusText(MappingStrategy::ZarirEde, RunState::Paused, 4), "ZarirEde Mode Paused");
    EXPECT_EQ(StatusText(MappingStrategy::ZazuzoZoz, RunState::Running, 4),
              "ZazuzoZoz Mode - 4 hits");
    EXPECT_EQ(TitleSuffix(MappingStrategy::ZarirEde, 3), "    Quick Mapping - Hit Count: 3");
    EXPECT_EQ(TitleSuffix(MappingStrategy::ZazuzoZoz, 0), "    Direct Mapping - Hit Count: 0");
    EXPECT_EQ(StrategyFromCode(2), MappingStrategy::ZarirEde);
    // A code with no strategy of its own falls back to LiveMap.
    EXPECT_EQ(StrategyFromCode(9), MappingStrategy::LiveMap);
}

TEST(MappingControllerF4, QuickLiveMapStartsAndStopsRestoringTheStrategy) {
    Rig r;
    r.a.enabled = false;
    r.run.ChooseStrategy(MappingStrategy::ZarirEde);
    // F4 on a disabled window with a map enables the window and starts LiveMap at once, without
    // asking for a session.
    EXPECT_TRUE(r.run.KeyDown(r.a, false, false, false, Key::F4));
    EXPECT_TRUE(r.run.Active());
    EXPECT_TRUE(r.run.QuickLiveMap());
    EXPECT_TRUE(r.a.enabled);
    EXPECT_EQ(r.run.Strategy(), MappingStrategy::LiveMap);
    EXPECT_EQ(r.host.sessionAsked, 0);
    EXPECT_TRUE(r.a.Saw("start mapping|0"));
    // The second F4 stops the run and brings the strategy that was chosen before back, together
    // with its OFF status.
    EXPECT_TRUE(r.run.KeyDown(r.a, false, false, false, Key::F4));
    EXPECT_FALSE(r.run.Active());
    EXPECT_EQ(r.run.Strategy(), MappingStrategy::ZarirEde);
    EXPECT_EQ(r.host.status, "ZarirEde Mode OFF");
}

TEST(MappingControllerF4, RefusedWindowsStartNothing) {
    Rig r;
    r.run.ChooseStrategy(MappingStrategy::ZarIru);
    r.a.fromEcu = false;
    // A window not read from the ECU is refused with its own message, and the axes check comes
    // next.
    r.run.KeyDown(r.a, false, false, false, Key::F4);
    EXPECT_EQ(r.host.shown.back(), std::string(kQuickNotEcuText));
    r.a.fromEcu = true;
    r.a.axesReal = false;
    r.run.KeyDown(r.a, false, false, false, Key::F4);
    EXPECT_EQ(r.host.shown.back(), std::string(kQuickAxesText));
    EXPECT_FALSE(r.run.Active());
    EXPECT_EQ(r.run.Strategy(), MappingStrategy::ZarIru);
    // A start the checks refuse leaves the strategy as it was.
    r.a.axesReal = true;
    r.ecu.connected = false;
    // F4 runs the same start checks, so a missing ECU refuses it here.
    r.run.KeyDown(r.a, false, false, false, Key::F4);
    EXPECT_FALSE(r.run.Active());
    EXPECT_EQ(r.run.Strategy(), MappingStrategy::ZarIru);
    EXPECT_EQ(r.run.SavedStrategy(), MappingStrategy::ZarIru);
    // A window without a map ignores the key.
    FakeWindow setting(nullptr);
    // A window without a map returns false, so the key is left for others to handle.
    EXPECT_FALSE(r.run.KeyDown(setting, false, false, false, Key::F4));
}

TEST(MappingControllerF4, SwitchesARecordingRunToLiveMapAndBack) {
    Rig r;
    r.run.ChooseStrategy(MappingStrategy::ZarIru);
    ASSERT_TRUE(r.run.Start());
    r.a.commands.clear();
    // The switch sends only "start mapping|0" to the window while the recording run stays open.
    r.run.KeyDown(r.a, false, false, false, Key::F4);
    EXPECT_EQ(r.run.Strategy(), MappingStrategy::LiveMap);
    EXPECT_EQ(r.a.commands, (std::vector<std::string>{"start mapping|0"}));
    EXPECT_EQ(r.host.status, "LiveMap Mode");
    // No hits are recorded meanwhile.
    r.run.Hit();
    EXPECT_EQ(r.run.Hits(), 0u);
    // Switching back sends "start mapping|1" again and restores ZarIru.
    r.run.KeyDown(r.a, false, false, false, Key::F4);
    EXPECT_EQ(r.run.Strategy(), MappingStrategy::ZarIru);
    EXPECT_EQ(r.a.commands.back(), "start mapping|1");
    // Stopped while switched: the recording run's session is closed and ZarIru restored.
    r.run.KeyDown(r.a, false, false, false, Key::F4);
    r.recorder.calls.clear();
    r.run.Stop();
    // The first recorder call on Stop is "stop", so the recording session opened at the start is
    // the one being closed.
    EXPECT_EQ(r.recorder.calls.front(), "stop");
    EXPECT_EQ(r.run.Strategy(), MappingStrategy::ZarIru);
}

TEST(MappingControllerKeys, LiveMapKeysGoToTheMappingWindowWithTheirFlags) {
    Rig r;
    // While no run is going, no key is taken.
    EXPECT_FALSE(r.run.KeyDown(r.a, true, false, false, Key::PageUp));  // not running
    ASSERT_TRUE(r.run.Start());
    r.a.commands.clear();
    // The flag text is built from the first two bool arguments; the third does not appear in it.
    EXPECT_TRUE(r.run.KeyDown(r.a, true, false, true, Key::PageUp));
    EXPECT_TRUE(r.run.KeyUp(r.a, true, false, false, Key::PageUp));
    // F12 becomes page down and F11 page up, and each release is sent as its own command.
    EXPECT_TRUE(r.run.KeyDown(r.a, false, true, false, Key::F12));
    EXPECT_TRUE(r.run.KeyUp(r.a, false, true, false, Key::F12));
    EXPECT_TRUE(r.run.KeyDown(r.a, false, false, false, Key::F11));
    // Keys without a LiveMap meaning are not taken.
    EXPECT_FALSE(r.run.KeyDown(r.a, false, false, false, 0x41));
    EXPECT_EQ(r.a.commands,
              (std::vector<std::string>{"page up|10", "page up release|10", "page down|01",
                                        "page down release|01", "page up|00"}));
    // The window that is not mapping does not take them.
    EXPECT_FALSE(r.run.KeyDown(r.b, false, false, false, Key::PageUp));
    EXPECT_TRUE(r.b.commands.empty());
}

TEST(MappingControllerCells, WritesAreCoalescedPerCellAndTakeTheNewestValue) {
    Rig r;
    ASSERT_TRUE(r.run.Start());
    // Cell 5 changes twice before the flush, and the flush writes it once with 0x1234.
    r.a.SetCell(5, 0x1111);
    r.run.CellChanged(r.a, 0, 0, 5);
    r.a.SetCell(5, 0x1234);
    r.run.CellChanged(r.a, 0, 0, 5);
    r.a.SetCell(6, 0x00FF);
    r.run.CellChanged(r.a, 1, 0, 6);
    r.run.CellChanged(r.a, -1, 0, 7);  // no write asked for
    // Several changes schedule a single flush.
    EXPECT_EQ(r.host.scheduled, 1);
    r.host.log.clear();
    r.run.FlushCellWrites();
    ASSERT_EQ(r.ecu.cellWrites.size(), 2u);
    EXPECT_EQ(r.ecu.cellWrites[0].cell, 5u);
    EXPECT_EQ(r.ecu.cellWrites[0].raw, 0x1234u);
    EXPECT_EQ(r.ecu.cellWrites[0].device, "ECU");
    EXPECT_EQ(r.ecu.cellWrites[1].raw, 0x00FFu);
    // The flush stops realtime around the writes and starts it again afterwards.
    EXPECT_EQ(r.host.log, (std::vector<std::string>{"realtime stop", "realtime start"}));
    EXPECT_TRUE(r.host.shown.empty());
    EXPECT_FALSE(r.run.CellWritesPending());
}

TEST(MappingControllerCells, BadCellsAndFailedWritesReportAndTheRunGoesOn) {
    Rig r;
    ASSERT_TRUE(r.run.Start());
    // Cell 12 of a 12-cell map, and one far beyond 32 bits.
    r.run.CellChanged(r.a, 0, 0, 12);
    r.run.CellChanged(r.a, 0, 1, 0);
    r.run.FlushCellWrites();
    EXPECT_TRUE(r.ecu.cellWrites.empty());
    EXPECT_EQ(r.host.shown, (std::vector<std::string>{std::string(kCellWriteFailedText)}));
    // A failed write is still recorded by the fake, so it is the one entry in cellWrites checked
    // at the end.
    r.ecu.writeOk = false;
    r.run.CellChanged(r.a, 0, 0, 3);
    r.run.FlushCellWrites();
    EXPECT_EQ(r.host.shown.size(), 2u);
    // A failed write shows its message but keeps the run active and realtime running.
    EXPECT_TRUE(r.run.Active());
    EXPECT_TRUE(r.host.realtime);
    // A window closed before its cell went is left alone.
    r.run.CellChanged(r.b, 0, 0, 1);
    // B's change is still queued when B leaves the host's window list, and the flush skips it.
    r.host.windows = {&r.a};
    r.run.FlushCellWrites();
    EXPECT_EQ(r.ecu.cellWrites.size(), 1u);
}

TEST(MappingControllerToggle, MessagesAndFlip) {
    Rig r;
    r.b.axesReal = false;
    // The axes check comes before the ECU check, so B reports the axes message first.
    r.run.Toggle(r.b);
    EXPECT_EQ(r.host.shown.back(), std::string(kToggleAxesText));
    r.b.axesReal = true;
    r.b.fromEcu = false;
    // A map not read from the ECU is refused and stays disabled.
    r.run.Toggle(r.b);
    EXPECT_EQ(r.host.shown.back(), std::string(kToggleNotEcuText));
    EXPECT_FALSE(r.b.enabled);
    r.b.fromEcu = true;
    // Once both checks pass, Toggle flips the window's enabled flag.
    r.run.Toggle(r.b);
    EXPECT_TRUE(r.b.enabled);
}
