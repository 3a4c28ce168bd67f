// A LiveMap user as a test driver, on the simulated engine: it watches lambda and the operating
// point, finds the site under it, nudges that cell of the fuel map in the editor and writes the
// one cell to the ECU, until the map delivers what the engine needs.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "MappingEngineFixture.h"
#include "datawindows/EditorModel.h"
#include "datawindows/MapSite.h"
#include "support/SimProcess.h"  // the test program needs the simulator built

namespace calvora::test {
namespace {

using Clock = std::chrono::steady_clock;

// How the bot works: lambda is believed once the operating point has held still this long (the
// sensor's transport delay and lag have passed), a site's reading is the mean of this many
// samples over at least this much time, and readings this close to 1 are left alone.
constexpr std::uint64_t kSettleMs = 600;
constexpr int kSamplesPerReading = 5;
constexpr std::uint64_t kReadingMs = 200;
constexpr double kGoodEnough = 0.002;
// The drive: virtual time on a clock 20 times faster than real time.
constexpr const char* kSpeed = "20";
constexpr std::uint64_t kDriveMs = 300'000;

struct SiteLog {
    int corrections = 0;
    double lastReading = 0;
    bool confirmed = false;  // the last reading needed no correction
};

TEST_F(MappingEngineTest, LiveMapBotConvergesTheFuelMap) {
    StartEngine({"--engine", "17", "--engine-speed", kSpeed});
    const CORVData_Parameter* fuel = ecu.FindParameter("MAP_FUEL");
    ASSERT_NE(fuel, nullptr);
    CEditorModel model(ecu, *fuel, kDevice);
    ASSERT_EQ(model.Load(), WriteResult::Done);
    ASSERT_EQ(model.Rows(), 12);
    ASSERT_EQ(model.Columns(), 16);
    const std::vector<double> truth = Numbers("engine truth");
    ASSERT_EQ(truth.size(), 192u);
    const std::vector<std::uint64_t> initial = EcuFuelMap();
    ASSERT_EQ(initial.size(), 192u);

    const auto started = Clock::now();
    Live(true);
    std::map<std::pair<int, int>, SiteLog> visited;
    int writes = 0, samples = 0, trimMismatches = 0;
    EngineSample last{};
    std::uint64_t stableSince = 0, gate = 0;
    bool gateFromNext = false;
    double sum = 0;
    int count = 0;
    std::uint64_t firstAt = 0;
    // The drive lasts its time, and on a slow machine (fewer live passes per dwell) until enough
    // sites have been tuned and read right.
    const auto enough = [&] {
        std::size_t right = 0;
        for (const auto& entry : visited) right += entry.second.confirmed ? 1 : 0;
        return visited.size() >= 15 && right >= 5;
    };
    while (last.clockMs < kDriveMs || !enough()) {
        ASSERT_LT(Clock::now() - started, std::chrono::seconds(120)) << "the drive took too long";
        const auto sample = sampler->Next(std::chrono::seconds(2));
        ASSERT_TRUE(sample) << "no live values";
        ++samples;
        // After a write the engine answers only once the new fuel has reached the sensor.
        if (gateFromNext) {
            gate = sample->clockMs + kSettleMs;
            gateFromNext = false;
        }
        if (sample->rpm != last.rpm || sample->load != last.load) {
            stableSince = sample->clockMs;
            count = 0;
            sum = 0;
        }
        last = *sample;
        if (sample->clockMs < gate || sample->clockMs - stableSince < kSettleMs) continue;
        const auto site = NearestSite(model, sample->rpm, sample->load);
        ASSERT_TRUE(site);
        // Without a pot on the fuel trim, the trim value is the site's own cell.
        if (sample->fuelTrim != model.CellRaw(site->row, site->column)) ++trimMismatches;
        if (count++ == 0) firstAt = sample->clockMs;
        sum += sample->lambda;
        if (count < kSamplesPerReading || sample->clockMs - firstAt < kReadingMs) continue;

        const double lambda = sum / count;
        count = 0;
        sum = 0;
        SiteLog& log = visited[{site->row, site->column}];
        log.lastReading = lambda;
        log.confirmed = std::fabs(lambda - 1.0) < kGoodEnough;
        if (log.confirmed) continue;
        // Lambda above 1 is lean: the cell grows by the same ratio, in raw counts (the page
        // keys' steps, many at once).
        const auto raw = model.CellRaw(site->row, site->column);
        ASSERT_TRUE(raw);
        const auto steps = static_cast<std::int64_t>(std::llround(double(*raw) * (lambda - 1.0)));
        log.confirmed = steps == 0;
        if (steps == 0) continue;
        ASSERT_TRUE(model.Nudge(CellRange::Cell(site->row, site->column), steps).Ok());
        Live(false);
        const SendOutcome sent = model.Send(kDevice, false);
        ASSERT_TRUE(sent.ok) << sent.transferCode;
        ASSERT_FALSE(sent.records.empty());
        EXPECT_EQ(sent.records[0].firstCell, sent.records[0].lastCell) << "one cell per write";
        Live(true);
        ++writes;
        ++log.corrections;
        gateFromNext = true;
    }
    Live(false);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    // The ECU's map is the PC's map.
    const std::vector<std::uint64_t> ecuMap = EcuFuelMap();
    ASSERT_EQ(ecuMap.size(), 192u);
    CEditorModel reloaded(ecu, *fuel, kDevice);
    ASSERT_EQ(reloaded.Load(), WriteResult::Done);
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(model.CellRaw(r, c), ecuMap[r * 16 + c]) << r << "," << c;
            EXPECT_EQ(reloaded.CellRaw(r, c), model.CellRaw(r, c)) << r << "," << c;
        }
    }

    // Over the visited sites the engine now gets what it needs: lambda = need / delivered.
    ASSERT_GE(visited.size(), 15u);
    // What the bot itself last read at the sites it found right needs no truth table.
    double before = 0, after = 0, readings = 0;
    int confirmed = 0;
    for (const auto& [site, log] : visited) {
        const int cell = site.first * 16 + site.second;
        before += std::fabs(truth[cell] / double(initial[cell]) - 1.0);
        after += std::fabs(truth[cell] / double(ecuMap[cell]) - 1.0);
        if (!log.confirmed) continue;
        readings += std::fabs(log.lastReading - 1.0);
        ++confirmed;
    }
    before /= double(visited.size());
    after /= double(visited.size());
    EXPECT_GT(before, 0.03) << "the base map should need tuning";
    EXPECT_LT(after, 0.01);
    ASSERT_GE(confirmed, 5);
    readings /= confirmed;
    EXPECT_LT(readings, 0.01);
    EXPECT_EQ(trimMismatches, 0);
    std::printf(
        "LiveMap bot: %d writes over %zu visited sites in %.0f s of engine time "
        "(%d samples), %.1f s real; mean |lambda-1| over the visited sites %.4f before, "
        "%.4f after; %d sites read right afterwards, mean |lambda-1| read there %.4f\n",
        writes, visited.size(), last.clockMs / 1000.0, samples, seconds, before, after, confirmed,
        readings);
    RecordProperty("writes", writes);
    RecordProperty("visited_sites", static_cast<int>(visited.size()));
    RecordProperty("mean_abs_lambda_error_ppm", static_cast<int>(after * 1e6));
}

}  // namespace
}  // namespace calvora::test
