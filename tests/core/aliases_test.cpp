#include "core/aliases.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

Dataset recording_with(std::vector<Channel> channels) {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels = std::move(channels);
    return ds;
}

Channel channel(std::string name, std::vector<double> values) {
    Channel ch;
    ch.name = std::move(name);
    ch.values = std::move(values);
    return ch;
}

TEST(Aliases, FirstPresentCandidateScaledOnItsOwnTimeBase) {
    Channel lat = channel("Latitude", {10, 20});
    lat.time = std::vector<double>{0.5, 1.5};
    lat.cal = ChannelCal{2.0, 1.0, "deg"};  // the alias takes raw values, not the calibration
    Dataset ds = recording_with({channel("Lat2", {1, 2, 3}), std::move(lat)});
    const std::vector<AliasConfig> aliases = {
        {"  gps_lat ", {{"Missing", 1, 0}, {"Latitude", 0.5, 3}, {"Lat2", 1, 0}}}};
    const auto made = rebuild_alias_channels(ds, aliases, {});
    ASSERT_EQ(made, std::vector<std::string>{"gps_lat"});
    const Channel& a = ds.channels.back();
    EXPECT_EQ(a.name, "gps_lat");
    EXPECT_EQ(a.values, (std::vector<double>{8, 13}));
    EXPECT_EQ(a.time, (std::vector<double>{0.5, 1.5}));
    EXPECT_FALSE(a.cal);
    EXPECT_FALSE(a.is_virtual);
    EXPECT_FALSE(a.formula);
}

TEST(Aliases, ExistingTargetsDuplicatesAndBlanksMakeNothing) {
    Dataset ds = recording_with({channel("acc_y", {1, 2, 3}), channel("G_lat", {4, 5, 6}), channel("G2", {7, 8, 9})});
    const std::vector<AliasConfig> aliases = {
        {"acc_y", {{"G_lat", 1, 0}}},  // a real channel of that name exists
        {"acc_x", {{"G_lat", 1, 0}}},
        {"acc_x", {{"G2", 1, 0}}},     // second alias of the same target
        {"   ", {{"G2", 1, 0}}},
        {"gps_lng", {{"nothing", 1, 0}}},
    };
    const auto made = rebuild_alias_channels(ds, aliases, {});
    EXPECT_EQ(made, std::vector<std::string>{"acc_x"});
    ASSERT_EQ(ds.channels.size(), 4u);
    EXPECT_EQ(ds.channels[3].values, (std::vector<double>{4, 5, 6}));
}

TEST(Aliases, RebuildReplacesWhatTheLastPassMade) {
    Dataset ds = recording_with({channel("G_lat", {4, 5, 6})});
    std::vector<AliasConfig> aliases = {{"acc_x", {{"G_lat", 1, 0}}}};
    auto made = rebuild_alias_channels(ds, aliases, {});
    aliases[0].candidates[0].scale = 10;
    made = rebuild_alias_channels(ds, aliases, made);
    ASSERT_EQ(ds.channels.size(), 2u);
    EXPECT_EQ(ds.channels[1].values, (std::vector<double>{40, 50, 60}));
    // Without aliases the made channel goes away and the recording is as read.
    made = rebuild_alias_channels(ds, {}, made);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(ds.channels.size(), 1u);
}

} // namespace
} // namespace vorn
