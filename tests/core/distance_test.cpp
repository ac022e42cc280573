#include <gtest/gtest.h>

#include <vector>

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
