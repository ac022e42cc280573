#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/analysis/lap_series.h"
#include "core/distance.h"

namespace vorn {
namespace {

Dataset with_distance(std::vector<double> t, std::vector<double> v, const char* name = "distance") {
    Dataset ds;
    ds.time = std::move(t);
    Channel ch;
    ch.name = name;
    ch.values = std::move(v);
    ds.channels.push_back(std::move(ch));
    return ds;
}

using Table = std::pair<std::vector<double>, std::vector<double>>;

TEST(DistanceTimeTable, KeepsStrictlyGrowingRowsAndClosesAtEnd) {
    Dataset ds = with_distance({0, 1, 2, 3, 4}, {0, 10, 10, 25, 40});
    auto table = distance_time_table(ds, 0, 4);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (Table{{0, 1, 3, 4}, {0, 10, 25, 40}}));

    // Mid-sample bounds are read by interpolation.
    auto mid = distance_time_table(ds, 0.5, 3.5);
    ASSERT_TRUE(mid);
    EXPECT_EQ(*mid, (Table{{0, 0.5, 2.5, 3}, {0, 5, 20, 27.5}}));
    EXPECT_FALSE(distance_time_table(ds, 2, 2));
    EXPECT_FALSE(distance_time_table(ds, 3, 1)); // reversed bounds
}

// Compare mode stores "distance" restarting from 0 at every lap start; each
// lap's table must measure from its own start, whatever value the previous
// lap ends on. The car runs at 10 m/s, sampled once a second over 0..10 s.
TEST(DistanceTimeTable, PerLapDistanceReadsEachLapFromItsOwnStart) {
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::size_t lap;
        Table expected;
    };
    const std::vector<Case> cases = {
        {"second lap cut between samples", {{1, 0, 4.5}, {2, 4.5, 10}}, 1,
         {{0, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5}, {0, 5, 15, 25, 35, 45, 55}}},
        {"first lap ends where the next restarts", {{1, 0, 4.5}, {2, 4.5, 10}}, 0,
         {{0, 1, 2, 3, 4, 4.5}, {0, 10, 20, 30, 40, 45}}},
        {"cut on a sample: its end", {{1, 0, 5}, {2, 5, 10}}, 0, {{0, 1, 2, 3, 4, 5}, {0, 10, 20, 30, 40, 50}}},
        {"cut on a sample: the next lap", {{1, 0, 5}, {2, 5, 10}}, 1, {{0, 1, 2, 3, 4, 5}, {0, 10, 20, 30, 40, 50}}},
        // The previous lap's 70 m would have left this short lap no table.
        {"in lap shorter than the lap before", {{1, 0, 7.5}, {2, 7.5, 10}}, 1, {{0, 0.5, 1.5, 2.5}, {0, 5, 15, 25}}},
        {"lap after a lap of one sample", {{1, 0, 4.5}, {2, 4.5, 5.5}, {3, 5.5, 10}}, 2,
         {{0, 0.5, 1.5, 2.5, 3.5, 4.5}, {0, 5, 15, 25, 35, 45}}},
    };
    TimeSeries travelled;
    for (int i = 0; i <= 10; ++i) {
        travelled.times.push_back(i);
        travelled.values.push_back(10.0 * i);
    }
    for (const Case& c : cases) {
        TimeSeries rel = lap_relative_series(travelled, c.laps);
        const Dataset ds = with_distance(rel.times, rel.values);
        const Lap& lap = c.laps[c.lap];
        const auto table = distance_time_table(ds, lap.start, lap.end);
        ASSERT_TRUE(table) << c.name;
        ASSERT_EQ(table->first.size(), c.expected.first.size()) << c.name;
        for (std::size_t k = 0; k < table->first.size(); ++k) {
            EXPECT_NEAR(table->first[k], c.expected.first[k], 1e-9) << c.name << " row " << k;
            EXPECT_NEAR(table->second[k], c.expected.second[k], 1e-9) << c.name << " row " << k;
        }
    }
}

TEST(DistanceTimeTable, LapOfOneSampleOrWithoutValueHasNoTable) {
    // Laps [0, 4.5], [4.5, 5.5] and [5.5, 10] at 10 m/s: the middle one holds the
    // single sample at 5 s, 5 m from its start.
    Dataset ds = with_distance({0, 1, 2, 3, 4, 5, 6}, {0, 10, 20, 30, 40, 5, 5});
    EXPECT_FALSE(distance_time_table(ds, 4.5, 5.5));
    EXPECT_FALSE(distance_time_table(ds, 4.5, 4.6));
    // Samples outside every lap carry no distance.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Dataset gap = with_distance({0, 1, 2, 3}, {nan, nan, nan, nan});
    EXPECT_FALSE(distance_time_table(gap, 0.5, 3));
}

TEST(DistanceChannel, UnusableOrMissingChannelGivesNone) {
    EXPECT_FALSE(distance_channel(Dataset{}));
    EXPECT_FALSE(distance_channel(with_distance({0}, {0})));
    EXPECT_FALSE(distance_channel(with_distance({0, 1, 2}, {0, 1})));
    EXPECT_FALSE(distance_channel(with_distance({0, 1}, {0, 1}, "GoPro:distance")));
    EXPECT_FALSE(distance_time_table(with_distance({0, 1, 2}, {0, 1}), 0, 2));

    // Own time base, raw values even with a calibration.
    Dataset ds;
    ds.time = {0, 1, 2, 3};
    Channel ch;
    ch.name = "distance";
    ch.values = {0, 5};
    ch.time = std::vector<double>{0, 3};
    ch.cal = ChannelCal{1000, 0, "km"};
    ds.channels.push_back(ch);
    auto got = distance_channel(ds);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Table{{0, 3}, {0, 5}}));
}

} // namespace
} // namespace vorn
