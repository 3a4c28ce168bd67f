// Knob LiveMap: the trim rules chosen by whole word, the pot positions of each rule with their
// limits and clipping, the byte packing, and a run on an ECU with a mapping box moving the pot
// and putting clipped cells back into the PC copy.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MappingFakes.h"
#include "mapping/MappingController.h"

using namespace calvora;
using namespace calvora::mapping;
using namespace calvora::mapping::test;

TEST(MappingKnob, RuleIsChosenByWholeWord) {
    EXPECT_EQ(RuleOfType("ABSOLUTEMIDOFFSET"), KnobRule::AbsoluteMidOffset);
    EXPECT_EQ(RuleOfType("ABSOLUTE"), KnobRule::Absolute);
    EXPECT_EQ(RuleOfType("PERCENTAGE"), KnobRule::Percentage);
    EXPECT_EQ(RuleOfType("SUBSTITUTION"), KnobRule::Substitution);
    EXPECT_EQ(RuleOfType("TRIM PERCENTAGE"), KnobRule::Percentage);
    // A later matching word wins.
    EXPECT_EQ(RuleOfType("PERCENTAGE ABSOLUTE"), KnobRule::Absolute);
    EXPECT_FALSE(RuleOfType("PERCENTAGES"));
    EXPECT_FALSE(RuleOfType(""));
}

TEST(MappingKnob, PositionsOfEachRule) {
    struct Case {
        const char* name;
        KnobRule rule;
        KnobVectorLimits vector;
        KnobCell cell;
        int position;
        bool clipped;
        double writeBack;
    };
    const std::vector<Case> cases = {
        // PERCENTAGE, range 10 %: 5 % above the start value, 20 % above, 20 % below.
        {"5% up", KnobRule::Percentage, {0, 0, 10}, {1000, 1050, 10, 10.5}, 768, false, 0},
        {"20% up", KnobRule::Percentage, {0, 0, 10}, {1000, 1200, 10, 12}, 1023, false, 0},
        {"20% down", KnobRule::Percentage, {0, 0, 10}, {1000, 800, 10, 8}, 1, false, 0},
        {"unchanged", KnobRule::Percentage, {0, 0, 10}, {1000, 1000, 10, 10}, 512, false, 0},
        {"start 0", KnobRule::Percentage, {0, 0, 10}, {0, 300, 0, 3}, 512, false, 0},
        // ABSOLUTEMIDOFFSET, range 10 units: inside, and beyond either end (clipped back).
        {"mid up", KnobRule::AbsoluteMidOffset, {0, 0, 10}, {0, 0, 100, 105}, 767, false, 0},
        {"mid down", KnobRule::AbsoluteMidOffset, {0, 0, 10}, {0, 0, 100, 95}, 255, false, 0},
        {"mid same", KnobRule::AbsoluteMidOffset, {0, 0, 10}, {0, 0, 100, 100}, 511, false, 0},
        {"mid beyond", KnobRule::AbsoluteMidOffset, {0, 0, 10}, {0, 0, 100, 130}, 1023, true, 110},
        {"mid below", KnobRule::AbsoluteMidOffset, {0, 0, 10}, {0, 0, 100, 60}, 0, true, 90},
        // ABSOLUTE between 0 and 100: the last position stands for full scale.
        {"abs half", KnobRule::Absolute, {0, 100, 0}, {0, 0, 0, 50}, 512, false, 0},
        {"abs above", KnobRule::Absolute, {100, 0, 0}, {0, 0, 0, 150}, 1023, true,
         100 + (0 - 100) * 1023 / 1024.0},
        {"abs below", KnobRule::Absolute, {0, 100, 0}, {0, 0, 0, -5}, 0, true, 0},
        {"substitution", KnobRule::Substitution, {0, 0, 0}, {0, 32768, 0, 0}, 512, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto step = KnobForCell(c.rule, c.vector, c.cell);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->position, c.position);
        EXPECT_EQ(step->clipped, c.clipped);
        if (c.clipped) EXPECT_NEAR(step->writeBack, c.writeBack, 1e-6);
    }
}

