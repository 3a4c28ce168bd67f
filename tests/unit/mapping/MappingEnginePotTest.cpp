// A mapping-box user on the simulated engine: the fuel trim vector on pot 1, the pot turned
// until lambda reads 1, the trim value taken as the hit and written into the site, and the site
// then right without the pot.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "MappingEngineFixture.h"
#include "datawindows/EditorModel.h"
#include "datawindows/MapSite.h"
#include "support/SimProcess.h"  // the test program needs the simulator built

namespace calvora::test {
namespace {

constexpr std::uint64_t kSettleMs = 600;
constexpr int kRow = 5, kColumn = 6;

// The mean of n samples taken once the engine has had kSettleMs since `after` (virtual ms);
// the last sample comes back in `at`.
double Lambda(EngineSampler& sampler, std::uint64_t after, int n, EngineSample& at) {
    double sum = 0;
    int count = 0;
    while (count < n) {
        const auto s = sampler.Next(std::chrono::seconds(2));
        if (!s) return NAN;
        if (s->clockMs < after + kSettleMs) continue;
        sum += s->lambda;
        ++count;
        at = *s;
    }
    return sum / n;
}

TEST_F(MappingEngineTest, PotTrimTakenAsAHitTunesTheSite) {
    StartEngine({"--engine", "23", "--engine-speed", "20"});
    const CORVData_Parameter* fuel = ecu.FindParameter("MAP_FUEL");
    ASSERT_NE(fuel, nullptr);
    CEditorModel model(ecu, *fuel, kDevice);
    ASSERT_EQ(model.Load(), WriteResult::Done);
    const double need = Numbers("engine truth").at(kRow * 16 + kColumn);

    // The mapping box as the setup leaves it: the fuel trim vector on pot 1, live.
    ASSERT_EQ(Control("set 30 3201"), "OK");
    ASSERT_EQ(Control("engine hold 5 6"), "OK");
    Live(true);
    EngineSample at{};
    double lambda = Lambda(*sampler, Numbers("engine time").at(0) + 500, 5, at);
    const auto site = NearestSite(model, at.rpm, at.load);
    ASSERT_TRUE(site);
    ASSERT_EQ(*site, (MapSite{kRow, kColumn}));
    ASSERT_GT(std::fabs(lambda - 1.0), 0.02) << "the base map should be off here";

    // Turn the pot until lambda reads 1: the trim scales the delivered fuel by
    // 1 + (2h / 1023 - 1) / 2.
    int position = 512;
    for (int turn = 0; turn < 8 && std::fabs(lambda - 1.0) > 0.003; ++turn) {
        const double factor =
            (position == 512 ? 1.0 : 1.0 + (2.0 * position / 1023 - 1) * 0.5) * lambda;
        position = static_cast<int>(std::lround(((factor - 1.0) / 0.5 + 1.0) * 1023 / 2));
        ASSERT_EQ(Control("engine pot 1 " + std::to_string(position)), "OK");
        lambda = Lambda(*sampler, Numbers("engine time").at(0), 5, at);
    }
    EXPECT_NEAR(lambda, 1.0, 0.005);

    // The hit: the trim value, in the map's units, into the site.
    const std::uint64_t hit = at.fuelTrim;
    const auto cell = model.CellRaw(kRow, kColumn);
    ASSERT_TRUE(cell);
    EXPECT_NEAR(double(hit) / double(*cell), 1.0 + (2.0 * position / 1023 - 1) * 0.5,
                1.0 / double(*cell));
    ASSERT_TRUE(model
                    .Nudge(CellRange::Cell(kRow, kColumn),
                           static_cast<std::int64_t>(hit) - static_cast<std::int64_t>(*cell))
                    .Ok());
    Live(false);
    ASSERT_TRUE(model.Send(kDevice, false).ok);

    // Without the pot the site is now right, and the ECU holds the PC's cell.
    ASSERT_EQ(Control("set 30 8001"), "OK");
    Live(true);
    lambda = Lambda(*sampler, Numbers("engine time").at(0), 5, at);
    EXPECT_NEAR(lambda, 1.0, 0.01);
    EXPECT_NEAR(need / double(hit), 1.0, 0.01);
    EXPECT_EQ(at.fuelTrim, hit);
    EXPECT_EQ(EcuFuelMap().at(kRow * 16 + kColumn), hit);
    std::printf(
        "Pot hit: position %d, trim value %llu us into a cell of %llu us; lambda %.4f "
        "after\n",
        position, static_cast<unsigned long long>(hit), static_cast<unsigned long long>(*cell),
        lambda);
}

}  // namespace
}  // namespace calvora::test
