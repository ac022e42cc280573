/*
 * Checks the figures computed from a list of lap times: best lap, spread, trend and sector
 * records. One call takes the times, the lap numbers, the sectors and a percentage. Laps without a
 * finite positive time are left out, and laps slower than that percentage of the best do not enter
 * the mean, median, deviation and slope. A figure that lacks enough data is absent, not zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/laps/session_stats.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using Sectors = std::vector<std::vector<double>>;

TEST(SessionStats, UnusableLapsAndTiedBest) {
    // 88.5 × 1.07 ≈ 94.7, so 90 and both 88.5 are kept. The 0 and the NaN still count in
    // lap_count. The tie goes to the earlier lap, number 14.
    const std::vector<double> d{90.0, 0.0, kNaN, 88.5, 88.5};
    const std::vector<std::int64_t> numbers{11, 12, 13, 14, 15};
    const SessionStats st = compute_session_stats(d, numbers, {}, 107);
    EXPECT_TRUE(st.has_laps);
    EXPECT_EQ(st.best_lap_s, 88.5);
    EXPECT_EQ(st.best_lap_number, 14);
    EXPECT_EQ(st.lap_count, 5u);
    EXPECT_EQ(st.laps_kept, 3u);

    const std::vector<double> none{0.0, -1.0, kNaN, INFINITY};
    const SessionStats empty = compute_session_stats(none, numbers, Sectors{{10, 20}}, 107);
    EXPECT_FALSE(empty.has_laps);
    EXPECT_EQ(empty.lap_count, 4u);
    EXPECT_EQ(empty.laps_kept, 0u);
    EXPECT_FALSE(empty.mean);
    EXPECT_TRUE(empty.sector_bests.empty());
}

TEST(SessionStats, KeptLapFigures) {
    // The limit is 107, which drops 150. The deviations -1, 0 and 1 give √(2 / 2) = 1 with n - 1
    // as the divisor, and 1 / 101 is 0.990 %.
    const std::vector<double> d{100, 101, 102, 150};
    const SessionStats st = compute_session_stats(d, {}, {}, 107);
    EXPECT_EQ(st.best_lap_number, 1); // no numbers: position + 1
    EXPECT_EQ(st.laps_kept, 3u);
    EXPECT_DOUBLE_EQ(*st.mean, 101);
    EXPECT_DOUBLE_EQ(*st.median, 101);
    EXPECT_DOUBLE_EQ(*st.std_dev, 1);
    EXPECT_NEAR(*st.cv_pct, 0.990, 1e-3);
    EXPECT_DOUBLE_EQ(*st.slope, 1.0);
}

TEST(SessionStats, KeepPercentageFloorsAt100) {
    const std::vector<double> d{100, 100, 103};
    // Below 100 % even the best lap would fail, so 50 and NaN act as 100: both laps at 100 stay
    // and 103 goes. Two laps are too few for a slope.
    for (double pct : {50.0, kNaN, 100.0}) {
        const SessionStats st = compute_session_stats(d, {}, {}, pct);
        EXPECT_EQ(st.laps_kept, 2u) << pct;
        EXPECT_DOUBLE_EQ(*st.median, 100) << pct;
        EXPECT_FALSE(st.slope) << pct;
    }
    // One kept lap has a median but no deviation, since n - 1 would be 0.
    const SessionStats one = compute_session_stats(std::vector<double>{90, 120}, {}, {}, 107);
    EXPECT_EQ(one.laps_kept, 1u);
    EXPECT_DOUBLE_EQ(*one.median, 90);
    EXPECT_FALSE(one.std_dev);
    EXPECT_FALSE(one.cv_pct);
    const SessionStats two = compute_session_stats(std::vector<double>{90, 91}, {}, {}, 107);
    EXPECT_DOUBLE_EQ(*two.median, 90.5);
    EXPECT_FALSE(two.slope);
}

TEST(SessionStats, BestSectorsAndTheoreticalBest) {
    const std::vector<double> d{100, 98, 99};
    const std::vector<std::int64_t> numbers{1, 2}; // the third lap is labelled 3
    // Lap 2's sector of 0 is no record; lap 3 ties lap 1 on the middle sector.
    const Sectors sectors{{30, 35, 35}, {31, 0, 34}, {29.5, 35, 33.5}};
    const SessionStats st = compute_session_stats(d, numbers, sectors, 107);
    ASSERT_EQ(st.sector_bests.size(), 3u);
    EXPECT_EQ(*st.sector_bests[0].time, 29.5);
    EXPECT_EQ(st.sector_bests[0].lap, 3);
    EXPECT_EQ(*st.sector_bests[1].time, 35);
    EXPECT_EQ(st.sector_bests[1].lap, 1); // the earlier of equal times
    EXPECT_EQ(*st.sector_bests[2].time, 33.5);
    // 29.5 + 35 + 33.5 = 98, equal to the best lap, so the gain is 0.
    EXPECT_DOUBLE_EQ(*st.theoretical_best, 98);
    EXPECT_DOUBLE_EQ(*st.gain, 0);

    // A sector with no valid time anywhere: that entry and the theoretical best are absent.
    const Sectors holed{{30, kNaN}, {31, -2}, {29, 0, 40}};
    const SessionStats h = compute_session_stats(d, numbers, holed, 107);
    ASSERT_EQ(h.sector_bests.size(), 3u);
    EXPECT_FALSE(h.sector_bests[1].time);
    EXPECT_EQ(*h.sector_bests[2].time, 40);
    EXPECT_FALSE(h.theoretical_best);
    EXPECT_FALSE(h.gain);

    // A lap made of one sector has nothing to combine.
    const SessionStats single = compute_session_stats(d, numbers, Sectors{{98}}, 107);
    EXPECT_TRUE(single.sector_bests.empty());
    EXPECT_FALSE(single.theoretical_best);
}

} // namespace
} // namespace vorn