TEST(MappingKnob, ZeroRealsEqualLimitsAndNaNChangeNothing) {
    EXPECT_FALSE(KnobForCell(KnobRule::Percentage, {0, 0, 0}, {1, 2, 1, 2}));
    EXPECT_FALSE(KnobForCell(KnobRule::AbsoluteMidOffset, {0, 0, 0}, {1, 2, 1, 2}));
    EXPECT_FALSE(KnobForCell(KnobRule::Absolute, {5, 5, 0}, {1, 2, 1, 2}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(KnobForCell(KnobRule::AbsoluteMidOffset, {0, 0, 10}, {1, 2, 1, nan}));
}

TEST(MappingKnob, BytePacking) {
    EXPECT_EQ(PackKnob(512), (KnobBytes{0x80, 0x00, 0x80}));
    EXPECT_EQ(PackKnob(768), (KnobBytes{0xC0, 0x00, 0xC0}));
    EXPECT_EQ(PackKnob(1023), (KnobBytes{0xBF, 0xC0, 0xFF}));
    EXPECT_EQ(PackKnob(1), (KnobBytes{0x40, 0x40, 0x00}));
    // Positions are held to the 10-bit field.
    EXPECT_EQ(PackKnob(1024), PackKnob(1023));
    EXPECT_EQ(PackKnob(-3), PackKnob(0));
    for (int h : {0, 1, 255, 511, 512, 777, 1023}) EXPECT_EQ(KnobPosition(PackKnob(h)), h);
}

namespace {

struct KnobRun {
    FakeMap fuel;
    FakeWindow window{&fuel.map};
    FakeHost host;
    FakeEcu ecu;
    CMappingController run{host, ecu};

    explicit KnobRun(const char* type) {
        host.windows = {&window};
        window.enabled = true;
        ecu.status = 0x02;
        ecu.vector = KnobVector{"FUEL_TRIM", type, 0, 0, 10};
        for (std::uint64_t c = 0; c < 12; ++c) window.SetCell(c, 10000);  // 100.00
    }
};

}  // namespace

TEST(MappingKnob, RunMovesThePotAndClipsThePcCopy) {
    KnobRun r("PERCENTAGE");
    ASSERT_TRUE(r.run.Start());
    EXPECT_TRUE(r.run.KnobActive());
    EXPECT_EQ(r.ecu.routed, (std::vector<std::string>{"MAP_FUEL"}));
    EXPECT_EQ(r.ecu.duplex, (std::vector<bool>{true}));
    EXPECT_EQ(r.ecu.knobWrites.back(), kKnobCentred);
    // 5 % above the start copy: the pot at 768, no cell written.
    r.window.SetCell(4, 10500);
    r.run.CellChanged(r.window, 0, 0, 4);
    EXPECT_EQ(r.ecu.knobWrites.back(), PackKnob(768));
    EXPECT_TRUE(r.ecu.cellWrites.empty());
    EXPECT_EQ(r.host.scheduled, 0);
    // A cell outside the map moves nothing.
    const std::size_t writes = r.ecu.knobWrites.size();
    r.run.CellChanged(r.window, 0, 0, 40);
    EXPECT_EQ(r.ecu.knobWrites.size(), writes);

    r.run.Stop();
    EXPECT_FALSE(r.run.KnobActive());
    EXPECT_EQ(r.host.shown.back(), "LiveMap Stopped");
    EXPECT_EQ(r.ecu.knobWrites.back(), kKnobCentred);
    EXPECT_EQ(r.ecu.duplex.back(), false);
    EXPECT_FALSE(r.ecu.streaming);
    // The PC copy keeps the run's values.
    EXPECT_EQ(r.window.cells[9], 10500 & 0xFF);
}

TEST(MappingKnob, MidOffsetBeyondTheRangePutsTheEndValueBack) {
    KnobRun r("ABSOLUTEMIDOFFSET");
    ASSERT_TRUE(r.run.Start());
    r.window.SetCell(2, 13000);  // 130.00 against 100.00 with a range of 10
    r.run.CellChanged(r.window, 0, 0, 2);
    EXPECT_EQ(KnobPosition(r.ecu.knobWrites.back()), 1023);
    ASSERT_EQ(r.window.written.size(), 1u);
    EXPECT_EQ(r.window.written[0].first, 2u);
    EXPECT_NEAR(static_cast<double>(r.window.written[0].second), 11000, 1);
}
