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

// A whole recording is read from its own first instant on the distance its
// samples give, even where compare mode's "distance" starts again at every
// lap cut. The car speeds up by 1 m/s every second from 10 m/s.
TEST(TravelledTimeTable, WholeRecordingReadsItsOwnDistanceWhateverTheStoredChannel) {
    Dataset ds;
    Channel speed;
    speed.name = "gps_speed_kmh";
    for (int i = 0; i <= 20; ++i) {
        ds.time.push_back(i);
        speed.values.push_back(3.6 * (10 + i));
    }
    ds.channels.push_back(speed);
    // Metres at whole seconds: 10 t + t²/2 (the trapezoid is exact on a ramp).
    const auto travelled = [](double t) { return 10 * t + t * t / 2; };
    const std::optional<TimeSeries> from_speed = distance_series(ds);
    ASSERT_TRUE(from_speed);
    const std::vector<Lap> laps{{1, 0, 7.5, false}, {2, 7.5, 14.2, false}, {3, 14.2, 20, false}};
    TimeSeries per_lap = lap_relative_series(*from_speed, laps);
    ds.upsert_virtual_channel("distance", std::move(per_lap.values), std::move(per_lap.times), "m");

    const auto whole = travelled_time_table(ds, 0, 20);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->first.size(), 21u);
    for (std::size_t k = 0; k < whole->first.size(); ++k) {
        EXPECT_DOUBLE_EQ(whole->first[k], double(k));
        EXPECT_NEAR(whole->second[k], travelled(double(k)), 1e-9) << k;
    }
    // The lap distance read over the same span never gets near the 400 m driven.
    const auto through_laps = distance_time_table(ds, 0, 20);
    ASSERT_TRUE(through_laps);
    EXPECT_LT(through_laps->second.back(), travelled(20) / 2);

    // A stretch inside the recording starts at 0 at its own start.
    const auto stretch = travelled_time_table(ds, 4.5, 16);
    ASSERT_TRUE(stretch);
    EXPECT_NEAR(stretch->second.back(), travelled(16) - travelled(4.5), 0.2);
}

TEST(TravelledTimeTable, WithoutSpeedOrGpsReadsTheStoredChannelElseNothing) {
    // No speed, no GPS: a logger's own distance channel is what there is.
    const Dataset logged = with_distance({0, 1, 2, 3, 4}, {0, 10, 10, 25, 40});
    EXPECT_EQ(travelled_time_table(logged, 0, 4), distance_time_table(logged, 0, 4));
    EXPECT_TRUE(travelled_time_table(logged, 0, 4));
    // Nothing to measure, or a speed of one sample and no channel: no table.
    EXPECT_FALSE(travelled_time_table(with_distance({0, 1, 2}, {0, 1, 2}, "throttle"), 0, 2));
    Dataset one;
    one.time = {0};
    Channel v;
    v.name = "speed";
    v.values = {50};
    one.channels.push_back(v);
    EXPECT_FALSE(travelled_time_table(one, 0, 0));
    // A speed that starts after the recording: no distance before it, then
    // the trapezoid of its samples, measured from the recording's start.
    Dataset late;
    late.time = {0, 1, 2, 3, 4};
    Channel s;
    s.name = "speed";
    s.time = std::vector<double>{2, 3, 4};
    s.values = {36, 36, 72};
    late.channels.push_back(s);
    const auto table = travelled_time_table(late, 0, 4);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (Table{{0, 3, 4}, {0, 10, 25}}));
}

} // namespace
} // namespace vorn
