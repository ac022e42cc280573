/*
 * Checks the figures behind a lap report: the ordering of doubles, the laps to report, the best
 * lap, the best lap of a sector column, the top speed and the average. A result that names a lap
 * is a position in the list given, counted from 0, whereas laps themselves are numbered from 1.
 * Where no lap or value qualifies, the optional results are empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "../analysis/track_fixture.h"
#include "core/laps/lap_report.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using Sectors = std::vector<std::vector<double>>;

// Numbers the laps from 1 in the order given and marks none as lap zero; spans need not join up or
// have a finite end.
std::vector<Lap> laps_of(const std::vector<std::pair<double, double>>& spans) {
    std::vector<Lap> out;
    for (std::size_t i = 0; i < spans.size(); ++i) out.push_back({i + 1, spans[i].first, spans[i].second, false});
    return out;
}

// Plain < is false for any comparison with NaN and for -0.0 against 0.0, so it could not meet
// these checks. The last one keeps the order strict, as sorting requires.
TEST(LapReport, TotalOrderPutsNanAfterInfinityAndNegativeNanFirst) {
    EXPECT_TRUE(total_order_less(-1.0, 1.0));
    EXPECT_TRUE(total_order_less(-2.0, -1.0));
    EXPECT_TRUE(total_order_less(-0.0, 0.0));
    EXPECT_TRUE(total_order_less(INFINITY, kNaN));
    EXPECT_TRUE(total_order_less(-kNaN, -INFINITY));
    EXPECT_FALSE(total_order_less(1.0, 1.0));
}

TEST(LapReport, LapsOfTheReportFallBackToTheWholeFile) {
    const std::vector<Lap> two = laps_of({{0, 10}, {10, 25}});
    EXPECT_EQ(report_laps(two, std::vector<double>{0, 1}), two);
    // Without laps, the first and last times bound a single lap 1, here from 2 to 9.
    const std::vector<Lap> whole = report_laps({}, std::vector<double>{2, 3, 9});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], (Lap{1, 2, 9, false}));
    EXPECT_TRUE(report_laps({}, std::vector<double>{}).empty());
    EXPECT_TRUE(report_laps({}, std::vector<double>{5, 5}).empty()) << "first time not below the last";
}

// The out lap (first) and the in lap (last) are never the best, however short:
// a recording that ends just past the last cut has a 20 s in lap.
TEST(LapReport, BestLapIsTheFastestCompleteLap) {
    // The spans are compared by duration. In "short in lap" they last 120, 90, 90 and 20 s: the
    // first and last do not count, and the earlier of the two 90 s laps wins, at position 1.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> spans;
        std::optional<std::size_t> best;
        // A position in the spans to leave out, not a lap number.
        std::optional<std::size_t> except = std::nullopt;
    } cases[] = {
        {"one lap", {{0, 90}}, std::nullopt},
        {"out and in laps only", {{0, 30}, {30, 50}}, std::nullopt},
        {"short in lap", {{0, 120}, {120, 210}, {210, 300}, {300, 320}}, 1},
        {"short out lap", {{0, 20}, {20, 110}, {110, 195}, {195, 400}}, 2},
        {"equal: the first", {{0, 200}, {200, 290}, {290, 380}, {380, 500}}, 1},
        {"NaN never chosen", {{0, 5}, {5, kNaN}, {10, 100}, {100, 105}}, 2},
        {"all NaN", {{0, 5}, {0, kNaN}, {0, kNaN}, {0, 5}}, std::nullopt},
        {"except the current lap", {{0, 20}, {20, 110}, {110, 205}, {205, 210}}, 2, 1},
        {"except the only complete lap", {{0, 20}, {20, 110}, {110, 115}}, std::nullopt, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(best_lap_index(laps_of(c.spans), c.except), c.best) << c.name;
    std::vector<Lap> zero = laps_of({{0, 10}, {10, 100}, {100, 200}});
    zero[0].is_lap_zero = true;
    EXPECT_EQ(best_lap_index(zero), 1u) << "a standing-start lap 0 is not complete";
}

TEST(LapReport, SectorColumnsAndTheirBestLaps) {
    EXPECT_EQ(report_sector_count(Sectors{{30}, {31}}), 0u) << "one sector is no sector";
    EXPECT_EQ(report_sector_count(Sectors{}), 0u);
    // Rows are laps, columns are sectors. Rows may differ in length or be empty, and the longest
    // one sets the count, here 4.
    const Sectors s{{30, 40, 20}, {29, 40, 21, 15}, {kNaN, 39.5, INFINITY, kNaN}, {}};
    EXPECT_EQ(report_sector_count(s), 4u);
    // Each column is judged alone: lap 2 wins the second with 39.5 although its first sector is
    // NaN.
    const auto best = best_sector_laps(s, 4);
    ASSERT_EQ(best.size(), 4u);
    EXPECT_EQ(best[0], 1u);
    EXPECT_EQ(best[1], 2u);
    EXPECT_EQ(best[2], 0u) << "infinity is not a time";
    EXPECT_EQ(best[3], 1u) << "a lap without the column is skipped";
    EXPECT_EQ(best_sector_laps(Sectors{{20, 30}, {20, 29}}, 2)[0], 0u) << "tie: the earlier lap";
    EXPECT_FALSE(best_sector_laps(Sectors{{kNaN, 1}, {kNaN}}, 2)[0]) << "no finite time in the column";
}

TEST(LapReport, TopSpeedOverTheLapsOnly) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<double> v{300, 100, 150, kNaN, 120, 150, 140, 90, 80, 400};
    // Samples 0 and 9 lie outside every lap; lap 3 holds no sample at all.
    const std::vector<Lap> laps{{1, 0.5, 3.5, false}, {2, 3.5, 6.5, false}, {3, 6.6, 6.9, false}};
    // Lap 0 covers the samples at 1, 2 and 3 s, lap 1 those at 4, 5 and 6 s. Both peak at 150, and
    // the NaN at 3 s is passed over.
    const auto top = top_speed(laps, t, v);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kmh, 150.0);
    EXPECT_EQ(top->lap, 0u) << "a later lap takes over only when strictly faster";
    EXPECT_FALSE(top_speed(std::vector<Lap>{{1, 6.6, 6.9, false}}, t, v));
    EXPECT_FALSE(top_speed(laps, t, std::vector<double>(10, kNaN)));
}

TEST(LapReport, LapAverageFromTheGpsPath) {
    // 600 m east in 60 s on fixes every second: 36 km/h.
    Dataset ds = test::track_dataset(test::straight(121, 5.0), 0.5);
    // The track advances 5 m every 0.5 s, so 59.5 s cover 595 m.
    const auto avg = lap_average(ds, Lap{3, 0, 59.5, false});
    ASSERT_TRUE(avg);
    EXPECT_NEAR(avg->distance_m, 595.0, 0.5);
    EXPECT_NEAR(avg->kmh, 595.0 / 59.5 * 3.6, 0.01);
    EXPECT_TRUE(lap_average(ds, Lap{1, 0, 60, false})) << "any lap, partial ones and the whole file included";

    Dataset no_gps;
    no_gps.time = {0, 60};
    EXPECT_FALSE(lap_average(no_gps, Lap{1, 0, 60, false}));
    EXPECT_FALSE(lap_average(ds, Lap{2, 10, 10, false})) << "duration not above 0";
    EXPECT_FALSE(lap_average(ds, Lap{2, 10, kNaN, false}));
}

TEST(LapReport, BestLapOfSomeLapsCountsAllOfThem) {
    // Laps 2 and 3 of four, joined: alone they would read OUT and IN.
    const std::vector<Lap> joined{{2, 0, 70, false}, {3, 70, 139, false}};
    EXPECT_FALSE(best_lap_index(joined));
    // The last argument is the number of laps in the full set. With 4, neither lap is taken as the
    // out or in lap, and 69 s beats 70 s. Leaving out position 1 then yields 0.
    EXPECT_EQ(best_lap_index(joined, std::nullopt, 4), 1u);
    EXPECT_EQ(best_lap_index(joined, 1, 4), 0u);
    // A total of 1 is below the two laps passed, so they count as out and in laps again and none
    // is best.
    EXPECT_EQ(best_lap_index(joined, std::nullopt, 1), std::nullopt) << "never fewer than the laps given";
}

} // namespace
} // namespace vorn
